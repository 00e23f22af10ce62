#include "App/Platform/x11/X11SelectionRefusal.h"
#include "App/Platform/x11/Xcb.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>

#include <xcb/xcb.h>

#include <array>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The names Qt gives the images it can make of an image content ("image/" and each format).
QStringList imageTypes(const QList<QByteArray> &formats)
{
    QStringList types;
    for (const QByteArray &format : formats)
        types.append("image/"_L1 + QString::fromLatin1(format.toLower()));
    return types;
}

// Whether Qt's clipboard finds `type` in `content`: the type itself, or one Qt makes of an image.
bool holds(const QMimeData &content, const QString &type)
{
    if (content.hasFormat(type))
        return true;
    if (type == "application/x-qt-image"_L1) {
        const QStringList readable = imageTypes(QImageReader::supportedImageFormats());
        for (const QString &image : readable) {
            if (content.hasFormat(image))
                return true;
        }
        return false;
    }
    if (type.startsWith("image/"_L1))
        return content.hasImage() && imageTypes(QImageWriter::supportedImageFormats()).contains(type);
    return false;
}

} // namespace

X11SelectionRefusal::X11SelectionRefusal()
{
    xcb_connection_t *c = qtXcbConnection();
    if (!c)
        return;
    const std::array<QByteArray, 6> names{"CLIPBOARD", "UTF8_STRING", "TEXT",
                                          "TARGETS", "TIMESTAMP", "MULTIPLE"};
    std::array<xcb_intern_atom_cookie_t, 6> cookies{};
    for (size_t i = 0; i < names.size(); ++i)
        cookies[i] = xcb_intern_atom(c, false, quint16(names[i].size()), names[i].constData());
    std::array<quint32, 6> atoms{};
    for (size_t i = 0; i < names.size(); ++i) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : quint32(XCB_ATOM_NONE);
    }
    m_atoms = {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5]};
    m_clipboard = QGuiApplication::clipboard();
    if (!m_atoms.clipboard || !m_atoms.multiple || !m_clipboard)
        return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_installed = true;
}

X11SelectionRefusal::~X11SelectionRefusal()
{
    if (m_installed && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11SelectionRefusal::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto *request = static_cast<const xcb_selection_request_event_t *>(message);

    QClipboard::Mode mode;
    if (request->selection == m_atoms.clipboard)
        mode = QClipboard::Clipboard;
    else if (request->selection == XCB_ATOM_PRIMARY)
        mode = QClipboard::Selection;
    else
        return false; // drag and drop, and selections Qt does not keep
    const QClipboard *clipboard = m_clipboard.data();
    if (!clipboard)
        return false;
    // A request that comes after we lost the selection is refused by Qt itself.
    if (!(mode == QClipboard::Clipboard ? clipboard->ownsClipboard() : clipboard->ownsSelection()))
        return false;
    if (isLeftToQt(request->target))
        return false;
    // Asks the server who owns the selection (not the owner): ours while we still hold it.
    const QMimeData *content = clipboard->mimeData(mode);
    // Another app's content, when the server has just passed the selection on: reading its
    // formats would wait for that app. Qt answers it as before.
    if (!content || content->inherits("QInternalMimeData"))
        return false;

    if (request->target == m_atoms.multiple) {
        if (request->property != XCB_ATOM_NONE)
            refuseUnservedPairs(*content, request->requestor, request->property);
        return false; // Qt answers the pairs left
    }
    if (gives(*content, request->target))
        return false;

    xcb_connection_t *c = qtXcbConnection();
    // An event is sent as 32 bytes; the notify fills 24 of them.
    std::array<char, 32> buffer{};
    auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(buffer.data());
    notify->response_type = XCB_SELECTION_NOTIFY;
    notify->time = request->time;
    notify->requestor = request->requestor;
    notify->selection = request->selection;
    notify->target = request->target;
    notify->property = XCB_ATOM_NONE;
    xcb_send_event(c, false, request->requestor, XCB_EVENT_MASK_NO_EVENT, buffer.data());
    xcb_flush(c);
    return true;
}

bool X11SelectionRefusal::isLeftToQt(quint32 target) const
{
    return target == m_atoms.targets || target == m_atoms.timestamp;
}

bool X11SelectionRefusal::gives(const QMimeData &content, quint32 target)
{
    if (isLeftToQt(target))
        return true;
    if (target == m_atoms.multiple || target == XCB_ATOM_NONE)
        return false; // no MULTIPLE within MULTIPLE
    // Text is made of plain text, else of the file list.
    if (target == m_atoms.utf8String || target == XCB_ATOM_STRING || target == m_atoms.text)
        return content.hasFormat(u"text/plain"_s) || content.hasFormat(u"text/uri-list"_s);
    QString type;
    if (target == XCB_ATOM_PIXMAP) {
        type = u"image/ppm"_s;
    } else {
        const QByteArray name = atomName(target);
        type = name == "text/x-moz-url" ? u"text/uri-list"_s : QString::fromLatin1(name);
    }
    if (type.isEmpty())
        return false;
    if (holds(content, type))
        return true;
    if ((target == XCB_ATOM_PIXMAP || target == XCB_ATOM_BITMAP) && content.hasImage())
        return true;
    return type == "text/plain"_L1 && content.hasFormat(u"text/uri-list"_s);
}

void X11SelectionRefusal::refuseUnservedPairs(const QMimeData &content, quint32 requestor,
                                              quint32 property)
{
    xcb_connection_t *c = qtXcbConnection();
    // The pairs are a few atoms; a longer list is read as far as this.
    constexpr quint32 maxWords = 1024;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, false, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, maxWords),
        nullptr));
    if (!reply || reply->format != 32 || reply->bytes_after != 0)
        return; // Qt refuses a malformed list itself
    const int words = xcb_get_property_value_length(reply.get()) / 4;
    std::vector<quint32> pairs(size_t(words / 2) * 2);
    if (pairs.empty())
        return;
    std::memcpy(pairs.data(), xcb_get_property_value(reply.get()), pairs.size() * 4);
    bool refused = false;
    for (size_t i = 0; i < pairs.size(); i += 2) {
        if (pairs[i + 1] != XCB_ATOM_NONE && !gives(content, pairs[i])) {
            pairs[i + 1] = XCB_ATOM_NONE;
            refused = true;
        }
    }
    // Qt reads the list after this and leaves the pairs set to None alone; the list the requestor
    // reads back names None for each of them.
    if (refused) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, reply->type, 32,
                            quint32(pairs.size()), pairs.data());
    }
}

QByteArray X11SelectionRefusal::atomName(quint32 atom)
{
    const auto known = m_atomNames.constFind(atom);
    if (known != m_atomNames.constEnd())
        return *known;
    xcb_connection_t *c = qtXcbConnection();
    XcbReply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!reply)
        return {}; // no such atom: nothing to give for it
    const QByteArray name(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
    // Requestors ask for a handful of targets; one that makes up new ones does not grow this.
    if (m_atomNames.size() >= 256)
        m_atomNames.clear();
    m_atomNames.insert(atom, name);
    return name;
}

#include "App/Platform/x11/X11ClipboardReader.h"
#include "App/Platform/x11/Xcb.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include "App/Platform/Logging.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <typename T>
using Reply = XcbReply<T>;
using Event = XcbReply<xcb_generic_event_t>;

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, false, quint16(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Target names that stand for plain text, as X clients offer it.
bool isTextTarget(const QString &name)
{
    return name == u"UTF8_STRING" || name == u"STRING" || name == u"TEXT" || name == u"COMPOUND_TEXT";
}

// The targets asked for plain text, best first: UTF-8 before Latin-1.
const QStringList &textTargets()
{
    static const QStringList names{QStringLiteral("UTF8_STRING"), PasteboardType::stringUtf8,
                                   PasteboardType::string, QStringLiteral("STRING"),
                                   QStringLiteral("TEXT")};
    return names;
}

} // namespace

struct X11ClipboardReader::Connection
{
    xcb_connection_t *c = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_window_t listener = XCB_NONE;
    quint8 xfixesFirstEvent = 0;
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t primary = XCB_NONE;
    xcb_atom_t targets = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t utf8String = XCB_NONE;
    QHash<xcb_atom_t, QString> names;

    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }
};

namespace {

// One reading of one content, on the reader's thread.
class ContentRead
{
public:
    enum class Wait { ok, timeout, superseded, stopped };

    // Reads `selection`; a new owner of `clipboard` (the watched selection) ends a read of the
    // clipboard, and waits in `pending` during a read of another selection.
    ContentRead(xcb_connection_t *c, const X11ClipboardReader::Timing &timing,
                const PasteboardReadPlan &plan, xcb_atom_t clipboard, xcb_atom_t selection,
                xcb_atom_t targets,
                xcb_atom_t incr, xcb_atom_t property, xcb_atom_t utf8String, xcb_window_t root,
                quint8 xfixesFirstEvent, int wakeFd, const std::atomic<bool> &stopping,
                std::deque<Event> &pending, QHash<xcb_atom_t, QString> &names, xcb_timestamp_t time)
        : m_c(c), m_timing(timing), m_plan(plan), m_clipboard(clipboard), m_selection(selection),
          m_targets(targets),
          m_incr(incr), m_property(property), m_utf8String(utf8String), m_root(root),
          m_xfixesFirstEvent(xfixesFirstEvent), m_wakeFd(wakeFd), m_stopping(stopping),
          m_pending(pending), m_names(names), m_time(time)
    {
        makeRequestor();
    }
    ~ContentRead() { dropRequestor(); }

    // Asks for TARGETS within the answer limit.
    Wait requestTargets() { return request(m_targets); }
    // Waits on for TARGETS after the limit, until `deadline`.
    Wait awaitLateTargets(Clock::time_point deadline) { return awaitNotify(m_targets, deadline); }
    // Takes the TARGETS answer and works out the types offered.
    void takeTargets();

    bool superseded() const { return m_superseded; }
    bool stopped() const { return m_stopping.load(); }
    bool ownerSilent() const { return m_ownerSilent; }

    // What has been read so far.
    PasteboardContent &content() { return m_content; }

    // The bytes of a type, fetched from the owner once (data() of the offer).
    QByteArray fetch(const QString &type);

private:
    struct Transfer
    {
        QByteArray bytes;
        xcb_atom_t type = XCB_NONE;
        bool overLimit = false;
    };

    void makeRequestor();
    void dropRequestor();
    Wait request(xcb_atom_t target);
    Wait awaitNotify(xcb_atom_t target, Clock::time_point deadline);
    Wait awaitEvent(const std::function<bool(const xcb_generic_event_t *)> &wanted,
                    Clock::time_point deadline, Event *event);
    bool isClipboardNotice(const xcb_generic_event_t *event) const;
    std::optional<Transfer> transfer(xcb_atom_t target, qint64 maxBytes);
    QString nameOf(xcb_atom_t atom);

    xcb_connection_t *m_c;
    const X11ClipboardReader::Timing &m_timing;
    const PasteboardReadPlan &m_plan;
    xcb_atom_t m_clipboard, m_selection, m_targets, m_incr, m_property, m_utf8String;
    xcb_window_t m_root;
    quint8 m_xfixesFirstEvent;
    int m_wakeFd;
    const std::atomic<bool> &m_stopping;
    std::deque<Event> &m_pending;
    QHash<xcb_atom_t, QString> &m_names;
    xcb_timestamp_t m_time;

    xcb_window_t m_requestor = XCB_NONE;
    xcb_selection_notify_event_t m_notify{};
    QHash<QString, xcb_atom_t> m_offered;   // raw target name -> atom
    PasteboardContent m_content;
    bool m_superseded = false;
    bool m_ownerSilent = false;
};

void ContentRead::makeRequestor()
{
    m_requestor = xcb_generate_id(m_c);
    const quint32 values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_requestor, m_root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
}

// A transfer the owner is still making to a window that is gone ends on its side; our events for
// it are then told apart by their window.
void ContentRead::dropRequestor()
{
    if (m_requestor != XCB_NONE)
        xcb_destroy_window(m_c, m_requestor);
    xcb_flush(m_c);
    m_requestor = XCB_NONE;
}

bool ContentRead::isClipboardNotice(const xcb_generic_event_t *event) const
{
    if ((event->response_type & 0x7f) != m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    return reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event)->selection == m_clipboard;
}

ContentRead::Wait ContentRead::awaitEvent(const std::function<bool(const xcb_generic_event_t *)> &wanted,
                                          Clock::time_point deadline, Event *event)
{
    for (;;) {
        if (m_stopping.load())
            return Wait::stopped;
        if (m_superseded)
            return Wait::superseded;
        if (Event next{xcb_poll_for_event(m_c)}) {
            if (isClipboardNotice(next.get())) {
                m_pending.push_back(std::move(next));
                if (m_selection != m_clipboard)
                    continue;   // a copy made while the selection is read: taken up afterwards
                // A newer content: this one is gone, whatever it held.
                m_superseded = true;
                return Wait::superseded;
            }
            if (wanted(next.get())) {
                *event = std::move(next);
                return Wait::ok;
            }
            continue;   // an answer for an abandoned window, an error for one: nothing of ours
        }
        if (xcb_connection_has_error(m_c))
            return Wait::stopped;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Wait::timeout;
        pollfd fds[] = {{xcb_get_file_descriptor(m_c), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        ::poll(fds, 2, int(std::min<qint64>(left.count(), 60'000)));
    }
}

ContentRead::Wait ContentRead::awaitNotify(xcb_atom_t target, Clock::time_point deadline)
{
    Event event;
    const xcb_window_t requestor = m_requestor;
    const Wait wait = awaitEvent(
        [requestor, target](const xcb_generic_event_t *e) {
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            const auto *n = reinterpret_cast<const xcb_selection_notify_event_t *>(e);
            return n->requestor == requestor && n->target == target;
        },
        deadline, &event);
    if (wait == Wait::ok)
        m_notify = *reinterpret_cast<const xcb_selection_notify_event_t *>(event.get());
    return wait;
}

ContentRead::Wait ContentRead::request(xcb_atom_t target)
{
    xcb_delete_property(m_c, m_requestor, m_property);
    xcb_convert_selection(m_c, m_requestor, m_selection, target, m_property, m_time);
    xcb_flush(m_c);
    return awaitNotify(target, Clock::now() + m_timing.answer);
}

QString ContentRead::nameOf(xcb_atom_t atom)
{
    auto it = m_names.constFind(atom);
    if (it != m_names.constEnd())
        return *it;
    Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(m_c, xcb_get_atom_name(m_c, atom), nullptr));
    const QString name = reply ? QString::fromUtf8(xcb_get_atom_name_name(reply.get()),
                                                   xcb_get_atom_name_name_length(reply.get()))
                               : QString();
    m_names.insert(atom, name);
    return name;
}

void ContentRead::takeTargets()
{
    QStringList offered;
    if (m_notify.property != XCB_NONE) {
        // A list of atoms is small: a few dozen targets at most.
        if (std::optional<Transfer> list = transfer(m_targets, 64 * 1024); list && !list->overLimit) {
            const qsizetype count = list->bytes.size() / qsizetype(sizeof(xcb_atom_t));
            const auto *atoms = reinterpret_cast<const xcb_atom_t *>(list->bytes.constData());
            // Ask for every unknown name at once: one wait for all the answers.
            std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
            for (qsizetype i = 0; i < count; ++i) {
                if (atoms[i] != XCB_NONE && !m_names.contains(atoms[i]))
                    asked.emplace_back(atoms[i], xcb_get_atom_name(m_c, atoms[i]));
            }
            for (const auto &[atom, cookie] : asked) {
                Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(m_c, cookie, nullptr));
                m_names.insert(atom, reply ? QString::fromUtf8(xcb_get_atom_name_name(reply.get()),
                                                               xcb_get_atom_name_name_length(reply.get()))
                                           : QString());
            }
            for (qsizetype i = 0; i < count; ++i) {
                if (atoms[i] == XCB_NONE)
                    continue;
                const QString name = nameOf(atoms[i]);
                if (name.isEmpty())
                    continue;
                m_offered.insert(name, atoms[i]);
                offered.append(isTextTarget(name) ? PasteboardType::string : name);
            }
        }
    }
    m_content.setTypes(PasteboardSource::normalizedTypes(
        offered, [this](const QString &type) { return fetch(type); }));
}

std::optional<ContentRead::Transfer> ContentRead::transfer(xcb_atom_t target, qint64 maxBytes)
{
    if (m_notify.property == XCB_NONE)
        return std::nullopt;   // refused: not offered after all
    Transfer result;
    // The size first, without the bytes: a property over the limit is never fetched.
    Reply<xcb_get_property_reply_t> head(xcb_get_property_reply(
        m_c, xcb_get_property(m_c, false, m_requestor, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
        nullptr));
    if (!head || head->type == XCB_NONE)
        return std::nullopt;
    if (head->type != m_incr) {
        const qint64 size = qint64(xcb_get_property_value_length(head.get())) + head->bytes_after;
        if (size > maxBytes) {
            result.overLimit = true;
            xcb_delete_property(m_c, m_requestor, m_property);
            return result;
        }
        Reply<xcb_get_property_reply_t> whole(xcb_get_property_reply(
            m_c, xcb_get_property(m_c, true, m_requestor, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                  quint32((size + 3) / 4)),
            nullptr));
        if (!whole)
            return std::nullopt;
        result.type = whole->type;
        result.bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(whole.get())),
                                  xcb_get_property_value_length(whole.get()));
        return result;
    }

    // INCR: the owner announces at least this many bytes, then hands them over a chunk at a time,
    // each after we delete the property.
    quint32 announced = 0;
    if (xcb_get_property_value_length(head.get()) >= 4)
        std::memcpy(&announced, xcb_get_property_value(head.get()), 4);
    const auto abandon = [this, &result] {
        // Stop taking chunks; a new window makes sure that no chunk of this transfer reaches the
        // next request.
        result.overLimit = true;
        result.bytes.clear();
        result.bytes.squeeze();
        dropRequestor();
        makeRequestor();
        return result;
    };
    if (qint64(announced) > maxBytes)
        return abandon();
    result.bytes.reserve(qsizetype(announced));
    xcb_delete_property(m_c, m_requestor, m_property);
    xcb_flush(m_c);
    const xcb_window_t requestor = m_requestor;
    const xcb_atom_t property = m_property;
    for (;;) {
        Event event;
        const Wait wait = awaitEvent(
            [requestor, property](const xcb_generic_event_t *e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto *n = reinterpret_cast<const xcb_property_notify_event_t *>(e);
                return n->window == requestor && n->atom == property
                       && n->state == XCB_PROPERTY_NEW_VALUE;
            },
            Clock::now() + m_timing.answer, &event);
        if (wait == Wait::timeout)
            m_ownerSilent = true;
        if (wait != Wait::ok) {
            dropRequestor();
            makeRequestor();
            return std::nullopt;
        }
        Reply<xcb_get_property_reply_t> chunkHead(xcb_get_property_reply(
            m_c, xcb_get_property(m_c, false, m_requestor, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
            nullptr));
        if (!chunkHead || chunkHead->type == XCB_NONE || chunkHead->type == m_incr)
            continue;   // the notice of a value already taken (or of the announcement itself)
        const qint64 chunkSize = chunkHead->bytes_after;
        if (chunkSize == 0) {
            xcb_delete_property(m_c, m_requestor, m_property);
            xcb_flush(m_c);
            result.type = chunkHead->type;
            return result;   // the empty chunk ends the transfer
        }
        if (result.bytes.size() + chunkSize > maxBytes)
            return abandon();
        Reply<xcb_get_property_reply_t> chunk(xcb_get_property_reply(
            m_c, xcb_get_property(m_c, true, m_requestor, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                  quint32((chunkSize + 3) / 4)),
            nullptr));
        xcb_flush(m_c);
        if (!chunk)
            return std::nullopt;
        result.bytes.append(static_cast<const char *>(xcb_get_property_value(chunk.get())),
                            xcb_get_property_value_length(chunk.get()));
    }
}

QByteArray ContentRead::fetch(const QString &type)
{
    if (m_content.hasData(type) || m_content.exceedsReadLimit(type))
        return m_content.data(type);
    const bool isText = type == PasteboardType::string || type == PasteboardType::stringUtf8;
    const QStringList candidates = isText ? textTargets() : QStringList{type};
    const qint64 maxBytes = m_plan.maxBytesOf(isText ? PasteboardType::string : type);
    QByteArray bytes;
    for (const QString &name : candidates) {
        const xcb_atom_t target = m_offered.value(name, XCB_NONE);
        if (target == XCB_NONE)
            continue;
        // Once the owner has let one request go unanswered, it is taken as not answering: the
        // content keeps what did arrive.
        if (m_ownerSilent || m_superseded || stopped())
            break;
        const Wait wait = request(target);
        if (wait == Wait::timeout) {
            m_ownerSilent = true;
            m_content.setComplete(false);
            qCInfo(lcClipboard) << "the clipboard owner did not answer within"
                                << m_timing.answer.count() << "ms; the copy keeps what arrived";
            break;
        }
        if (wait != Wait::ok)
            break;
        std::optional<Transfer> got = transfer(target, maxBytes);
        if (m_ownerSilent) {
            m_content.setComplete(false);
            qCInfo(lcClipboard) << "the clipboard owner stopped answering in the middle of a"
                                   " transfer; the copy keeps what arrived";
            break;
        }
        if (got && got->overLimit) {
            qCInfo(lcClipboard) << "a clipboard format over its size limit was not read:" << type;
            m_content.markOverLimit(type);
            return {};
        }
        if (!got || got->bytes.isEmpty())
            continue;   // refused or empty: the next way of asking
        // Latin-1 text is stored as the UTF-8 it stands for.
        if (isText && name == u"STRING" && got->type != m_utf8String)
            bytes = QString::fromLatin1(got->bytes).toUtf8();
        else
            bytes = std::move(got->bytes);
        break;
    }
    m_content.setData(type, bytes);
    return bytes;
}

// The owner's offer, as the read plan's rule sees it: every data() it asks for is fetched once.
class Offer final : public PasteboardSource
{
public:
    explicit Offer(ContentRead &read) : m_read(read) {}

    QStringList types() const override { return m_read.content().types(); }
    QByteArray data(const QString &type) const override { return m_read.fetch(type); }
    bool exceedsReadLimit(const QString &type) const override
    {
        return m_read.content().exceedsReadLimit(type);
    }
    QString contentHash(ClipboardItemKind kind, const QString &type) const override
    {
        // Worked out here, off the main thread, and kept with the content.
        const QString hash = PasteboardSource::contentHash(kind, type);
        m_read.content().setContentHash(kind, type, hash);
        return hash;
    }

private:
    ContentRead &m_read;
};

} // namespace

X11ClipboardReader::X11ClipboardReader(PasteboardReadPlan plan, Client ownClient, Timing timing,
                                       std::function<void(Notice)> deliver)
    : m_plan(std::move(plan)), m_ownClient(ownClient), m_timing(timing), m_deliver(std::move(deliver))
{
}

void X11ClipboardReader::stop()
{
    m_stopping = true;
    if (m_wakeFd >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
}

X11ClipboardReader::~X11ClipboardReader()
{
    stop();
    delete m_connection;
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_requestFd >= 0)
        ::close(m_requestFd);
    // Requests the thread never took are answered with nothing.
    for (auto &done : m_primaryRequests)
        done(PasteboardContent());
}

void X11ClipboardReader::readPrimary(std::function<void(PasteboardContent)> done)
{
    {
        std::lock_guard lock(m_requestMutex);
        if (m_requestFd >= 0 && !m_stopping.load()) {
            m_primaryRequests.push_back(std::move(done));
            const quint64 one = 1;
            [[maybe_unused]] const auto written = ::write(m_requestFd, &one, sizeof one);
            return;
        }
    }
    done(PasteboardContent());   // not running: nothing can be read
}

std::deque<std::function<void(PasteboardContent)>> X11ClipboardReader::takePrimaryRequests()
{
    std::lock_guard lock(m_requestMutex);
    quint64 count = 0;
    [[maybe_unused]] const auto read = ::read(m_requestFd, &count, sizeof count);
    return std::exchange(m_primaryRequests, {});
}

bool X11ClipboardReader::start()
{
    auto connection = std::make_unique<Connection>();
    connection->c = xcb_connect(nullptr, nullptr);
    xcb_connection_t *c = connection->c;
    if (xcb_connection_has_error(c)) {
        qCWarning(lcClipboard) << "no X display: the clipboard is not watched";
        return false;
    }
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) {
        qCWarning(lcClipboard) << "the X server has no XFixes: the clipboard is not watched";
        return false;
    }
    Reply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    connection->xfixesFirstEvent = xfixes->first_event;
    connection->root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    connection->clipboard = internAtom(c, "CLIPBOARD");
    connection->primary = XCB_ATOM_PRIMARY;
    connection->targets = internAtom(c, "TARGETS");
    connection->incr = internAtom(c, "INCR");
    connection->property = internAtom(c, "ORBELLE_CLIPBOARD_READ");
    connection->utf8String = internAtom(c, "UTF8_STRING");

    connection->listener = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, connection->listener, connection->root, 0, 0, 1, 1,
                      0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // Checked, so that the server has it before we return: every clipboard takeover from here on,
    // our own writes included, reaches the reader, which is what tells our writes' notices apart.
    std::free(xcb_request_check(c, xcb_xfixes_select_selection_input_checked(
                                       c, connection->listener, connection->clipboard,
                                       XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                           | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                           | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE)));

    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        return false;
    {
        std::lock_guard lock(m_requestMutex);
        m_requestFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_requestFd < 0)
            return false;
    }
    m_connection = connection.release();
    m_thread = std::thread([this] { run(); });
    return true;
}

void X11ClipboardReader::run()
{
    Connection &x = *m_connection;
    xcb_connection_t *c = x.c;
    std::deque<Event> pending;
    quint64 ownTakeovers = 0;
    // Who owns the clipboard now, as far as we know: an owner that quits is told by its window.
    xcb_window_t currentOwner = XCB_NONE;
    {
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, x.clipboard), nullptr));
        currentOwner = owner ? owner->owner : xcb_window_t(XCB_NONE);
    }
    const quint8 notifyType = x.xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY;

    // One reading of the PRIMARY selection, as it is now.
    const auto readSelection = [&]() -> PasteboardContent {
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, x.primary), nullptr));
        if (!owner || owner->owner == XCB_NONE)
            return {};   // nothing is selected
        ContentRead read(c, m_timing, m_plan, x.clipboard, x.primary, x.targets, x.incr, x.property,
                         x.utf8String, x.root, x.xfixesFirstEvent, m_wakeFd, m_stopping, pending,
                         x.names, XCB_CURRENT_TIME);
        if (read.requestTargets() != ContentRead::Wait::ok) {
            qCInfo(lcServices) << "the selection's owner did not list its formats within"
                               << m_timing.answer.count() << "ms; nothing was read";
            PasteboardContent none;
            none.setComplete(false);
            return none;
        }
        read.takeTargets();
        if (m_plan.rule && !read.stopped())
            m_plan.rule(Offer(read));
        return read.content();
    };

    while (!m_stopping.load()) {
        // Selection reads wait for the clipboard read in progress, then go before further copies.
        for (auto &done : takePrimaryRequests())
            done(readSelection());
        Event event;
        if (!pending.empty()) {
            event = std::move(pending.front());
            pending.pop_front();
        } else if (Event next{xcb_poll_for_event(c)}) {
            event = std::move(next);
        } else {
            if (xcb_connection_has_error(c)) {
                qCWarning(lcClipboard) << "the X connection of the clipboard reader broke";
                return;
            }
            pollfd fds[] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {m_wakeFd, POLLIN, 0},
                            {m_requestFd, POLLIN, 0}};
            ::poll(fds, 3, -1);
            continue;
        }
        if ((event->response_type & 0x7f) != notifyType)
            continue;   // late answers and notices for windows of reads already finished
        const auto *notice = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event.get());
        if (notice->selection != x.clipboard)
            continue;

        const bool newOwner = notice->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER
                              && notice->owner != XCB_NONE;
        if (!newOwner) {
            // The owner quit (or gave the clipboard up): the content is gone, nothing was copied.
            const xcb_window_t gone = currentOwner;
            currentOwner = XCB_NONE;
            if (gone != XCB_NONE && !m_ownClient.owns(gone)) {
                Notice gave;
                gave.kind = Notice::Kind::ownerGone;
                gave.owner = gone;
                gave.ownTakeoversSeen = ownTakeovers;
                m_deliver(std::move(gave));
            }
            continue;
        }
        currentOwner = notice->owner;
        if (m_ownClient.owns(notice->owner)) {
            ++ownTakeovers;   // our own write: never read back
            continue;
        }

        {
            // Told before the read: whoever watches the clipboard learns of the copy while the
            // app that made it is still in front.
            Notice taken;
            taken.kind = Notice::Kind::newOwner;
            taken.owner = notice->owner;
            taken.ownTakeoversSeen = ownTakeovers;
            m_deliver(std::move(taken));
        }
        ContentRead read(c, m_timing, m_plan, x.clipboard, x.clipboard, x.targets, x.incr, x.property,
                         x.utf8String,
                         x.root, x.xfixesFirstEvent, m_wakeFd, m_stopping, pending, x.names,
                         notice->selection_timestamp);
        const auto deliver = [&](PasteboardContent content) {
            Notice copied;
            copied.kind = Notice::Kind::copied;
            copied.owner = notice->owner;
            copied.content = std::move(content);
            copied.ownTakeoversSeen = ownTakeovers;
            m_deliver(std::move(copied));
        };
        const auto started = Clock::now();
        ContentRead::Wait wait = read.requestTargets();
        if (wait == ContentRead::Wait::timeout) {
            // Counted now with nothing in it; should the list still come, the copy is read then.
            qCInfo(lcClipboard) << "the clipboard owner did not list its formats within"
                                << m_timing.answer.count() << "ms; the copy is counted without content";
            PasteboardContent none;
            none.setComplete(false);
            deliver(none);
            wait = read.awaitLateTargets(started + m_timing.lateTargets);
            if (wait == ContentRead::Wait::ok)
                qCInfo(lcClipboard) << "the clipboard owner listed its formats late; the copy is read now";
        }
        if (wait != ContentRead::Wait::ok)
            continue;   // a newer content, the end of the reader, or no answer at all
        read.takeTargets();
        if (m_plan.rule && !read.superseded())
            m_plan.rule(Offer(read));
        if (read.superseded() || read.stopped())
            continue;   // the content is gone already: nothing to deliver
        deliver(read.content());
    }
}

#include "App/Platform/x11/X11Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "App/Platform/Logging.h"

X11Pasteboard::X11Pasteboard(QObject *parent)
    : Pasteboard(parent)
    , m_clipboard(QGuiApplication::clipboard())
{
    // dataChanged is the CLIPBOARD selection only; Qt emits it once per new owner (from XFixes),
    // and synchronously inside setMimeData for our own writes.
    connect(m_clipboard, &QClipboard::dataChanged, this, &X11Pasteboard::onClipboardChanged);
}

qint64 X11Pasteboard::changeCount() const
{
    return m_changeCount;
}

QStringList X11Pasteboard::types() const
{
    const QMimeData *mime = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!mime)
        return {};
    return normalizedTypes(mime->formats(),
                           [mime](const QString &type) { return mime->data(type); });
}

QByteArray X11Pasteboard::data(const QString &type) const
{
    const QMimeData *mime = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!mime)
        return {};
    // The format list is fetched once per owner and cached by Qt, so checking it first spares a
    // round trip to the owner for every type it does not offer.
    if (type == PasteboardType::string || type == PasteboardType::stringUtf8) {
        for (const QString &format : {PasteboardType::string, PasteboardType::stringUtf8}) {
            if (mime->hasFormat(format))
                return mime->data(format);
        }
        return {};
    }
    return mime->hasFormat(type) ? mime->data(type) : QByteArray();
}

bool X11Pasteboard::write(const QList<PasteboardItem> &items)
{
    if (items.isEmpty())
        return false;
    const PasteboardItem item = mergedItem(items);
    auto *mime = new QMimeData;
    for (auto it = item.cbegin(); it != item.cend(); ++it)
        mime->setData(it.key(), it.value());

    if (!replace(mime)) {
        qCWarning(lcPaste) << "the X server did not give us the clipboard; nothing was written";
        return false;
    }
    return true;
}

void X11Pasteboard::clear()
{
    // Owning the clipboard with no formats empties it whoever held it; giving up ownership would
    // only clear content that we own ourselves.
    if (!replace(new QMimeData))
        qCWarning(lcPaste) << "the X server did not give us the clipboard; it was not cleared";
}

bool X11Pasteboard::replace(QMimeData *mime)
{
    m_replacing = true;
    m_clipboard->setMimeData(mime, QClipboard::Clipboard); // takes ownership of mime
    m_replacing = false;
    // Qt believes the clipboard is ours even when the server refused it (our time is older than
    // a copy Qt has not heard of yet): only the server's owner tells.
    if (m_clipboard->mimeData(QClipboard::Clipboard) != mime)
        return false;
    m_written = mime;
    ++m_changeCount;
    Q_EMIT changed();
    return true;
}

void X11Pasteboard::onClipboardChanged()
{
    if (m_replacing)
        return; // write() and clear() count their own change
    const QMimeData *mime = m_clipboard->mimeData(QClipboard::Clipboard);
    // Still our own content, which write() or clear() counted: Qt also passes on the notice that
    // a previous owner quit, and that notice can arrive after our write.
    if (m_written && mime == m_written)
        return;
    // When the owning app quits, the selection is left without an owner and Qt reports a change
    // with no formats: the content is gone, but nothing was copied.
    if (!mime || mime->formats().isEmpty())
        return;
    ++m_changeCount;
    Q_EMIT changed();
}

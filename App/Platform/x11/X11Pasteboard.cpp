#include "App/Platform/x11/X11Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThreadPool>

#include "App/Platform/Logging.h"

#include <xcb/xcb.h>

#include <malloc.h>

namespace {

// The X client that QClipboard writes through: its windows are our own clipboard owners.
X11ClipboardReader::Client qtClient()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return {};
    const xcb_setup_t *setup = xcb_get_setup(c);
    return {setup->resource_id_base, setup->resource_id_mask};
}

// A content whose promised types are made only when another app asks for them. Qt calls
// retrieveData() on the main thread while it answers a selection request (TARGETS is answered from
// formats() alone), so each call is one request of one type by the app that pastes.
class PromisedMimeData final : public QMimeData
{
public:
    PromisedMimeData(const PasteboardItem &item, QStringList promised, Pasteboard::PromiseProvider provide)
        : m_immediate(item.keys())
        , m_promised(std::move(promised))
        , m_provide(std::move(provide))
    {
        for (auto it = item.cbegin(); it != item.cend(); ++it)
            setData(it.key(), it.value());
    }

    // Set once the content is on the clipboard, before any request can arrive.
    void setRequestHandler(std::function<void(const QString &)> handler) { m_requested = std::move(handler); }

    QStringList formats() const override
    {
        QStringList all = QMimeData::formats();
        for (const QString &type : m_promised) {
            if (!all.contains(type))
                all.append(type);
        }
        return all;
    }

protected:
    QVariant retrieveData(const QString &type, QMetaType metaType) const override
    {
        if (m_promised.contains(type)) {
            const QByteArray bytes = m_provide ? m_provide(type) : QByteArray();
            if (m_requested)
                m_requested(type);
            return bytes.isEmpty() ? QVariant() : QVariant(bytes);
        }
        QVariant value = QMimeData::retrieveData(type, metaType);
        // A type offered later (an image's TIFF) is a paste as much as a promised one; the
        // markers written with the content are not.
        if (m_requested && !m_immediate.contains(type) && QMimeData::formats().contains(type))
            m_requested(type);
        return value;
    }

private:
    QStringList m_immediate;
    QStringList m_promised;
    Pasteboard::PromiseProvider m_provide;
    std::function<void(const QString &)> m_requested;
};

} // namespace

X11Pasteboard::X11Pasteboard(PasteboardReadPlan plan, X11ClipboardReader::Timing timing, QObject *parent)
    : Pasteboard(parent)
    , m_clipboard(QGuiApplication::clipboard())
    , m_converter(std::make_unique<QThreadPool>())
{
    m_converter->setMaxThreadCount(1);
    m_reader = std::make_unique<X11ClipboardReader>(
        std::move(plan), qtClient(), timing, [this](X11ClipboardReader::Notice notice) {
            // On the reader's thread: hand the finished content to the main thread.
            QMetaObject::invokeMethod(
                this, [this, notice = std::move(notice)] { receive(notice); }, Qt::QueuedConnection);
        });
    m_watching = m_reader->start();
    m_stopAtQuit = WorkerThreads::add([this](std::chrono::milliseconds limit) {
        m_reader->stop();
        return WorkerThreads::stopPool(*m_converter, limit);
    });
    if (!m_watching)
        qCWarning(lcClipboard) << "copies of other apps are not seen";
}

X11Pasteboard::~X11Pasteboard()
{
    m_reader.reset();
    m_converter->clear();
    m_converter->waitForDone();
}

qint64 X11Pasteboard::changeCount() const
{
    return m_changeCount;
}

QStringList X11Pasteboard::types() const
{
    return m_content.types();
}

QByteArray X11Pasteboard::data(const QString &type) const
{
    return m_content.data(type);
}

bool X11Pasteboard::exceedsReadLimit(const QString &type) const
{
    return m_content.exceedsReadLimit(type);
}

QString X11Pasteboard::contentHash(ClipboardItemKind kind, const QString &type) const
{
    return m_content.contentHash(kind, type);
}

void X11Pasteboard::readSelection(QObject *context, Done done)
{
    QPointer<QObject> target(context);
    auto deliver = [this, target, done = std::move(done)](PasteboardContent content) mutable {
        // On the reader's thread (or here, when no reader runs): the answer waits for the main
        // loop, also when it is given at once.
        QMetaObject::invokeMethod(
            this,
            [target, done = std::move(done), content = std::move(content)] {
                if (target)
                    done(content);
            },
            Qt::QueuedConnection);
    };
    m_reader->readPrimary(std::move(deliver));
}

void X11Pasteboard::receive(const X11ClipboardReader::Notice &notice)
{
    // Read before one of our writes: that content is no longer on the clipboard.
    if (notice.ownTakeoversSeen < m_ownWrites)
        return;
    switch (notice.kind) {
    case X11ClipboardReader::Notice::Kind::newOwner:
        Q_EMIT ownerChanged();
        return;
    case X11ClipboardReader::Notice::Kind::ownerGone:
        // The content is gone with its owner; nothing was copied, so the count stays.
        if (m_contentOwner == notice.owner && notice.owner != 0) {
            m_content = {};
            m_contentOwner = 0;
        }
        return;
    case X11ClipboardReader::Notice::Kind::copied:
        m_content = notice.content;
        m_contentOwner = notice.owner;
        ++m_changeCount;
        Q_EMIT changed();
        return;
    }
}

bool X11Pasteboard::write(const QList<PasteboardItem> &items)
{
    if (items.isEmpty())
        return false;
    const PasteboardItem item = mergedItem(items);
    auto *mime = new QMimeData;
    for (auto it = item.cbegin(); it != item.cend(); ++it)
        mime->setData(it.key(), it.value());

    if (!replace(mime, item)) {
        qCWarning(lcPaste) << "the X server did not give us the clipboard; nothing was written";
        return false;
    }
    return true;
}

bool X11Pasteboard::writePromise(const PasteboardItem &item, const QStringList &promisedTypes,
                                 PromiseProvider provide)
{
    auto *mime = new PromisedMimeData(item, promisedTypes, std::move(provide));
    PasteboardItem offered = item;
    for (const QString &type : promisedTypes)
        offered.insert(type, QByteArray());
    if (!replace(mime, offered)) {
        qCWarning(lcPaste) << "the X server did not give us the clipboard; nothing was promised";
        return false;
    }
    QPointer<X11Pasteboard> self(this);
    const qint64 changeCount = m_changeCount;
    mime->setRequestHandler([self, changeCount](const QString &type) {
        if (self)
            Q_EMIT self->promiseRequested(type, changeCount);
    });
    return true;
}

void X11Pasteboard::clear()
{
    // Owning the clipboard with no formats empties it whoever held it; giving up ownership would
    // only clear content that we own ourselves.
    if (!replace(new QMimeData, {}))
        qCWarning(lcPaste) << "the X server did not give us the clipboard; it was not cleared";
}

bool X11Pasteboard::replace(QMimeData *mime, const PasteboardItem &item)
{
    m_clipboard->setMimeData(mime, QClipboard::Clipboard); // takes ownership of mime
    // Qt believes the clipboard is ours even when the server refused it (our time is older than
    // a copy Qt has not heard of yet): only the server's owner tells. A question to the server,
    // not to another app.
    if (m_clipboard->mimeData(QClipboard::Clipboard) != mime)
        return false;
    m_written = mime;
    ++m_writeGeneration;
    ++m_ownWrites;
    m_content = PasteboardContent::ofItem(item);
    m_contentOwner = 0;
    ++m_changeCount;
    Q_EMIT changed();
    return true;
}

void X11Pasteboard::offerLater(const QString &type, std::function<QByteArray()> make)
{
    if (!m_written)
        return;
    const quint64 generation = m_writeGeneration;
    m_converter->start([this, type, generation, make = std::move(make)] {
        QByteArray bytes = make();
        // The conversion's peak (a whole decoded image) goes back to the system, not to this
        // thread's heap.
        ::malloc_trim(0);
        if (bytes.isEmpty())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, type, generation, bytes = std::move(bytes)] {
                // Only onto the content it was made for, while that is still on the clipboard.
                if (generation != m_writeGeneration || !m_written)
                    return;
                m_written->setData(type, bytes);
                m_content.addType(type);
                m_content.setData(type, bytes);
            },
            Qt::QueuedConnection);
    });
}

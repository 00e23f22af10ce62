/*
 * Turns a queue of items into successive clipboard promises. prepareNext writes a promise for the
 * head, provideData answers it, noteDataRequest takes a request as a paste and schedules advance,
 * and advance drops the head and returns to prepareNext until the queue is empty and the stack
 * closes. The change count recorded at each write ties these steps together: a request or timer
 * carrying another count is ignored, and the clipboard is settled only while its count still
 * matches. A generation number does the same for PNG bytes read on the worker thread. Queue edits
 * call setEntries first and prepareNext after, since the promise is built from the current head.
 */
#include "App/Session/PasteStack.h"

#include <QFile>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/FileBookmarks.h"
#include "App/Clipboard/ClipboardImage.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Logging.h"
#include "App/Platform/Pasteboard.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Session/AppStateIslandHost.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Session/IslandSessionHost.h"
#include "App/Session/PasteStackPanelController.h"
#include "App/Island/AppState.h"
#include "App/Shell/ClipboardHotKeyPreset.h"
#include "App/Shell/GlobalHotKeyCenter.h"
#include "Kit/Model/ClipboardItemKind.h"
#include "Kit/Support/Text.h"

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 startModifiers = HotKeyModifier::shift | HotKeyModifier::super;
constexpr quint32 pasteAllModifiers = HotKeyModifier::control | HotKeyModifier::alt | HotKeyModifier::super;

// The whole file when it is at most `maxBytes` long; none when it can't be read or is longer.
std::optional<QByteArray> readBounded(const QString &path, qint64 maxBytes)
{
    // An empty path, a failed open and an oversized file all give the same answer, so callers
    // treat each as no data. A file of exactly maxBytes still passes.
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return std::nullopt;
    // The size is known: one allocation of the file's length (a file that grew since is refused).
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() > maxBytes)
        return std::nullopt;
    return bytes;
}

} // namespace

PasteStack::PasteStack(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_reader(std::make_unique<QThreadPool>())
{
    // One thread makes the reads run one after another, so quick changes of head never load
    // several images at once on this pool.
    m_reader->setMaxThreadCount(1);
    m_stopAtQuit = WorkerThreads::add(m_reader.get());
    Q_ASSERT(m_env.store && m_env.pasteboard && m_env.fileBookmarks && m_env.hotKeys && m_env.settings && m_env.scheduler
             && m_env.island && m_env.tracker && m_env.presenter);
    // Direct: a request is counted while the pasteboard answers it.
    connect(m_env.pasteboard, &Pasteboard::promiseRequested, this, &PasteStack::noteDataRequest);
}

PasteStack::~PasteStack()
{
    // Dropping the reads that have not started keeps the wait short: at most the one already
    // running has to finish.
    m_reader->clear();
    m_reader->waitForDone();
    if (m_startHotKey)
        m_env.hotKeys->unregisterHotKey(*m_startHotKey);
    if (m_pasteAllHotKey)
        m_env.hotKeys->unregisterHotKey(*m_pasteAllHotKey);
}

// --- Published state -------------------------------------------------------------------------------

void PasteStack::setEntries(QList<ClipboardItem> entries)
{
    // Listeners run before the prepareNext that may follow, so during entriesChanged the clipboard
    // can still hold the promise made for the previous head.
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void PasteStack::setActive(bool active)
{
    if (m_isActive == active)
        return;
    m_isActive = active;
    Q_EMIT isActiveChanged(active);
}

void PasteStack::setPlainText(bool plainText)
{
    if (m_plainText == plainText)
        return;
    m_plainText = plainText;
    Q_EMIT plainTextChanged(plainText);
    // The list of promised types depends on this flag, so a promise already out has to be written
    // again. While inactive the flag is just stored for the next start.
    if (m_isActive)
        prepareNext();
}

bool PasteStack::shortcutSettingOn(const AppSettings &settings)
{
    return settings.pasteStackShortcut.value();
}

// --- Operations ------------------------------------------------------------------------------------

void PasteStack::start(const QList<ClipboardItem> &items)
{
    if (m_env.island->isPaletteOpen()) {
        m_env.presenter().endSession();
        m_env.island->collapse();
    }
    // The queue is set before the stack turns active, so a listener of isActiveChanged already
    // sees the new entries.
    setEntries(items);
    setActive(true);
    // Starting again while a stack runs keeps the hot key it has. The handler holds a guarded
    // pointer because the hot key center outlives the stack.
    if (!m_pasteAllHotKey) {
        QPointer<PasteStack> self(this);
        m_pasteAllHotKey = m_env.hotKeys->registerHotKey(ClipboardHotKeyPreset::keyCodeV, pasteAllModifiers, [self] {
            if (self)
                self->pasteAll();
        });
    }
    showPanel();
    qCInfo(lcStack, "stack started with %lld item(s)", qlonglong(items.size()));
    prepareNext();
}

void PasteStack::didCapture(const ClipboardItem &item)
{
    if (!m_isActive)
        return;
    const bool queued = std::any_of(m_entries.cbegin(), m_entries.cend(),
                                    [&](const ClipboardItem &entry) { return entry.id() == item.id(); });
    // A queued item keeps its place and gets no second entry. With A at the head and B just
    // copied, the queue becomes A, B and A is promised again, so the next paste gives A rather
    // than the fresh copy.
    if (!queued) {
        QList<ClipboardItem> entries = m_entries;
        entries.append(item);
        setEntries(std::move(entries));
    }
    prepareNext();
}

void PasteStack::append(const QList<ClipboardItem> &items)
{
    QList<ClipboardItem> entries = m_entries;
    const bool wasEmpty = entries.isEmpty();
    for (const ClipboardItem &item : items) {
        // The check runs against the growing list, so repeats inside `items` collapse too: a queue
        // of A given B, A, B becomes A, B.
        const bool queued = std::any_of(entries.cbegin(), entries.cend(),
                                        [&](const ClipboardItem &entry) { return entry.id() == item.id(); });
        if (!queued)
            entries.append(item);
    }
    if (entries.size() == m_entries.size())
        return;
    setEntries(std::move(entries));
    // With entries already queued the head is unchanged and its promise stands. Writing it again
    // would also cancel a pending advance, leaving an entry that was just pasted at the head.
    if (wasEmpty)
        prepareNext();
}

void PasteStack::handleShortcut()
{
    if (m_env.island->isPaletteOpen() && m_env.presenter().isKeyboardSession()) {
        ClipboardIslandPresenter &presenter = m_env.presenter();
        // The selection is copied out before the session ends, so it does not depend on what
        // endSession leaves of it.
        const QList<ClipboardItem> items = presenter.model().selectedItems();
        presenter.endSession();
        m_env.island->collapse();
        if (m_isActive)
            append(items);
        else
            start(items);
        return;
    }
    if (m_isActive) {
        showPanel();
        return;
    }
    start({});
}

void PasteStack::applyShortcutSetting(bool clipboardEnabled)
{
    const bool wish = clipboardEnabled && shortcutSettingOn(*m_env.settings)
        && ClipboardHotKeyPreset::stored(*m_env.settings) != ClipboardHotKeyPreset::shiftCommandC;
    // The optional starts empty and so equals neither answer: the first call goes through
    // whichever way it turns out, and later calls act only on a change.
    if (m_appliedShortcut == wish)
        return;
    m_appliedShortcut = wish;
    if (m_startHotKey) {
        m_env.hotKeys->unregisterHotKey(*m_startHotKey);
        m_startHotKey.reset();
    }
    if (!wish)
        return;
    QPointer<PasteStack> self(this);
    m_startHotKey = m_env.hotKeys->registerHotKey(ClipboardHotKeyPreset::keyCodeC, startModifiers, [self] {
        if (self)
            self->handleShortcut();
    });
    qCInfo(lcStack, "Shift+Super+C registered: %s", m_startHotKey ? "true" : "false");
}

void PasteStack::pasteAll()
{
    if (!m_isActive || m_entries.isEmpty())
        return;
    // closeStack empties the queue and forgets the offer, so everything needed after it is copied
    // first.
    const QList<ClipboardItem> items = m_entries;
    const bool promiseOut = promiseIsOnPasteboard();
    const std::optional<ClipboardItem> offered = m_offered;
    const bool offeredPlainText = m_offeredPlainText;
    const std::optional<qint64> written = m_writtenChangeCount;
    // The paste writes the clipboard itself: settling first would only be written over.
    closeStack(false);
    const bool pasted = m_env.presenter().pasteItemsAsOne(items, true, std::nullopt,
                                                         m_env.tracker->lastExternalApp());
    // Nothing could be written (only images, say): our promise must not stay behind.
    if (!pasted && promiseOut && written == m_env.pasteboard->changeCount()) {
        // settlePasteboard does nothing without m_offered, which closeStack has reset, so the
        // offer is restored first. The count comparison above leaves the clipboard alone if
        // anything has written to it since our promise.
        m_offered = offered;
        m_offeredPlainText = offeredPlainText;
        settlePasteboard();
    }
}

void PasteStack::close()
{
    closeStack(true);
}

void PasteStack::closeStack(bool settle)
{
    m_advanceWork.cancel();
    if (m_pasteAllHotKey) {
        m_env.hotKeys->unregisterHotKey(*m_pasteAllHotKey);
        m_pasteAllHotKey.reset();
    }
    // This must come before the resets below: promiseIsOnPasteboard needs both the change count
    // and the offered item to recognise our promise.
    if (settle && promiseIsOnPasteboard())
        settlePasteboard();
    setEntries({});
    setActive(false);
    m_writtenChangeCount.reset();
    m_offered.reset();
    m_offeredPNG.reset();
    if (m_panel)
        m_panel->hide();
    qCInfo(lcStack, "stack closed");
}

void PasteStack::remove(const QUuid &id)
{
    // Noted before the removal changes the first entry. A new head goes through prepareNext, which
    // also cancels an advance still pending for the removed one; removing a later entry leaves the
    // promise and its countdown alone.
    const bool wasHead = !m_entries.isEmpty() && m_entries.first().id() == id;
    QList<ClipboardItem> entries = m_entries;
    const qsizetype removed = entries.removeIf([&](const ClipboardItem &entry) { return entry.id() == id; });
    if (removed == 0)
        return;
    setEntries(std::move(entries));
    if (wasHead)
        prepareNext();
}

void PasteStack::move(const QList<int> &fromOffsets, int toOffset)
{
    // Offsets outside the queue and repeated ones are ignored, so each entry moves at most once.
    QList<int> offsets;
    for (int offset : fromOffsets) {
        if (offset >= 0 && offset < m_entries.size() && !offsets.contains(offset))
            offsets.append(offset);
    }
    if (offsets.isEmpty())
        return;
    std::sort(offsets.begin(), offsets.end());
    const int destination = std::clamp(toOffset, 0, int(m_entries.size()));
    const std::optional<QUuid> headBefore = m_entries.isEmpty() ? std::nullopt : std::optional(m_entries.first().id());

    QList<ClipboardItem> moved;
    QList<ClipboardItem> rest;
    for (int i = 0; i < m_entries.size(); ++i)
        (offsets.contains(i) ? moved : rest).append(m_entries.at(i));
    // toOffset counts positions in the old list, so it shrinks by the number of moved entries that
    // stood before it. For A, B, C, D with offsets 0 and 2 and toOffset 3, both lie before 3 and
    // insertAt is 1: the rest, B, D, becomes B, A, C, D.
    const int before = int(std::count_if(offsets.cbegin(), offsets.cend(), [&](int offset) { return offset < destination; }));
    QList<ClipboardItem> entries = rest;
    const int insertAt = destination - before;
    for (int i = 0; i < moved.size(); ++i)
        entries.insert(insertAt + i, moved.at(i));
    setEntries(std::move(entries));
    if (m_entries.first().id() != headBefore)
        prepareNext();
}

void PasteStack::reverse()
{
    QList<ClipboardItem> entries = m_entries;
    std::reverse(entries.begin(), entries.end());
    setEntries(std::move(entries));
    prepareNext();
}

void PasteStack::showPanel()
{
    // closeStack only hides the panel, so a later start shows the same one again.
    if (!m_panel && m_env.makePanel)
        m_panel = m_env.makePanel(*this);
    if (m_panel)
        m_panel->show();
}

// --- The promise -----------------------------------------------------------------------------------

QStringList PasteStack::providedTypes(const ClipboardItem &item, bool plainText)
{
    // Plain text drops just the RTF and URL types; files and images are offered under the same
    // types either way.
    switch (item.kind()) {
    case ClipboardItemKind::text:
    case ClipboardItemKind::code:
    case ClipboardItemKind::color:
        if (!plainText && item.rtfData())
            return {PasteboardType::string, PasteboardType::rtf};
        return {PasteboardType::string};
    case ClipboardItemKind::url:
        if (plainText)
            return {PasteboardType::string};
        return {PasteboardType::string, PasteboardType::url};
    case ClipboardItemKind::file:
        return {PasteboardType::fileURL, PasteboardType::string};
    case ClipboardItemKind::image:
        return {PasteboardType::png, PasteboardType::tiff};
    }
    return {PasteboardType::string};
}

QByteArray PasteStack::provideData(const QString &type)
{
    // Answers come from the queue's present head, not from m_offered. Once the queue has run
    // empty, a promise still on the clipboard yields no data.
    if (m_entries.isEmpty())
        return {};
    const ClipboardItem &head = m_entries.first();
    if (type == PasteboardType::png) {
        if (head.kind() != ClipboardItemKind::image || !head.imageFileName())
            return {};
        // Read once per promise, within the capture's bound: each request stays a lookup.
        if (!m_offeredPNG || !m_offered || m_offered->id() != head.id())
            m_offeredPNG = readBounded(m_env.store->imageURL(*head.imageFileName()), maxImageBytes)
                               .value_or(QByteArray());
        // A failed read is stored as empty bytes, which still count as present, so the file is not
        // tried again for this promise.
        return *m_offeredPNG;
    }
    if (type == PasteboardType::tiff)
        return {}; // made on a worker and offered when ready: never on this thread
    if (type == PasteboardType::fileURL && head.kind() == ClipboardItemKind::file) {
        const QStringList paths = head.filePaths().value_or(QStringList());
        if (paths.isEmpty())
            return {};
        // Only the first path is offered as a file URL and held; the string type carries all the
        // paths, one per line.
        m_env.fileBookmarks->holdAccess({paths.first()}, fileHold);
        return Pasteboard::fileURLEntry(paths.first()) + "\r\n";
    }
    if (type == PasteboardType::url)
        return Text::trimmedWhitespaceAndNewlines(head.text().value_or(QString())).toUtf8();
    if (type == PasteboardType::rtf)
        return head.rtfData().value_or(QByteArray());
    if (head.kind() == ClipboardItemKind::file)
        return head.filePaths().value_or(QStringList()).join(u'\n').toUtf8();
    return head.text().value_or(QString()).toUtf8();
}

void PasteStack::prepareNext()
{
    // A countdown belongs to the promise that was requested. The new one starts without any, so
    // its head stays until it is requested itself.
    m_advanceWork.cancel();
    if (!m_isActive || m_entries.isEmpty()) {
        // A stack that runs on with nothing queued leaves the clipboard as it is: the entry just
        // removed must not be put back for the next paste.
        if (!m_isActive && promiseIsOnPasteboard())
            settlePasteboard();
        m_writtenChangeCount.reset();
        return;
    }
    const ClipboardItem head = m_entries.first();
    Pasteboard &pasteboard = *m_env.pasteboard;
    const QStringList types = providedTypes(head, m_plainText);
    QStringList promised = types;
    promised.removeAll(PasteboardType::tiff);

    QPointer<PasteStack> self(this);
    const PasteboardItem markers{{PasteboardType::orbelleInternal, QByteArray()},
                                 {PasteboardType::transient, QByteArray()}};
    // Cleared before the new promise exists, so that a request for it cannot be answered with
    // bytes kept for the earlier one.
    m_offeredPNG.reset();
    if (!pasteboard.writePromise(markers, promised, [self](const QString &type) {
            return self ? self->provideData(type) : QByteArray();
        })) {
        qCWarning(lcStack) << "the clipboard refused the promise";
        // Without a recorded count, requests are ignored and nothing gets settled. The queue is
        // kept, and the next call of prepareNext tries again.
        m_writtenChangeCount.reset();
        return;
    }
    // Read right after the write, this number marks the promise as ours: a later copy moves the
    // clipboard's count away from it.
    m_writtenChangeCount = pasteboard.changeCount();
    m_env.store->noteOwnWrite();
    m_offered = head;
    m_offeredPlainText = m_plainText;
    const quint64 generation = ++m_promiseGeneration;
    // An image's PNG is read ahead, off this thread, so that a request is a lookup; a request that
    // comes sooner reads it itself.
    if (head.kind() == ClipboardItemKind::image && head.imageFileName()) {
        const QString path = m_env.store->imageURL(*head.imageFileName());
        m_reader->start([this, path, generation] {
            QByteArray png = readBounded(path, maxImageBytes).value_or(QByteArray());
            // The stack waits for this read before it goes, so `this` is alive here; the call is
            // dropped if it goes before the main thread runs it.
            QMetaObject::invokeMethod(
                this,
                [this, generation, png = std::move(png)] {
                    // If promise 4 goes out while the read for promise 3 is running, the bytes of
                    // 3 are dropped here. Bytes that a request has already loaded for the current
                    // promise are kept as well.
                    if (generation == m_promiseGeneration && !m_offeredPNG)
                        m_offeredPNG = png;
                },
                Qt::QueuedConnection);
        });
    }
    // A TIFF costs a whole decode and encode: made on the pasteboard's worker, offered when ready.
    if (types.contains(PasteboardType::tiff) && head.imageFileName() && ClipboardImage::canEncodeTIFF()) {
        const QString path = m_env.store->imageURL(*head.imageFileName());
        // The worker's function captures just the path, so it touches no state of the stack and
        // needs no guard.
        pasteboard.offerLater(PasteboardType::tiff, [path] {
            const std::optional<QByteArray> png = readBounded(path, maxImageBytes);
            return png ? ClipboardImage::tiffOf(*png) : QByteArray();
        });
    }
    qCInfo(lcStack, "next up: %s, %lld left", qPrintable(rawValue(head.kind())), qlonglong(m_entries.size()));
}

void PasteStack::noteDataRequest(const QString &type, qint64 changeCount)
{
    // An app may ask for several types during one paste, and provideData answers from the current
    // head. Dropping the head at the first request would give the later ones the next item's data,
    // hence the delay.
    if (!m_isActive || m_writtenChangeCount != changeCount)
        return;
    qCInfo(lcStack, "pasted (%s)", qPrintable(type));
    QPointer<PasteStack> self(this);
    m_advanceWork = m_env.scheduler->asyncAfter(advanceDelay, [self, changeCount] {
        if (self)
            self->advance(changeCount);
    });
}

void PasteStack::advance(qint64 changeCount)
{
    // The state can have changed during the delay. If the request was for count 41 and a new
    // promise has since recorded 42, this call drops nothing.
    if (!m_isActive || m_writtenChangeCount != changeCount || m_entries.isEmpty())
        return;
    QList<ClipboardItem> entries = m_entries;
    const ClipboardItem head = entries.takeFirst();
    setEntries(std::move(entries));
    m_env.store->markUsed(head.id(), m_env.scheduler->now());
    if (!m_entries.isEmpty()) {
        prepareNext();
        return;
    }
    qCInfo(lcStack, "stack empty");
    // m_offered still holds the entry just taken off the queue, so closing puts its real content
    // on the clipboard and a further paste repeats the last item.
    close();
}

bool PasteStack::promiseIsOnPasteboard() const
{
    return m_writtenChangeCount && m_offered && *m_writtenChangeCount == m_env.pasteboard->changeCount();
}

void PasteStack::settlePasteboard()
{
    if (!m_offered)
        return;
    // The offer is copied and forgotten before anything is written, so a nested call finds nothing
    // to settle and returns. m_offeredPlainText keeps the form in which the item was promised.
    const ClipboardItem item = *m_offered;
    m_offered.reset();
    m_offeredPNG.reset();
    m_writtenChangeCount.reset();
    if (m_env.store->writeToPasteboard(item, m_offeredPlainText))
        return;
    // The item can't be written any more (its image is gone): an empty clipboard, not a promise
    // that answers nothing.
    qCWarning(lcStack) << "the last item could not be put back; the clipboard is emptied";
    m_env.pasteboard->clear();
    m_env.store->noteOwnWrite();
}

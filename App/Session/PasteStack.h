#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "App/Platform/Scheduler.h"
#include "Kit/Model/ClipboardItem.h"
#include "App/Platform/WorkerThreads.h"

class ClipboardHistoryStore;
class FileBookmarks;
class ClipboardIslandPresenter;
class FrontmostAppTracker;
class GlobalHotKeyCenter;
class IslandSessionHost;
class Pasteboard;
class PasteStackPanelController;
class QThreadPool;
class AppSettings;
class UserDefaults;

// A queue of history items pasted one after another with plain Ctrl+V in any app.
//
// While the stack offers an item, the clipboard holds one promise for the head of the queue: our
// marker and the transient marker at once, the head's types made only when an app asks for them.
// Every request of such a type counts as a paste; 0.3 s after the last one the head is dropped,
// marked used in the history, and the next item is promised. Copies the history captures while the
// stack runs join the end of the queue. A floating panel shows the queue.
//
// When the stack stops offering (closed, or run empty) while its promise is still on the
// clipboard, the promise is replaced by the real content of the item it offered, so that a later
// paste gets that item instead of nothing.
//
// Hot keys: Shift+Super+C starts the stack (or adds the palette's selection to it); while the stack
// runs, Ctrl+Alt+Super+V pastes everything at once.
//
// Main thread only; the app makes one, tests build their own.
class PasteStack final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<ClipboardItem> entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool plainText READ plainText WRITE setPlainText NOTIFY plainTextChanged)
public:
    // Pointers are not owned and must outlive the stack.
    struct Environment
    {
        ClipboardHistoryStore *store = nullptr;   // required: the items, their images, write-back
        Pasteboard *pasteboard = nullptr;         // required: the promise and the clipboard's state
        FileBookmarks *fileBookmarks = nullptr;   // required: holds the files pasted
        GlobalHotKeyCenter *hotKeys = nullptr;    // required
        AppSettings *settings = nullptr;          // required: the shortcut switch, the palette preset
        Scheduler *scheduler = nullptr;           // required: the advance
        IslandSessionHost *island = nullptr;      // required: whether the palette shows; closing it
        FrontmostAppTracker *tracker = nullptr;   // required: where "Paste All" goes
        // The palette's presenter (its session, selection and paste), reached only when needed.
        std::function<ClipboardIslandPresenter &()> presenter;
        // Makes the floating panel on the first start; none: no panel.
        std::function<std::unique_ptr<PasteStackPanelController>(PasteStack &)> makePanel;
    };

    static constexpr std::chrono::milliseconds advanceDelay{300};
    static constexpr std::chrono::seconds fileHold{120};
    // An image's PNG is read when an app asks for it; a file beyond this is given as no data.
    static constexpr qint64 maxImageBytes = 25'000'000;

    explicit PasteStack(Environment environment, QObject *parent = nullptr);
    ~PasteStack() override;

    // --- Published state ---------------------------------------------------------------------------

    // The queue; the first entry is the head, the one on offer ("Next").
    QList<ClipboardItem> entries() const { return m_entries; }
    bool isActive() const { return m_isActive; }
    // Promise plain-text types only; a change while active promises the head anew at once.
    bool plainText() const { return m_plainText; }
    void setPlainText(bool plainText);

    // The clipboard's change count right after our last promise; none while no promise is out.
    std::optional<qint64> writtenChangeCount() const { return m_writtenChangeCount; }
    bool isAdvancePending() const { return m_advanceWork.isActive(); }
    std::optional<quint32> startHotKey() const { return m_startHotKey; }
    std::optional<quint32> pasteAllHotKey() const { return m_pasteAllHotKey; }
    // The panel, once the first start made it.
    PasteStackPanelController *panel() const { return m_panel.get(); }

    // --- Operations --------------------------------------------------------------------------------

    // Begins a stack with `items` (possibly none), replacing any earlier queue; closes the palette
    // when it shows.
    void start(const QList<ClipboardItem> &items);
    // Every item the history captures or refreshes. Only while active: a queued item promises the
    // head again (the copy replaced our promise), a new one joins the end.
    void didCapture(const ClipboardItem &item);
    // Appends the items not queued yet, in order. Only an empty queue gets a new promise.
    void append(const QList<ClipboardItem> &items);
    // The Shift+Super+C action: the palette's selection into the stack while a keyboard session
    // runs, else the panel again while active, else an empty stack.
    void handleShortcut();
    // Whether Shift+Super+C belongs to the stack: the clipboard switch is on, the shortcut setting
    // is on, and the palette's own hot key is not the same combination. Registers or releases it
    // when that answer changes.
    void applyShortcutSetting(bool clipboardEnabled);
    // The Ctrl+Alt+Super+V action and the panel's "Paste All": closes the stack and pastes every
    // entry as one plain text into the last other app that was active. Only with entries.
    void pasteAll();
    void close();
    // Removes every entry with the identity; the head's removal promises the new head. The stack
    // stays active when the queue runs empty.
    void remove(const QUuid &id);
    // A list move: the entries at `fromOffsets` go, in order, before the entry that was at
    // `toOffset` (the end for the count). A new head is promised.
    void move(const QList<int> &fromOffsets, int toOffset);
    // Reverses the queue and promises the head.
    void reverse();

    // --- What is promised ----------------------------------------------------------------------

    // The types an item is promised under, in order.
    static QStringList providedTypes(const ClipboardItem &item, bool plainText);
    // The bytes of `type` for the head; empty for a missing piece or an empty queue.
    QByteArray provideData(const QString &type);
    // A request of `type` of the promise that had `changeCount`: one paste, advancing the stack
    // advanceDelay after the last such request. Requests of a replaced promise are ignored.
    void noteDataRequest(const QString &type, qint64 changeCount);

    // Whether Shift+Super+C belongs to the stack: the pasteStackShortcut item.
    static bool shortcutSettingOn(const AppSettings &settings);

Q_SIGNALS:
    void entriesChanged();
    void isActiveChanged(bool active);
    void plainTextChanged(bool plainText);

private:
    void prepareNext();
    void advance(qint64 changeCount);
    void closeStack(bool settle);
    // True while the clipboard still holds our last promise.
    bool promiseIsOnPasteboard() const;
    // Replaces our promise by the offered item's real content (or an empty clipboard when that
    // can't be written).
    void settlePasteboard();
    void showPanel();
    void setEntries(QList<ClipboardItem> entries);
    void setActive(bool active);

    Environment m_env;
    QList<ClipboardItem> m_entries;
    bool m_isActive = false;
    bool m_plainText = false;
    std::optional<qint64> m_writtenChangeCount;
    ScheduledWork m_advanceWork;
    std::optional<quint32> m_startHotKey;
    std::optional<quint32> m_pasteAllHotKey;
    std::unique_ptr<PasteStackPanelController> m_panel;
    std::optional<bool> m_appliedShortcut;
    // The item our last promise offered, as promised (plain text or not).
    std::optional<ClipboardItem> m_offered;
    bool m_offeredPlainText = false;
    // The PNG of the image on offer, read ahead on m_reader (or at the first request when that is
    // sooner) and kept for the promise's life.
    std::optional<QByteArray> m_offeredPNG;
    quint64 m_promiseGeneration = 0;
    // Declared last: destroyed first, waiting for a read still running.
    std::unique_ptr<QThreadPool> m_reader;
    WorkerThreads::Registration m_stopAtQuit;  // stops the pool above at quit
};

#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "App/Platform/EventPoster.h"
#include "App/Platform/Scheduler.h"
#include "App/Platform/Workspace.h"
#include "App/Session/ClipboardPaletteModel.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/ClipboardTransform.h"

class AppSettings;
class ClipboardHistoryStore;
class FrontmostAppTracker;
class IslandSessionHost;
class KeyboardGrab;
class PasteAccessWatcher;
class PermissionsManager;
class QKeyEvent;
class QWheelEvent;
class StripScrollAnimator;
class QWidget;
class UserDefaults;

// One key press as the palette's key map reads it. Inside the island Command is Ctrl and Option is
// Alt.
struct IslandKeyPress
{
    int key = 0;                        // Qt::Key
    Qt::KeyboardModifiers modifiers;
    quint32 nativeScanCode = 0;         // the key's position (X keycode): the digit row
    QString text;                       // what the key types
    QObject *responder = nullptr;       // the focused widget the key goes to when passed
    bool composing = false;             // an input method is composing in the responder

    static IslandKeyPress from(const QKeyEvent &event, QObject *responder);
    // The key's character without modifiers, lower-cased: "a" for Ctrl+Shift+A; empty for keys
    // that type nothing.
    QString characters() const;
    bool command() const { return modifiers.testFlag(Qt::ControlModifier); }
    bool option() const { return modifiers.testFlag(Qt::AltModifier); }
    bool shift() const { return modifiers.testFlag(Qt::ShiftModifier); }
};

// The palette's keyboard session, key map, item commands and paste into the app the user came
// from.
//
// Session: the island takes the keyboard (a keyboard grab on its window; the app in front keeps
// its focus and stays the paste target) and an application event filter routes key presses meant
// for an island panel through the key map: a key the island uses is swallowed, every other key goes
// on to the focused widget. The session gives the keyboard back when it ends.
//
// Paste: the item is written to the clipboard, the session ends and the island closes; with
// auto-paste and XTest the target is activated, checked every 0.05 s until it is frontmost (at most
// 0.6 s), and 0.04 s later, once the user's modifier keys are up, the target's paste keystroke is
// posted. Only one paste waits at a time: a new paste cancels the one still waiting. A target
// that is not in front at the end gets nothing posted; the item stays copied.
//
// Main thread only; every wait is a scheduler work item owned here.
class ClipboardIslandPresenter final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isKeyboardSession READ isKeyboardSession NOTIFY isKeyboardSessionChanged)
public:
    struct Environment
    {
        ClipboardHistoryStore *store = nullptr;    // required
        AppSettings *settings = nullptr;           // required: paste options, pause
        IslandSessionHost *island = nullptr;       // required: the island's state
        Scheduler *scheduler = nullptr;            // required
        Workspace *workspace = nullptr;            // required
        KeyboardGrab *keyboard = nullptr;          // required
        EventPoster *poster = nullptr;             // required
        PasteAccessWatcher *pasteAccess = nullptr; // required
        PermissionsManager *permissions = nullptr; // required
        FrontmostAppTracker *tracker = nullptr;    // required
        // The island panel the session takes the keyboard for (none: no controller or no panel).
        std::function<QWidget *()> panelForPresentation;
        // Key panels are ordered out and in again, so none is key any more.
        std::function<void()> refrontKeyPanels;
        // Whether a widget lies in an island panel.
        std::function<bool(const QWidget *)> isInIslandPanel;
        // Scrolls the card strip under a vertical wheel while the palette shows; none: wheel
        // events pass through.
        StripScrollAnimator *stripScroller = nullptr;
    };

    static constexpr std::chrono::milliseconds resignGrace{600};
    static constexpr std::chrono::milliseconds makeKeyDelay{50};
    static constexpr std::chrono::milliseconds refocusDelay{250};
    static constexpr std::chrono::milliseconds keyCheckDelay{700};
    static constexpr std::chrono::milliseconds hoverLeaveDelay{600};
    static constexpr std::chrono::milliseconds activationDeadline{600};
    static constexpr std::chrono::milliseconds activationPollInterval{50};
    static constexpr std::chrono::milliseconds settleDelay{40};
    static constexpr std::chrono::milliseconds modifierPollInterval{20};
    static constexpr std::chrono::milliseconds modifierWaitLimit{300};

    explicit ClipboardIslandPresenter(Environment environment, QObject *parent = nullptr);
    ~ClipboardIslandPresenter() override;

    // How the island's panels are reached: the island window controller installs these when it
    // comes up (the app's presenter starts without panels, and a session then never gets the
    // keyboard). Environment's defaults otherwise.
    void setPanelHooks(std::function<QWidget *()> panelForPresentation, std::function<void()> refrontKeyPanels);

    ClipboardPaletteModel &model() { return m_model; }
    bool isKeyboardSession() const { return m_isKeyboardSession; }
    bool isStartedByMouse() const { return m_startedByMouse; }
    std::optional<RunningApplication> targetApp() const { return m_targetApp; }
    bool isPastePending() const { return m_pasteWork.isActive(); }
    // The island holds the keyboard for this top-level window: what the palette's views take as
    // their window being the key window (focus is given to a field only then).
    bool hasKeyboard(const QWidget *window) const;

    // --- Session -------------------------------------------------------------------------------
    void beginKeyboardSession(bool focusSearch);
    void endSession();
    void toggleFromHotKey();
    // Opens the palette afresh as the hot key does (limits applied, the model reset, the search
    // focused, a session that outlives the pointer), also when it is open already.
    void presentPalette();
    void startNamingPinboard(const PinboardNaming &naming);

    // The key map; true when the key is consumed. A row of the key table (see the .cpp) per key.
    bool handleKeyDown(const IslandKeyPress &press);

    // --- Item actions ----------------------------------------------------------------------------
    // What a card's click, its accessible actions, an entry of its menu or a key do to one item.
    // Each names the item by its identity and finds it among the palette's results when it runs: an
    // identity the palette no longer shows does nothing (one log line), so an action can never land
    // on another item, whatever changed since the card or the menu was made.
    enum class ItemAction {
        paste,             // alone, as plain text by the store's setting
        pastePlain,        // alone, as plain text
        pasteRich,         // alone, with its formatting
        pasteSelection,    // the multi-selection it is part of
        toggleSelection,   // in or out of the multi-selection (Ctrl-click)
        extendSelection,   // the range from the anchor to it (Shift-click)
        copy,              // "Copied" (itemCopied) when the clipboard holds it, else a beep
        copySelection,     // the multi-selection it is part of, "Copied" on it
        preview,           // selected, its preview open
        edit,              // its editor (a rename for images, files and hidden items)
        conceal,
        reveal,
        toggleFavorite,    // to Favorites, or off its board
        removeFromPinboard,
        open,              // a link or a file, as the store opens them
        ignoreApp,         // its source app
        remove,
    };
    static const char *actionName(ItemAction action);
    // The palette's result with identity `id` now.
    std::optional<ClipboardItem> resolveItem(const QUuid &id) const;
    // Runs `run` with the palette's result with identity `id` now; false (nothing run) when there
    // is none. `what` names the action in the log.
    bool withItem(const QUuid &id, const char *what, const std::function<void(const ClipboardItem &)> &run);
    bool runItemAction(ItemAction action, const QUuid &id);
    bool saveItemToPinboard(const QUuid &id, const QUuid &pinboardID);
    // Saves the item's transform as a new item and copies that ("Copied" on the item's card).
    bool transformItem(const QUuid &id, ClipboardTransform transform);

    // --- Item operations -------------------------------------------------------------------------
    void deleteItem(const QUuid &id);
    void deleteSelection();
    void mergeSelection();
    void applyTransform(ClipboardTransform transform);
    void saveSelectionToFavorites();

    // --- Paste -----------------------------------------------------------------------------------
    // An absent plain-text or auto-paste argument means the store's setting.
    void pasteSelection(std::optional<bool> plainText = std::nullopt, std::optional<bool> autoPaste = std::nullopt);
    void pasteItem(const ClipboardItem &item, std::optional<bool> plainText = std::nullopt,
                   std::optional<bool> autoPaste = std::nullopt);
    bool pasteItemsAsOne(const QList<ClipboardItem> &items, std::optional<bool> plainText,
                         std::optional<bool> autoPaste, const std::optional<RunningApplication> &target);
    void pasteIntoTarget(std::optional<bool> autoPaste, const std::optional<RunningApplication> &target);

    // "accessibility true, post events true": what the log says about paste access.
    QString pasteAccessDiagnostics() const;
    // The clipboardEnabled setting of `defaults`.
    static bool isClipboardModuleEnabled(const AppSettings &settings);

Q_SIGNALS:
    void isKeyboardSessionChanged(bool session);
    // After the paste keystroke was posted (for measurements).
    void pasteKeystrokePosted();
    // An item action copied what the user asked for from the item's card: its "Copied" shows.
    void itemCopied(const QUuid &id);
    // The keyboard asks for the menu of the item's card (the Menu key, Shift+F10), opened at the
    // card with its first entry active.
    void itemMenuRequested(const QUuid &id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setKeyboardSession(bool session);
    void takeKeyboard();
    void installMonitors();
    // The wheel monitor's rule: true when the event scrolled the card strip (it is swallowed).
    bool handleWheel(QObject *receiver, const QWheelEvent &event);
    void removeMonitors();
    void handleIslandClosed();
    void handleHoverChange(bool hovering);
    void handleKeyboardLost();
    void collapse();
    void runEscChain();
    bool sendToResponder(QObject *responder, const char *slot);
    struct KeyRow;
    static const std::vector<KeyRow> &keyTable();
    void copied(bool written, const QUuid &id);
    bool commitEditor();
    bool requestSelectionMenu();
    // The action on the selected card's item, if any; consumed either way.
    bool runOnSelection(ItemAction action);
    bool isThisApp(const RunningApplication &app) const;
    std::optional<RunningApplication> currentTarget() const;
    void cancelPendingPaste();
    void schedulePasteCheck(const RunningApplication &app, const QDateTime &deadline);
    void waitForActivation(const RunningApplication &app, const QDateTime &deadline);
    void postPasteKeystroke(const RunningApplication &app, const QDateTime &modifierDeadline);
    bool isFrontmost(const RunningApplication &app) const;

    Environment m_env;
    ClipboardPaletteModel m_model;
    bool m_isKeyboardSession = false;
    bool m_monitorsInstalled = false;
    bool m_startedByMouse = false;
    bool m_composing = false;
    std::optional<RunningApplication> m_targetApp;
    QDateTime m_ignoreResignUntil;
    ScheduledWork m_leaveWork;
    ScheduledWork m_makeKeyWork;
    ScheduledWork m_refocusWork;
    ScheduledWork m_keyCheckWork;
    ScheduledWork m_pasteWork;
    QMetaObject::Connection m_lostConnection;
    QPointer<QWidget> m_keyboardWindow;   // the panel the keyboard was last taken for
    QObject *m_wheelMonitor = nullptr;   // a child: the application's wheel events, for the whole run
};

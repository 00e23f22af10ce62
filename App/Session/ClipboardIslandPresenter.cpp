/*
 * Runs the clipboard palette in the island: it opens a keyboard session, sends key presses through
 * a table of rules, carries out item actions and pastes into another application. Beginning a
 * session records the application in front and grabs the keyboard; an application-wide event
 * filter then feeds the key table until the session ends. A paste reads its items and target while
 * the session still stands, ends it, fills the clipboard and waits by timers for the target before
 * posting a keystroke. Wherever the palette is closed here, the session ends before the island
 * collapses.
 */
#include "App/Session/ClipboardIslandPresenter.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Island/IslandPanel.h"
#include "App/Island/StripScrollAnimator.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/KeyboardGrab.h"
#include "App/Platform/Logging.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Session/AppStateIslandHost.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Session/IslandSessionHost.h"
#include "App/Island/AppState.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"

using namespace Qt::StringLiterals;

namespace {

// The digit row by key position (X keycodes of the evdev keyboard), whatever the layout types.
std::optional<int> digitOfKeyCode(quint32 keyCode)
{
    // Key code 10 gives 1 and 18 gives 9. Key code 19, the 0 key, gives none, so a digit from here
    // can be used as a one-based position without a check for zero.
    if (keyCode >= 10 && keyCode <= 18)
        return int(keyCode - 9);
    return std::nullopt;
}

QString appLabel(const std::optional<RunningApplication> &app)
{
    // The label is for log lines; an application without an identifier reads the same as no
    // application.
    if (!app || app->bundleIdentifier.isEmpty())
        return u"?"_s;
    return app->bundleIdentifier;
}

QString describe(const std::optional<PinboardNaming> &naming)
{
    return naming ? naming->description() : u"none"_s;
}

bool isReturn(int key)
{
    // Qt reports the Enter key of the keypad under its own code, so both have to be named.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Hands every wheel event of the application to a rule that may swallow it.
class WheelMonitor final : public QObject
{
public:
    WheelMonitor(std::function<bool(QObject *, const QWheelEvent &)> rule, QObject *parent)
        : QObject(parent)
        , m_rule(std::move(rule))
    {
        // A filter on the application object sees events before their receiver does, which is what
        // lets the rule swallow a wheel turn.
        qApp->installEventFilter(this);
    }
    ~WheelMonitor() override
    {
        // qApp is null once the application object is gone, and the monitor may be destroyed after
        // it.
        if (qApp)
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The type test comes first: it keeps other events away from the rule and makes the cast
        // valid. A true result stops the event here.
        return event->type() == QEvent::Wheel && m_rule(watched, *static_cast<QWheelEvent *>(event));
    }

private:
    std::function<bool(QObject *, const QWheelEvent &)> m_rule;
};

} // namespace

// --- Key press -------------------------------------------------------------------------------------

IslandKeyPress IslandKeyPress::from(const QKeyEvent &event, QObject *responder)
{
    // The composing state is not set here, because a key event does not carry it; the event filter
    // adds it from the input-method events it has seen.
    IslandKeyPress press;
    press.key = event.key();
    // The keypad flag tells where a key sits and not what the user holds down, so it is dropped
    // before modifiers are looked at.
    press.modifiers = event.modifiers() & ~Qt::KeypadModifier;
    press.nativeScanCode = event.nativeScanCode();
    press.text = event.text();
    press.responder = responder;
    return press;
}

QString IslandKeyPress::characters() const
{
    // Letters come from the key code because the text of a key pressed with Ctrl is a control
    // character. For Ctrl+C the key is Key_C, two after Key_A, and the result is "c".
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(u'a' + (key - Qt::Key_A)));
    // In this range Qt's key codes equal the character codes, so the code can be used as the
    // character directly. Letters were already dealt with above.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return QString(QChar(key)).toLower();
    if (key == Qt::Key_Backspace)
        return QString(QChar(0x08));
    if (key == Qt::Key_Delete)
        return QString(QChar(0x7f));
    // Outside the ASCII keys the typed text decides, provided that it starts with a printable
    // character. Otherwise the result is empty, which matches none of the characters in the key
    // table.
    if (!text.isEmpty() && text.at(0).isPrint())
        return text.toLower();
    return {};
}

// --- Life cycle ------------------------------------------------------------------------------------

ClipboardIslandPresenter::ClipboardIslandPresenter(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_model(*m_env.store, *m_env.scheduler)
{
    Q_ASSERT(m_env.store && m_env.settings && m_env.island && m_env.scheduler && m_env.workspace && m_env.keyboard
             && m_env.poster && m_env.pasteAccess && m_env.permissions && m_env.tracker);
    // Missing hooks are replaced by stubs, so later calls need no test of the function itself. The
    // panel hook can still return null, and its callers check for that.
    if (!m_env.panelForPresentation)
        m_env.panelForPresentation = [] { return nullptr; };
    if (!m_env.refrontKeyPanels)
        m_env.refrontKeyPanels = [] {};
    if (!m_env.isInIslandPanel)
        m_env.isInIslandPanel = [](const QWidget *) { return false; };
    // A moment long past means that no grace period is running before the first session begins.
    m_ignoreResignUntil = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);

    // Queued, so the handlers run from the event loop and not inside the island's own call that
    // sent the signal. The state may have changed by then, which is why both handlers look at it
    // again.
    connect(m_env.island, &IslandSessionHost::closed, this, &ClipboardIslandPresenter::handleIslandClosed,
            Qt::QueuedConnection);
    connect(m_env.island, &IslandSessionHost::hoveringChanged, this,
            &ClipboardIslandPresenter::handleHoverChange, Qt::QueuedConnection);
    // Without a scroller there is nothing to hand wheel events to, so no application-wide filter
    // is installed. The monitor is a child of the presenter and goes away with it.
    if (m_env.stripScroller && qApp) {
        m_wheelMonitor = new WheelMonitor(
            [this](QObject *receiver, const QWheelEvent &event) { return handleWheel(receiver, event); }, this);
    }
}

bool ClipboardIslandPresenter::handleWheel(QObject *receiver, const QWheelEvent &event)
{
    // While the item editor is open the wheel stays with the widget under the pointer, so that
    // long text can scroll.
    if (!m_env.island->isPaletteOpen() || m_model.editor())
        return false;
    // The application filter also sees events sent to objects that are not widgets, such as native
    // windows. Those pass through, and the same turn is judged when it reaches a widget.
    auto *widget = qobject_cast<QWidget *>(receiver);
    if (!widget || !m_env.isInIslandPanel(widget))
        return false;
    return m_env.stripScroller->handleWheelEvent(widget, event);
}

ClipboardIslandPresenter::~ClipboardIslandPresenter()
{
    // Takes the presenter out of the application's event filters. Scheduled callbacks need no
    // cancelling for memory's sake: they hold a QPointer and do nothing once the presenter is
    // gone.
    removeMonitors();
}

void ClipboardIslandPresenter::setPanelHooks(std::function<QWidget *()> panelForPresentation,
                                             std::function<void()> refrontKeyPanels)
{
    m_env.panelForPresentation = std::move(panelForPresentation);
    m_env.refrontKeyPanels = std::move(refrontKeyPanels);
    // An empty hook falls back to the same stub as in the constructor, so passing empty functions
    // detaches the panel.
    if (!m_env.panelForPresentation)
        m_env.panelForPresentation = [] { return nullptr; };
    if (!m_env.refrontKeyPanels)
        m_env.refrontKeyPanels = [] {};
}

// --- Session ---------------------------------------------------------------------------------------

void ClipboardIslandPresenter::setKeyboardSession(bool session)
{
    if (m_isKeyboardSession == session)
        return;
    // The field changes before the signal goes out, so a slot that asks for the state sees the new
    // value. An unchanged value sends no signal.
    m_isKeyboardSession = session;
    Q_EMIT isKeyboardSessionChanged(session);
}

bool ClipboardIslandPresenter::isThisApp(const RunningApplication &app) const
{
    // Compares process ids, so a second running copy of the program counts as another application.
    return app.processIdentifier == QCoreApplication::applicationPid();
}

// May be called while a session is running. The target and the mouse flag then stay as they are,
// while the grab, the grace period and the timers start afresh. With focusSearch false the search
// field is not asked to take the focus, as when a name field or the editor needs it.
void ClipboardIslandPresenter::beginKeyboardSession(bool focusSearch)
{
    // The application in front must be read before the panel is raised and the keyboard grabbed,
    // since afterwards it may no longer be the one the user came from. Nothing in front clears the
    // target; another application replaces it.
    if (!m_isKeyboardSession) {
        m_startedByMouse = true;
        const std::optional<RunningApplication> front = m_env.workspace->frontmostApplication();
        if (!front)
            m_targetApp.reset();
        else if (!isThisApp(*front))
            m_targetApp = front;
        // This app in front: the target of the earlier session stays.
    }
    m_env.island->holdPresentation();
    setKeyboardSession(true);
    // Taking the keyboard can itself cause a report that it was lost. Such reports are ignored up
    // to this moment, or the session could end just as it begins.
    m_ignoreResignUntil = m_env.scheduler->now().addMSecs(resignGrace.count());

    // The keyboard is taken at once: the keys typed right after the hot key are held by the server
    // until then, and must reach the search field, which is asked to take the focus first.
    if (focusSearch)
        m_model.setFocusRequest(m_model.focusRequest() + 1);
    takeKeyboard();

    QPointer<ClipboardIslandPresenter> self(this);
    // A second attempt, because the first does nothing when the panel or its native window does
    // not exist yet. A session that ended meanwhile must not grab the keyboard again.
    m_makeKeyWork = m_env.scheduler->asyncAfter(makeKeyDelay, [self, focusSearch] {
        if (!self || !self->m_isKeyboardSession)
            return;
        self->takeKeyboard();
        // The keys may have moved on to the top bar (F6) meanwhile: they stay there.
        if (focusSearch && !self->m_model.isBarFocused())
            self->m_model.setFocusRequest(self->m_model.focusRequest() + 1);
    });
    m_refocusWork = {};
    if (focusSearch) {
        // A later look at where the focus really went. It asks again only if neither a text field
        // nor the top bar has it, so that a field the user has already moved to keeps the focus.
        m_refocusWork = m_env.scheduler->asyncAfter(refocusDelay, [self] {
            if (!self || !self->m_isKeyboardSession || self->m_model.editor())
                return;
            QWidget *panel = self->m_env.panelForPresentation();
            const QWidget *focus = panel ? panel->focusWidget() : nullptr;
            // Widgets that accept text set this attribute, so it recognises a text field without
            // knowing its class.
            const bool editingText = focus && focus->testAttribute(Qt::WA_InputMethodEnabled);
            if (editingText || self->m_model.isBarFocused())
                return;
            self->takeKeyboard();
            self->m_model.setFocusRequest(self->m_model.focusRequest() + 1);
        });
    }
    // The last check of the start: a palette that never got the keyboard could not be driven or
    // closed by keys, so it is closed instead of staying open and deaf.
    m_keyCheckWork = m_env.scheduler->asyncAfter(keyCheckDelay, [self] {
        if (!self || !self->m_isKeyboardSession)
            return;
        if (!self->m_env.keyboard->isHeld()) {
            qCInfo(lcIsland) << "the island did not get the keyboard; closing";
            self->endSession();
            self->collapse();
        }
    });
    installMonitors();
}

void ClipboardIslandPresenter::takeKeyboard()
{
    QWidget *panel = m_env.panelForPresentation();
    if (!panel)
        return;
    // The panel comes to the top before the grab, so that the window receiving the keys is also
    // the one in view.
    panel->raise();
    // A widget has no window handle until its native window exists. In that case nothing is
    // grabbed or remembered, and a later call tries again.
    if (QWindow *window = panel->windowHandle()) {
        m_keyboardWindow = panel;
        m_env.keyboard->grab(window);
    }
}

bool ClipboardIslandPresenter::hasKeyboard(const QWidget *window) const
{
    // The remembered window is not cleared when a session ends, so it proves nothing alone: the
    // grab must be held as well.
    return window && m_env.keyboard->isHeld() && m_keyboardWindow == window;
}

void ClipboardIslandPresenter::installMonitors()
{
    // Each start of a session calls this, also one during a running session. A second connection
    // would run the loss handler twice, and the stored handle could undo only one of them.
    if (m_monitorsInstalled)
        return;
    m_monitorsInstalled = true;
    qApp->installEventFilter(this);
    m_lostConnection = connect(m_env.keyboard, &KeyboardGrab::lost, this,
                               &ClipboardIslandPresenter::handleKeyboardLost);
}

void ClipboardIslandPresenter::removeMonitors()
{
    if (!m_monitorsInstalled)
        return;
    m_monitorsInstalled = false;
    if (qApp)
        qApp->removeEventFilter(this);
    disconnect(m_lostConnection);
    // With the filter gone, the event that ends a composition would not be seen. A flag left at
    // true would put the keys of the next session in the composing state, where no row of the
    // table fits.
    m_composing = false;
}

void ClipboardIslandPresenter::handleKeyboardLost()
{
    // A loss exactly at the end of the grace period is still ignored. Outside a session there is
    // nothing to dismiss.
    if (!m_isKeyboardSession || m_env.scheduler->now() <= m_ignoreResignUntil)
        return;
    qCInfo(lcIsland) << "panel resigned key, dismissing";
    endSession();
    collapse();
}

void ClipboardIslandPresenter::endSession()
{
    // Makes a second call harmless. That happens in normal use: closing the palette ends the
    // session first, and the island's closed signal then asks for the same again.
    if (!m_isKeyboardSession)
        return;
    qCInfo(lcIsland).noquote() << u"endSession (naming=%1)"_s.arg(describe(m_model.pinboardNaming()));
    // The flag falls first, so that whatever the following steps set off already finds the session
    // over. Timers and monitors go next, before the keyboard is released, so that the release is
    // not taken for a loss.
    setKeyboardSession(false);
    m_leaveWork.cancel();
    m_makeKeyWork.cancel();
    m_refocusWork.cancel();
    m_keyCheckWork.cancel();
    removeMonitors();
    m_env.island->releasePresentation();
    m_model.setEditor(std::nullopt);
    m_model.setPinboardNaming(std::nullopt);

    // Must be read before the release, which would make the answer false.
    const bool held = m_env.keyboard->isHeld();
    m_env.keyboard->release();
    // The focus goes back to the earlier application only if the island still had the keyboard. If
    // it was already lost, the user has probably turned to another window, and activating the
    // target would pull them away from it.
    if (held) {
        m_env.refrontKeyPanels();
        if (m_targetApp && !isThisApp(*m_targetApp))
            m_env.workspace->activate(*m_targetApp);
    }
}

void ClipboardIslandPresenter::collapse()
{
    m_env.island->collapse();
}

void ClipboardIslandPresenter::toggleFromHotKey()
{
    // A palette that is open without a keyboard session is not closed by the hot key: the call
    // goes on and gives it the keyboard.
    if (m_env.island->isPaletteOpen() && m_isKeyboardSession) {
        endSession();
        collapse();
        return;
    }
    presentPalette();
}

void ClipboardIslandPresenter::presentPalette()
{
    // The limits are applied before the model resets, so that the palette is not filled with items
    // that are about to be dropped.
    m_env.store->enforceLimits();
    m_model.reset();
    m_env.island->openPalette();
    beginKeyboardSession(true);
    // Must follow the start of the session, which marks a new one as started by the mouse. With
    // the flag off, moving the pointer away does not close the palette.
    m_startedByMouse = false;
}

void ClipboardIslandPresenter::startNamingPinboard(const PinboardNaming &naming)
{
    QWidget *panel = m_env.panelForPresentation();
    qCInfo(lcIsland).noquote() << u"startNamingPinboard: keyboardSession=%1 keyWindow=%2"_s.arg(
        m_isKeyboardSession ? u"true"_s : u"false"_s,
        m_env.keyboard->isHeld() ? u"island panel"_s : u"none"_s);
    // The naming state is set before the session starts, so the key table is already in its naming
    // state when the first key arrives. The search field is not asked for the focus, which would
    // take it from the name field.
    m_model.setPinboardNaming(naming);
    beginKeyboardSession(false);
    if (panel)
        takeKeyboard();
}

void ClipboardIslandPresenter::handleIslandClosed()
{
    // Does nothing if the palette was closed from here, since the session is over by then. It
    // matters when the island closes for its own reasons. The preview is cleared separately
    // because ending a session leaves it set.
    endSession();
    m_model.setPreviewID(std::nullopt);
}

void ClipboardIslandPresenter::handleHoverChange(bool hovering)
{
    // Any change of hovering drops the wait in progress, so leaving, returning and leaving again
    // starts the full delay anew.
    m_leaveWork.cancel();
    if (hovering || !m_isKeyboardSession || !m_startedByMouse)
        return;
    QPointer<ClipboardIslandPresenter> self(this);
    m_leaveWork = m_env.scheduler->asyncAfter(hoverLeaveDelay, [self] {
        if (!self)
            return;
        ClipboardPaletteModel &model = self->m_model;
        // Everything is tested again when the delay is over. A pointer that came back, an open
        // editor, name field or preview, or typed search text each keep the palette open, as
        // closing would interrupt the user.
        if (self->m_isKeyboardSession && self->m_startedByMouse && !self->m_env.island->isHovering()
            && !model.editor() && !model.pinboardNaming() && !model.previewID() && model.query().isEmpty()) {
            self->endSession();
            self->collapse();
        }
    });
}

// --- The key filter --------------------------------------------------------------------------------

bool ClipboardIslandPresenter::eventFilter(QObject *watched, QEvent *event)
{
    // Keys reach a widget window first and are then sent on to its focus widget: the key map sees
    // them once, at the widget.
    if (!m_isKeyboardSession || !watched->isWidgetType())
        return false;
    const auto type = event->type();
    if (type == QEvent::Hide && qobject_cast<QMenu *>(watched)) {
        // A menu of the island took the keyboard while it showed and let go of it as it closed: the
        // island takes it back, so that the next Escape still reaches the palette.
        QPointer<ClipboardIslandPresenter> self(this);
        // Queued, so that the test runs after the menu has finished hiding. If another popup is
        // open by then, the keyboard is left to it.
        QMetaObject::invokeMethod(this, [self] {
            if (self && self->m_isKeyboardSession && !QApplication::activePopupWidget())
                self->m_env.keyboard->renew();
        }, Qt::QueuedConnection);
        return false;
    }
    const bool menuKey = type == QEvent::ContextMenu
        && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard;
    // Other event types are of no interest, and leaving early matters because this filter sees the
    // events of the whole application.
    if (type != QEvent::KeyPress && type != QEvent::InputMethod && !menuKey)
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // Keys for other windows of the application, such as a dialog, pass through untouched.
    if (!m_env.isInIslandPanel(widget))
        return false;
    if (menuKey) {
        // The platform turns the Menu key into a context-menu request to the focused widget as
        // well as a key press: it goes through the key map as the key.
        IslandKeyPress press;
        press.key = Qt::Key_Menu;
        press.modifiers = static_cast<QContextMenuEvent *>(event)->modifiers();
        press.responder = widget;
        press.composing = m_composing;
        return handleKeyDown(press);
    }
    if (type == QEvent::InputMethod) {
        // Text still being composed is non-empty here; a commit or a cancel brings an empty string
        // and ends the state. The event itself goes on to the field, which has to draw or insert
        // the text.
        m_composing = !static_cast<QInputMethodEvent *>(event)->preeditString().isEmpty();
        return false;
    }
    // Ctrl+Q is the app's, not the palette's: it quits (or is swallowed) at the application.
    if (IslandPanel::isQuitKey(*static_cast<QKeyEvent *>(event)))
        return false;
    IslandKeyPress press = IslandKeyPress::from(*static_cast<QKeyEvent *>(event), widget);
    // Uses the last composing state seen, so a key that arrives during a composition is left to
    // the input method.
    press.composing = m_composing;
    return handleKeyDown(press);
}

bool ClipboardIslandPresenter::sendToResponder(QObject *responder, const char *slot)
{
    // The slot is called by name, so one row can serve any text widget that has it, whatever its
    // class. With no receiver or no such slot the result is false, and the key goes on to the
    // widget.
    return responder && QMetaObject::invokeMethod(responder, slot);
}

// --- The key map -----------------------------------------------------------------------------------

// One row of the key table: in which states of the palette, for which key and modifiers, under
// which further condition, what happens. The first row that fits a key press decides: its action
// says whether the key is consumed. A key no row fits goes on to the focused widget.
struct ClipboardIslandPresenter::KeyRow
{
    // Where the palette is: exactly one of these holds when a key comes.
    enum State : unsigned {
        closed = 1u << 0,         // the palette is not open: the island shows something else
        // No row of the table names this state, so all keys pass through unhandled while it holds.
        composing = 1u << 1,      // an input method is composing: its keys are its own
        editing = 1u << 2,        // the item editor is open
        naming = 1u << 3,         // the pinboard name field is open
        browsing = 1u << 4,       // the cards (or the empty state)
        transforming = 1u << 5,   // the transform strip
        bar = 1u << 6,            // a button of the top bar holds the focus: arrows, Return, Space are its
        main = browsing | transforming,
        // The bar is left out of this and of the combination above: rows meant for a focused
        // button have to name it themselves.
        open = editing | naming | main,
    };
    // Keys a row may name besides a Qt::Key.
    enum Pattern : int {
        // Qt's key codes are positive, so these negative values share the field with them without
        // a clash.
        byCharacter = -1,   // the key typing `character` (layout-independent letters)
        digitRow = -2,      // 1...9 of the digit row, by position
        arrows = -3,        // any arrow key
        leftRight = -4,
        upDown = -5,
        returnKey = -6,     // Return or Enter
    };
    using Action = bool (*)(ClipboardIslandPresenter &presenter, const IslandKeyPress &press);
    using Condition = bool (*)(const ClipboardPaletteModel &model);

    unsigned states;
    int key;                              // a Qt::Key or a Pattern
    const char16_t *character;            // byCharacter: what the key types, lower-cased
    Qt::KeyboardModifiers required;       // of Ctrl and Shift (Backtab counts as Shift+Tab)
    // A modifier that is neither required nor refused makes no difference: a row requiring Ctrl
    // and refusing nothing also fits Ctrl+Shift. Alt never takes part in the match; an action that
    // cares reads it from the key press.
    Qt::KeyboardModifiers refused;
    Condition condition;                  // none: always
    Action action;
};

namespace {

constexpr Qt::KeyboardModifiers none{};
constexpr Qt::KeyboardModifiers ctrl{Qt::ControlModifier};
constexpr Qt::KeyboardModifiers shift{Qt::ShiftModifier};
constexpr Qt::KeyboardModifiers ctrlShift{Qt::ControlModifier | Qt::ShiftModifier};

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// -1 for Left and Up, +1 for Right and Down.
int direction(int key)
{
    // Meant for the four arrow keys: any other key would count as forward.
    return key == Qt::Key_Left || key == Qt::Key_Up ? -1 : 1;
}

} // namespace

const std::vector<ClipboardIslandPresenter::KeyRow> &ClipboardIslandPresenter::keyTable()
{
    using P = ClipboardIslandPresenter;
    using M = ClipboardPaletteModel;
    using K = IslandKeyPress;
    using R = KeyRow;
    // Built once, on first use. The order is part of the meaning: a narrow row must stand before a
    // wider one that also fits. The row for Shift with an arrow comes before the plain arrow row,
    // which refuses no modifier and would otherwise take the key first.
    static const std::vector<KeyRow> table{
        // Outside the palette only Esc is the island's.
        {R::closed, Qt::Key_Escape, nullptr, none, none, nullptr, [](P &p, const K &) {
             p.endSession();
             p.collapse();
             return true;
         }},

        // Ctrl with Shift, wherever the palette is.
        {R::naming | R::main, R::byCharacter, u"n", ctrlShift, none, nullptr, [](P &p, const K &) {
             p.startNamingPinboard(PinboardNaming::newBoard());
             return true;
         }},
        {R::open, R::byCharacter, u"z", ctrlShift, none, nullptr,
         [](P &p, const K &k) { return p.sendToResponder(k.responder, "redo"); }},

        // Ctrl without Shift: the palette's copy and select-all, else the text field's edits.
        {R::main, R::byCharacter, u"a", ctrl, shift, [](const M &m) { return m.query().isEmpty(); },
         [](P &p, const K &) {
             // Applies while the search is empty. Once something is typed, the condition fails and
             // a later row for the same key selects the text in the field instead.
             p.m_model.selectAll();
             return true;
         }},
        {R::main, R::byCharacter, u"c", ctrl, shift,
         [](const M &m) { return m.query().isEmpty() && !m.selectedItems().isEmpty(); }, [](P &p, const K &) {
             // The second argument asks for plain text; false keeps the formatting whatever the
             // user's default for pasting is.
             p.m_env.store->copyItemsToPasteboard(p.m_model.selectedItems(), false);
             return true;
         }},
        {R::open, R::byCharacter, u"a", ctrl, shift, nullptr,
         [](P &p, const K &k) { return p.sendToResponder(k.responder, "selectAll"); }},
        {R::open, R::byCharacter, u"c", ctrl, shift, nullptr,
         [](P &p, const K &k) { return p.sendToResponder(k.responder, "copy"); }},
        {R::open, R::byCharacter, u"x", ctrl, shift, nullptr,
         [](P &p, const K &k) { return p.sendToResponder(k.responder, "cut"); }},
        {R::open, R::byCharacter, u"v", ctrl, shift, nullptr,
         [](P &p, const K &k) { return p.sendToResponder(k.responder, "paste"); }},
        {R::open, R::byCharacter, u"z", ctrl, shift, nullptr,
         [](P &p, const K &k) { return p.sendToResponder(k.responder, "undo"); }},

        // The item editor: Ctrl+Return or Ctrl+S saves, Esc closes; every other key is the editor's.
        {R::editing, R::returnKey, nullptr, ctrl, none, nullptr, [](P &p, const K &) { return p.commitEditor(); }},
        {R::editing, R::byCharacter, u"s", ctrl, none, nullptr, [](P &p, const K &) { return p.commitEditor(); }},
        {R::editing, Qt::Key_Escape, nullptr, none, none, nullptr, [](P &p, const K &) {
             // Only the editor closes; the session goes on, so the next key reaches the cards
             // again.
             p.m_model.setEditor(std::nullopt);
             return true;
         }},

        // The pinboard name field: Esc gives up the name and goes back to the search.
        {R::naming, Qt::Key_Escape, nullptr, none, none, nullptr, [](P &p, const K &) {
             p.m_model.setPinboardNaming(std::nullopt);
             // The request is a counter and not a flag: raising it gives a new value every time,
             // so two requests in a row can be told apart.
             p.m_model.setFocusRequest(p.m_model.focusRequest() + 1);
             return true;
         }},

        // The cards and the transform strip.
        {R::main, Qt::Key_Space, nullptr, none, ctrl, [](const M &m) { return m.query().isEmpty(); },
         [](P &p, const K &) {
             // With search text present this row does not fit, and Space is typed into the field
             // as usual.
             p.m_model.togglePreview();
             return true;
         }},
        {R::main, Qt::Key_Escape, nullptr, none, none, nullptr, [](P &p, const K &) {
             p.runEscChain();
             return true;
         }},
        {R::browsing, R::arrows, nullptr, shift, none, nullptr, [](P &p, const K &k) {
             // Holds for the cards alone. In the transform strip a Shift+arrow falls through to
             // the plain arrow row and just moves.
             p.m_model.extendSelection(direction(k.key));
             return true;
         }},
        {R::browsing, R::leftRight, nullptr, ctrl, none, nullptr, [](P &p, const K &k) {
             p.m_model.cycleScope(k.key == Qt::Key_Right);
             return true;
         }},
        {R::browsing, R::upDown, nullptr, ctrl, none, nullptr, [](P &p, const K &k) {
             // The step is as long as the whole list. With 40 results it is +40 or -40, which
             // points past the end from any card, so the model decides where the move stops.
             p.m_model.moveSelection(direction(k.key) * int(p.m_model.results().size()));
             return true;
         }},
        {R::main, R::arrows, nullptr, none, none, nullptr, [](P &p, const K &k) {
             p.m_model.moveSelection(direction(k.key));
             return true;
         }},
        {R::transforming, R::returnKey, nullptr, none, none, nullptr, [](P &p, const K &) {
             const QList<ClipboardTransform> transforms = p.m_model.availableTransforms();
             const int index = p.m_model.transformIndex();
             // The index and the list are read separately and may disagree, for example when no
             // transform is available. Return is consumed even then, so that it does not go on to
             // the search field.
             if (index >= 0 && index < transforms.size())
                 p.applyTransform(transforms.at(index));
             return true;
         }},
        // Return pastes the selection (Shift: the other text form; Alt: copy only).
        {R::browsing, R::returnKey, nullptr, none, none, nullptr, [](P &p, const K &k) {
             // Return without a card does nothing, but it is still consumed.
             if (!p.m_model.selectedItem())
                 return true;
             // Shift reverses the user's default. With plain text as the default, Return gives
             // plain and Shift+Return formatted; with formatted as the default it is the other way
             // round.
             const bool plain = k.shift() != p.m_env.settings->plainTextByDefault.value();
             // Alt passes an explicit false and so stops at the copy. Without Alt no value is
             // passed, and the auto-paste setting decides.
             p.pasteSelection(plain, k.option() ? std::optional<bool>(false) : std::nullopt);
             return true;
         }},
        // The Menu key and Shift+F10 open the selected card's menu; without cards they go on to the
        // search field.
        {R::browsing, Qt::Key_Menu, nullptr, none, none, [](const M &m) { return m.selectedItem().has_value(); },
         [](P &p, const K &) { return p.requestSelectionMenu(); }},
        {R::browsing, Qt::Key_F10, nullptr, shift, ctrl, [](const M &m) { return m.selectedItem().has_value(); },
         [](P &p, const K &) { return p.requestSelectionMenu(); }},
        {R::main | R::bar, Qt::Key_Tab, nullptr, none, none, nullptr, [](P &p, const K &k) {
             // Shift+Tab arrives here as Tab with Shift, because the key is rewritten before the
             // table is searched.
             p.m_model.cycleScope(!k.shift());
             return true;
         }},
        // F6 (and Shift+F6: there are two parts) moves the focus between the search field and the
        // top bar's buttons, as between the parts of a window; Esc on a button goes back to the
        // search. Every other key a button does not take goes on to it.
        {R::main, Qt::Key_F6, nullptr, none, ctrl, nullptr, [](P &p, const K &) {
             p.m_model.setBarFocusRequest(p.m_model.barFocusRequest() + 1);
             return true;
         }},
        {R::bar, Qt::Key_F6, nullptr, none, ctrl, nullptr, [](P &p, const K &) {
             p.m_model.setFocusRequest(p.m_model.focusRequest() + 1);
             return true;
         }},
        {R::bar, Qt::Key_Escape, nullptr, none, none, nullptr, [](P &p, const K &) {
             p.m_model.setFocusRequest(p.m_model.focusRequest() + 1);
             return true;
         }},
        // Ctrl+1...9 pastes that card alone (Shift: the other text form).
        {R::main, R::digitRow, nullptr, ctrl, none, nullptr, [](P &p, const K &k) {
             const ClipboardItemsView results = p.m_model.results();
             // The row fits only when the key code has a digit, so the value is present here.
             // Ctrl+3 gives 3 and picks the card at index 2.
             const int n = *digitOfKeyCode(k.nativeScanCode);
             // A digit beyond the last card does nothing, yet the key is consumed and never typed.
             if (n <= results.size()) {
                 const bool plain = k.shift() != p.m_env.settings->plainTextByDefault.value();
                 p.runItemAction(plain ? ItemAction::pastePlain : ItemAction::pasteRich, results.at(n - 1).id());
             }
             return true;
         }},
        {R::main, R::byCharacter, u"p", ctrl, none, nullptr, [](P &p, const K &) {
             p.saveSelectionToFavorites();
             return true;
         }},
        {R::main, R::byCharacter, u"y", ctrl, none, nullptr, [](P &p, const K &) {
             p.m_model.togglePreview();
             return true;
         }},
        // The preview's "Show": it asks for the password of a hidden item it shows.
        {R::main, R::byCharacter, u"l", ctrl, none, [](const M &m) { return m.previewID().has_value(); },
         [](P &p, const K &) {
             p.m_model.setRevealRequest(p.m_model.revealRequest() + 1);
             return true;
         }},
        {R::main, R::byCharacter, u"k", ctrl, none, nullptr, [](P &p, const K &) {
             // The preview is closed and the strip's index set back before the switch, so the
             // strip opens on its first entry with no preview over it. Closing the strip runs the
             // same steps.
             p.m_model.setPreviewID(std::nullopt);
             p.m_model.setTransformIndex(0);
             p.m_model.setShowingTransforms(!p.m_model.isShowingTransforms());
             return true;
         }},
        {R::main, R::byCharacter, u"n", ctrl, none, nullptr, [](P &p, const K &) {
             p.m_model.beginNewItem();
             return true;
         }},
        {R::main, R::byCharacter, u"e", ctrl, none, nullptr,
         [](P &p, const K &) { return p.runOnSelection(ItemAction::edit); }},
        {R::main, R::byCharacter, u"r", ctrl, none, nullptr,
         [](P &p, const K &) { return p.runOnSelection(ItemAction::edit); }},
        // The store opens only links of the schemes the classifier accepts, and a file only as a
        // document (never runs it).
        {R::main, R::byCharacter, u"o", ctrl, none, nullptr,
         [](P &p, const K &) { return p.runOnSelection(ItemAction::open); }},
        {R::main, R::byCharacter, u"t", ctrl, none, nullptr, [](P &p, const K &) {
             Setting<bool> &paused = p.m_env.settings->paused;
             paused.set(!paused.value());
             return true;
         }},
        {R::main, Qt::Key_Backspace, nullptr, ctrl, none, nullptr, [](P &p, const K &) {
             // Ctrl is required because Backspace alone has to keep deleting text in the search
             // field.
             p.deleteSelection();
             return true;
         }},
        {R::main, Qt::Key_Delete, nullptr, ctrl, none, nullptr, [](P &p, const K &) {
             p.deleteSelection();
             return true;
         }},
        {R::main, R::byCharacter, u"f", ctrl, none, nullptr, [](P &p, const K &) {
             p.m_model.setFocusRequest(p.m_model.focusRequest() + 1);
             return true;
         }},
        {R::main, R::byCharacter, u"w", ctrl, none, nullptr, [](P &p, const K &) {
             // Closes at once, whereas Esc may need several presses to undo a preview, a selection
             // or a search first.
             p.endSession();
             p.collapse();
             return true;
         }},
    };
    return table;
}

bool ClipboardIslandPresenter::handleKeyDown(const IslandKeyPress &original)
{
    // Works on a copy, since Backtab is rewritten to Tab with Shift. Qt sends Shift+Tab as its own
    // key, and without this the Tab row would miss it.
    IslandKeyPress press = original;
    if (press.key == Qt::Key_Backtab) {
        press.key = Qt::Key_Tab;
        press.modifiers |= Qt::ShiftModifier;
    }
    const ClipboardPaletteModel &model = m_model;
    // The first true test wins, so the order sets the priority: with the editor open over the
    // transform strip, the state is editing. Composing outranks everything but a closed palette,
    // or a letter meant for the input method could trigger a command.
    const unsigned state = !m_env.island->isPaletteOpen() ? KeyRow::closed
        : press.composing                                 ? KeyRow::composing
        : model.editor()                                  ? KeyRow::editing
        : model.pinboardNaming()                          ? KeyRow::naming
        : model.isBarFocused()                            ? KeyRow::bar
        : model.isShowingTransforms()                     ? KeyRow::transforming
                                                          : KeyRow::browsing;
    const Qt::KeyboardModifiers held = press.modifiers & (Qt::ControlModifier | Qt::ShiftModifier);
    const QString characters = press.characters();
    const auto fits = [&](const KeyRow &row) {
        // For Ctrl+Shift+A both modifiers are held. The rows for "a" require Ctrl, which is met,
        // but refuse Shift, so neither fits.
        if (!(row.states & state) || (held & row.required) != row.required || (held & row.refused))
            return false;
        switch (row.key) {
        case KeyRow::byCharacter: return characters == QStringView(row.character);
        case KeyRow::digitRow: return digitOfKeyCode(press.nativeScanCode).has_value();
        case KeyRow::arrows: return isArrow(press.key);
        case KeyRow::leftRight: return press.key == Qt::Key_Left || press.key == Qt::Key_Right;
        case KeyRow::upDown: return press.key == Qt::Key_Up || press.key == Qt::Key_Down;
        case KeyRow::returnKey: return isReturn(press.key);
        default: return press.key == row.key;
        }
    };
    for (const KeyRow &row : keyTable()) {
        // A row whose condition fails is passed over and the search goes on. Ctrl+C with search
        // text skips the copy of the cards and reaches the row that copies from the text field.
        if (fits(row) && (!row.condition || row.condition(model)))
            return row.action(*this, press);
    }
    return false;
}

bool ClipboardIslandPresenter::commitEditor()
{
    // A failed save is reported by a beep. The key counts as handled in both cases, so Ctrl+Return
    // never reaches the editor as a line break.
    if (!m_model.commitEditor())
        m_env.workspace->beep();
    return true;
}

bool ClipboardIslandPresenter::requestSelectionMenu()
{
    // One Menu key comes as a key press and as a context-menu request: the menu the first opened
    // is the answer to both.
    if (QApplication::activePopupWidget())
        return true;
    // The presenter opens no menu itself: it names the card, and whoever is connected to the
    // signal shows the menu.
    if (const std::optional<ClipboardItem> item = m_model.selectedItem())
        Q_EMIT itemMenuRequested(item->id());
    return true;
}

bool ClipboardIslandPresenter::runOnSelection(ItemAction action)
{
    // The key is consumed even without a selected card, so that it does not reach the search
    // field.
    if (const std::optional<ClipboardItem> item = m_model.selectedItem())
        runItemAction(action, item->id());
    return true;
}

void ClipboardIslandPresenter::runEscChain()
{
    ClipboardPaletteModel &model = m_model;
    // Each press undoes one layer. With a preview open, three cards selected and text in the
    // search, the first press closes the preview, the second drops the selection, the third clears
    // the text and the fourth closes the palette.
    if (model.previewID()) {
        model.setPreviewID(std::nullopt);
    } else if (model.multiSelection().size() >= 2) {
        // The anchor goes with the selection, or the next extension would start from a card of the
        // old one.
        model.setMultiSelection({});
        model.setSelectionAnchor(std::nullopt);
    } else if (model.isShowingTransforms()) {
        model.setShowingTransforms(false);
    } else if (!model.query().isEmpty()) {
        model.setQuery(QString()); // refreshes the results
    } else {
        endSession();
        collapse();
    }
}

// --- Item actions ----------------------------------------------------------------------------------

const char *ClipboardIslandPresenter::actionName(ItemAction action)
{
    // The names complete the log line about an item that is no longer shown; the user interface
    // does not depend on them here.
    switch (action) {
    case ItemAction::paste: return "paste";
    case ItemAction::pastePlain: return "plain-text paste";
    case ItemAction::pasteRich: return "formatted paste";
    case ItemAction::pasteSelection: return "paste of the selection";
    case ItemAction::toggleSelection: return "selection toggle";
    case ItemAction::extendSelection: return "selection extension";
    case ItemAction::copy: return "copy";
    case ItemAction::copySelection: return "copy of the selection";
    case ItemAction::preview: return "preview";
    case ItemAction::edit: return "edit";
    case ItemAction::conceal: return "hide content";
    case ItemAction::reveal: return "show content";
    case ItemAction::toggleFavorite: return "pin";
    case ItemAction::removeFromPinboard: return "removal from its board";
    case ItemAction::open: return "open";
    case ItemAction::ignoreApp: return "ignore app";
    case ItemAction::remove: return "delete";
    }
    return "action";
}

std::optional<ClipboardItem> ClipboardIslandPresenter::resolveItem(const QUuid &id) const
{
    // Searches only what the palette lists at the moment. An item that exists in the store but is
    // filtered out is not found, so no action can touch a card the user cannot see.
    for (const ClipboardItem &item : m_model.results()) {
        if (item.id() == id)
            return item;
    }
    return std::nullopt;
}

bool ClipboardIslandPresenter::withItem(const QUuid &id, const char *what,
                                        const std::function<void(const ClipboardItem &)> &run)
{
    // Holds the item by value, so it stays usable while the action changes the store or the
    // results.
    const std::optional<ClipboardItem> item = resolveItem(id);
    if (!item) {
        qCInfo(lcIsland).noquote() << u"the %1 names an item the palette no longer shows; nothing done"_s.arg(
            QString::fromLatin1(what));
        return false;
    }
    run(*item);
    // True says that the item was found and the action ran, not that the action succeeded;
    // failures are signalled by a beep.
    return true;
}

void ClipboardIslandPresenter::copied(bool written, const QUuid &id)
{
    // The signal is sent only after a successful write, so a listener may confirm the copy to the
    // user.
    if (written) {
        Q_EMIT itemCopied(id);
        return;
    }
    qCCritical(lcPaste) << "copy to pasteboard failed";
    m_env.workspace->beep();
}

bool ClipboardIslandPresenter::runItemAction(ItemAction action, const QUuid &id)
{
    return withItem(id, actionName(action), [this, action](const ClipboardItem &item) {
        ClipboardHistoryStore &store = *m_env.store;
        switch (action) {
        case ItemAction::paste:
            // No choice of form is passed on, so the user's default for plain text applies.
            pasteItem(item);
            return;
        case ItemAction::pastePlain:
        case ItemAction::pasteRich:
            pasteItem(item, action == ItemAction::pastePlain);
            return;
        case ItemAction::pasteSelection:
            // The id serves as a check that the card is still listed; what gets pasted is the
            // whole selection.
            pasteSelection();
            return;
        case ItemAction::toggleSelection:
        case ItemAction::extendSelection:
            if (action == ItemAction::toggleSelection)
                m_model.toggleSelection(item.id());
            else
                m_model.extendSelection(item.id());
            // A click on a card can arrive without a session. Starting one gives the island the
            // keyboard, so the selection can be continued by keys. A running session is left
            // alone.
            if (!m_isKeyboardSession)
                beginKeyboardSession(false);
            return;
        case ItemAction::copy:
            copied(store.copyToPasteboard(item, false), item.id());
            return;
        case ItemAction::copySelection:
            // The store leaves the clipboard as it was when nothing can be combined.
            copied(store.copyItemsToPasteboard(m_model.selectedItems(), false), item.id());
            return;
        case ItemAction::preview:
            // The card is selected first, so that selection and preview agree. The session is
            // started even if one is running, which takes the keyboard again and keeps the earlier
            // target.
            m_model.setSelectedID(item.id());
            m_model.setPreviewID(item.id());
            beginKeyboardSession(false);
            return;
        case ItemAction::edit:
            m_model.beginEditing(item);
            if (!m_isKeyboardSession)
                beginKeyboardSession(false);
            return;
        case ItemAction::conceal:
        case ItemAction::reveal:
            store.setConcealed(action == ItemAction::conceal, item.id());
            return;
        case ItemAction::toggleFavorite:
            // The store can refuse, and the beep is then the only answer the user gets.
            if (!store.toggleFavorite(item.id()))
                m_env.workspace->beep();
            return;
        case ItemAction::removeFromPinboard:
            // An absent board takes the item out of the one it is in.
            if (!store.setPinboard(std::nullopt, item.id()))
                m_env.workspace->beep();
            return;
        case ItemAction::open:
            store.open(item);
            return;
        case ItemAction::ignoreApp:
            // An item with no known source has no application to ignore, so nothing happens.
            if (item.sourceBundleID())
                store.ignoreApp(*item.sourceBundleID());
            return;
        case ItemAction::remove:
            deleteItem(item.id());
            return;
        }
    });
}

bool ClipboardIslandPresenter::saveItemToPinboard(const QUuid &id, const QUuid &pinboardID)
{
    return withItem(id, "save to a board", [this, pinboardID](const ClipboardItem &item) {
        if (!m_env.store->setPinboard(pinboardID, item.id()))
            m_env.workspace->beep();
    });
}

bool ClipboardIslandPresenter::transformItem(const QUuid &id, ClipboardTransform transform)
{
    return withItem(id, "transform", [this, transform](const ClipboardItem &item) {
        // The new item is what gets copied, but the signal carries the id of the original, because
        // that is the card the user acted on.
        if (const std::optional<ClipboardItem> made = m_env.store->saveTransformed(transform, item))
            copied(m_env.store->copyToPasteboard(*made, false), item.id());
    });
}

// --- Item operations -------------------------------------------------------------------------------

void ClipboardIslandPresenter::deleteItem(const QUuid &id)
{
    // Deletes one card and moves the selection to its neighbour. With cards A, B, C and D,
    // deleting B at position 1 selects C, which moves into its place. Deleting D at position 3
    // selects the new last card, as the position is limited to 2.
    const ClipboardItemsView before = m_model.results();
    qsizetype position = 0;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before.at(i).id() == id) {
            position = i;
            break;
        }
    }
    for (const ClipboardItem &item : before) {
        if (item.id() == id) {
            m_env.store->deleteItem(item);
            // Leaves the loop right after the deletion, so the list taken beforehand is not read
            // again.
            break;
        }
    }
    // The results must be refreshed before the position is applied, or it would be looked up in a
    // list that still holds the deleted card.
    m_model.refreshResults(false);
    const ClipboardItemsView after = m_model.results();
    if (after.isEmpty())
        m_model.setSelectedID(std::nullopt);
    else
        m_model.setSelectedID(after.at(std::min(position, after.size() - 1)).id());
}

void ClipboardIslandPresenter::deleteSelection()
{
    // The items are collected before anything is deleted, so the deletions do not disturb the
    // loop. Several items go one by one with a single refresh at the end, while one item takes the
    // path that selects its neighbour.
    const QList<ClipboardItem> items = m_model.selectedItems();
    if (items.size() >= 2) {
        for (const ClipboardItem &item : items)
            m_env.store->deleteItem(item);
        m_model.setMultiSelection({});
        m_model.setSelectionAnchor(std::nullopt);
        m_model.refreshResults(false);
    } else if (items.size() == 1) {
        deleteItem(items.first().id());
    }
}

void ClipboardIslandPresenter::mergeSelection()
{
    const std::optional<ClipboardItem> merged = m_env.store->mergeItems(m_model.selectedItems());
    // When nothing could be merged, the selection stays, so the user can change it and try again.
    if (!merged) {
        m_env.workspace->beep();
        return;
    }
    m_model.setMultiSelection({});
    m_model.setSelectionAnchor(std::nullopt);
    // Another scope or a search text could leave the merged item out of the list, so both are set
    // back before it is selected.
    m_model.setScope(ClipboardScope::history());
    m_model.setQuery(QString());
    m_model.refreshResults(false);
    m_model.refreshResults(false);
    m_model.setSelectedID(merged->id());
}

void ClipboardIslandPresenter::applyTransform(ClipboardTransform transform)
{
    const std::optional<ClipboardItem> item = m_model.selectedItem();
    if (!item)
        return;
    // Without a result the strip stays open and nothing else changes.
    const std::optional<ClipboardItem> made = m_env.store->saveTransformed(transform, *item);
    if (!made)
        return;
    m_model.setShowingTransforms(false);
    // The new item can be of another kind and need not match the search, so the kind filter, the
    // search and the scope go back to their widest setting before it is selected.
    m_model.setFilter(ClipboardFilter::all);
    m_model.setQuery(QString());
    m_model.setScope(ClipboardScope::history());
    m_model.setSelectedID(made->id());
}

void ClipboardIslandPresenter::saveSelectionToFavorites()
{
    const QList<ClipboardItem> items = m_model.selectedItems();
    if (items.isEmpty())
        return;
    QList<ClipboardItem> unpinned;
    for (const ClipboardItem &item : items) {
        if (!item.pinboardID())
            unpinned.append(item);
    }
    // In a mixed selection only the items without a board are toggled, which keeps the others
    // where they are. If one of three has a board, two are toggled; if all three have one, all
    // three are.
    const QList<ClipboardItem> &toggled = unpinned.isEmpty() ? items : unpinned;
    for (const ClipboardItem &item : toggled) {
        if (!m_env.store->toggleFavorite(item.id()))
            m_env.workspace->beep();
    }
}

// --- Paste -----------------------------------------------------------------------------------------

std::optional<RunningApplication> ClipboardIslandPresenter::currentTarget() const
{
    // During a session the island has the keyboard, so the application remembered at its start is
    // the answer. Ending the session changes what this returns, so callers ask before they do
    // that.
    if (m_isKeyboardSession)
        return m_targetApp;
    return m_env.workspace->frontmostApplication();
}

void ClipboardIslandPresenter::cancelPendingPaste()
{
    if (m_pasteWork.isActive())
        qCInfo(lcPaste) << "a new paste replaces the one still waiting";
    // One handle covers all stages of a waiting paste, from the activation poll to the wait for
    // modifiers, so this stops it at whatever stage it has reached.
    m_pasteWork.cancel();
}

void ClipboardIslandPresenter::pasteSelection(std::optional<bool> plainText, std::optional<bool> autoPaste)
{
    // The selection and the target are both taken before the session ends, because closing the
    // palette may change either. The clipboard is written after that, and the keystroke follows
    // only if the write succeeded; otherwise it would paste the earlier content.
    const QList<ClipboardItem> items = m_model.selectedItems();
    if (items.isEmpty())
        return;
    cancelPendingPaste();
    const std::optional<RunningApplication> target = currentTarget();
    endSession();
    collapse();
    if (items.size() >= 2) {
        pasteItemsAsOne(items, plainText, autoPaste, target);
        return;
    }
    // An explicit choice wins over the user's default.
    const bool plain = plainText.value_or(m_env.settings->plainTextByDefault.value());
    if (m_env.store->copyToPasteboard(items.first(), plain)) {
        pasteIntoTarget(autoPaste, target);
    } else {
        qCCritical(lcPaste) << "copy to pasteboard failed";
        m_env.workspace->beep();
    }
}

void ClipboardIslandPresenter::pasteItem(const ClipboardItem &item, std::optional<bool> plainText,
                                         std::optional<bool> autoPaste)
{
    cancelPendingPaste();
    // Read before the session ends, for the remembered target is used only while it lasts. The
    // item itself belongs to the caller, which keeps it alive through this call.
    const std::optional<RunningApplication> target = currentTarget();
    endSession();
    collapse();
    const bool plain = plainText.value_or(m_env.settings->plainTextByDefault.value());
    if (m_env.store->copyToPasteboard(item, plain)) {
        pasteIntoTarget(autoPaste, target);
    } else {
        qCCritical(lcPaste) << "copy to pasteboard failed";
        m_env.workspace->beep();
    }
}

bool ClipboardIslandPresenter::pasteItemsAsOne(const QList<ClipboardItem> &items, std::optional<bool> plainText,
                                               std::optional<bool> autoPaste,
                                               const std::optional<RunningApplication> &target)
{
    // Leaves the session and the palette alone: the caller has to end them and pass in the target
    // it read beforehand.
    cancelPendingPaste();
    const bool plain = plainText.value_or(m_env.settings->plainTextByDefault.value());
    if (!m_env.store->copyItemsToPasteboard(items, plain)) {
        qCCritical(lcPaste) << "copy of" << items.size() << "items to pasteboard failed";
        m_env.workspace->beep();
        return false;
    }
    qCInfo(lcPaste) << "copied" << items.size() << "items as one";
    pasteIntoTarget(autoPaste, target);
    return true;
}

void ClipboardIslandPresenter::pasteIntoTarget(std::optional<bool> autoPaste,
                                               const std::optional<RunningApplication> &target)
{
    // Whatever was waiting would now paste this content into its earlier target.
    cancelPendingPaste();
    // The clipboard is already filled at this point. Each early return from here on therefore
    // leaves the content ready to be pasted by hand.
    if (!autoPaste.value_or(m_env.settings->autoPaste.value())) {
        qCInfo(lcPaste) << "copied only: auto-paste is off";
        return;
    }
    // The target is chosen in steps: the one handed in, else the application in front, and if that
    // is this program, the last other application that was seen. Pasting into itself is thereby
    // ruled out.
    std::optional<RunningApplication> app = target ? target : m_env.workspace->frontmostApplication();
    if (app && isThisApp(*app))
        app = m_env.tracker->lastExternalApp();
    // The target may have quit since the session began, and activating it would then wait for
    // nothing.
    if (!app || !m_env.workspace->isRunning(*app)) {
        qCInfo(lcPaste) << "copied only: no app to paste into";
        return;
    }
    qCInfo(lcPaste).noquote() << u"paste into %1; %2"_s.arg(appLabel(app), pasteAccessDiagnostics());
    EventPoster &poster = *m_env.poster;
    // Without this permission the keystroke cannot be sent, so the user is asked for it and the
    // paste stops here. It is not resumed once the permission is granted.
    if (!poster.isAccessibilityTrusted()) {
        m_env.permissions->requestAccessibility();
        return;
    }
    if (!poster.canPostEvents()) {
        if (poster.isAccessibilityTrusted()) {
            qCCritical(lcPaste) << "copied only: post events need a restart";
            m_env.pasteAccess->refresh();
            m_env.permissions->offerRestartToFinish();
        } else {
            qCCritical(lcPaste) << "no post-event access; asking for it";
            poster.requestPostEventAccess();
        }
        return;
    }
    // The program's own panels give way before the target is activated. Activation takes time, so
    // the keystroke is not posted here but after the target has been seen in front.
    m_env.refrontKeyPanels();
    m_env.workspace->activate(*app);
    // Fixed once and handed from poll to poll, so repeated polling cannot extend the wait.
    const QDateTime deadline = m_env.scheduler->now().addMSecs(activationDeadline.count());
    schedulePasteCheck(*app, deadline);
}

void ClipboardIslandPresenter::schedulePasteCheck(const RunningApplication &app, const QDateTime &deadline)
{
    QPointer<ClipboardIslandPresenter> self(this);
    // The handle is replaced on each poll, so cancelling the pending paste always reaches the
    // latest timer. The application and the deadline are copied, as the caller's references are
    // gone when the timer fires.
    m_pasteWork = m_env.scheduler->asyncAfter(activationPollInterval, [self, app, deadline] {
        if (self)
            self->waitForActivation(app, deadline);
    });
}

bool ClipboardIslandPresenter::isFrontmost(const RunningApplication &app) const
{
    const std::optional<RunningApplication> front = m_env.workspace->frontmostApplication();
    // No application in front counts as the target not being there.
    return front && front->isSameProcess(app);
}

void ClipboardIslandPresenter::waitForActivation(const RunningApplication &app, const QDateTime &deadline)
{
    // The front is checked before the deadline, so a target that appears just as time runs out is
    // still accepted.
    if (!isFrontmost(app)) {
        if (m_env.scheduler->now() < deadline) {
            schedulePasteCheck(app, deadline);
            return;
        }
        // Posting now would send the paste to whatever window is in front instead.
        qCCritical(lcPaste).noquote() << u"%1 never came to the front; frontmost is %2; copied only"_s.arg(
            appLabel(app), appLabel(m_env.workspace->frontmostApplication()));
        return;
    }
    QPointer<ClipboardIslandPresenter> self(this);
    // The settling delay is included in the deadline, so the full time for releasing modifiers
    // remains once the delay is over.
    const QDateTime modifierDeadline =
        m_env.scheduler->now().addMSecs((settleDelay + modifierWaitLimit).count());
    m_pasteWork = m_env.scheduler->asyncAfter(settleDelay, [self, app, modifierDeadline] {
        if (self)
            self->postPasteKeystroke(app, modifierDeadline);
    });
}

void ClipboardIslandPresenter::postPasteKeystroke(const RunningApplication &app, const QDateTime &modifierDeadline)
{
    // The target was in front before the delay, but the user can switch windows during it. The
    // check runs again on every round of the wait for modifiers.
    if (!isFrontmost(app)) {
        qCCritical(lcPaste).noquote() << u"%1 left the front before the paste; frontmost is %2; copied only"_s.arg(
            appLabel(app), appLabel(m_env.workspace->frontmostApplication()));
        return;
    }
    // Reopened meanwhile: the keystroke would land in the palette's own search field.
    if (m_env.keyboard->isHeld()) {
        qCInfo(lcPaste) << "the palette took the keyboard back before the paste; copied only";
        return;
    }
    // The user's own modifiers (Shift of Shift-Return, Ctrl of Ctrl-digit) would change the
    // keystroke: wait a little for them to come up; the poster releases what is still held.
    if (!m_env.poster->heldModifierKeys().isEmpty() && m_env.scheduler->now() < modifierDeadline) {
        QPointer<ClipboardIslandPresenter> self(this);
        // Starts the whole function again and not just the modifier test, so a change of window or
        // a reopened palette during the wait still stops the paste.
        m_pasteWork = m_env.scheduler->asyncAfter(modifierPollInterval, [self, app, modifierDeadline] {
            if (self)
                self->postPasteKeystroke(app, modifierDeadline);
        });
        return;
    }
    // Terminal emulators commonly pass Ctrl+V to the program running in them and paste on
    // Ctrl+Shift+V.
    const EventPoster::Keystroke keystroke =
        app.isTerminalEmulator ? EventPoster::Keystroke::controlShiftV : EventPoster::Keystroke::controlV;
    // On failure the function stops before the signal, so listeners hear only of keystrokes that
    // were posted.
    if (!m_env.poster->postPasteKeystroke(keystroke)) {
        qCCritical(lcPaste) << "the paste keystroke could not be posted; copied only";
        return;
    }
    qCInfo(lcPaste).noquote() << u"posted %1; frontmost %2; island still key: %3"_s.arg(
        keystroke == EventPoster::Keystroke::controlShiftV ? u"Ctrl+Shift+V"_s : u"Ctrl+V"_s,
        appLabel(m_env.workspace->frontmostApplication()),
        m_env.keyboard->isHeld() ? u"true"_s : u"false"_s);
    Q_EMIT pasteKeystrokePosted();
}

QString ClipboardIslandPresenter::pasteAccessDiagnostics() const
{
    const auto flag = [](bool value) { return value ? u"true"_s : u"false"_s; };
    // Asks for both states at the time of the call, so the log shows what held for this paste and
    // not what was found at start-up.
    return u"accessibility %1, post events %2"_s.arg(flag(m_env.poster->isAccessibilityTrusted()),
                                                      flag(m_env.poster->canPostEvents()));
}

bool ClipboardIslandPresenter::isClipboardModuleEnabled(const AppSettings &settings)
{
    // Depends on the given settings alone, not on a session or on the state of the presenter.
    return settings.clipboardEnabled.value();
}

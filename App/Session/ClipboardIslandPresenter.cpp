#include "App/Session/ClipboardIslandPresenter.h"

#include <QApplication>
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
    if (keyCode >= 10 && keyCode <= 18)
        return int(keyCode - 9);
    return std::nullopt;
}

QString appLabel(const std::optional<RunningApplication> &app)
{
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
        qApp->installEventFilter(this);
    }
    ~WheelMonitor() override
    {
        if (qApp)
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return event->type() == QEvent::Wheel && m_rule(watched, *static_cast<QWheelEvent *>(event));
    }

private:
    std::function<bool(QObject *, const QWheelEvent &)> m_rule;
};

} // namespace

// --- Key press -------------------------------------------------------------------------------------

IslandKeyPress IslandKeyPress::from(const QKeyEvent &event, QObject *responder)
{
    IslandKeyPress press;
    press.key = event.key();
    press.modifiers = event.modifiers() & ~Qt::KeypadModifier;
    press.nativeScanCode = event.nativeScanCode();
    press.text = event.text();
    press.responder = responder;
    return press;
}

QString IslandKeyPress::characters() const
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(u'a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return QString(QChar(key)).toLower();
    if (key == Qt::Key_Backspace)
        return QString(QChar(0x08));
    if (key == Qt::Key_Delete)
        return QString(QChar(0x7f));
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
    if (!m_env.panelForPresentation)
        m_env.panelForPresentation = [] { return nullptr; };
    if (!m_env.refrontKeyPanels)
        m_env.refrontKeyPanels = [] {};
    if (!m_env.isInIslandPanel)
        m_env.isInIslandPanel = [](const QWidget *) { return false; };
    m_ignoreResignUntil = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);

    connect(m_env.island, &IslandSessionHost::closed, this, &ClipboardIslandPresenter::handleIslandClosed,
            Qt::QueuedConnection);
    connect(m_env.island, &IslandSessionHost::hoveringChanged, this,
            &ClipboardIslandPresenter::handleHoverChange, Qt::QueuedConnection);
    if (m_env.stripScroller && qApp) {
        m_wheelMonitor = new WheelMonitor(
            [this](QObject *receiver, const QWheelEvent &event) { return handleWheel(receiver, event); }, this);
    }
}

bool ClipboardIslandPresenter::handleWheel(QObject *receiver, const QWheelEvent &event)
{
    if (!m_env.island->isPaletteOpen() || m_model.editor())
        return false;
    auto *widget = qobject_cast<QWidget *>(receiver);
    if (!widget || !m_env.isInIslandPanel(widget))
        return false;
    return m_env.stripScroller->handleWheelEvent(widget, event);
}

ClipboardIslandPresenter::~ClipboardIslandPresenter()
{
    removeMonitors();
}

void ClipboardIslandPresenter::setPanelHooks(std::function<QWidget *()> panelForPresentation,
                                             std::function<void()> refrontKeyPanels)
{
    m_env.panelForPresentation = std::move(panelForPresentation);
    m_env.refrontKeyPanels = std::move(refrontKeyPanels);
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
    m_isKeyboardSession = session;
    Q_EMIT isKeyboardSessionChanged(session);
}

bool ClipboardIslandPresenter::isThisApp(const RunningApplication &app) const
{
    return app.processIdentifier == QCoreApplication::applicationPid();
}

void ClipboardIslandPresenter::beginKeyboardSession(bool focusSearch)
{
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
    m_ignoreResignUntil = m_env.scheduler->now().addMSecs(resignGrace.count());

    // The keyboard is taken at once: the keys typed right after the hot key are held by the server
    // until then, and must reach the search field, which is asked to take the focus first.
    if (focusSearch)
        m_model.setFocusRequest(m_model.focusRequest() + 1);
    takeKeyboard();

    QPointer<ClipboardIslandPresenter> self(this);
    m_makeKeyWork = m_env.scheduler->asyncAfter(makeKeyDelay, [self, focusSearch] {
        if (!self || !self->m_isKeyboardSession)
            return;
        self->takeKeyboard();
        if (focusSearch)
            self->m_model.setFocusRequest(self->m_model.focusRequest() + 1);
    });
    m_refocusWork = {};
    if (focusSearch) {
        m_refocusWork = m_env.scheduler->asyncAfter(refocusDelay, [self] {
            if (!self || !self->m_isKeyboardSession || self->m_model.editor())
                return;
            QWidget *panel = self->m_env.panelForPresentation();
            const QWidget *focus = panel ? panel->focusWidget() : nullptr;
            const bool editingText = focus && focus->testAttribute(Qt::WA_InputMethodEnabled);
            if (editingText)
                return;
            self->takeKeyboard();
            self->m_model.setFocusRequest(self->m_model.focusRequest() + 1);
        });
    }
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
    panel->raise();
    if (QWindow *window = panel->windowHandle()) {
        m_keyboardWindow = panel;
        m_env.keyboard->grab(window);
    }
}

bool ClipboardIslandPresenter::hasKeyboard(const QWidget *window) const
{
    return window && m_env.keyboard->isHeld() && m_keyboardWindow == window;
}

void ClipboardIslandPresenter::installMonitors()
{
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
    m_composing = false;
}

void ClipboardIslandPresenter::handleKeyboardLost()
{
    if (!m_isKeyboardSession || m_env.scheduler->now() <= m_ignoreResignUntil)
        return;
    qCInfo(lcIsland) << "panel resigned key, dismissing";
    endSession();
    collapse();
}

void ClipboardIslandPresenter::endSession()
{
    if (!m_isKeyboardSession)
        return;
    qCInfo(lcIsland).noquote() << u"endSession (naming=%1)"_s.arg(describe(m_model.pinboardNaming()));
    setKeyboardSession(false);
    m_leaveWork.cancel();
    m_makeKeyWork.cancel();
    m_refocusWork.cancel();
    m_keyCheckWork.cancel();
    removeMonitors();
    m_env.island->releasePresentation();
    m_model.setEditor(std::nullopt);
    m_model.setPinboardNaming(std::nullopt);

    const bool held = m_env.keyboard->isHeld();
    m_env.keyboard->release();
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
    if (m_env.island->isPaletteOpen() && m_isKeyboardSession) {
        endSession();
        collapse();
        return;
    }
    presentPalette();
}

void ClipboardIslandPresenter::presentPalette()
{
    m_env.store->enforceLimits();
    m_model.reset();
    m_env.island->openPalette();
    beginKeyboardSession(true);
    m_startedByMouse = false;
}

void ClipboardIslandPresenter::startNamingPinboard(const PinboardNaming &naming)
{
    QWidget *panel = m_env.panelForPresentation();
    qCInfo(lcIsland).noquote() << u"startNamingPinboard: keyboardSession=%1 keyWindow=%2"_s.arg(
        m_isKeyboardSession ? u"true"_s : u"false"_s,
        m_env.keyboard->isHeld() ? u"island panel"_s : u"none"_s);
    m_model.setPinboardNaming(naming);
    beginKeyboardSession(false);
    if (panel)
        takeKeyboard();
}

void ClipboardIslandPresenter::handleIslandClosed()
{
    endSession();
    m_model.setPreviewID(std::nullopt);
}

void ClipboardIslandPresenter::handleHoverChange(bool hovering)
{
    m_leaveWork.cancel();
    if (hovering || !m_isKeyboardSession || !m_startedByMouse)
        return;
    QPointer<ClipboardIslandPresenter> self(this);
    m_leaveWork = m_env.scheduler->asyncAfter(hoverLeaveDelay, [self] {
        if (!self)
            return;
        ClipboardPaletteModel &model = self->m_model;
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
        QMetaObject::invokeMethod(this, [self] {
            if (self && self->m_isKeyboardSession && !QApplication::activePopupWidget())
                self->m_env.keyboard->renew();
        }, Qt::QueuedConnection);
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::InputMethod)
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!m_env.isInIslandPanel(widget))
        return false;
    if (type == QEvent::InputMethod) {
        m_composing = !static_cast<QInputMethodEvent *>(event)->preeditString().isEmpty();
        return false;
    }
    // Ctrl+Q is the app's, not the palette's: it quits (or is swallowed) at the application.
    if (IslandPanel::isQuitKey(*static_cast<QKeyEvent *>(event)))
        return false;
    IslandKeyPress press = IslandKeyPress::from(*static_cast<QKeyEvent *>(event), widget);
    press.composing = m_composing;
    return handleKeyDown(press);
}

bool ClipboardIslandPresenter::sendToResponder(QObject *responder, const char *slot)
{
    return responder && QMetaObject::invokeMethod(responder, slot);
}

// --- The key map -----------------------------------------------------------------------------------

bool ClipboardIslandPresenter::handleKeyDown(const IslandKeyPress &press)
{
    ClipboardPaletteModel &model = m_model;
    const int key = press.key == Qt::Key_Backtab ? int(Qt::Key_Tab) : press.key;
    const bool shift = press.shift() || press.key == Qt::Key_Backtab;
    const bool command = press.command();
    const bool option = press.option();
    const QString chars = press.characters();

    // 1. Not the palette: only Esc is the island's.
    if (!m_env.island->isPaletteOpen()) {
        if (key == Qt::Key_Escape) {
            endSession();
            collapse();
            return true;
        }
        return false;
    }

    // 2. An input method is composing: its keys are its own.
    if (press.composing)
        return false;

    // 3. Command with Shift.
    if (command && shift) {
        if (chars == u"n" && !model.editor()) {
            startNamingPinboard(PinboardNaming::newBoard());
            return true;
        }
        if (chars == u"z")
            return sendToResponder(press.responder, "redo");
    }

    // 4. Command without Shift: the palette's copy and select-all, else the text field's edits.
    if (command && !shift) {
        const bool plainPalette = model.query().isEmpty() && !model.editor() && !model.pinboardNaming();
        if (chars == u"a" && plainPalette) {
            model.selectAll();
            return true;
        }
        if (chars == u"c" && plainPalette) {
            const QList<ClipboardItem> items = model.selectedItems();
            if (!items.isEmpty()) {
                m_env.store->copyItemsToPasteboard(items, false);
                return true;
            }
        }
        static const std::pair<const char16_t *, const char *> editActions[] = {
            {u"a", "selectAll"}, {u"c", "copy"}, {u"x", "cut"}, {u"v", "paste"}, {u"z", "undo"}};
        for (const auto &[character, slot] : editActions) {
            if (chars == QStringView(character))
                return sendToResponder(press.responder, slot);
        }
    }

    // 5. The item editor.
    if (model.editor()) {
        if ((isReturn(key) && command) || (chars == u"s" && command)) {
            if (!model.commitEditor())
                m_env.workspace->beep();
            return true;
        }
        if (key == Qt::Key_Escape) {
            model.setEditor(std::nullopt);
            return true;
        }
        return false;
    }

    // 6. The pinboard name field.
    if (model.pinboardNaming()) {
        if (key == Qt::Key_Escape) {
            model.setPinboardNaming(std::nullopt);
            model.setFocusRequest(model.focusRequest() + 1);
            return true;
        }
        return false;
    }

    // 7. The main layer.
    const bool strip = model.isShowingTransforms();
    if (key == Qt::Key_Space && model.query().isEmpty() && !command) {
        model.togglePreview();
        return true;
    }
    if (key == Qt::Key_Escape) {
        runEscChain();
        return true;
    }
    const bool back = key == Qt::Key_Left || key == Qt::Key_Up;
    const bool forward = key == Qt::Key_Right || key == Qt::Key_Down;
    if ((back || forward) && !strip) {
        if (shift) {
            model.extendSelection(back ? -1 : 1);
            return true;
        }
        if (command && (key == Qt::Key_Left || key == Qt::Key_Right)) {
            model.cycleScope(key == Qt::Key_Right);
            return true;
        }
        if (command) {
            const int count = int(model.results().size());
            model.moveSelection(key == Qt::Key_Up ? -count : count);
            return true;
        }
    }
    if (back || forward) {
        model.moveSelection(back ? -1 : 1);
        return true;
    }
    if (isReturn(key)) {
        if (strip) {
            const QList<ClipboardTransform> transforms = model.availableTransforms();
            const int index = model.transformIndex();
            if (index >= 0 && index < transforms.size())
                applyTransform(transforms.at(index));
            return true;
        }
        if (!model.selectedItem())
            return true;
        const bool plain = shift != m_env.settings->plainTextByDefault.value();
        pasteSelection(plain, option ? std::optional<bool>(false) : std::nullopt);
        return true;
    }
    if (key == Qt::Key_Tab) {
        model.cycleScope(!shift);
        return true;
    }
    if (command) {
        if (const std::optional<int> n = digitOfKeyCode(press.nativeScanCode)) {
            const ClipboardItemsView results = model.results();
            if (*n <= results.size()) {
                const bool plain = shift != m_env.settings->plainTextByDefault.value();
                pasteItem(results.at(*n - 1), plain, std::nullopt);
            }
            return true;
        }
        if (chars == u"p") {
            saveSelectionToFavorites();
            return true;
        }
        if (chars == u"y") {
            model.togglePreview();
            return true;
        }
        if (chars == u"l" && model.previewID()) {
            // The preview's "Show": it asks for the password of a hidden item it shows.
            model.setRevealRequest(model.revealRequest() + 1);
            return true;
        }
        if (chars == u"k") {
            model.setPreviewID(std::nullopt);
            model.setTransformIndex(0);
            model.setShowingTransforms(!model.isShowingTransforms());
            return true;
        }
        if (chars == u"n") {
            model.beginNewItem();
            return true;
        }
        if (chars == u"e" || chars == u"r") {
            if (const std::optional<ClipboardItem> item = model.selectedItem())
                model.beginEditing(*item);
            return true;
        }
        if (chars == u"o") {
            // The store opens only links of the schemes the classifier accepts, and a file only as
            // a document (never runs it).
            if (const std::optional<ClipboardItem> item = model.selectedItem())
                m_env.store->open(*item);
            return true;
        }
        if (chars == u"t") {
            Setting<bool> &paused = m_env.settings->paused;
            paused.set(!paused.value());
            return true;
        }
        if (chars == QStringView(u"\u0008") || chars == QStringView(u"\u007f")) {
            deleteSelection();
            return true;
        }
        if (chars == u"f") {
            model.setFocusRequest(model.focusRequest() + 1);
            return true;
        }
        if (chars == u"w") {
            endSession();
            collapse();
            return true;
        }
    }
    return false;
}

void ClipboardIslandPresenter::runEscChain()
{
    ClipboardPaletteModel &model = m_model;
    if (model.previewID()) {
        model.setPreviewID(std::nullopt);
    } else if (model.multiSelection().size() >= 2) {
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

// --- Item operations -------------------------------------------------------------------------------

void ClipboardIslandPresenter::deleteItem(const QUuid &id)
{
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
            break;
        }
    }
    m_model.refreshResults(false);
    const ClipboardItemsView after = m_model.results();
    if (after.isEmpty())
        m_model.setSelectedID(std::nullopt);
    else
        m_model.setSelectedID(after.at(std::min(position, after.size() - 1)).id());
}

void ClipboardIslandPresenter::deleteSelection()
{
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
    if (!merged) {
        m_env.workspace->beep();
        return;
    }
    m_model.setMultiSelection({});
    m_model.setSelectionAnchor(std::nullopt);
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
    const std::optional<ClipboardItem> made = m_env.store->saveTransformed(transform, *item);
    if (!made)
        return;
    m_model.setShowingTransforms(false);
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
    const QList<ClipboardItem> &toggled = unpinned.isEmpty() ? items : unpinned;
    for (const ClipboardItem &item : toggled) {
        if (!m_env.store->toggleFavorite(item.id()))
            m_env.workspace->beep();
    }
}

// --- Paste -----------------------------------------------------------------------------------------

std::optional<RunningApplication> ClipboardIslandPresenter::currentTarget() const
{
    if (m_isKeyboardSession)
        return m_targetApp;
    return m_env.workspace->frontmostApplication();
}

void ClipboardIslandPresenter::cancelPendingPaste()
{
    if (m_pasteWork.isActive())
        qCInfo(lcPaste) << "a new paste replaces the one still waiting";
    m_pasteWork.cancel();
}

void ClipboardIslandPresenter::pasteSelection(std::optional<bool> plainText, std::optional<bool> autoPaste)
{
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
    if (!autoPaste.value_or(m_env.settings->autoPaste.value())) {
        qCInfo(lcPaste) << "copied only: auto-paste is off";
        return;
    }
    std::optional<RunningApplication> app = target ? target : m_env.workspace->frontmostApplication();
    if (app && isThisApp(*app))
        app = m_env.tracker->lastExternalApp();
    if (!app || !m_env.workspace->isRunning(*app)) {
        qCInfo(lcPaste) << "copied only: no app to paste into";
        return;
    }
    qCInfo(lcPaste).noquote() << u"paste into %1; %2"_s.arg(appLabel(app), pasteAccessDiagnostics());
    EventPoster &poster = *m_env.poster;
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
    m_env.refrontKeyPanels();
    m_env.workspace->activate(*app);
    const QDateTime deadline = m_env.scheduler->now().addMSecs(activationDeadline.count());
    schedulePasteCheck(*app, deadline);
}

void ClipboardIslandPresenter::schedulePasteCheck(const RunningApplication &app, const QDateTime &deadline)
{
    QPointer<ClipboardIslandPresenter> self(this);
    m_pasteWork = m_env.scheduler->asyncAfter(activationPollInterval, [self, app, deadline] {
        if (self)
            self->waitForActivation(app, deadline);
    });
}

bool ClipboardIslandPresenter::isFrontmost(const RunningApplication &app) const
{
    const std::optional<RunningApplication> front = m_env.workspace->frontmostApplication();
    return front && front->isSameProcess(app);
}

void ClipboardIslandPresenter::waitForActivation(const RunningApplication &app, const QDateTime &deadline)
{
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
    const QDateTime modifierDeadline =
        m_env.scheduler->now().addMSecs((settleDelay + modifierWaitLimit).count());
    m_pasteWork = m_env.scheduler->asyncAfter(settleDelay, [self, app, modifierDeadline] {
        if (self)
            self->postPasteKeystroke(app, modifierDeadline);
    });
}

void ClipboardIslandPresenter::postPasteKeystroke(const RunningApplication &app, const QDateTime &modifierDeadline)
{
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
        m_pasteWork = m_env.scheduler->asyncAfter(modifierPollInterval, [self, app, modifierDeadline] {
            if (self)
                self->postPasteKeystroke(app, modifierDeadline);
        });
        return;
    }
    const EventPoster::Keystroke keystroke =
        app.isTerminalEmulator ? EventPoster::Keystroke::controlShiftV : EventPoster::Keystroke::controlV;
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
    return u"accessibility %1, post events %2"_s.arg(flag(m_env.poster->isAccessibilityTrusted()),
                                                      flag(m_env.poster->canPostEvents()));
}

bool ClipboardIslandPresenter::isClipboardModuleEnabled(const UserDefaults &defaults)
{
    return AppSettings::of(defaults).clipboardEnabled.value();
}

// The settings window, the setup window, the palette with its preview and the update dialog of the
// built app as a screen reader meets them: the app runs with accessibility on, on a private session
// bus and accessibility bus (dbus-run-session, which the test starts and ends by its pid), and the
// test drives it from outside through AT-SPI, as Orca does. Every control found has a role, a name and an action;
// acting on it changes what it sets in the settings file. Each window is walked in one app start.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Kit/Model/ClipboardItem.h"
#include "tests/support/AppProcess.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ReleaseFixture.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// --- AT-SPI, from outside ---------------------------------------------------------------------------

struct BusObjectUnref
{
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
using BusNode = std::unique_ptr<AtspiAccessible, BusObjectUnref>;

// GLib strings and errors, taken into Qt's and freed.
QString busTakeString(gchar *text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

void busClearError(GError *&error)
{
    if (error)
        g_error_free(error);
    error = nullptr;
}

QString busName(AtspiAccessible *node)
{
    GError *error = nullptr;
    QString name = busTakeString(atspi_accessible_get_name(node, &error));
    busClearError(error);
    return name;
}

AtspiRole busRole(AtspiAccessible *node)
{
    GError *error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(node, &error);
    busClearError(error);
    return role;
}

QString busRoleName(AtspiAccessible *node)
{
    GError *error = nullptr;
    QString name = busTakeString(atspi_accessible_get_role_name(node, &error));
    busClearError(error);
    return name;
}

bool busHasState(AtspiAccessible *node, AtspiStateType state)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(node);
    const bool has = states && atspi_state_set_contains(states, state);
    if (states)
        g_object_unref(states);
    return has;
}

std::vector<BusNode> busChildren(AtspiAccessible *node)
{
    std::vector<BusNode> children;
    GError *error = nullptr;
    const gint count = atspi_accessible_get_child_count(node, &error);
    busClearError(error);
    for (gint index = 0; index < count; ++index) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(node, index, &error);
        busClearError(error);
        if (child)
            children.emplace_back(child);
    }
    return children;
}

QStringList busActions(AtspiAccessible *node)
{
    QStringList names;
    AtspiAction *action = atspi_accessible_get_action_iface(node);
    if (!action)
        return names;
    GError *error = nullptr;
    const gint count = atspi_action_get_n_actions(action, &error);
    busClearError(error);
    for (gint index = 0; index < count; ++index) {
        names.append(busTakeString(atspi_action_get_action_name(action, index, &error)));
        busClearError(error);
    }
    g_object_unref(action);
    return names;
}

// Runs the action at `index` of the node's actions.
bool busDoActionAt(AtspiAccessible *node, qsizetype index)
{
    AtspiAction *action = atspi_accessible_get_action_iface(node);
    if (!action)
        return false;
    GError *error = nullptr;
    const bool done = index >= 0 && atspi_action_do_action(action, gint(index), &error);
    busClearError(error);
    g_object_unref(action);
    return done;
}

// Runs the default action (the first one), as a screen reader's "activate" does.
bool busDoDefaultAction(AtspiAccessible *node)
{
    return busDoActionAt(node, 0);
}

std::optional<double> busCurrentValue(AtspiAccessible *node)
{
    AtspiValue *value = atspi_accessible_get_value_iface(node);
    if (!value)
        return std::nullopt;
    GError *error = nullptr;
    const double current = atspi_value_get_current_value(value, &error);
    const bool failed = error != nullptr;
    busClearError(error);
    g_object_unref(value);
    return failed ? std::nullopt : std::optional<double>(current);
}

// The names the node's "labelled by" relations point at.
QStringList busLabelledBy(AtspiAccessible *node)
{
    QStringList labels;
    GError *error = nullptr;
    GArray *relations = atspi_accessible_get_relation_set(node, &error);
    busClearError(error);
    if (!relations)
        return labels;
    for (guint index = 0; index < relations->len; ++index) {
        AtspiRelation *relation = g_array_index(relations, AtspiRelation *, index);
        if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY) {
            for (gint target = 0; target < atspi_relation_get_n_targets(relation); ++target) {
                BusNode label(atspi_relation_get_target(relation, target));
                if (label)
                    labels.append(busName(label.get()));
            }
        }
        g_object_unref(relation);
    }
    g_array_free(relations, TRUE);
    return labels;
}

bool busIsEditableText(AtspiAccessible *node)
{
    AtspiEditableText *text = atspi_accessible_get_editable_text_iface(node);
    if (text)
        g_object_unref(text);
    return text != nullptr;
}

// A control a user operates, as the bus shows it.
struct BusControl
{
    BusNode node;
    AtspiRole role = ATSPI_ROLE_INVALID;
    QString roleName;
    QString name;
    QStringList actions;   // without "SetFocus", which every focusable widget offers
    bool editable = false;
    bool enabled = true;

    // A disabled control offers no action, rightly.
    bool acts() const { return !actions.isEmpty() || editable || !enabled; }
};

bool busIsControlRole(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_PAGE_TAB:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_SPIN_BUTTON:
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_LINK:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
        return true;
    default:
        return false;
    }
}

// Every visible control below `node`; a control's own children (a picker's options) are listed
// after it.
void busCollectControls(AtspiAccessible *node, std::vector<BusControl> &controls, int depth = 0)
{
    if (depth > 40)
        return;
    for (BusNode &child : busChildren(node)) {
        if (!busHasState(child.get(), ATSPI_STATE_VISIBLE))
            continue;
        const AtspiRole role = busRole(child.get());
        AtspiAccessible *raw = child.get();
        const bool focusable = busHasState(raw, ATSPI_STATE_FOCUSABLE);
        const bool container = role == ATSPI_ROLE_FILLER || role == ATSPI_ROLE_PANEL || role == ATSPI_ROLE_SCROLL_PANE
            || role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_WINDOW
            || role == ATSPI_ROLE_PAGE_TAB_LIST || role == ATSPI_ROLE_LIST || role == ATSPI_ROLE_SCROLL_BAR
            || role == ATSPI_ROLE_VIEWPORT || role == ATSPI_ROLE_LABEL || role == ATSPI_ROLE_STATIC
            || role == ATSPI_ROLE_GROUPING || role == ATSPI_ROLE_IMAGE;
        if (busIsControlRole(role) || (focusable && !container)) {
            BusControl control;
            control.role = role;
            control.roleName = busRoleName(raw);
            control.name = busName(raw);
            control.actions = busActions(raw);
            control.actions.removeAll(u"SetFocus"_s);
            control.editable = busIsEditableText(raw);
            control.enabled = busHasState(raw, ATSPI_STATE_ENABLED);
            control.node = BusNode(static_cast<AtspiAccessible *>(g_object_ref(raw)));
            controls.push_back(std::move(control));
        }
        busCollectControls(raw, controls, depth + 1);
    }
}

// The first visible node below `node` (itself included) with `role` and `name`.
BusNode busFind(AtspiAccessible *node, AtspiRole role, const QString &name, int depth = 0)
{
    if (busRole(node) == role && busName(node) == name)
        return BusNode(static_cast<AtspiAccessible *>(g_object_ref(node)));
    if (depth > 40)
        return {};
    for (BusNode &child : busChildren(node)) {
        if (!busHasState(child.get(), ATSPI_STATE_VISIBLE))
            continue;
        if (BusNode found = busFind(child.get(), role, name, depth + 1))
            return found;
    }
    return {};
}

// The first visible text (a label or static text) below `node` that reads `name`.
BusNode busFindText(AtspiAccessible *node, const QString &name)
{
    if (BusNode label = busFind(node, ATSPI_ROLE_LABEL, name))
        return label;
    return busFind(node, ATSPI_ROLE_STATIC, name);
}

// The visible nodes below `node` with `role`.
void busFindAll(AtspiAccessible *node, AtspiRole role, std::vector<BusNode> &found, int depth = 0)
{
    if (depth > 40)
        return;
    for (BusNode &child : busChildren(node)) {
        if (!busHasState(child.get(), ATSPI_STATE_VISIBLE))
            continue;
        if (busRole(child.get()) == role)
            found.emplace_back(static_cast<AtspiAccessible *>(g_object_ref(child.get())));
        busFindAll(child.get(), role, found, depth + 1);
    }
}

QString busDescription(AtspiAccessible *node)
{
    GError *error = nullptr;
    QString description = busTakeString(atspi_accessible_get_description(node, &error));
    busClearError(error);
    return description;
}

// The first visible node below `node` named `name` that has a description (whatever its role).
BusNode busFindDescribed(AtspiAccessible *node, const QString &name, int depth = 0)
{
    if (depth > 40)
        return {};
    for (BusNode &child : busChildren(node)) {
        if (!busHasState(child.get(), ATSPI_STATE_VISIBLE))
            continue;
        if (busName(child.get()) == name && !busDescription(child.get()).isEmpty())
            return std::move(child);
        if (BusNode found = busFindDescribed(child.get(), name, depth + 1))
            return found;
    }
    return {};
}

// The app's windows that a screen reader would not read as one: not a frame, window or dialog, or
// without a title. Each as "role \"name\"".
QStringList busWindowsNotReadAsWindows(AtspiAccessible *app)
{
    QStringList offenders;
    for (BusNode &window : busChildren(app)) {
        const AtspiRole role = busRole(window.get());
        const bool windowRole = role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG;
        if (!windowRole || busName(window.get()).trimmed().isEmpty())
            offenders.append(busRoleName(window.get()) + u" \""_s + busName(window.get()) + u'"');
    }
    return offenders;
}

// The app's window titles on the bus.
QStringList busWindowTitles(AtspiAccessible *app)
{
    QStringList titles;
    for (BusNode &window : busChildren(app))
        titles.append(busName(window.get()));
    return titles;
}

// The visible nodes below `node` a keyboard can focus that have no name, whatever their role.
void busCollectNamelessFocusable(AtspiAccessible *node, QStringList &found, int depth = 0)
{
    if (depth > 40)
        return;
    for (BusNode &child : busChildren(node)) {
        if (!busHasState(child.get(), ATSPI_STATE_VISIBLE))
            continue;
        if (busHasState(child.get(), ATSPI_STATE_FOCUSABLE) && busName(child.get()).trimmed().isEmpty())
            found.append(busRoleName(child.get()));
        busCollectNamelessFocusable(child.get(), found, depth + 1);
    }
}

// The figures for one window: its controls, those without a name and those without an action.
struct BusFigures
{
    int controls = 0;
    QStringList unnamed;
    QStringList inert;
};

BusFigures busFigures(const std::vector<BusControl> &controls)
{
    BusFigures figures;
    for (const BusControl &control : controls) {
        ++figures.controls;
        const QString what = control.roleName + u" \""_s + control.name + u'"';
        if (control.name.trimmed().isEmpty())
            figures.unnamed.append(what);
        if (!control.acts())
            figures.inert.append(what);
    }
    return figures;
}

void busPrintFigures(const char *window, const BusFigures &figures)
{
    std::printf("[          ] %s: %d controls, %lld without a name, %lld without an action\n", window,
                figures.controls, static_cast<long long>(figures.unnamed.size()),
                static_cast<long long>(figures.inert.size()));
    for (const QString &what : figures.unnamed)
        std::printf("[          ]   no name: %s\n", qPrintable(what));
    for (const QString &what : figures.inert)
        std::printf("[          ]   no action: %s\n", qPrintable(what));
}

// A private session bus and, started on demand by it, a private accessibility bus. This process
// talks to both through libatspi; the app is pointed at them by its environment.
class PrivateAccessibilityBus
{
public:
    PrivateAccessibilityBus() = default;
    ~PrivateAccessibilityBus() { stop(); }
    PrivateAccessibilityBus(const PrivateAccessibilityBus &) = delete;
    PrivateAccessibilityBus &operator=(const PrivateAccessibilityBus &) = delete;

    // Empty when both buses are up; else why not.
    QString start()
    {
        if (QStandardPaths::findExecutable(u"dbus-run-session"_s).isEmpty()
            || !QFileInfo::exists(u"/usr/libexec/at-spi-bus-launcher"_s))
            return u"dbus-run-session or at-spi2-core is not installed (scripts/setup installs them)"_s;
        if (!m_runtime.isValid())
            return u"no temporary folder"_s;
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The bus launcher puts its socket in the runtime folder, and would name its bus on the X
        // display's root window for every client of the display: neither is shared with anyone.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        environment.remove(u"AT_SPI_BUS_ADDRESS"_s);
        if (const QString failure = m_session.start(environment); !failure.isEmpty())
            return failure;
        sessionAddress = m_session.address();

        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, sessionAddress);
        const auto reply = runTool(u"dbus-send"_s,
                                   {u"--session"_s, u"--print-reply=literal"_s, u"--dest=org.a11y.Bus"_s,
                                    u"/org/a11y/bus"_s, u"org.a11y.Bus.GetAddress"_s},
                                   environment);
        if (!reply || reply->trimmed().isEmpty())
            return u"the accessibility bus did not start"_s;
        accessibilityAddress = QString::fromUtf8(reply->trimmed());

        // libatspi reads the address once, at its start; this process starts it only here.
        qputenv("AT_SPI_BUS_ADDRESS", accessibilityAddress.toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", sessionAddress.toUtf8());
        if (atspi_init() > 1)
            return u"libatspi did not start"_s;
        m_atspi = true;
        return {};
    }

    void stop()
    {
        if (m_atspi) {
            atspi_exit();
            m_atspi = false;
        }
        qunsetenv("AT_SPI_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The session bus ends; the accessibility bus follows it.
        m_session.stop();
    }

    // What the app needs to find both buses, with accessibility on. Qt finds the accessibility
    // bus through the session bus (given its address directly, it connects but never registers).
    void point(QProcessEnvironment &environment) const
    {
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, sessionAddress);
        environment.remove(u"AT_SPI_BUS_ADDRESS"_s);
        environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        environment.insert(u"QT_ACCESSIBILITY"_s, u"1"_s);
    }

    // The app of process `pid` on the bus, with nothing cached: every read asks the app again.
    BusNode application(qint64 pid, int timeoutMs = 20000) const
    {
        BusNode found;
        static_cast<void>(QTest::qWaitFor([&] {
            BusNode desktop(atspi_get_desktop(0));
            for (BusNode &app : busChildren(desktop.get())) {
                GError *error = nullptr;
                const guint appPid = atspi_accessible_get_process_id(app.get(), &error);
                busClearError(error);
                if (qint64(appPid) == pid) {
                    atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
                    found = std::move(app);
                    return true;
                }
            }
            return false;
        }, timeoutMs));
        return found;
    }

    // The app's top-level window named `title`, once it is there.
    static BusNode window(AtspiAccessible *app, const QString &title, int timeoutMs = 10000)
    {
        BusNode found;
        static_cast<void>(QTest::qWaitFor([&] {
            for (BusNode &window : busChildren(app)) {
                if (busName(window.get()) == title && busHasState(window.get(), ATSPI_STATE_VISIBLE)) {
                    found = std::move(window);
                    return true;
                }
            }
            return false;
        }, timeoutMs));
        return found;
    }

    QString sessionAddress;
    QString accessibilityAddress;

private:
    QTemporaryDir m_runtime;
    PrivateSessionBus m_session;
    bool m_atspi = false;
};

// The built app in a home of its own, pointed at the private buses.
struct AppOnTheBus
{
    // Empty when the app is up and on the accessibility bus; else why not.
    QString start(const PrivateAccessibilityBus &bus)
    {
        if (!home.isValid())
            return u"no home"_s;
        environment = home.environment;
        bus.point(environment);
        if (!startApp(app, QStringLiteral(ORBELLE_APP_PATH), environment, log))
            return u"the app did not start: "_s + QString::fromUtf8(log);
        application = bus.application(app.processId());
        if (!application)
            return u"the app is not on the accessibility bus"_s;
        return {};
    }

    AppHome home;
    QProcessEnvironment environment;
    QByteArray log;   // written to until the guard has stopped the app
    QProcess app;
    ProcessGuard appGuard{app};
    BusNode application;
};

QJsonObject settingsIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

class AccessibilityBusDisplayTest : public ::testing::Test
{
protected:
    // One pair of buses for the tests of a process: libatspi starts once in a process.
    static void SetUpTestSuite()
    {
        if (QGuiApplication::platformName() != u"xcb")
            return;
        s_bus = new PrivateAccessibilityBus;
        s_unavailable = s_bus->start();
    }
    static void TearDownTestSuite()
    {
        delete s_bus;
        s_bus = nullptr;
    }

    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        if (!s_unavailable.isEmpty())
            GTEST_SKIP() << s_unavailable.toStdString();
    }

    // What the settings file (or, for "file:<path>", whether that file of the home exists) holds
    // for `key`.
    static QJsonValue stateOf(const AppHome &home, const QString &key)
    {
        if (key.startsWith(u"file:"_s))
            return QFileInfo::exists(home.filePath(key.mid(5)));
        return settingsIn(home.settingsPath()).value(key);
    }

    static inline PrivateAccessibilityBus *s_bus = nullptr;
    static inline QString s_unavailable;
};

// --- The settings window ------------------------------------------------------------------------------

// What acting on a control must do.
enum class BusAct {
    press,      // its default action; the key then holds something else than before (or `expected`)
    choose,     // a picker: the first option not chosen, through that option's action
    inspect,    // named and acting, but not acted on here: it asks first in a window of its own,
                // needs a network, or shows only in some states; their own tests cover them
};

struct SettingsControlCase
{
    const char *pane;
    const char *name;
    AtspiRole role;
    BusAct act = BusAct::press;
    const char *key = nullptr;       // settings key, or "file:<path in the home>"
    const char *expected = nullptr;  // JSON of the value after, where it is known
};

// Every control of every pane, in the order acted on. The pickers and steppers are named by their
// row; switches and buttons by their title.
const SettingsControlCase settingsControlCases[] = {
    {"General", "Launch at login", ATSPI_ROLE_CHECK_BOX, BusAct::press, "file:config/autostart/com.orbelle.Orbelle.desktop", "true"},
    {"General", "Show tray icon", ATSPI_ROLE_CHECK_BOX, BusAct::press, "general.showMenuBarIcon", "false"},
    {"General", "Hide on fullscreen", ATSPI_ROLE_CHECK_BOX, BusAct::press, "general.hideOnFullscreen", "false"},
    {"General", "When the island is closed", ATSPI_ROLE_COMBO_BOX, BusAct::choose, "island.notchlessStyle"},
    {"General", "Animation Speed", ATSPI_ROLE_COMBO_BOX, BusAct::choose, "appearance.animationSpeed"},
    {"General", "Increase Copy notice duration", ATSPI_ROLE_PUSH_BUTTON, BusAct::press, "general.expandedAutoDismissDelay", "1.5"},
    {"General", "Decrease Copy notice duration", ATSPI_ROLE_PUSH_BUTTON, BusAct::press, "general.expandedAutoDismissDelay", "1"},
    {"General", "Copy notice duration", ATSPI_ROLE_SPIN_BUTTON, BusAct::press, "general.expandedAutoDismissDelay", "1.5"},
    {"General", "Decrease Copy notice duration", ATSPI_ROLE_PUSH_BUTTON, BusAct::press, "general.expandedAutoDismissDelay", "1"},
    {"General", "Hover expand delay", ATSPI_ROLE_SPIN_BUTTON, BusAct::press, "general.hoverExpandDelay"},
    {"General", "Increase Hover expand delay", ATSPI_ROLE_PUSH_BUTTON, BusAct::press, "general.hoverExpandDelay"},
    {"General", "Decrease Hover expand delay", ATSPI_ROLE_PUSH_BUTTON, BusAct::press, "general.hoverExpandDelay"},
    {"General", "Allow Ctrl+Q to quit", ATSPI_ROLE_CHECK_BOX, BusAct::press, "general.allowQuitHotkey", "false"},
    {"General", "Grant Access", ATSPI_ROLE_PUSH_BUTTON, BusAct::inspect},
    {"Clipboard", "Open clipboard", ATSPI_ROLE_COMBO_BOX, BusAct::choose, "module.clipboard.hotKey"},
    {"Clipboard", "Paste directly", ATSPI_ROLE_CHECK_BOX, BusAct::press, "module.clipboard.autoPaste", "false"},
    {"Clipboard", "Grant…", ATSPI_ROLE_PUSH_BUTTON, BusAct::inspect},
    {"Clipboard", "Paste as plain text by default", ATSPI_ROLE_CHECK_BOX, BusAct::press, "module.clipboard.plainTextByDefault", "true"},
    {"Clipboard", "Paste Stack (Shift+Super+C)", ATSPI_ROLE_CHECK_BOX, BusAct::press, "module.clipboard.pasteStackShortcut", "false"},
    {"Clipboard", "Show copies on the island", ATSPI_ROLE_CHECK_BOX, BusAct::press, "module.clipboard.showCopyFeedback", "false"},
    {"Clipboard", "Pause history", ATSPI_ROLE_CHECK_BOX, BusAct::press, "module.clipboard.paused", "true"},
    {"Clipboard", "Skip passwords and secrets", ATSPI_ROLE_CHECK_BOX, BusAct::press, "module.clipboard.skipSecrets", "false"},
    {"Clipboard", "Link previews", ATSPI_ROLE_CHECK_BOX, BusAct::press, "module.clipboard.linkPreviews", "false"},
    {"Clipboard", "Add App…", ATSPI_ROLE_PUSH_BUTTON, BusAct::inspect},
    {"Clipboard", "History size", ATSPI_ROLE_COMBO_BOX, BusAct::choose, "module.clipboard.maxItems"},
    {"Clipboard", "Keep history", ATSPI_ROLE_COMBO_BOX, BusAct::choose, "module.clipboard.retentionDays"},
    {"Clipboard", "Clear Unpinned", ATSPI_ROLE_PUSH_BUTTON, BusAct::inspect},
    {"Clipboard", "Clear All…", ATSPI_ROLE_PUSH_BUTTON, BusAct::inspect},
    // Last of its pane: off, it hides the rows above.
    {"Clipboard", "Clipboard history", ATSPI_ROLE_CHECK_BOX, BusAct::press, "module.clipboard.enabled", "false"},
    {"Appearance", "Blue", ATSPI_ROLE_RADIO_BUTTON, BusAct::press, "appearance.islandAccent", "\"blue\""},
    {"Appearance", "Purple", ATSPI_ROLE_RADIO_BUTTON, BusAct::press, "appearance.islandAccent", "\"purple\""},
    {"Appearance", "Reset highlight color", ATSPI_ROLE_PUSH_BUTTON, BusAct::press, "appearance.islandAccent", "\"yellow\""},
    {"Appearance", "Animation intensity", ATSPI_ROLE_COMBO_BOX, BusAct::choose, "appearance.animationLevel"},
    {"Appearance", "Reduce motion", ATSPI_ROLE_CHECK_BOX, BusAct::press, "appearance.reduceMotion", "true"},
    {"Appearance", "Bounce", ATSPI_ROLE_SPIN_BUTTON, BusAct::press, "appearance.bounceAmount"},
    {"Appearance", "Increase Bounce", ATSPI_ROLE_PUSH_BUTTON, BusAct::press, "appearance.bounceAmount"},
    {"Appearance", "Decrease Bounce", ATSPI_ROLE_PUSH_BUTTON, BusAct::press, "appearance.bounceAmount"},
    {"Appearance", "Reset animation settings", ATSPI_ROLE_PUSH_BUTTON, BusAct::press, "appearance.reduceMotion", "false"},
    {"Advanced", "Show island on", ATSPI_ROLE_COMBO_BOX, BusAct::choose, "general.displayIdentifier"},
    {"Advanced", "Check for Updates", ATSPI_ROLE_PUSH_BUTTON, BusAct::inspect},
    {"Advanced", "Update", ATSPI_ROLE_PUSH_BUTTON, BusAct::inspect},
    {"Advanced", "Reset", ATSPI_ROLE_PUSH_BUTTON, BusAct::inspect},
};

// The settings file's value for `key` as JSON text, for messages.
QString busShow(const QJsonValue &value)
{
    if (value.isUndefined())
        return u"(absent)"_s;
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

QJsonValue busParse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

TEST_F(AccessibilityBusDisplayTest, EverySettingsControlIsNamedAndActsThroughTheBus)
{
    AppOnTheBus onBus;
    const QString failure = onBus.start(*s_bus);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const AppHome &home = onBus.home;
    const QProcessEnvironment &environment = onBus.environment;
    const BusNode &application = onBus.application;
    ASSERT_TRUE(runTool(QStringLiteral(ORBELLE_APP_PATH), {u"orbelle://settings?pane=general"_s}, environment));

    const BusNode window = PrivateAccessibilityBus::window(application.get(), u"Orbelle Settings"_s);
    ASSERT_TRUE(window) << "no settings window on the bus";
    EXPECT_EQ(busRole(window.get()), ATSPI_ROLE_FRAME) << busRoleName(window.get()).toStdString();
    // Every window of the app reads as one, with its title: the island's among them.
    EXPECT_TRUE(busWindowTitles(application.get()).contains(u"Orbelle"_s))
        << busWindowTitles(application.get()).join(u", "_s).toStdString();
    EXPECT_EQ(busWindowsNotReadAsWindows(application.get()), QStringList());

    // The sidebar: a list of pages, one selected.
    std::vector<BusNode> tabs;
    busFindAll(window.get(), ATSPI_ROLE_PAGE_TAB, tabs);
    QStringList tabNames;
    for (const BusNode &tab : tabs)
        tabNames.append(busName(tab.get()));
    EXPECT_EQ(tabNames, (QStringList{u"General"_s, u"Clipboard"_s, u"Appearance"_s, u"Advanced"_s}));
    const auto selectedTabs = [&] {
        QStringList selected;
        for (const BusNode &tab : tabs) {
            if (busHasState(tab.get(), ATSPI_STATE_SELECTED))
                selected.append(busName(tab.get()));
        }
        return selected;
    };

    BusFigures total;
    const auto addFigures = [&](const BusFigures &figures) {
        total.controls += figures.controls;
        total.unnamed += figures.unnamed;
        total.inert += figures.inert;
    };
    // The page's title, as the scrolling page shows it.
    const auto pageShows = [&](const QString &title) { return bool(busFindText(window.get(), title)); };
    // Each pane's controls, the pane opened by a link (as the tray menu does): each named and
    // acting, and each in the table. The sidebar's rows and "Quit Orbelle" are counted once.
    const std::pair<const char *, QString> panes[] = {
        {"general", u"General"_s}, {"clipboard", u"Clipboard"_s}, {"appearance", u"Appearance"_s},
        {"advanced", u"Advanced"_s}};
    bool sidebarCounted = false;
    for (const auto &[raw, pane] : panes) {
        SCOPED_TRACE(qPrintable(pane));
        EXPECT_TRUE(runTool(QStringLiteral(ORBELLE_APP_PATH), {u"orbelle://settings?pane="_s + QLatin1String(raw)},
                            environment));
        EXPECT_TRUE(QTest::qWaitFor([&] { return pageShows(pane); }, 10000)) << "the pane did not open";
        std::vector<BusControl> controls;
        busCollectControls(window.get(), controls);
        std::vector<BusControl> counted;
        for (BusControl &control : controls) {
            const bool sidebar = control.role == ATSPI_ROLE_PAGE_TAB || control.name == u"Quit Orbelle"
                || (control.role == ATSPI_ROLE_CHECK_BOX && tabNames.isEmpty()
                    && QStringList({u"General"_s, u"Clipboard"_s, u"Appearance"_s, u"Advanced"_s}).contains(control.name));
            // A picker's options are the picker's; they are checked below.
            const bool option = control.role == ATSPI_ROLE_LIST_ITEM || control.role == ATSPI_ROLE_MENU_ITEM;
            if (option || (sidebar && sidebarCounted))
                continue;
            if (!sidebar) {
                const bool listed = std::any_of(std::begin(settingsControlCases), std::end(settingsControlCases),
                                                [&](const SettingsControlCase &other) {
                                                    return QString::fromUtf8(other.pane) == pane
                                                        && QString::fromUtf8(other.name) == control.name;
                                                });
                // The ignored apps' rows come and go with the list; the list's own tests press them.
                const bool ignoredApp = control.name.startsWith(u"Stop ignoring "_s);
                EXPECT_TRUE(listed || ignoredApp || control.role == ATSPI_ROLE_RADIO_BUTTON)
                    << "a control the table does not know: " << control.roleName.toStdString() << " \""
                    << control.name.toStdString() << '"';
            }
            counted.push_back(std::move(control));
        }
        sidebarCounted = true;
        addFigures(busFigures(counted));
    }
    busPrintFigures("settings window", total);
    EXPECT_TRUE(total.unnamed.isEmpty());
    EXPECT_TRUE(total.inert.isEmpty());

    // Then each control acts, in the table's order; the panes are chosen through the sidebar.
    QString shownPane;
    for (const SettingsControlCase &row : settingsControlCases) {
        const QString pane = QString::fromUtf8(row.pane);
        const QString name = QString::fromUtf8(row.name);
        SCOPED_TRACE(qPrintable(pane + u" / "_s + name));
        if (pane != shownPane) {
            // The page, chosen through its tab's action: it alone is selected, and the page shows
            // its title.
            BusNode tab = busFind(window.get(), ATSPI_ROLE_PAGE_TAB, pane);
            ASSERT_TRUE(tab) << "no tab for the pane";
            ASSERT_TRUE(busDoDefaultAction(tab.get()));
            EXPECT_TRUE(QTest::qWaitFor([&] { return selectedTabs() == QStringList{pane}; }, 5000))
                << "selected: " << selectedTabs().join(u", "_s).toStdString();
            EXPECT_TRUE(QTest::qWaitFor([&] { return pageShows(pane); }, 5000)) << "the page's title did not change";
            shownPane = pane;
            if (pane == u"Appearance") {
                std::vector<BusNode> swatches;
                busFindAll(window.get(), ATSPI_ROLE_RADIO_BUTTON, swatches);
                EXPECT_EQ(swatches.size(), 8u) << "the eight highlight colours";
            }
        }

        BusNode control = busFind(window.get(), row.role, name);
        if (!control && row.act == BusAct::inspect)
            continue;   // shown only in some states (no access to grant, nothing to update)
        ASSERT_TRUE(control) << "not on the bus with its role and name";
        const QStringList actions = busActions(control.get());
        EXPECT_TRUE(!actions.isEmpty() || !busHasState(control.get(), ATSPI_STATE_ENABLED)) << "no action";
        if (row.act == BusAct::inspect)
            continue;

        const QString key = QString::fromUtf8(row.key);
        const QJsonValue before = stateOf(home, key);
        if (row.act == BusAct::press) {
            ASSERT_TRUE(busDoDefaultAction(control.get())) << actions.join(u", "_s).toStdString();
        } else {
            // A picker: named by its row, labelled by the row's title, its options its children.
            EXPECT_TRUE(busLabelledBy(control.get()).contains(name)) << busLabelledBy(control.get()).join(u", "_s).toStdString();
            std::vector<BusNode> options;
            for (BusNode &child : busChildren(control.get())) {
                std::vector<BusNode> nested;
                busFindAll(child.get(), ATSPI_ROLE_LIST_ITEM, nested);
                if (busRole(child.get()) == ATSPI_ROLE_LIST_ITEM)
                    options.push_back(std::move(child));
                for (BusNode &item : nested)
                    options.push_back(std::move(item));
            }
            ASSERT_GE(options.size(), 2u) << "no options to choose from";
            auto next = std::find_if(options.begin(), options.end(),
                                     [](const BusNode &option) { return !busHasState(option.get(), ATSPI_STATE_SELECTED); });
            ASSERT_NE(next, options.end());
            const QString option = busName(next->get());
            // Chosen with the menu open, as a screen reader user does: the menu closes on the choice.
            ASSERT_TRUE(busDoDefaultAction(control.get())) << "the picker's menu";
            EXPECT_TRUE(QTest::qWaitFor([&] { return busHasState(control.get(), ATSPI_STATE_EXPANDED); }, 5000))
                << "the menu did not open";
            ASSERT_TRUE(busDoDefaultAction(next->get())) << "option \"" << option.toStdString() << '"';
            EXPECT_TRUE(QTest::qWaitFor([&] { return busHasState(next->get(), ATSPI_STATE_SELECTED); }, 5000))
                << "the chosen option is not the selected one";
            EXPECT_TRUE(QTest::qWaitFor([&] { return !busHasState(control.get(), ATSPI_STATE_EXPANDED); }, 5000))
                << "the menu stayed open";
        }
        if (row.expected) {
            const QJsonValue expected = busParse(row.expected);
            EXPECT_TRUE(QTest::qWaitFor([&] { return stateOf(home, key) == expected; }, 5000))
                << key.toStdString() << " is " << busShow(stateOf(home, key)).toStdString() << ", not "
                << row.expected;
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return stateOf(home, key) != before; }, 5000))
                << key.toStdString() << " stayed " << busShow(before).toStdString();
        }

        if (row.role == ATSPI_ROLE_RADIO_BUTTON) {
            // The swatch pressed is the one checked.
            std::vector<BusNode> swatches;
            busFindAll(window.get(), ATSPI_ROLE_RADIO_BUTTON, swatches);
            QStringList checked;
            for (const BusNode &swatch : swatches) {
                if (busHasState(swatch.get(), ATSPI_STATE_CHECKED))
                    checked.append(busName(swatch.get()));
            }
            EXPECT_EQ(checked, QStringList{name});
        }
        if (row.role == ATSPI_ROLE_PUSH_BUTTON && name.contains(u"crease "_s)) {
            // A stepper's value is read from its field, named after the setting.
            const QString setting = name.section(u' ', 1);
            BusNode field = busFind(window.get(), ATSPI_ROLE_SPIN_BUTTON, setting);
            EXPECT_TRUE(field && busCurrentValue(field.get())) << "no value for " << setting.toStdString();
            if (field && busCurrentValue(field.get()) && stateOf(home, key).isDouble()) {
                EXPECT_NEAR(*busCurrentValue(field.get()), stateOf(home, key).toDouble(), 1e-9);
            }
        }
    }

    // "Quit Orbelle" quits.
    BusNode quit = busFind(window.get(), ATSPI_ROLE_PUSH_BUTTON, u"Quit Orbelle"_s);
    ASSERT_TRUE(quit);
    ASSERT_TRUE(busDoDefaultAction(quit.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return onBus.app.state() == QProcess::NotRunning; }, 10000)) << "the app did not quit";
}

// --- The setup window ---------------------------------------------------------------------------------

// Starts the app on a fresh home, where it opens its setup window and waits there: it polls
// nothing, so it is not waited for as ready.
bool startAtSetup(QProcess &app, const QProcessEnvironment &environment, QByteArray &log)
{
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&app, &QProcess::readyReadStandardError, [&] { log += app.readAllStandardError(); });
    app.start(QStringLiteral(ORBELLE_APP_PATH), {});
    return app.waitForStarted(10000);
}

TEST_F(AccessibilityBusDisplayTest, TheSetupWindowIsWalkedToItsEndThroughTheBus)
{
    AppHome home(AppHome::Setup::fresh);
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = home.environment;
    s_bus->point(environment);
    // A fresh home: the app opens its setup window and waits there (it polls nothing yet).
    QByteArray log;   // written to until the guard has stopped the app
    QProcess app;
    ProcessGuard appGuard(app);
    ASSERT_TRUE(startAtSetup(app, environment, log));

    const BusNode application = s_bus->application(app.processId());
    ASSERT_TRUE(application) << "the app is not on the accessibility bus\n" << log.toStdString();
    const BusNode window = PrivateAccessibilityBus::window(application.get(), u"Orbelle Setup"_s);
    ASSERT_TRUE(window) << "no setup window on the bus\n" << log.toStdString();
    EXPECT_EQ(busRole(window.get()), ATSPI_ROLE_FRAME) << busRoleName(window.get()).toStdString();

    // Each step's button forward, and once back and forward again on the way.
    struct Step
    {
        const char *heading;   // a text of the step, to know it is shown
        const char *forward;
        bool backFirst = false;
    };
    const Step steps[] = {
        {"Your clipboard, at the top of your screen", "Get started"},
        {"Two quick permissions", "Continue", true},
        {"Keyboard first", "Continue"},
        {"You're set", "Start using it"},
    };
    BusFigures total;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.heading);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return bool(busFindText(window.get(), QString::fromUtf8(step.heading)));
        }, 10000)) << "the step is not shown\n" << log.toStdString();
        if (step.heading == std::string("Two quick permissions")) {
            // Each permission's row reads as the permission, with its state (either state will do
            // on a test server, but one is said).
            for (const QString &permission : {u"Input control"_s, u"Clipboard access"_s}) {
                BusNode row = busFindDescribed(window.get(), permission);
                ASSERT_TRUE(row) << "no row named " << permission.toStdString();
                EXPECT_TRUE(QStringList({u"Granted"_s, u"Not granted"_s}).contains(busDescription(row.get())))
                    << busDescription(row.get()).toStdString();
            }
        }
        std::vector<BusControl> controls;
        busCollectControls(window.get(), controls);
        const BusFigures figures = busFigures(controls);
        total.controls += figures.controls;
        total.unnamed += figures.unnamed;
        total.inert += figures.inert;
        QStringList nameless;
        busCollectNamelessFocusable(window.get(), nameless);
        EXPECT_EQ(nameless, QStringList()) << "focusable without a name";
        if (step.backFirst) {
            BusNode back = busFind(window.get(), ATSPI_ROLE_PUSH_BUTTON, u"Back"_s);
            ASSERT_TRUE(back);
            ASSERT_TRUE(busDoDefaultAction(back.get()));
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return bool(busFindText(window.get(), QString::fromUtf8(steps[0].heading)));
            }, 10000)) << "Back did not go back";
            BusNode again = busFind(window.get(), ATSPI_ROLE_PUSH_BUTTON, QString::fromUtf8(steps[0].forward));
            ASSERT_TRUE(again);
            ASSERT_TRUE(busDoDefaultAction(again.get()));
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return bool(busFindText(window.get(), QString::fromUtf8(step.heading)));
            }, 10000));
        }
        BusNode forward;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            forward = busFind(window.get(), ATSPI_ROLE_PUSH_BUTTON, QString::fromUtf8(step.forward));
            return bool(forward);
        }, 5000)) << "no \"" << step.forward << "\" button";
        ASSERT_TRUE(busDoDefaultAction(forward.get()));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return stateOf(home, u"onboarding.completed"_s) == QJsonValue(true); }, 10000))
        << "the setup was not completed\n" << log.toStdString();

    busPrintFigures("setup window", total);
    EXPECT_TRUE(total.unnamed.isEmpty());
    EXPECT_TRUE(total.inert.isEmpty());
}

// --- The palette and its preview -----------------------------------------------------------------------

TEST_F(AccessibilityBusDisplayTest, ThePaletteAndItsPreviewAreWindowsWithNothingNamelessToFocus)
{
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    AppOnTheBus onBus;
    const QString failure = onBus.start(*s_bus);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QProcessEnvironment &environment = onBus.environment;
    const QByteArray &log = onBus.log;
    const BusNode &application = onBus.application;
    // One item to preview.
    ASSERT_TRUE(runTool(QStringLiteral(ORBELLE_APP_PATH), {u"save-text"_s, u"A text to preview"_s}, environment))
        << log.toStdString();

    const BusNode island = PrivateAccessibilityBus::window(application.get(), u"Orbelle"_s);
    ASSERT_TRUE(island) << "no island window on the bus: " << busWindowTitles(application.get()).join(u", "_s).toStdString();
    EXPECT_EQ(busRole(island.get()), ATSPI_ROLE_FRAME) << busRoleName(island.get()).toStdString();

    // The palette, opened by its hot key: its search field comes, and nothing the keyboard can
    // reach in it is nameless.
    ASSERT_TRUE(runTool(u"xdotool"_s, {u"key"_s, u"super+alt+v"_s}, environment));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::vector<BusControl> controls;
        busCollectControls(island.get(), controls);
        return std::any_of(controls.begin(), controls.end(),
                           [](const BusControl &control) { return control.name == u"Search"; });
    }, 10000)) << "the palette did not open\n" << log.toStdString();
    QStringList nameless;
    busCollectNamelessFocusable(island.get(), nameless);
    EXPECT_EQ(nameless, QStringList()) << "focusable without a name";

    // Space previews the selected item in a window of its own, read as one with its title.
    ASSERT_TRUE(runTool(u"xdotool"_s, {u"key"_s, u"space"_s}, environment));
    const BusNode preview = PrivateAccessibilityBus::window(application.get(), u"Orbelle Preview"_s);
    ASSERT_TRUE(preview) << "no preview window on the bus: "
                         << busWindowTitles(application.get()).join(u", "_s).toStdString() << '\n' << log.toStdString();
    EXPECT_EQ(busRole(preview.get()), ATSPI_ROLE_FRAME) << busRoleName(preview.get()).toStdString();
    EXPECT_EQ(busWindowsNotReadAsWindows(application.get()), QStringList());

    ASSERT_TRUE(runTool(u"xdotool"_s, {u"key"_s, u"Escape"_s}, environment));
    ASSERT_TRUE(runTool(u"xdotool"_s, {u"key"_s, u"Escape"_s}, environment));
}

// --- The update dialog --------------------------------------------------------------------------------

TEST_F(AccessibilityBusDisplayTest, TheUpdateDialogShowsItsTextsAndActsThroughTheBus)
{
    ReleaseFixture fixture;
    if (!fixture.unavailable().isEmpty())
        GTEST_SKIP() << fixture.unavailable().toStdString();
    LoopbackHttpsServer service;
    if (!service.isValid())
        GTEST_SKIP() << "no loopback HTTPS service (openssl missing?)";
    // A release whose archive is not there: "Update" fails, and the dialog says why.
    const QByteArray base = service.baseURL().toString().toUtf8();
    service.serve("/v1/updates/latest",
                  R"({"tag_name": "v2.0", "html_url": ")" + base + R"(/releases/2.0", "assets": [{"name": "Orbelle-2.0.tar.zst", "browser_download_url": ")"
                      + base + R"(/releases/2.0/Orbelle-2.0.tar.zst", "size": 1000}]})");

    AppHome home;
    ASSERT_TRUE(home.isValid());
    // A copy that may replace itself: installed from a release, with its marker beside it.
    const QString installFolder = home.filePath(u"opt/Orbelle"_s);
    ASSERT_TRUE(QDir().mkpath(installFolder));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORBELLE_UPDATE_FIXTURE_PATH), installFolder + u"/orbelle-app"_s));
    {
        QFile marker(installFolder + u"/.orbelle-release"_s);
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("1.0\n");
    }
    QProcessEnvironment environment = home.environment;
    s_bus->point(environment);
    environment.insert(u"ORBELLE_TEST_UPDATE_URL"_s, service.baseURL().toString());
    environment.insert(u"ORBELLE_TEST_UPDATE_PUBLIC_KEY"_s, fixture.publicKeyPath());
    environment.insert(u"ORBELLE_TEST_UPDATE_CERTIFICATE"_s, LoopbackHttpsServer::certificatePath());
    QByteArray log;   // written to until the guard has stopped the app
    QProcess app;
    ProcessGuard appGuard(app);
    ASSERT_TRUE(startApp(app, installFolder + u"/orbelle-app"_s, environment, log)) << log.toStdString();

    const BusNode application = s_bus->application(app.processId());
    ASSERT_TRUE(application) << "the app is not on the accessibility bus";
    // The window opens a little after the check has found the release; this process serves it.
    const BusNode window = PrivateAccessibilityBus::window(application.get(), u"Update Available"_s, 30000);
    ASSERT_TRUE(window) << "no update window on the bus";
    EXPECT_EQ(busRole(window.get()), ATSPI_ROLE_DIALOG) << busRoleName(window.get()).toStdString();

    const auto texts = [&] {
        std::vector<BusNode> labels;
        busFindAll(window.get(), ATSPI_ROLE_LABEL, labels);
        busFindAll(window.get(), ATSPI_ROLE_STATIC, labels);
        QStringList names;
        for (const BusNode &label : labels)
            names.append(busName(label.get()));
        return names;
    };
    EXPECT_TRUE(texts().contains(u"Update Available"_s)) << texts().join(u" | "_s).toStdString();
    EXPECT_TRUE(texts().contains(u"Version 2.0 is ready to install."_s)) << texts().join(u" | "_s).toStdString();

    BusFigures total;
    const auto count = [&] {
        QStringList nameless;
        busCollectNamelessFocusable(window.get(), nameless);
        EXPECT_EQ(nameless, QStringList()) << "focusable without a name";
        std::vector<BusControl> controls;
        busCollectControls(window.get(), controls);
        const BusFigures figures = busFigures(controls);
        total.controls += figures.controls;
        total.unnamed += figures.unnamed;
        total.inert += figures.inert;
    };
    // The buttons show once the entrance has run.
    BusNode update;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        update = busFind(window.get(), ATSPI_ROLE_PUSH_BUTTON, u"Update"_s);
        return bool(update);
    }, 10000)) << "no Update button";
    EXPECT_TRUE(busFind(window.get(), ATSPI_ROLE_PUSH_BUTTON, u"Later"_s));
    count();

    // "Update" downloads; the archive is missing, so the dialog fails and says so.
    ASSERT_TRUE(busDoDefaultAction(update.get()));
    BusNode releasePage;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        releasePage = busFind(window.get(), ATSPI_ROLE_PUSH_BUTTON, u"Open Release Page"_s);
        return bool(releasePage);
    }, 20000)) << "the failure was not shown";
    const QStringList failed = texts();
    EXPECT_TRUE(failed.contains(u"Update Available"_s));
    // The buttons are listed in the order they stand on screen: "Close", then "Open Release Page".
    std::vector<std::pair<QString, int>> buttons;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        buttons.clear();
        std::vector<BusNode> found;
        busFindAll(window.get(), ATSPI_ROLE_PUSH_BUTTON, found);
        for (const BusNode &button : found) {
            AtspiComponent *component = atspi_accessible_get_component_iface(button.get());
            AtspiRect *rect = component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr;
            buttons.emplace_back(busName(button.get()), rect ? rect->x : -1);
            g_free(rect);
            if (component)
                g_object_unref(component);
        }
        return buttons.size() == 2 && buttons[0].first == u"Close" && buttons[0].second < buttons[1].second;
    }, 5000)) << [&] {
        std::string shown;
        for (const auto &[name, x] : buttons)
            shown += name.toStdString() + " @" + std::to_string(x) + "; ";
        return shown;
    }();
    EXPECT_TRUE(std::any_of(failed.begin(), failed.end(), [](const QString &text) {
        return !text.isEmpty() && text != u"Update Available" && !text.startsWith(u"Version "_s);
    })) << "no error text: " << failed.join(u" | "_s).toStdString();
    count();

    busPrintFigures("update dialog", total);
    EXPECT_TRUE(total.unnamed.isEmpty());
    EXPECT_TRUE(total.inert.isEmpty());
}

// --- The palette's cards ------------------------------------------------------------------------------

// A node's frame on screen.
QRect busExtents(AtspiAccessible *node)
{
    QRect frame;
    AtspiComponent *component = atspi_accessible_get_component_iface(node);
    if (!component)
        return frame;
    GError *error = nullptr;
    if (AtspiRect *rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error)) {
        frame = QRect(rect->x, rect->y, rect->width, rect->height);
        g_free(rect);
    }
    busClearError(error);
    g_object_unref(component);
    return frame;
}

bool busDoNamedAction(AtspiAccessible *node, const QString &name)
{
    return busDoActionAt(node, busActions(node).indexOf(name));
}

// One item of a seeded history: how its card is named and what its paste puts on the clipboard
// (read as `type`).
struct SeededCard
{
    ClipboardItem item;
    QString name;
    QString type;
    QByteArray content;   // the clipboard's bytes of `type`; for an image, none (its size is checked)
    bool typed = false;   // text the other app's field receives
};

// The built app over a seeded history, on the private buses, with another app's window in front
// (the paste target's text field). The palette opens on the hot key, as a user opens it.
class PaletteOnTheBus : public AppOnTheBus
{
public:
    explicit PaletteOnTheBus(PrivateAccessibilityBus &bus) : m_bus(bus), m_targetGuard(m_target) {}

    // Seeds the history (newest first) and the images beside it. Before start().
    bool seed(const QList<ClipboardItem> &items, const QImage &image = {}, const QString &imageName = {})
    {
        const QString history = home.historyPath();
        if (!QDir().mkpath(QFileInfo(history).path() + u"/Images"_s))
            return false;
        if (!image.isNull() && !image.save(QFileInfo(history).path() + u"/Images/"_s + imageName, "PNG"))
            return false;
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        for (const ClipboardItem &item : items)
            all.push_back(item.toJson());
        QFile file(history);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const std::string text = all.dump();
        return file.write(text.data(), qint64(text.size())) == qint64(text.size());
    }

    // Starts the app and the other app; empty when both are up, else why not.
    QString start()
    {
        if (const QString failure = AppOnTheBus::start(m_bus); !failure.isEmpty())
            return failure;
        m_target.setProcessEnvironment(environment);
        m_target.start(QStringLiteral(ORBELLE_PASTE_TARGET_APP), {});
        if (!m_target.waitForStarted(5000) || !QTest::qWaitFor([&] { return targetSaid(u"ready"_s); }, 10000))
            return u"the other app did not come up"_s;
        return {};
    }

    bool isRunning() const { return app.state() == QProcess::Running; }

    bool key(const QString &keys) const { return bool(runTool(u"xdotool"_s, {u"key"_s, keys}, environment)); }

    // The strip's list of cards while the palette shows; none while it is closed.
    BusNode cards() const
    {
        for (BusNode &window : busChildren(application.get())) {
            if (!busHasState(window.get(), ATSPI_STATE_VISIBLE))
                continue;
            if (BusNode list = busFind(window.get(), ATSPI_ROLE_LIST, u"Clips"_s); list && busHasState(list.get(), ATSPI_STATE_SHOWING))
                return list;
        }
        return {};
    }

    // Opens the palette with the hot key: its list of cards once it shows with cards in it.
    BusNode open() const
    {
        if (!key(u"super+alt+v"_s))
            return {};
        BusNode list;
        static_cast<void>(QTest::qWaitFor([&] {
            list = cards();
            return list && !busChildren(list.get()).empty();
        }, 10000));
        return list;
    }

    bool closes() const { return QTest::qWaitFor([&] { return !cards(); }, 5000); }

    // The card named `name` in `list`.
    static BusNode card(AtspiAccessible *list, const QString &name)
    {
        for (BusNode &child : busChildren(list)) {
            if (busName(child.get()) == name)
                return std::move(child);
        }
        return {};
    }

    // The left edges on screen of the cards the strip shows, in the list's order (a card out of
    // view has no place on screen); none when those cards are not one run of the list.
    static QList<int> lefts(AtspiAccessible *list)
    {
        QList<int> xs;
        bool runEnded = false;
        for (BusNode &child : busChildren(list)) {
            if (!busHasState(child.get(), ATSPI_STATE_SHOWING)) {
                runEnded = !xs.isEmpty();
                continue;
            }
            if (runEnded)
                return {};
            xs.append(busExtents(child.get()).x());
        }
        return xs;
    }

    std::optional<QByteArray> clipboard(const QString &type) const
    {
        return runTool(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-o"_s, u"-t"_s, type}, environment);
    }

    // What the other app's field holds now.
    QString typed()
    {
        targetSaid(QString());
        for (qsizetype i = m_lines.size() - 1; i >= 0; --i) {
            if (m_lines[i].startsWith(u"text:"_s))
                return m_lines[i].mid(5);
        }
        return {};
    }

private:
    bool targetSaid(const QString &line)
    {
        while (m_target.canReadLine())
            m_lines.append(QString::fromUtf8(m_target.readLine()).trimmed());
        return m_lines.contains(line);
    }

    PrivateAccessibilityBus &m_bus;
    QProcess m_target;
    ProcessGuard m_targetGuard;
    QStringList m_lines;
};

ClipboardItem seededItem(ClipboardItemKind kind, const std::optional<QString> &text, int age,
                         bool concealed = false)
{
    const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-age);
    return ClipboardItem(QUuid::createUuid(), kind, text, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, when, when, std::nullopt, std::nullopt, false,
                         ClipboardItem::makeContentHash(kind, text.value_or(QString()).toUtf8()), concealed);
}

// `count` text items, "words number 1" the newest.
QList<ClipboardItem> numberedWords(int count)
{
    QList<ClipboardItem> items;
    for (int i = 1; i <= count; ++i)
        items.append(seededItem(ClipboardItemKind::text, u"words number %1"_s.arg(i), 60 * i));
    return items;
}

bool skipsPaletteTools(QString &why)
{
    for (const char *tool : {"xclip", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            why = QString::fromLatin1(tool) + u" is not installed (scripts/setup installs it)"_s;
            return true;
        }
    }
    return false;
}

// Every card's "Paste" action pastes that card's own item into the app in front, whatever was
// pasted, copied or deleted before; three rounds, each ending with one card's "Delete" action. The
// cards are listed on the bus in the order they stand on screen after a new copy and a delete.
TEST_F(AccessibilityBusDisplayTest, EveryCardsPasteActionPastesItsOwnItem)
{
    QString why;
    if (skipsPaletteTools(why))
        GTEST_SKIP() << why.toStdString();
    PaletteOnTheBus palette(*s_bus);
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString report = files.filePath(u"report.txt"_s);
    {
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("quarterly figures\n");
    }
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));

    QList<SeededCard> seeded;
    const auto textCard = [&](ClipboardItemKind kind, const QString &text, const QString &name, bool concealed = false) {
        seeded.append({seededItem(kind, text, 60 * (seeded.size() + 1), concealed), name, u"UTF8_STRING"_s,
                       text.toUtf8(), true});
    };
    textCard(ClipboardItemKind::text, u"plain words to paste"_s, u"Text, plain words to paste"_s);
    textCard(ClipboardItemKind::code, u"int main() { return 0; }"_s, u"Code, int main() { return 0; }"_s);
    textCard(ClipboardItemKind::url, u"https://example.org/page"_s, u"Link, https://example.org/page"_s);
    textCard(ClipboardItemKind::color, u"#3478F6"_s, u"Color, #3478F6"_s);
    textCard(ClipboardItemKind::text, u"hidden words of a secret"_s, u"Text, Hidden"_s, true);
    {
        ClipboardItem image = seededItem(ClipboardItemKind::image, std::nullopt, 60 * (seeded.size() + 1));
        image.setImageFileName(u"seeded.png"_s);
        image.setImagePixelWidth(64);
        image.setImagePixelHeight(48);
        seeded.append({image, u"Image, Image 64×48"_s, u"image/png"_s, {}, false});
        ClipboardItem file = seededItem(ClipboardItemKind::file, report, 60 * (seeded.size() + 1));
        file.setFilePaths(QStringList{report});
        seeded.append({file, u"File, report.txt"_s, u"text/uri-list"_s, QUrl::fromLocalFile(report).toEncoded(), false});
    }
    QList<ClipboardItem> items;
    for (const SeededCard &card : seeded)
        items.append(card.item);
    ASSERT_TRUE(palette.seed(items, picture, u"seeded.png"_s));
    const QString failure = palette.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    const auto pasted = [&](const SeededCard &card) {
        const std::optional<QByteArray> bytes = palette.clipboard(card.type);
        if (!bytes)
            return false;
        if (card.type == u"image/png") {
            const QImage image = QImage::fromData(*bytes);
            return image.size() == picture.size() && image.pixelColor(10, 10) == picture.pixelColor(10, 10);
        }
        return bytes->trimmed() == card.content.trimmed();
    };
    const auto inScreenOrder = [&](AtspiAccessible *list) {
        const QList<int> xs = PaletteOnTheBus::lefts(list);
        return xs.size() >= 2 && std::is_sorted(xs.begin(), xs.end())
            && std::adjacent_find(xs.begin(), xs.end()) == xs.end();
    };

    QList<SeededCard> remaining = seeded;
    const QString deleted[] = {u"Color, #3478F6"_s, u"Code, int main() { return 0; }"_s, u"Image, Image 64×48"_s};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (const SeededCard &card : std::as_const(remaining)) {
            SCOPED_TRACE(card.name.toStdString());
            const BusNode list = palette.open();
            ASSERT_TRUE(list) << "the palette did not open\n" << palette.log.toStdString();
            const BusNode node = PaletteOnTheBus::card(list.get(), card.name);
            ASSERT_TRUE(node) << "no card of that name";
            const QString before = palette.typed();
            ASSERT_TRUE(busDoDefaultAction(node.get()));
            EXPECT_TRUE(QTest::qWaitFor([&] { return pasted(card); }, 5000)) << "another item on the clipboard";
            if (card.typed) {
                // A file card's paste is not waited for in the other app: whether it takes the file
                // as its link text is its own choice, and that text may arrive only now.
                const QString fileText = QUrl::fromLocalFile(report).toString();
                const auto typedOwnItem = [&] {
                    const QString now = palette.typed();
                    const QString content = QString::fromUtf8(card.content);
                    if (!now.startsWith(before) || !now.endsWith(content) || now.size() < before.size() + content.size())
                        return false;
                    const QString between = now.mid(before.size(), now.size() - before.size() - content.size());
                    return between.isEmpty() || between == fileText;
                };
                EXPECT_TRUE(QTest::qWaitFor(typedOwnItem, 5000)) << "the other app holds: " << palette.typed().toStdString();
            }
            ASSERT_TRUE(palette.closes()) << "the palette stayed open after the paste";
            ASSERT_TRUE(palette.isRunning()) << palette.log.toStdString();
        }

        // A card's "Delete": the others still paste their own (the next round), and the list
        // follows the screen.
        const BusNode list = palette.open();
        ASSERT_TRUE(list) << palette.log.toStdString();
        const BusNode doomed = PaletteOnTheBus::card(list.get(), deleted[round]);
        ASSERT_TRUE(doomed);
        ASSERT_TRUE(busDoNamedAction(doomed.get(), u"Delete"_s));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !PaletteOnTheBus::card(list.get(), deleted[round]); }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return inScreenOrder(list.get()); }, 5000))
            << "after a delete, the list is not in screen order";
        remaining.removeIf([&](const SeededCard &card) { return card.name == deleted[round]; });
        ASSERT_TRUE(palette.key(u"Escape"_s));
        ASSERT_TRUE(palette.closes());

        if (round == 0) {
            // A new copy arrives in front.
            const QString fresh = u"a fresh copy arrives"_s;
            QProcess xclip;
            ProcessGuard xclipGuard(xclip);
            xclip.setProcessEnvironment(palette.environment);
            xclip.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-quiet"_s, u"-t"_s, u"UTF8_STRING"_s, u"-i"_s});
            ASSERT_TRUE(xclip.waitForStarted(5000));
            xclip.write(fresh.toUtf8());
            xclip.closeWriteChannel();
            BusNode withCopy;
            EXPECT_TRUE(QTest::qWaitFor([&] {
                withCopy = palette.open();
                const bool arrived = withCopy && PaletteOnTheBus::card(withCopy.get(), u"Text, "_s + fresh);
                if (!arrived && withCopy) {
                    palette.key(u"Escape"_s);
                    palette.closes();
                }
                return arrived;
            }, 10000)) << "the new copy has no card";
            ASSERT_TRUE(withCopy);
            EXPECT_TRUE(QTest::qWaitFor([&] { return inScreenOrder(withCopy.get()); }, 5000))
                << "after a new copy, the list is not in screen order";
            ASSERT_TRUE(palette.key(u"Escape"_s));
            ASSERT_TRUE(palette.closes());
            remaining.append({seededItem(ClipboardItemKind::text, fresh, 0), u"Text, "_s + fresh, u"UTF8_STRING"_s,
                              fresh.toUtf8(), true});
        }
    }
    EXPECT_TRUE(palette.isRunning()) << palette.log.toStdString();
}

// After a right click on a card and Escape, which closes its menu, the next Escape closes the
// palette: the menu gave the keyboard back to the island.
TEST_F(AccessibilityBusDisplayTest, EscapeClosesACardsMenuThenThePalette)
{
    QString why;
    if (skipsPaletteTools(why))
        GTEST_SKIP() << why.toStdString();
    PaletteOnTheBus palette(*s_bus);
    ASSERT_TRUE(palette.seed({seededItem(ClipboardItemKind::text, u"first words"_s, 60),
                              seededItem(ClipboardItemKind::text, u"second words"_s, 120)}));
    const QString failure = palette.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    // Qt lists no popup among an application's accessible children (a screen reader meets a menu
    // through its focus events), so the menu is seen as the X server sees it: the window under
    // the pointer, which the menu opens at.
    const auto windowUnderPointer = [&] {
        const std::optional<QByteArray> location =
            runTool(u"xdotool"_s, {u"getmouselocation"_s, u"--shell"_s}, palette.environment);
        for (const QByteArray &line : location.value_or(QByteArray()).split('\n')) {
            if (line.startsWith("WINDOW="))
                return line.mid(7);
        }
        return QByteArray();
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const BusNode list = palette.open();
        ASSERT_TRUE(list) << palette.log.toStdString();
        const BusNode card = PaletteOnTheBus::card(list.get(), u"Text, second words"_s);
        ASSERT_TRUE(card);
        // The cards are listed just before they are laid out and while the palette moves in: the
        // card is clicked where it comes to rest.
        QRect extents;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const QRect now = busExtents(card.get());
            const bool resting = !now.isEmpty() && now == extents;
            extents = now;
            QTest::qWait(50);
            return resting;
        }, 5000)) << "the card never comes to rest on screen";
        const QPoint middle = extents.center();
        ASSERT_TRUE(runTool(u"xdotool"_s, {u"mousemove"_s, QString::number(middle.x()), QString::number(middle.y())},
                            palette.environment));
        const QByteArray paletteWindow = windowUnderPointer();
        ASSERT_FALSE(paletteWindow.isEmpty());
        ASSERT_TRUE(runTool(u"xdotool"_s, {u"click"_s, u"3"_s}, palette.environment));
        const auto menuShows = [&] {
            const QByteArray under = windowUnderPointer();
            return !under.isEmpty() && under != paletteWindow;
        };
        ASSERT_TRUE(QTest::qWaitFor(menuShows, 5000)) << "the right click opened no menu";
        ASSERT_TRUE(palette.key(u"Escape"_s));
        EXPECT_TRUE(QTest::qWaitFor([&] { return windowUnderPointer() == paletteWindow; }, 5000))
            << "Escape left the menu open";
        EXPECT_TRUE(palette.cards()) << "the first Escape closes only the menu";
        ASSERT_TRUE(palette.key(u"Escape"_s));
        EXPECT_TRUE(palette.closes()) << "the second Escape left the palette open";
        // Away from the island, so that the next opening is not held open by the pointer.
        runTool(u"xdotool"_s, {u"mousemove"_s, u"5"_s, u"700"_s}, palette.environment);
    }
}

// Reopened after its row was scrolled, the palette shows its current card (the first, after the
// hot key) whole from the moment it shows.
TEST_F(AccessibilityBusDisplayTest, AReopenedPaletteShowsItsCurrentCard)
{
    QString why;
    if (skipsPaletteTools(why))
        GTEST_SKIP() << why.toStdString();
    PaletteOnTheBus palette(*s_bus);
    ASSERT_TRUE(palette.seed(numberedWords(20)));
    const QString failure = palette.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    // A card's frame on the bus is the part the strip shows: whole, it is square.
    const auto selectedShowsWhole = [](AtspiAccessible *list) {
        BusNode view(atspi_accessible_get_parent(list, nullptr));
        const QRect visible = view ? busExtents(view.get()) : QRect();
        for (BusNode &child : busChildren(list)) {
            if (busHasState(child.get(), ATSPI_STATE_SELECTED)) {
                const QRect frame = busExtents(child.get());
                return visible.contains(frame) && frame.width() == frame.height();
            }
        }
        return false;
    };
    BusNode list = palette.open();
    ASSERT_TRUE(list) << palette.log.toStdString();
    // Far along the row: the keyboard's selection scrolls it.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(palette.key(u"Right"_s));
    const auto firstShowsWhole = [](AtspiAccessible *list) {
        BusNode view(atspi_accessible_get_parent(list, nullptr));
        const BusNode first = PaletteOnTheBus::card(list, u"Text, words number 1"_s);
        const QRect frame = first ? busExtents(first.get()) : QRect();
        return view && busExtents(view.get()).contains(frame) && frame.width() == frame.height();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return selectedShowsWhole(list.get()) && !firstShowsWhole(list.get()); }, 5000))
        << "the keyboard did not scroll the row away from its first card";
    ASSERT_TRUE(palette.key(u"Escape"_s));
    ASSERT_TRUE(palette.closes());

    // Reopened: the first card is current and whole at the first look.
    ASSERT_TRUE(palette.key(u"super+alt+v"_s));
    BusNode reopened;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        reopened = palette.cards();
        return reopened && !busChildren(reopened.get()).empty();
    }, 10000));
    // The cards come in just after the first frame; the first look at the current card, once it
    // shows, finds it whole: the row was not scrolled to it afterwards.
    const auto selectedShows = [](AtspiAccessible *list) {
        for (BusNode &child : busChildren(list)) {
            if (busHasState(child.get(), ATSPI_STATE_SELECTED))
                return busHasState(child.get(), ATSPI_STATE_SHOWING) && !busExtents(child.get()).isEmpty();
        }
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return selectedShows(reopened.get()); }, 5000)) << "the current card never shows";
    EXPECT_TRUE(selectedShowsWhole(reopened.get())) << "the current card is cut or out of view";
    EXPECT_TRUE(firstShowsWhole(reopened.get()));
    const BusNode first = PaletteOnTheBus::card(reopened.get(), u"Text, words number 1"_s);
    ASSERT_TRUE(first);
    EXPECT_TRUE(busHasState(first.get(), ATSPI_STATE_SELECTED));
}

// --- Escape, the keyboard's way out, and the other windows as a screen reader meets them --------------

// Gives `node` the keyboard focus, as a screen reader's "focus" does.
bool busGrabFocus(AtspiAccessible *node)
{
    AtspiComponent *component = atspi_accessible_get_component_iface(node);
    if (!component)
        return false;
    GError *error = nullptr;
    const bool done = atspi_component_grab_focus(component, &error);
    busClearError(error);
    g_object_unref(component);
    return done;
}

// The visible nodes below `node` a keyboard can focus that have no name.
QStringList busNamelessFocusable(AtspiAccessible *node)
{
    QStringList found;
    busCollectNamelessFocusable(node, found);
    return found;
}

// The names of `node`'s visible children with `role`, in the bus's order, and their left edges.
std::vector<std::pair<QString, int>> busChildrenInOrder(AtspiAccessible *node, AtspiRole role)
{
    std::vector<BusNode> found;
    busFindAll(node, role, found);
    std::vector<std::pair<QString, int>> named;
    for (const BusNode &child : found) {
        if (busHasState(child.get(), ATSPI_STATE_SHOWING))
            named.emplace_back(busName(child.get()), busExtents(child.get()).x());
    }
    return named;
}

// Whether the nodes listed stand left to right on screen in the bus's order.
bool busOrderIsScreenOrder(const std::vector<std::pair<QString, int>> &nodes)
{
    return std::is_sorted(nodes.begin(), nodes.end(),
                          [](const auto &left, const auto &right) { return left.second < right.second; });
}

QString busShowOrder(const std::vector<std::pair<QString, int>> &nodes)
{
    QStringList shown;
    for (const auto &[name, x] : nodes)
        shown.append(name + u" @"_s + QString::number(x));
    return shown.join(u", "_s);
}

// Whether the app's window titled `title` shows.
bool busWindowShows(AtspiAccessible *app, const QString &title)
{
    for (BusNode &window : busChildren(app)) {
        if (busName(window.get()) == title && busHasState(window.get(), ATSPI_STATE_VISIBLE))
            return true;
    }
    return false;
}

// How a picker's list is opened from the keyboard or the pointer.
enum class PickerOpening { click, returnKey, space };

// Escape on a picker's open list closes the list only: the window stays, the picker keeps the
// focus and its value; the next Escape closes the window. The list opened by each of a click,
// Return and Space, the settings window in front of another app's.
TEST_F(AccessibilityBusDisplayTest, EscapeClosesAPickersListBeforeTheSettingsWindow)
{
    QString why;
    if (skipsPaletteTools(why))
        GTEST_SKIP() << why.toStdString();
    PaletteOnTheBus onBus(*s_bus);
    const QString failure = onBus.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString settings = u"Orbelle Settings"_s;

    const struct
    {
        const char *what;
        PickerOpening opening;
    } cases[] = {{"a click", PickerOpening::click}, {"Return", PickerOpening::returnKey}, {"Space", PickerOpening::space}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(runTool(QStringLiteral(ORBELLE_APP_PATH), {u"orbelle://settings?pane=general"_s}, onBus.environment));
        const BusNode window = PrivateAccessibilityBus::window(onBus.application.get(), settings);
        ASSERT_TRUE(window) << "no settings window\n" << onBus.log.toStdString();
        BusNode picker;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            picker = busFind(window.get(), ATSPI_ROLE_COMBO_BOX, u"Animation Speed"_s);
            return picker && !busExtents(picker.get()).isEmpty();
        }, 10000)) << "no picker on the page";
        const QJsonValue before = stateOf(onBus.home, u"appearance.animationSpeed"_s);

        const auto click = [&] {
            const QPoint middle = busExtents(picker.get()).center();
            return bool(runTool(u"xdotool"_s, {u"mousemove"_s, QString::number(middle.x()), QString::number(middle.y()),
                                               u"click"_s, u"1"_s},
                                onBus.environment));
        };
        if (row.opening == PickerOpening::click) {
            ASSERT_TRUE(click());
        } else {
            // The keyboard reaches the picker as a user's would after a click closed by Escape:
            // the window's focus is not given away through the bus.
            ASSERT_TRUE(click());
            ASSERT_TRUE(QTest::qWaitFor([&] { return busHasState(picker.get(), ATSPI_STATE_EXPANDED); }, 5000));
            ASSERT_TRUE(onBus.key(u"Escape"_s));
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return !busHasState(picker.get(), ATSPI_STATE_EXPANDED) && busHasState(picker.get(), ATSPI_STATE_FOCUSED);
            }, 5000)) << "the picker did not take the focus";
            ASSERT_TRUE(onBus.key(row.opening == PickerOpening::space ? u"space"_s : u"Return"_s));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return busHasState(picker.get(), ATSPI_STATE_EXPANDED); }, 5000))
            << "the list did not open";

        ASSERT_TRUE(onBus.key(u"Escape"_s));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !busHasState(picker.get(), ATSPI_STATE_EXPANDED); }, 5000))
            << "the list stayed open";
        EXPECT_TRUE(QTest::qWaitFor([&] { return busHasState(picker.get(), ATSPI_STATE_FOCUSED); }, 5000))
            << "the picker lost the focus";
        EXPECT_TRUE(busWindowShows(onBus.application.get(), settings)) << "the first Escape closed the window";
        EXPECT_EQ(stateOf(onBus.home, u"appearance.animationSpeed"_s), before) << "the value changed";

        ASSERT_TRUE(onBus.key(u"Escape"_s));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !busWindowShows(onBus.application.get(), settings); }, 5000))
            << "the second Escape left the window open";
    }
    EXPECT_TRUE(onBus.isRunning()) << onBus.log.toStdString();
}

// Escape in the setup window does what its close button does: the window goes.
TEST_F(AccessibilityBusDisplayTest, EscapeClosesTheSetupWindow)
{
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    AppHome home(AppHome::Setup::fresh);
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = home.environment;
    s_bus->point(environment);
    // A fresh home: the app opens its setup window and waits there (it polls nothing yet).
    QByteArray log;   // written to until the guard has stopped the app
    QProcess app;
    ProcessGuard appGuard(app);
    ASSERT_TRUE(startAtSetup(app, environment, log));
    const BusNode application = s_bus->application(app.processId());
    ASSERT_TRUE(application) << "the app is not on the accessibility bus\n" << log.toStdString();
    const QString title = u"Orbelle Setup"_s;
    const BusNode window = PrivateAccessibilityBus::window(application.get(), title);
    ASSERT_TRUE(window) << "no setup window on the bus\n" << log.toStdString();
    // The window has the keyboard once its first button has the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const BusNode start = busFind(window.get(), ATSPI_ROLE_PUSH_BUTTON, u"Get started"_s);
        return start && busHasState(start.get(), ATSPI_STATE_FOCUSED) && busHasState(window.get(), ATSPI_STATE_ACTIVE);
    }, 10000)) << "the setup window does not have the keyboard";
    ASSERT_TRUE(runTool(u"xdotool"_s, {u"key"_s, u"Escape"_s}, environment));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !busWindowShows(application.get(), title); }, 5000))
        << "Escape left the setup window open";
    EXPECT_EQ(app.state(), QProcess::Running) << log.toStdString();
}

// The paste stack's panel, read and worked through the bus while another app has the focus: the
// count, one list item per queued clip named by its title (the first also "next"), a named
// remove button per row and a close button, whose actions do what their clicks do; the hint is a
// label with its whole text; nothing focusable without a name.
TEST_F(AccessibilityBusDisplayTest, ThePasteStackPanelIsReadAndWorkedThroughTheBus)
{
    QString why;
    if (skipsPaletteTools(why))
        GTEST_SKIP() << why.toStdString();
    PaletteOnTheBus onBus(*s_bus);
    const QString failure = onBus.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString title = u"Paste Stack"_s;

    // The stack's hot key starts it empty; copies join it.
    ASSERT_TRUE(onBus.key(u"shift+super+c"_s));
    const BusNode panel = PrivateAccessibilityBus::window(onBus.application.get(), title);
    ASSERT_TRUE(panel) << "no panel on the bus: " << busWindowTitles(onBus.application.get()).join(u", "_s).toStdString()
                       << '\n' << onBus.log.toStdString();
    EXPECT_TRUE(busFindText(panel.get(), u"0 items"_s));
    EXPECT_TRUE(busFindText(panel.get(), u"Copy anything and it joins the stack."_s));
    const QStringList copies = {u"first queued words"_s, u"second queued words"_s, u"third queued words"_s};
    for (const QString &copy : copies) {
        QProcess xclip;
        ProcessGuard xclipGuard(xclip);
        xclip.setProcessEnvironment(onBus.environment);
        xclip.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-t"_s, u"UTF8_STRING"_s, u"-i"_s});
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write(copy.toUtf8());
        xclip.closeWriteChannel();
        ASSERT_TRUE(xclip.waitForFinished(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            std::vector<BusNode> rows;
            busFindAll(panel.get(), ATSPI_ROLE_LIST_ITEM, rows);
            return std::any_of(rows.begin(), rows.end(), [&](const BusNode &row) { return busName(row.get()).startsWith(copy); });
        }, 10000)) << "\"" << copy.toStdString() << "\" did not join the stack\n" << onBus.log.toStdString();
    }

    const BusNode list = busFind(panel.get(), ATSPI_ROLE_LIST, title);
    ASSERT_TRUE(list) << "no list of the queue";
    const auto rowNames = [&] {
        QStringList names;
        for (BusNode &row : busChildren(list.get())) {
            if (busRole(row.get()) == ATSPI_ROLE_LIST_ITEM)
                names.append(busName(row.get()));
        }
        return names;
    };
    EXPECT_EQ(rowNames(), (QStringList{copies[0] + u", next"_s, copies[1], copies[2]}));
    EXPECT_TRUE(busFindText(panel.get(), u"3 items"_s));
    const BusNode footer = busFindText(panel.get(), u"Ctrl+V pastes the next item \u00b7 Ctrl+Alt+Super+V pastes all"_s);
    ASSERT_TRUE(footer) << "the hint is not read whole";
    EXPECT_TRUE(busExtents(panel.get()).contains(busExtents(footer.get())));
    EXPECT_EQ(busNamelessFocusable(panel.get()), QStringList());

    // Every button named and acting; the controls in screen order.
    std::vector<BusControl> controls;
    busCollectControls(panel.get(), controls);
    QStringList buttons;
    for (const BusControl &control : controls) {
        if (control.role == ATSPI_ROLE_PUSH_BUTTON) {
            buttons.append(control.name);
            EXPECT_TRUE(control.actions.contains(u"Press"_s)) << control.name.toStdString();
        }
    }
    EXPECT_EQ(buttons, (QStringList{u"Stack Options"_s, u"Close"_s, u"Remove "_s + copies[0], u"Remove "_s + copies[1],
                                    u"Remove "_s + copies[2]}));

    // The second row's remove button removes that clip; the head stays next.
    const BusNode remove = busFind(panel.get(), ATSPI_ROLE_PUSH_BUTTON, u"Remove "_s + copies[1]);
    ASSERT_TRUE(remove);
    ASSERT_TRUE(busDoNamedAction(remove.get(), u"Press"_s));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowNames() == QStringList{copies[0] + u", next"_s, copies[2]}; }, 5000))
        << rowNames().join(u" | "_s).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(busFindText(panel.get(), u"2 items"_s)); }, 5000));

    // The close button closes the stack: the panel goes.
    const BusNode close = busFind(panel.get(), ATSPI_ROLE_PUSH_BUTTON, u"Close"_s);
    ASSERT_TRUE(close);
    ASSERT_TRUE(busDoNamedAction(close.get(), u"Press"_s));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !busWindowShows(onBus.application.get(), title); }, 5000))
        << "the panel stayed";
    EXPECT_TRUE(onBus.isRunning()) << onBus.log.toStdString();
}

// "orbelle copy" without a clip asks in a window of its own: its list is named, its rows are cut
// at the list's width (no horizontal scroll bar) and read whole, an image row says its size; Escape
// cancels.
TEST_F(AccessibilityBusDisplayTest, TheClipChooserNamesItsListAndFitsItsRows)
{
    QString why;
    if (skipsPaletteTools(why))
        GTEST_SKIP() << why.toStdString();
    PaletteOnTheBus onBus(*s_bus);
    const QString longText = u"a long line of words that runs on and on, far past the right edge of the window "
                             u"that lists it, and further still, until it ends here"_s;
    ClipboardItem image = seededItem(ClipboardItemKind::image, std::nullopt, 120);
    image.setImageFileName(u"seeded.png"_s);
    image.setImagePixelWidth(64);
    image.setImagePixelHeight(48);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(onBus.seed({seededItem(ClipboardItemKind::text, longText, 60), image,
                            seededItem(ClipboardItemKind::text, u"short words"_s, 180)},
                           picture, u"seeded.png"_s));
    const QString failure = onBus.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    QProcess copy;
    ProcessGuard copyGuard(copy);
    copy.setProcessEnvironment(onBus.environment);
    copy.start(QStringLiteral(ORBELLE_APP_PATH), {u"copy"_s});
    ASSERT_TRUE(copy.waitForStarted(5000));
    const QString title = u"Copy Clip"_s;
    const BusNode window = PrivateAccessibilityBus::window(onBus.application.get(), title);
    ASSERT_TRUE(window) << "no chooser on the bus\n" << onBus.log.toStdString();

    BusNode list;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        list = busFind(window.get(), ATSPI_ROLE_LIST, u"Clips"_s);
        return bool(list);
    }, 5000)) << "no list named \"Clips\"";
    EXPECT_EQ(busNamelessFocusable(window.get()), QStringList());

    // Each row read whole; each within the list's width.
    const QRect listFrame = busExtents(list.get());
    QStringList names;
    for (BusNode &row : busChildren(list.get())) {
        if (busRole(row.get()) != ATSPI_ROLE_LIST_ITEM)
            continue;
        names.append(busName(row.get()));
        const QRect frame = busExtents(row.get());
        EXPECT_LE(frame.right(), listFrame.right()) << busName(row.get()).toStdString() << " runs past the list";
    }
    EXPECT_EQ(names, (QStringList{longText + u", Text \u00b7 "_s + QString::number(longText.size()) + u" characters"_s,
                                  u"Image 64\u00d748, Image"_s, u"short words, Text \u00b7 11 characters"_s}));
    std::vector<BusNode> bars;
    busFindAll(window.get(), ATSPI_ROLE_SCROLL_BAR, bars);
    for (const BusNode &bar : bars) {
        EXPECT_FALSE(busHasState(bar.get(), ATSPI_STATE_HORIZONTAL) && busHasState(bar.get(), ATSPI_STATE_SHOWING))
            << "a horizontal scroll bar shows";
    }

    // Escape cancels: the window goes, and the command ends without a copy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return busHasState(list.get(), ATSPI_STATE_FOCUSED); }, 5000))
        << "the list does not have the focus";
    ASSERT_TRUE(onBus.key(u"Escape"_s));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !busWindowShows(onBus.application.get(), title); }, 5000));
    EXPECT_TRUE(copy.waitForFinished(10000));
    EXPECT_NE(copy.exitCode(), 0);
}

// No window of the app holds a focusable object without a name, and every dialog lists its buttons
// in the order they stand on screen: the settings window's four panes, the preview and the
// password prompt of a hidden item (the setup window, the update dialog, the chooser and the paste
// stack are walked in their own tests).
TEST_F(AccessibilityBusDisplayTest, NoWindowHoldsANamelessFocusableObject)
{
    QString why;
    if (skipsPaletteTools(why))
        GTEST_SKIP() << why.toStdString();
    PaletteOnTheBus onBus(*s_bus);
    ASSERT_TRUE(onBus.seed({seededItem(ClipboardItemKind::text, u"words kept hidden"_s, 60, true)}));
    const QString failure = onBus.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const BusNode &application = onBus.application;

    const BusNode settings = [&] {
        runTool(QStringLiteral(ORBELLE_APP_PATH), {u"orbelle://settings?pane=general"_s}, onBus.environment);
        return PrivateAccessibilityBus::window(application.get(), u"Orbelle Settings"_s);
    }();
    ASSERT_TRUE(settings) << onBus.log.toStdString();
    for (const char *pane : {"general", "clipboard", "appearance", "advanced"}) {
        SCOPED_TRACE(pane);
        ASSERT_TRUE(runTool(QStringLiteral(ORBELLE_APP_PATH), {u"orbelle://settings?pane="_s + QLatin1String(pane)},
                            onBus.environment));
        QString shown = QString::fromLatin1(pane);
        shown[0] = shown[0].toUpper();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(busFindText(settings.get(), shown)); }, 10000));
        EXPECT_EQ(busNamelessFocusable(settings.get()), QStringList());
    }
    ASSERT_TRUE(onBus.key(u"Escape"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !busWindowShows(application.get(), u"Orbelle Settings"_s); }, 5000));

    // The palette, the preview of the hidden item, and its reveal key's password prompt.
    ASSERT_TRUE(onBus.open()) << onBus.log.toStdString();
    ASSERT_TRUE(onBus.key(u"space"_s));
    const BusNode preview = PrivateAccessibilityBus::window(application.get(), u"Orbelle Preview"_s);
    ASSERT_TRUE(preview) << onBus.log.toStdString();
    EXPECT_EQ(busNamelessFocusable(preview.get()), QStringList());
    ASSERT_TRUE(onBus.key(u"ctrl+l"_s));
    const BusNode prompt = PrivateAccessibilityBus::window(application.get(), u"Orbelle Password"_s);
    ASSERT_TRUE(prompt) << "no password prompt\n" << onBus.log.toStdString();
    EXPECT_EQ(busNamelessFocusable(prompt.get()), QStringList());
    const auto buttons = busChildrenInOrder(prompt.get(), ATSPI_ROLE_PUSH_BUTTON);
    EXPECT_EQ(buttons.size(), 2u) << busShowOrder(buttons).toStdString();
    EXPECT_TRUE(busOrderIsScreenOrder(buttons)) << busShowOrder(buttons).toStdString();
    ASSERT_TRUE(onBus.key(u"Escape"_s));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !busWindowShows(application.get(), u"Orbelle Password"_s); }, 5000));
    ASSERT_TRUE(onBus.key(u"Escape"_s));
    ASSERT_TRUE(onBus.key(u"Escape"_s));
    EXPECT_TRUE(onBus.isRunning()) << onBus.log.toStdString();
}

// --- The palette from the keyboard ----------------------------------------------------------------

// What the bus says gained the focus, by name, in the order it said it: a screen reader follows the
// focus through these events (Qt lists no popup among the app's children).
class BusFocusWatch
{
public:
    BusFocusWatch()
    {
        m_listener = atspi_event_listener_new(&BusFocusWatch::heard, this, nullptr);
        GError *error = nullptr;
        atspi_event_listener_register(m_listener, "object:state-changed:focused", &error);
        busClearError(error);
    }
    ~BusFocusWatch()
    {
        GError *error = nullptr;
        atspi_event_listener_deregister(m_listener, "object:state-changed:focused", &error);
        busClearError(error);
        g_object_unref(m_listener);
    }
    BusFocusWatch(const BusFocusWatch &) = delete;
    BusFocusWatch &operator=(const BusFocusWatch &) = delete;

    // Waits until the focus went to a node named `name` since the last clear().
    bool reaches(const QString &name, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return !m_focused.isEmpty() && m_focused.last() == name; }, timeoutMs);
    }
    void clear() { m_focused.clear(); }
    QStringList focused() const { return m_focused; }

private:
    static void heard(AtspiEvent *event, void *self)
    {
        if (event->detail1 == 1 && event->source)
            static_cast<BusFocusWatch *>(self)->m_focused.append(busName(event->source));
        g_boxed_free(atspi_event_get_type(), event);
    }

    AtspiEventListener *m_listener = nullptr;
    QStringList m_focused;
};

// The names of the cards in `list`, in its order.
QStringList cardNames(AtspiAccessible *list)
{
    QStringList names;
    for (BusNode &child : busChildren(list))
        names.append(busName(child.get()));
    return names;
}

// The palette over three copies, its second card selected from the keyboard; `second` is that
// card's name (the history's order is by last use, so a copy made earlier moves its card to the front).
QString openOnSecondCard(PaletteOnTheBus &palette, BusNode &list, QString &second)
{
    list = palette.open();
    if (!list)
        return u"the palette did not open\n"_s + QString::fromUtf8(palette.log);
    const QStringList names = cardNames(list.get());
    if (names.size() < 2)
        return u"fewer than two cards"_s;
    second = names.at(1);
    if (!palette.key(u"Right"_s))
        return u"no key"_s;
    const bool moved = QTest::qWaitFor([&] {
        const BusNode card = PaletteOnTheBus::card(list.get(), second);
        return card && busHasState(card.get(), ATSPI_STATE_SELECTED);
    }, 5000);
    return moved ? QString() : u"Right did not select the second card"_s;
}

// The Menu key and Shift+F10 open the selected card's menu at the card, its first entry focused;
// Up and Down move through it, Return chooses the entry for the selected card's item, and Escape
// closes only the menu: the palette stays open and keeps its keys.
TEST_F(AccessibilityBusDisplayTest, TheMenuKeyOpensTheSelectedCardsMenu)
{
    QString why;
    if (skipsPaletteTools(why))
        GTEST_SKIP() << why.toStdString();
    PaletteOnTheBus palette(*s_bus);
    ASSERT_TRUE(palette.seed({seededItem(ClipboardItemKind::text, u"first words"_s, 60),
                              seededItem(ClipboardItemKind::text, u"second words"_s, 120),
                              seededItem(ClipboardItemKind::text, u"third words"_s, 180)}));
    const QString failure = palette.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    BusFocusWatch focus;

    struct Case
    {
        const char *keys;   // what opens the menu (xdotool's names)
    };
    const Case cases[] = {{"Menu"}, {"shift+F10"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        const QString opens = QString::fromLatin1(c.keys);
        BusNode list;
        QString second;
        const QString opened = openOnSecondCard(palette, list, second);
        ASSERT_TRUE(opened.isEmpty()) << opened.toStdString();
        const QByteArray secondText = second.mid(second.indexOf(u", "_s) + 2).toUtf8();

        // Opened, moved through and chosen from the keyboard: "Copy" of the selected card's item.
        focus.clear();
        ASSERT_TRUE(palette.key(opens));
        ASSERT_TRUE(focus.reaches(u"Paste"_s)) << "the menu's first entry is not focused: "
                                               << focus.focused().join(u", ").toStdString();
        ASSERT_TRUE(palette.key(u"Down"_s));
        ASSERT_TRUE(focus.reaches(u"Paste as Plain Text"_s));
        ASSERT_TRUE(palette.key(u"Down"_s));
        ASSERT_TRUE(focus.reaches(u"Copy"_s));
        ASSERT_TRUE(palette.key(u"Up"_s));
        ASSERT_TRUE(focus.reaches(u"Paste as Plain Text"_s));
        ASSERT_TRUE(palette.key(u"Down"_s));
        ASSERT_TRUE(focus.reaches(u"Copy"_s));
        ASSERT_TRUE(palette.key(u"Return"_s));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return palette.clipboard(u"UTF8_STRING"_s).value_or(QByteArray()).trimmed() == secondText;
        }, 5000)) << "the entry did not act on the selected card";

        // The palette keeps its keys: Right moves the selection on. The copy used the item last,
        // so its card now leads the history, still selected; Right goes to the card after it.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const QStringList names = cardNames(list.get());
            return !names.isEmpty() && names.first() == second;
        }, 5000)) << "the copied item does not lead the history: "
                  << cardNames(list.get()).join(u", "_s).toStdString();
        // The list is rebuilt in the new order, and may stop showing for a moment while it is.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(palette.cards()); }, 5000))
            << "choosing Copy closed the palette" << palette.log.toStdString();
        const QString next = cardNames(list.get()).value(1);
        ASSERT_TRUE(palette.key(u"Right"_s));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const BusNode card = PaletteOnTheBus::card(list.get(), next);
            return card && busHasState(card.get(), ATSPI_STATE_SELECTED);
        }, 5000)) << "after the menu the palette's keys are gone";

        // Escape closes the menu only; the next Escape closes the palette.
        focus.clear();
        ASSERT_TRUE(palette.key(opens));
        ASSERT_TRUE(focus.reaches(u"Paste"_s));
        ASSERT_TRUE(palette.key(u"Escape"_s));
        QTest::qWait(300);   // the menu's close is a step of its own; nothing else follows it
        EXPECT_TRUE(palette.cards()) << "Escape closed the palette with the menu";
        ASSERT_TRUE(palette.key(u"Escape"_s));
        EXPECT_TRUE(palette.closes()) << "the second Escape left the palette open";
    }
    EXPECT_TRUE(palette.isRunning()) << palette.log.toStdString();
}

// F6 takes the keys from the search field to the top bar's buttons, as between the parts of a
// window: the arrows move among them (and no longer among the cards), Return opens the focused
// one's menu, Escape goes back to the search, and F6 or Shift+F6 from a button does too.
TEST_F(AccessibilityBusDisplayTest, F6ReachesTheTopBarsButtonsAndBack)
{
    QString why;
    if (skipsPaletteTools(why))
        GTEST_SKIP() << why.toStdString();
    PaletteOnTheBus palette(*s_bus);
    ASSERT_TRUE(palette.seed(numberedWords(3)));
    const QString failure = palette.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    BusFocusWatch focus;
    const QString filter = u"Filter by type, app or date"_s;
    const QString add = u"New pinboard"_s;
    const QString more = u"More"_s;
    const auto selectedCard = [&](AtspiAccessible *list) {
        for (BusNode &card : busChildren(list)) {
            if (busHasState(card.get(), ATSPI_STATE_SELECTED))
                return busName(card.get());
        }
        return QString();
    };

    const BusNode list = palette.open();
    ASSERT_TRUE(list) << "the palette did not open\n" << palette.log.toStdString();
    const QString firstSelected = selectedCard(list.get());
    ASSERT_FALSE(firstSelected.isEmpty());

    struct Step
    {
        const char *key;
        const QString *reaches;
    };
    const Step steps[] = {{"F6", &filter}, {"Right", &add}, {"Right", &more},
                          {"Left", &add},  {"Left", &filter}, {"Right", &add}, {"Right", &more}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.key);
        focus.clear();
        ASSERT_TRUE(palette.key(QString::fromLatin1(step.key)));
        ASSERT_TRUE(focus.reaches(*step.reaches)) << "the focus went to: " << focus.focused().join(u", ").toStdString();
    }
    EXPECT_EQ(selectedCard(list.get()), firstSelected) << "the arrows on the bar moved the cards' selection";

    // Return opens More's menu at its first entry; Escape closes only the menu, and the keys are
    // still the bar's.
    focus.clear();
    ASSERT_TRUE(palette.key(u"Return"_s));
    ASSERT_TRUE(focus.reaches(u"New Prompt"_s)) << "Return on More opened no menu: "
                                               << focus.focused().join(u", ").toStdString();
    ASSERT_TRUE(palette.key(u"Escape"_s));
    QTest::qWait(300);   // the menu's close is a step of its own; nothing else follows it
    ASSERT_TRUE(palette.cards()) << "Escape on the menu closed the palette";
    focus.clear();
    ASSERT_TRUE(palette.key(u"Left"_s));
    ASSERT_TRUE(focus.reaches(add)) << "after the menu the keys left the bar: " << focus.focused().join(u", ").toStdString();

    // Escape on a button, then F6 and Shift+F6 on a button: each goes back to the search, where
    // the arrows are the cards' again.
    const char *backs[] = {"Escape", "F6", "shift+F6"};
    for (const char *back : backs) {
        SCOPED_TRACE(back);
        if (QString::fromLatin1(back) != u"Escape"_s) {
            focus.clear();
            ASSERT_TRUE(palette.key(u"F6"_s));
            ASSERT_TRUE(focus.reaches(filter));
        }
        ASSERT_TRUE(palette.key(QString::fromLatin1(back)));
        ASSERT_TRUE(palette.cards()) << "going back to the search closed the palette";
        const QString before = selectedCard(list.get());
        ASSERT_TRUE(palette.key(u"Right"_s));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const QString now = selectedCard(list.get());
            return !now.isEmpty() && now != before;
        }, 5000)) << "the arrows did not come back to the cards";
        ASSERT_TRUE(palette.key(u"Left"_s));
    }
    ASSERT_TRUE(palette.key(u"Escape"_s));
    EXPECT_TRUE(palette.closes()) << "Escape in the search left the palette open";
    EXPECT_TRUE(palette.isRunning()) << palette.log.toStdString();
}

// While a card's menu is open the selection ring (the card's selected state on the bus) is on that
// card, and goes back to the current card when the menu closes.
TEST_F(AccessibilityBusDisplayTest, TheRingIsOnTheCardWhoseMenuIsOpen)
{
    QString why;
    if (skipsPaletteTools(why))
        GTEST_SKIP() << why.toStdString();
    PaletteOnTheBus palette(*s_bus);
    ASSERT_TRUE(palette.seed({seededItem(ClipboardItemKind::text, u"first words"_s, 60),
                              seededItem(ClipboardItemKind::text, u"second words"_s, 120)}));
    const QString failure = palette.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const BusNode list = palette.open();
    ASSERT_TRUE(list) << palette.log.toStdString();
    const BusNode first = PaletteOnTheBus::card(list.get(), u"Text, first words"_s);
    const BusNode second = PaletteOnTheBus::card(list.get(), u"Text, second words"_s);
    ASSERT_TRUE(first && second);
    const auto ringOn = [&](AtspiAccessible *on, AtspiAccessible *off) {
        return QTest::qWaitFor([&] {
            return busHasState(on, ATSPI_STATE_SELECTED) && !busHasState(off, ATSPI_STATE_SELECTED);
        }, 5000);
    };
    ASSERT_TRUE(ringOn(first.get(), second.get())) << "the palette opens on its first card";

    QRect extents;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QRect now = busExtents(second.get());
        const bool resting = !now.isEmpty() && now == extents;
        extents = now;
        QTest::qWait(50);
        return resting;
    }, 5000)) << "the card never comes to rest on screen";
    const QPoint middle = extents.center();
    ASSERT_TRUE(runTool(u"xdotool"_s, {u"mousemove"_s, QString::number(middle.x()), QString::number(middle.y())},
                        palette.environment));
    ASSERT_TRUE(runTool(u"xdotool"_s, {u"click"_s, u"3"_s}, palette.environment));
    EXPECT_TRUE(ringOn(second.get(), first.get())) << "the ring stayed on the current card under the menu";
    ASSERT_TRUE(palette.key(u"Escape"_s));
    EXPECT_TRUE(ringOn(first.get(), second.get())) << "the ring did not come back with the menu closed";
    EXPECT_TRUE(palette.cards()) << "Escape closed the palette with the menu";
    ASSERT_TRUE(palette.key(u"Escape"_s));
    EXPECT_TRUE(palette.closes());
    runTool(u"xdotool"_s, {u"mousemove"_s, u"5"_s, u"700"_s}, palette.environment);
}

// A card the strip does not show is not showing on the bus, and a card it shows in part gives the
// frame of that part: the centre of every frame the bus gives lies in the strip, on the screen.
TEST_F(AccessibilityBusDisplayTest, CardsOutOfTheStripsViewAreNotShowing)
{
    QString why;
    if (skipsPaletteTools(why))
        GTEST_SKIP() << why.toStdString();
    PaletteOnTheBus palette(*s_bus);
    ASSERT_TRUE(palette.seed(numberedWords(20)));
    const QString failure = palette.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    BusNode list = palette.open();
    ASSERT_TRUE(list) << palette.log.toStdString();
    BusNode view(atspi_accessible_get_parent(list.get(), nullptr));
    ASSERT_TRUE(view);

    // At the row's start, then scrolled along by the keyboard (cards cut at both edges).
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        if (step == 1) {
            for (int i = 0; i < 7; ++i)
                ASSERT_TRUE(palette.key(u"Right"_s));
            QTest::qWait(500);   // the row eases to the selection
        }
        const QRect visible = busExtents(view.get());
        ASSERT_FALSE(visible.isEmpty());
        int showing = 0;
        int hidden = 0;
        for (BusNode &card : busChildren(list.get())) {
            const QString name = busName(card.get());
            const QRect frame = busExtents(card.get());
            if (!busHasState(card.get(), ATSPI_STATE_SHOWING)) {
                ++hidden;
                EXPECT_FALSE(busHasState(card.get(), ATSPI_STATE_VISIBLE)) << name.toStdString();
                continue;
            }
            ++showing;
            EXPECT_FALSE(frame.isEmpty()) << name.toStdString();
            EXPECT_TRUE(visible.contains(frame)) << name.toStdString() << " reaches past the strip: x "
                                                 << frame.x() << " width " << frame.width();
            EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(frame.center())) << name.toStdString();
        }
        EXPECT_GT(showing, 2);
        EXPECT_GT(hidden, 0) << "twenty cards do not fit the strip";
    }
    ASSERT_TRUE(palette.key(u"Escape"_s));
    ASSERT_TRUE(palette.closes());
}

} // namespace

/*
 * Checks how X11Workspace names, activates and tracks the active window on a live X server with a
 * running window manager. The fixture opens its own xcb connection, writes one desktop entry into
 * a temporary folder and creates windows that look like those of other apps. Control crosses three
 * parties: a request leaves on the fixture's connection, the window manager acts on it, and Qt's
 * connection brings the result back to this process. None of that is synchronous, so the tests
 * poll with QTest::qWaitFor, which also runs Qt's event loop. Without an X display or a window
 * manager the tests are skipped.
 */
#include "App/Platform/x11/X11Workspace.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/support/TestPrinters.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// The app's names; the process and window differ from window to window.
bool sameName(const std::optional<RunningApplication> &app, const RunningApplication &expected)
{
    // An empty optional is no match, so this can be polled while no window is active yet.
    return app && app->bundleIdentifier == expected.bundleIdentifier
           && app->localizedName == expected.localizedName;
}

// Windows of "another app": made on a connection of their own, so that Qt does not know them.
class X11WorkspaceDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip or a failed ASSERT in SetUp keeps the test body from running, but TearDown still
        // runs and may then find the connection null.
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        // On failure xcb_connect returns a connection in an error state rather than null. The
        // state has to be asked for, and the connection still has to be released with
        // xcb_disconnect.
        connection = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(connection));
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        if (!hasWindowManager())
            GTEST_SKIP() << "needs a window manager for _NET_ACTIVE_WINDOW (scripts/test runs openbox)";

        ASSERT_TRUE(data.isValid());
        ASSERT_TRUE(QDir().mkpath(data.filePath(u"applications"_s)));
        // The base name is the identifier the tests expect, org.example.Probe, and StartupWMClass
        // ties the entry to windows of class OrbelleProbe. The QFile closes when SetUp ends, so
        // the entry is fully written before a test builds its DesktopEntryResolver.
        QFile entry(data.filePath(u"applications/org.example.Probe.desktop"_s));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Probe Tool\nStartupWMClass=OrbelleProbe\n");
    }

    void TearDown() override
    {
        if (connection)
            xcb_disconnect(connection); // destroys the windows made on it
    }

    xcb_atom_t atom(const char *name)
    {
        // A round trip to the server. The false argument lets the server create an atom that does
        // not exist yet, so XCB_ATOM_NONE stands for a failed request. The reply belongs to the
        // caller and is released with free, which accepts null.
        auto *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, false, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    bool hasWindowManager()
    {
        // A window manager that follows the EWMH convention keeps a window id in this root
        // property. One 32-bit id is 4 bytes; an absent property gives a reply of length 0, which
        // counts as no window manager.
        auto *reply = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, false, root, atom("_NET_SUPPORTING_WM_CHECK"),
                             XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        const bool found = reply && xcb_get_property_value_length(reply) == 4;
        std::free(reply);
        return found;
    }

    // A mapped top-level window with this WM_CLASS and _NET_WM_PID, made active through the
    // window manager as a pager would.
    xcb_window_t showWindow(const QByteArray &instance, const QByteArray &windowClass, quint32 pid)
    {
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        // WM_CLASS holds two strings, instance then class, both ended by a NUL: "xterm" and
        // "XTerm" make 5 + 1 + 5 + 1 = 12 bytes. size() counts the NULs, where a C string length
        // would stop at the first.
        const QByteArray wmClass = instance + '\0' + windowClass + '\0';
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                            XCB_ATOM_STRING, 8, quint32(wmClass.size()), wmClass.constData());
        // This is a number stored on the window and nothing more: the X server does not check that
        // such a process exists, so the tests can choose it freely.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
        // Mapped after its properties are set, so the window manager finds them in place when it
        // takes the window over.
        xcb_map_window(connection, window);

        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2; // from a pager: honoured without focus-stealing checks
        message.data.data32[1] = XCB_CURRENT_TIME;
        // EWMH requests go to the root window with both substructure masks, because that is where
        // a window manager listens for them. The window concerned is named inside the message.
        xcb_send_event(connection, false, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        // xcb buffers requests; without the flush the message could stay in this process while the
        // caller waits for its effect.
        xcb_flush(connection);
        return window;
    }

    // Returns once the window manager has handled everything it was sent before, and what it
    // announced meanwhile has reached this process's Qt connection and been handled there: the
    // window manager handles its requests in order, and answers a request for a fresh window's
    // frame extents by setting them; then a property of our own changed on the root window is
    // announced to Qt after all that.
    bool syncWithWindowManager()
    {
        const xcb_window_t window = xcb_generate_id(connection);
        // This window is never mapped, so it cannot become the active one and disturb the test
        // that is synchronising.
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(connection, false, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(connection);
        const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
        const bool answered = QTest::qWaitFor([&] {
            // The four extents of 32 bits make 16 bytes. Until the window manager has set them the
            // property is absent and its length is 0, so the wait goes on.
            auto *reply = xcb_get_property_reply(
                connection, xcb_get_property(connection, false, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
            const bool set = reply && xcb_get_property_value_length(reply) == 16;
            std::free(reply);
            return set;
        }, 5000);
        xcb_destroy_window(connection, window);

        struct Marker final : QAbstractNativeEventFilter
        {
            xcb_atom_t atom = XCB_ATOM_NONE;
            bool seen = false;
            bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
            {
                const auto *event = static_cast<const xcb_generic_event_t *>(message);
                // The top bit of response_type marks events sent by a client rather than made by
                // the server, so it is masked off before the comparison.
                if (eventType == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                    && reinterpret_cast<const xcb_property_notify_event_t *>(event)->atom == atom)
                    seen = true;
                // False passes the event on, so Qt and the workspace still handle what the marker
                // has looked at.
                return false;
            }
        } marker;
        marker.atom = atom("ORBELLE_TEST_SYNC");
        QCoreApplication::instance()->installNativeEventFilter(&marker);
        // The value does not matter: the server announces the write even when the property already
        // held the same value.
        const quint32 value = 1;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, marker.atom, XCB_ATOM_CARDINAL, 32, 1, &value);
        xcb_flush(connection);
        const bool announced = QTest::qWaitFor([&] { return marker.seen; }, 5000);
        QCoreApplication::instance()->removeNativeEventFilter(&marker);
        xcb_delete_property(connection, root, marker.atom);
        xcb_flush(connection);
        return answered && announced;
    }

    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    QTemporaryDir data;
};

TEST_F(X11WorkspaceDisplayTest, NamesTheActiveWindowsApp)
{
    X11Workspace workspace(DesktopEntryResolver({data.filePath(u"applications"_s)}));
    const quint32 ourPid = quint32(QCoreApplication::applicationPid());
    // The first two cases carry a pid that is not ours and differ in their window class; the third
    // carries this process's pid and has to come back as this app. SetUp writes no desktop entry
    // for KeePassXC, yet its full identifier is expected.
    const struct
    {
        const char *name;
        QByteArray instance, windowClass;
        quint32 pid;
        RunningApplication expected;
    } cases[] = {
        {"DesktopEntry", "orbelle-probe", "OrbelleProbe", 1, {u"org.example.Probe"_s, u"Probe Tool"_s}},
        {"PasswordManager", "keepassxc", "KeePassXC", 1, {u"org.keepassxc.keepassxc"_s, u"KeePassXC"_s}},
        {"OurProcess", "orbelle", "Orbelle", ourPid, {u"com.orbelle.Orbelle"_s, u"Orbelle"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const xcb_window_t window = showWindow(c.instance, c.windowClass, c.pid);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sameName(workspace.frontmostApplication(), c.expected); }, 10000))
            << "frontmost: " << workspace.frontmostApplication().value_or(RunningApplication{}).bundleIdentifier.toStdString();
        // Removed before the next case, so that its window competes with no leftover from this
        // one.
        xcb_destroy_window(connection, window);
        xcb_flush(connection);
    }
}

// While the same window stays active the answer comes from the window manager's announcements:
// asking again sends nothing to the server. A change is still seen.
TEST_F(X11WorkspaceDisplayTest, AsksTheServerOnlyAfterTheActiveWindowChanged)
{
    X11Workspace workspace(DesktopEntryResolver({data.filePath(u"applications"_s)}));
    const RunningApplication probe{u"org.example.Probe"_s, u"Probe Tool"_s};
    const RunningApplication passwords{u"org.keepassxc.keepassxc"_s, u"KeePassXC"_s};
    showWindow("orbelle-probe", "OrbelleProbe", 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sameName(workspace.frontmostApplication(), probe); }, 10000));
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11);
    // Requests are counted on Qt's connection. The fixture's connection has its own numbering, so
    // its traffic cannot upset the count.
    xcb_connection_t *qtConnection = x11->connection();
    // The window manager's last announcements of this change have come in.
    ASSERT_TRUE(syncWithWindowManager()) << "the window manager did not answer";
    // Asked once before the counting starts, so that a question still owed to the last
    // announcement is not counted.
    EXPECT_TRUE(sameName(workspace.frontmostApplication(), probe));

    // Requests are numbered per connection: two markers around the questions, nothing between.
    const unsigned int before = xcb_no_operation(qtConnection).sequence;
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(sameName(workspace.frontmostApplication(), probe));
    // If the first marker got number 100, this one must get 101; a single request sent by the ten
    // questions would make it 102 or more.
    EXPECT_EQ(xcb_no_operation(qtConnection).sequence, before + 1);

    // The other half of the rule: an answer kept without requests must still give way when another
    // window becomes active.
    showWindow("keepassxc", "KeePassXC", 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sameName(workspace.frontmostApplication(), passwords); }, 10000));
}

TEST_F(X11WorkspaceDisplayTest, ActivatesAndAnnouncesWindowsAndKnowsTerminals)
{
    X11Workspace workspace(DesktopEntryResolver({data.filePath(u"applications"_s)}));
    QList<RunningApplication> announced;
    QObject::connect(&workspace, &Workspace::applicationActivated,
                     [&](const RunningApplication &app) { announced.append(app); });
    const xcb_window_t terminal = showWindow("xterm", "XTerm", 4242);
    const xcb_window_t editor = showWindow("orbelle-probe", "OrbelleProbe", 4343);
    // Compared by window id, not by name, so the wait ends when the editor itself is in front. The
    // terminal was shown first and may have been active for a while.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->window == editor;
    }, 10000));
    const RunningApplication probe = *workspace.frontmostApplication();
    EXPECT_EQ(probe.processIdentifier, 4343);
    EXPECT_FALSE(probe.isTerminalEmulator);

    // Just the window is filled in, so activate() and isRunning() have to work from the window id
    // without a name or a process.
    RunningApplication xterm;
    xterm.window = terminal;
    ASSERT_TRUE(workspace.activate(xterm));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->window == terminal;
    }, 10000));
    EXPECT_TRUE(workspace.frontmostApplication()->isTerminalEmulator);
    // Checks the last announcement and not the count, since the two windows shown earlier may have
    // been announced as well.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !announced.isEmpty() && announced.last().window == terminal; }, 5000));

    EXPECT_TRUE(workspace.isRunning(xterm));
    xcb_destroy_window(connection, terminal);
    xcb_destroy_window(connection, editor);
    xcb_flush(connection);
    // The windows are destroyed on the fixture's connection, so the workspace may need a moment
    // before it sees that the terminal is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace.isRunning(xterm); }, 5000));
}

TEST_F(X11WorkspaceDisplayTest, OurOwnWindowIsThisApp)
{
    X11Workspace workspace(DesktopEntryResolver({data.filePath(u"applications"_s)}));
    // Made by Qt in this process, unlike the fixture's windows, so the workspace has to recognise
    // a window that Qt itself owns.
    QWidget widget;
    widget.setWindowTitle(u"Orbelle test window"_s);
    widget.resize(200, 100);
    widget.show();
    widget.activateWindow();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return sameName(workspace.frontmostApplication(), X11Workspace::ownApplication()); }, 10000));
}

} // namespace

// The island's panels on a real X server with a window manager: placement outside the manager
// (over a top panel's strut), focus left alone, growth and shrink, fullscreen windows, desktop
// switches and the compositor. Xvfb shows one screen; where two displays are needed the test
// describes them with the fake screen list over that screen's real coordinates.

#include "App/Island/IslandWindowController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Island/IslandContainerView.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeScreenList.h"
#include "App/Platform/x11/X11DesktopWindows.h"
#include "App/Platform/x11/X11ScreenCaptureExclusion.h"
#include "App/Platform/x11/X11ScreenList.h"
#include "App/Island/AppState.h"
#include "tests/support/TestPrinters.h"
#include "tests/support/XDisplayProbe.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Another app: windows on a connection of its own, which Qt does not know.
class IslandPanelDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        connection = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(connection));
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        root = screen->root;
        if (!hasWindowManager())
            GTEST_SKIP() << "needs a window manager (scripts/test runs openbox)";
        width = screen->width_in_pixels;
        height = screen->height_in_pixels;
    }

    void TearDown() override
    {
        controller.reset();
        appState.reset();
        if (connection)
            xcb_disconnect(connection); // destroys the windows made on it
    }

    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, false, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    std::vector<quint32> property(xcb_window_t window, const char *name, xcb_atom_t type)
    {
        auto *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, false, window, atom(name), type, 0, 64), nullptr);
        std::vector<quint32> values;
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    bool hasWindowManager()
    {
        return property(root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).size() == 1;
    }

    void sendToRoot(xcb_window_t window, const char *type, std::array<quint32, 5> data)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom(type);
        std::memcpy(message.data.data32, data.data(), sizeof message.data.data32);
        xcb_send_event(connection, false, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(connection);
    }

    // A mapped window of another app, made active as a pager would.
    xcb_window_t showWindow(bool fullscreen = false)
    {
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 100, 100, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (fullscreen) {
            const xcb_atom_t state = atom("_NET_WM_STATE_FULLSCREEN");
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"),
                                XCB_ATOM_ATOM, 32, 1, &state);
        }
        xcb_map_window(connection, window);
        sendToRoot(window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0, 0, 0});
        return window;
    }

    // A top panel 30 pixels high that reserves its strip of the screen.
    xcb_window_t showTopPanel()
    {
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, width, 30, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &dock);
        const quint32 strut[12] = {0, 0, 30, 0, 0, 0, 0, 0, 0, quint32(width - 1), 0, 0};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                            atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_map_window(connection, window);
        xcb_flush(connection);
        return window;
    }

    // Where X shows `window` now, in root coordinates; empty while unmapped.
    QRect xGeometry(xcb_window_t window)
    {
        auto *attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        auto *geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        auto *origin = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
        QRect result;
        if (viewable && geometry && origin)
            result = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        std::free(geometry);
        std::free(origin);
        return result;
    }

    // The child of the root that holds `window` (its frame, when the manager reparented it).
    xcb_window_t topLevel(xcb_window_t window)
    {
        for (;;) {
            auto *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
            const xcb_window_t parent = tree ? tree->parent : root;
            std::free(tree);
            if (parent == root || parent == XCB_WINDOW_NONE)
                return window;
            window = parent;
        }
    }

    // Position in the root's stacking order, bottom first; -1 when not a child of the root.
    int stackingIndex(xcb_window_t window)
    {
        auto *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
        int index = -1;
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                if (children[i] == window)
                    index = i;
            }
        }
        std::free(tree);
        return index;
    }

    void start(QList<DisplayScreen> displays, const QString &choice)
    {
        screens.setScreens(std::move(displays));
        screens.setMouseLocation({1, 1});
        appState = std::make_unique<AppState>(AppState::Environment{.scheduler = &QtScheduler::main(),
            .settings = &AppSettings::of(defaults)});
        appState->settings().displayIdentifier.set(choice);
        IslandWindowController::Environment environment;
        environment.appState = appState.get();
        environment.screens = &screens;
        environment.windows = &windows;
        environment.captureExclusion = &capture;
        environment.scheduler = &QtScheduler::main();
        environment.settings = &AppSettings::of(defaults);
        environment.rootViewFactory = [this](IslandPanel *panel) {
            return new IslandContainerView(appState.get(), nullptr, nullptr, &QtScheduler::main(), panel);
        };
        controller = std::make_unique<IslandWindowController>(environment);
        controller->show();
    }

    // The screen's pixels in `area` (root coordinates) as X shows them now.
    QImage grabScreen(const QRect &area)
    {
        auto *reply = xcb_get_image_reply(connection,
                                          xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, qint16(area.x()),
                                                        qint16(area.y()), quint16(area.width()),
                                                        quint16(area.height()), ~0u),
                                          nullptr);
        QImage image;
        if (reply && reply->depth == 24
            && xcb_get_image_data_length(reply) >= area.width() * area.height() * 4)
            image = QImage(xcb_get_image_data(reply), area.width(), area.height(), area.width() * 4,
                           QImage::Format_RGB32)
                        .copy();
        std::free(reply);
        return image;
    }

    // A plain white window of another app over the top of the screen, below the island, so that
    // the island's black shows against it.
    xcb_window_t showWhiteBackdrop()
    {
        const xcb_window_t window = xcb_generate_id(connection);
        const quint32 values[] = {screen->white_pixel, 1};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, quint16(width), 400, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection, window);
        xcb_flush(connection);
        return window;
    }

    xcb_window_t panelWindow(const QString &id)
    {
        return xcb_window_t(controller->panels().at(id)->winId());
    }

    xcb_connection_t *connection = nullptr;
    xcb_screen_t *screen = nullptr;
    xcb_window_t root = 0;
    int width = 0, height = 0;
    UserDefaults defaults;
    FakeScreenList screens;
    X11DesktopWindows windows;
    X11ScreenCaptureExclusion capture;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<IslandWindowController> controller;
};

TEST_F(IslandPanelDisplayTest, SitsOnTheRightScreensTopEdgeOverAStrutWithoutTakingFocus)
{
    const xcb_window_t dock = showTopPanel();
    const xcb_window_t app = showWindow();
    // The window manager names the active window before it hands it the keyboard: wait for both, or
    // the focus read here may still be the window manager's own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return property(root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW)
                                                 == std::vector<quint32>{app}
                                             && XDisplayProbe::inputFocusOf(connection) == app; }, 10000));
    const xcb_window_t focusBefore = XDisplayProbe::inputFocusOf(connection);

    // The screen split into two displays of equal size; the island on the right one.
    const int half = width / 2;
    start({FakeScreenList::plain(u"10"_s, QRectF(0, 0, half, height)),
           FakeScreenList::plain(u"11"_s, QRectF(half, 0, width - half, height))},
          u"11"_s);
    const xcb_window_t panel = panelWindow(u"11"_s);
    const int centre = half + (width - half) / 2;
    const QRect compact(int(std::lround(centre - 112.5)), 0, 225, 5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return xGeometry(panel) == compact; }, 5000))
        << "at " << xGeometry(panel).x() << "," << xGeometry(panel).y();
    EXPECT_GT(stackingIndex(panel), stackingIndex(topLevel(dock))); // above the top panel

    // Open and close: the focus stays with the app in front throughout.
    appState->setState(IslandState::fullExpanded);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return xGeometry(panel) == QRect(centre - 544, 0, 1088, 306); }, 5000));
    EXPECT_GT(stackingIndex(panel), stackingIndex(topLevel(dock)));
    appState->setState(IslandState::compact);
    QTest::qWait(300);   // on purpose: less than the shrink's wait
    EXPECT_EQ(xGeometry(panel).size(), QSize(1088, 306)); // the shrink waits 0.55 s
    EXPECT_TRUE(QTest::qWaitFor([&] { return xGeometry(panel) == compact; }, 5000));
    EXPECT_EQ(XDisplayProbe::inputFocusOf(connection), focusBefore);
    EXPECT_EQ(property(root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW), std::vector<quint32>{app});

    // No compositor on Xvfb: the panel is cut to the island's outline.
    const IslandPanel *island = controller->panels().at(u"11"_s);
    EXPECT_FALSE(island->isCompositing());
    EXPECT_EQ(island->mask().boundingRect(), QRect(0, 0, 225, 5));
}

// Without a compositor the window's shape is the outline: it grows with the opening spring and
// shrinks with the closing one, and what it takes in is painted black at once.
TEST_F(IslandPanelDisplayTest, WithoutACompositorTheOutlineMovesOnScreen)
{
    showWhiteBackdrop();
    start({FakeScreenList::plain(u"40"_s, QRectF(0, 0, width, height))}, u"40"_s);
    IslandPanel *panel = controller->panels().at(u"40"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 5000));
    ASSERT_FALSE(panel->isCompositing());
    appState->setNotchlessStyle(NotchlessIslandStyle::pill);
    const int centre = width / 2;
    // The island's black down the middle of the screen, and whether it is black without a gap.
    const auto blackHeight = [&] {
        const QImage column = grabScreen(QRect(centre, 0, 1, 320));
        int black = 0;
        while (black < column.height() && qGray(column.pixel(0, black)) < 40)
            ++black;
        return black;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return blackHeight() == 10; }, 5000)) << "the closed pill";
    appState->holdPresentation();   // no timed dismissal while it is watched

    for (const IslandState state : {IslandState::fullExpanded, IslandState::compact}) {
        SCOPED_TRACE(int(state));
        const int target = state == IslandState::compact ? 10 : 266;
        appState->withIslandAnimation([&] { appState->setState(state); });
        QList<int> seen;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1000) {
            seen.append(blackHeight());
            QTest::qWait(10);   // the pace of the samples over the animation's second
        }
        EXPECT_EQ(seen.last(), target);
        const bool between = std::any_of(seen.begin(), seen.end(), [](int h) { return h > 12 && h < 250; });
        QStringList heights;
        for (int h : seen)
            heights.append(QString::number(h));
        EXPECT_TRUE(between) << "seen on its way, not only at its ends: " << heights.join(u' ').toStdString();
        // Inside the outline everything is painted: the row halfway down is one black run.
        if (state == IslandState::fullExpanded) {
            const QImage row = grabScreen(QRect(0, 133, width, 1));
            int runs = 0;
            for (int x = 0; x < row.width(); ++x) {
                const bool black = qGray(row.pixel(x, 0)) < 40;
                if (black && (x == 0 || qGray(row.pixel(x - 1, 0)) >= 40))
                    ++runs;
            }
            EXPECT_EQ(runs, 1);
        }
    }
}

// Two displays of the same size: the real screen and one beside it. A fullscreen window on the
// real screen hides only that screen's panel, and its panel returns when the window goes.
TEST_F(IslandPanelDisplayTest, HidesForAFullscreenWindowOnItsOwnScreenOnly)
{
    start({FakeScreenList::plain(u"20"_s, QRectF(0, 0, width, height)),
           FakeScreenList::plain(u"21"_s, QRectF(width, 0, width, height))},
          u"all"_s);
    IslandPanel *own = controller->panels().at(u"20"_s);
    IslandPanel *other = controller->panels().at(u"21"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return own->isVisible() && other->isVisible(); }, 5000));

    const xcb_window_t app = showWindow(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !own->isVisible(); }, 6000));
    EXPECT_TRUE(other->isVisible());

    // Our own fullscreen window does not count.
    xcb_destroy_window(connection, app);
    xcb_flush(connection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return own->isVisible(); }, 6000));
    QWidget ownWindow;
    ownWindow.showFullScreen();
    QTest::qWait(2500);   // on purpose: longer than the panel takes to hide for another app's window
    EXPECT_TRUE(own->isVisible());
}

// No poll: the active window going fullscreen and back is announced by the window manager's
// property changes, and the panel follows at once.
TEST_F(IslandPanelDisplayTest, FollowsTheActiveWindowGoingFullscreenByItsPropertyEvents)
{
    ASSERT_TRUE(windows.announcesFullscreenChanges());
    start({FakeScreenList::plain(u"30"_s, QRectF(0, 0, width, height))}, u"30"_s);
    IslandPanel *panel = controller->panels().at(u"30"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 5000));
    const xcb_window_t app = showWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return property(root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW)
                                                 == std::vector<quint32>{app}; }, 10000));
    QSignalSpy announced(&windows, &DesktopWindows::fullscreenWindowsMayHaveChanged);
    const quint32 fullscreen = atom("_NET_WM_STATE_FULLSCREEN");
    for (const quint32 action : {1u /* add */, 0u /* remove */}) {
        SCOPED_TRACE(action);
        announced.clear();
        sendToRoot(app, "_NET_WM_STATE", {action, fullscreen, 0, 1, 0});
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel->isVisible() == (action == 0); }, 1500));
        EXPECT_GE(announced.count(), 1);
    }
}

TEST_F(IslandPanelDisplayTest, ReportsDesktopSwitchesAndTheCompositor)
{
    QSignalSpy switched(&windows, &DesktopWindows::currentDesktopChanged);
    sendToRoot(root, "_NET_NUMBER_OF_DESKTOPS", {2, 0, 0, 0, 0});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return property(root, "_NET_NUMBER_OF_DESKTOPS", XCB_ATOM_CARDINAL)
                  == std::vector<quint32>{2}; }, 5000));
    const auto current = property(root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL);
    const quint32 next = current.empty() || current[0] == 0 ? 1 : 0;
    switched.clear();
    sendToRoot(root, "_NET_CURRENT_DESKTOP", {next, XCB_CURRENT_TIME, 0, 0, 0});
    EXPECT_TRUE(switched.wait(5000));
    sendToRoot(root, "_NET_CURRENT_DESKTOP", {1 - next, XCB_CURRENT_TIME, 0, 0, 0});
    EXPECT_TRUE(QTest::qWaitFor([&] { return switched.count() >= 2; }, 5000));

    // A compositing manager is whoever owns the _NET_WM_CM_S selection.
    EXPECT_FALSE(windows.hasCompositingManager());
    const xcb_window_t owner = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, owner, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(connection, owner, atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    xcb_flush(connection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return windows.hasCompositingManager(); }, 5000));
    xcb_destroy_window(connection, owner);
    xcb_flush(connection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windows.hasCompositingManager(); }, 5000));
}

TEST_F(IslandPanelDisplayTest, RealScreenListDescribesTheScreen)
{
    X11ScreenList list;
    const QList<DisplayScreen> all = list.screens();
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all.first().frame, QRectF(0, 0, width, height));
    EXPECT_FALSE(all.first().id.isEmpty());
    EXPECT_FALSE(all.first().hasNotch());
    EXPECT_EQ(list.screens().first().id, all.first().id); // stable
    ASSERT_TRUE(list.mainScreen());
}

} // namespace

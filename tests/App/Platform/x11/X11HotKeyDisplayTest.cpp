#include "App/Platform/x11/X11GlobalHotKeyBackend.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Shell/ClipboardHotKeyPreset.h"
#include "App/Shell/GlobalHotKeyCenter.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

class X11HotKeyDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
    }

    // Presses the combination as a user would, through the server's test extension.
    static bool pressWithXdotool(const char *keys)
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
        if (!xdotool.waitForFinished(10000)) {
            xdotool.kill();
            xdotool.waitForFinished();
            return false;
        }
        return xdotool.exitCode() == 0;
    }
};

TEST_F(X11HotKeyDisplayTest, APressReachesTheCenterOnTheMainThread)
{
    X11GlobalHotKeyBackend backend;
    GlobalHotKeyCenter center(backend);
    const ClipboardHotKeyPreset preset = ClipboardHotKeyPreset::optionCommandV;
    int fired = 0;
    const auto id = center.registerHotKey(*preset.keyCode(), preset.modifierMask(), [&] { ++fired; });
    ASSERT_TRUE(id) << "Super+Alt+V should be free on a fresh server";

    ASSERT_TRUE(pressWithXdotool("super+alt+v"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, 5000));

    // With Num Lock on the grab still matches.
    ASSERT_TRUE(pressWithXdotool("Num_Lock"));
    ASSERT_TRUE(pressWithXdotool("super+alt+v"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 2; }, 5000));
    ASSERT_TRUE(pressWithXdotool("Num_Lock"));

    // Given back: the press no longer arrives.
    center.unregisterHotKey(*id);
    ASSERT_TRUE(pressWithXdotool("super+alt+v"));
    QTest::qWait(200);   // on purpose: time for a press that is not to come
    EXPECT_EQ(fired, 2);
}

TEST_F(X11HotKeyDisplayTest, AKeyAnotherClientHoldsIsRefused)
{
    // Another client takes Ctrl+Alt+V (without lock modifiers only).
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    const ClipboardHotKeyPreset preset = ClipboardHotKeyPreset::controlOptionV;
    xcb_generic_error_t *error = xcb_request_check(
        other, xcb_grab_key_checked(other, true, root, quint16(preset.modifierMask()), xcb_keycode_t(*preset.keyCode()),
                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);

    X11GlobalHotKeyBackend backend;
    GlobalHotKeyCenter center(backend);
    EXPECT_FALSE(center.registerHotKey(*preset.keyCode(), preset.modifierMask(), [] {}));

    // Once the other client lets go, the same combination is ours.
    xcb_disconnect(other);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return center.registerHotKey(*preset.keyCode(), preset.modifierMask(), [] {}).has_value(); }, 5000));
}

} // namespace

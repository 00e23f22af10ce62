/*
 * Checks the island's panel window by itself, without a window controller: which key events it
 * swallows, how it places its root view, and when it cuts itself to an outline. The key test needs
 * no panel, as the decision is a static function of the event and a flag. The other tests set a
 * root view first and then a frame, since the root's position follows from the panel's width and
 * the mask follows from that position.
 */
#include "App/Island/IslandPanel.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "tests/support/ApplicationTest.h"

namespace {

using IslandPanelTest = ApplicationTest;

TEST_F(IslandPanelTest, ConsumesOnlyPlainCtrlQWhileQuittingByKeyIsOff)
{
    const struct
    {
        const char *name;
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        // With scan code 0 a row is decided by its Qt key and modifiers. With a scan code the
        // position decides: 24 is consumed even as Key_A, while 38 is not even as Key_Q. The
        // native modifiers matter too, as the CapsLock row has plain Control in Qt's modifiers and
        // is still let through.
        quint32 scanCode, nativeModifiers;
        bool quitAllowed, consumed;
    } cases[] = {
        {"CtrlQ", QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, 0, 0, false, true},
        {"CtrlQShortcutOverride", QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier, 0, 0, false, true},
        {"Allowed", QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, 0, 0, true, false},
        {"ShiftCtrlQ", QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, 0, 0, false, false},
        {"AltCtrlQ", QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier, 0, 0, false, false},
        {"CapsLock", QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, 24, 0x4 | 0x2, false, false},
        {"Release", QEvent::KeyRelease, Qt::Key_Q, Qt::ControlModifier, 0, 0, false, false},
        {"QPositionInAnotherLayout", QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, 24, 0x4, false, true},
        {"QLetterElsewhere", QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, 38, 0x4, false, false},
        {"CtrlW", QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier, 0, 0, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The 0 between the scan code and the native modifiers is the native virtual key, which no
        // row varies.
        const QKeyEvent event(c.type, c.key, c.modifiers, c.scanCode, 0, c.nativeModifiers);
        EXPECT_EQ(IslandPanel::consumesQuitKey(event, c.quitAllowed), c.consumed);
    }
}

TEST_F(IslandPanelTest, RootKeepsItsSizeCentredAtTheTopAndMetricsChangeOnce)
{
    IslandPanel panel;
    EXPECT_EQ(panel.size(), QSize(220, 28)); // no main display with a notch
    EXPECT_EQ(IslandPanel(QSizeF(200, 32)).size(), QSize(200, 32));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::BypassWindowManagerHint));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    // A screen reader meets it as a window named by its title.
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&panel);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Orbelle"));

    auto *root = new QWidget;
    root->resize(1088, 302);
    panel.setRootView(root);
    panel.setFrame(QRect(100, 0, 212, 32));
    // The root is wider than the panel and keeps its size: (212 - 1088) / 2 is -438, so 438 pixels
    // hang over on each side. The position is relative to the panel, so the frame's x of 100 plays
    // no part.
    EXPECT_EQ(root->geometry(), QRect((212 - 1088) / 2, 0, 1088, 302));
    EXPECT_EQ(IslandPanel::of(root), &panel);

    QSignalSpy changed(&panel, &IslandPanel::islandMetricsChanged);
    panel.setIslandMetrics({QSizeF(200, 32)});
    panel.setIslandMetrics({QSizeF(200, 32)});
    // The second call passes equal metrics and must not emit the signal again.
    EXPECT_EQ(changed.count(), 1);
}

// Without a compositor the window is cut to the island's outline; with one it is whole.
TEST_F(IslandPanelTest, ShapeMaskFollowsTheOutlineOnlyWithoutACompositor)
{
    IslandPanel panel;
    auto *root = new QWidget;
    root->resize(400, 100);
    panel.setRootView(root);
    panel.setFrame(QRect(0, 0, 200, 40)); // root at x = -100
    QPainterPath outline;
    outline.addRect(QRectF(150, 0, 100, 30)); // the panel's x 50 ... 150
    panel.setSurfaceOutline(outline);
    // An empty mask means that the window is not cut. The panel starts out as composited, so the
    // outline has no effect yet.
    EXPECT_TRUE(panel.mask().isEmpty());

    panel.setCompositing(false);
    // The outline set earlier was kept and is applied now, moved from the root's coordinates to
    // the panel's: 150 - 100 = 50.
    EXPECT_EQ(panel.mask().boundingRect(), QRect(50, 0, 100, 30));
    panel.setFrame(QRect(0, 0, 400, 100)); // root back at x = 0: the shape moves with it
    EXPECT_EQ(panel.mask().boundingRect(), QRect(150, 0, 100, 30));
    panel.setCompositing(true);
    EXPECT_TRUE(panel.mask().isEmpty());
}

} // namespace

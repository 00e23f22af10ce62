/*
 * These tests drive a button through the focus reasons, hover, press, disable and activation
 * routes, and check what it reports, what it draws and how often it runs its action. A probe
 * subclass supplies a plain grey face and counts state-change calls, and the ring is judged by
 * rendering the button to an image and reading one pixel. The fixture puts two probes in one
 * active window, so that focus can be moved off the tested button and back with a chosen reason.
 */
#include "App/Island/StyledButton.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QTest>

#include "App/Island/AppStyle.h"
#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;

namespace {

// A face that is grey and shows the ring; it counts the state changes it is told of.
class StyledButtonProbe final : public StyledButton
{
public:
    StyledButtonProbe()
    {
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(40, 24);
        setText(u"Probe"_s);
    }
    int changes = 0;

protected:
    void stateChanged() override
    {
        ++changes;
        // Passes the call on, so the base class still does its own work for a state change while
        // the probe counts it.
        StyledButton::stateChanged();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppStyle::grey(0.2));
        paintFocusRing(painter, QRectF(rect()), 6);
    }
};

QImage styledButtonImage(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before the widget is rendered onto
    // it.
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

class StyledButtonTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        window.resize(200, 100);
        button.setParent(&window);
        other.setParent(&window);
        other.move(100, 0);
        window.show();
        QApplication::setActiveWindow(&window);
        // A widget only holds the keyboard focus in an active window, so the focus tests would be
        // meaningless if this wait failed; the assertion ends the test here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    bool ringShows()
    {
        // The top edge's middle: the ring's colour, or the face's grey.
        const QColor edge = styledButtonImage(button).pixelColor(20, 1);
        // Grey has equal channels, so the bare face cannot be both above 200 in blue and below 80
        // in red.
        return edge.blue() > 200 && edge.red() < 80;
    }

    // Declared before its children so that it is destroyed after them. The buttons then detach
    // themselves first; otherwise the window would try to delete members it does not own.
    QWidget window;
    StyledButtonProbe button;
    StyledButtonProbe other;
};

TEST_F(StyledButtonTest, TheRingShowsForTheKeyboardNotForAClick)
{
    const struct
    {
        const char *name;
        Qt::FocusReason reason;
        bool ring;
    } cases[] = {
        {"tab", Qt::TabFocusReason, true},
        {"backtab", Qt::BacktabFocusReason, true},
        {"the app's own choice", Qt::OtherFocusReason, true},
        {"a click", Qt::MouseFocusReason, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Focus must leave the button before each row: setFocus on a widget that already has the
        // focus sends no new focus event, so the row's reason would never arrive.
        other.setFocus(Qt::OtherFocusReason);
        ASSERT_FALSE(button.hasFocus());
        EXPECT_FALSE(ringShows());
        button.setFocus(row.reason);
        ASSERT_TRUE(button.hasFocus());
        EXPECT_EQ(button.showsFocusRing(), row.ring);
        EXPECT_EQ(ringShows(), row.ring);
    }
    other.setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(button.showsFocusRing()) << "gone with the focus";
}

TEST_F(StyledButtonTest, HoverPressAndDisabledAreStatesOfTheFace)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);   // wherever the pointer starts
    // The count is taken after the leave event, so a change caused by that reset is not included.
    const int before = button.changes;
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovering());
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.changes, before + 1) << "one change for one state";

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(button.isPressed());
    EXPECT_EQ(button.stateOpacity(), AppStyle::metrics.pressedOpacity);
    // While pressed, a caller's own opacity replaces the default pressed one: 0.6 goes in and 0.6
    // comes out.
    EXPECT_EQ(button.stateOpacity(0.6), 0.6);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(button.isPressed());
    EXPECT_EQ(button.stateOpacity(), 1.0);

    button.setEnabled(false);
    EXPECT_FALSE(button.isHovering()) << "a disabled button is not hovered";
    EXPECT_EQ(button.stateOpacity(), AppStyle::metrics.disabledOpacity);
    button.setEnabled(true);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovering());
}

TEST_F(StyledButtonTest, ClickKeyAndAccessiblePressRunTheAction)
{
    int runs = 0;
    button.setAction([&] { ++runs; });
    QTest::mouseClick(&button, Qt::LeftButton);
    button.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&button, Qt::Key_Space);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), u"Probe"_s);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    // This third route does not finish inside the call, so the test must let the event loop run.
    // The mouse click gives run 1, the space key run 2 and this press run 3.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 3; }, 2000)) << "the press is an animated click";
    // Waits a little longer after the third run, so that a late duplicate would show up as a
    // fourth.
    QTest::qWait(50);
    EXPECT_EQ(runs, 3);
}

} // namespace

#include "App/Onboarding/OnboardingView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "App/Island/Symbols.h"
#include "App/Onboarding/NavBackButton.h"
#include "App/Onboarding/OnboardingBackdrop.h"
#include "App/Onboarding/OnboardingPalette.h"
#include "App/Onboarding/PrimaryButton.h"
#include "App/Onboarding/ReadyScreen.h"
#include "App/Onboarding/ScreenFrame.h"
#include "App/Onboarding/ShortcutsScreen.h"
#include "App/Onboarding/StepDots.h"
#include "App/Onboarding/WelcomeScreen.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TabWalk.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

using Step = OnboardingStep;

class OnboardingViewTest : public ApplicationTest
{
protected:
    OnboardingView::Environment environment()
    {
        OnboardingView::Environment env;
        env.permissions = {&poster, [this] { return watched; }, &scheduler};
        env.scheduler = &scheduler;
        env.hotKey = [this] { return hotKey; };
        env.reducedMotion = [this] { return reduced; };
        return env;
    }
    std::unique_ptr<OnboardingView> makeView()
    {
        return std::make_unique<OnboardingView>(environment(), [this] { ++completions; }, [this] { ++settingsOpened; });
    }

    FakeEventPoster poster;
    bool watched = true;   // the clipboard watch runs
    FakeScheduler scheduler;
    ClipboardHotKeyPreset hotKey = ClipboardHotKeyPreset::optionCommandV;
    bool reduced = true;   // no running animation unless a test asks for one
    int completions = 0;
    int settingsOpened = 0;
};

TEST(OnboardingStepTest, OrderAndTransitions)
{
    EXPECT_EQ(allOnboardingSteps(), (QList<Step>{Step::welcome, Step::permissions, Step::shortcuts, Step::ready}));
    EXPECT_LT(Step::welcome, Step::ready);
    using E = OnboardingView::Edge;
    struct Case
    {
        Step step, previous;
        OnboardingView::StepTransition transition;
    };
    const Case cases[] = {
        {Step::permissions, Step::welcome, {E::trailing, E::leading}},
        {Step::permissions, Step::shortcuts, {E::leading, E::trailing}},
        {Step::welcome, Step::ready, {E::leading, E::trailing}},
        {Step::shortcuts, Step::shortcuts, {E::trailing, E::leading}},   // not before: forward
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.step).toStdString() + " from " + rawValue(c.previous).toStdString());
        EXPECT_EQ(OnboardingView::stepTransition(c.step, c.previous), c.transition);
    }
}

TEST_F(OnboardingViewTest, ButtonsWalkTheStepsBothWays)
{
    auto view = makeView();
    view->show();
    EXPECT_EQ(view->size(), QSize(680, 560));
    EXPECT_EQ(view->step(), Step::welcome);

    const auto primary = [&] { return view->currentScreen()->findChild<PrimaryButton *>(); };
    const auto title = [&] { return view->currentScreen()->findChild<ScreenFrame *>()->titleLabel()->text(); };
    struct Move
    {
        const char *press;   // "next" or "back"
        Step to;
        QString title;
    };
    const Move moves[] = {
        {"next", Step::permissions, u"Two quick permissions"_s},
        {"back", Step::welcome, WelcomeScreen::title},
        {"next", Step::permissions, u"Two quick permissions"_s},
        {"next", Step::shortcuts, u"Keyboard first"_s},
        {"next", Step::ready, u"You're set"_s},
        {"back", Step::shortcuts, u"Keyboard first"_s},
        {"next", Step::ready, u"You're set"_s},
    };
    for (const Move &move : moves) {
        SCOPED_TRACE(std::string(move.press) + " to " + rawValue(move.to).toStdString());
        const Step before = view->step();
        if (std::string(move.press) == "next")
            primary()->click();
        else
            view->currentScreen()->findChild<NavBackButton *>()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view->finishTransition();
        EXPECT_EQ(view->step(), move.to);
        EXPECT_EQ(view->previousStep(), before);
        EXPECT_EQ(view->stepDots()->current(), move.to);
        EXPECT_EQ(title(), move.title);
    }
    EXPECT_EQ(completions, 0);
}

TEST_F(OnboardingViewTest, ShortcutsStepReadsTheHotKeyEachTimeItIsShown)
{
    auto view = makeView();
    view->go(Step::shortcuts);
    EXPECT_EQ(static_cast<ShortcutsScreen *>(view->currentScreen())->shownRows().first().first, u"Super+Alt+V"_s);
    hotKey = ClipboardHotKeyPreset::off;
    view->go(Step::ready);
    view->go(Step::shortcuts);
    EXPECT_EQ(static_cast<ShortcutsScreen *>(view->currentScreen())->shownRows().first().first, u"Off"_s);
}

TEST_F(OnboardingViewTest, FinishRunsTheCompletionOnceAfterFourTenths)
{
    auto view = makeView();
    view->show();
    view->go(Step::ready);
    view->finishTransition();
    auto *ready = static_cast<ReadyScreen *>(view->currentScreen());

    // "Start using it", then "Open Settings instead" while finishing.
    ready->primaryButton()->click();
    EXPECT_TRUE(view->isLaunching());
    EXPECT_EQ(ready->primaryButton()->text(), u"Opening…"_s);
    EXPECT_FALSE(ready->primaryButton()->isEnabled());
    ready->openSettingsButton()->click();
    EXPECT_EQ(settingsOpened, 1);   // at once
    view->finish();
    scheduler.advance(399ms);
    EXPECT_EQ(completions, 0);
    scheduler.advance(1ms);
    EXPECT_EQ(completions, 1);
    ready->openSettingsButton()->click();
    scheduler.advance(5s);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(settingsOpened, 2);
    // Back and forth while finishing: the ready step comes back still finishing.
    view->go(Step::shortcuts);
    view->go(Step::ready);
    EXPECT_FALSE(static_cast<ReadyScreen *>(view->currentScreen())->primaryButton()->isEnabled());
}

TEST_F(OnboardingViewTest, PermissionsArePolledOnlyWhileShownAndReadOnActivation)
{
    poster.setTrusted(false);
    auto view = makeView();
    EXPECT_FALSE(view->permissions().isPolling());
    poster.setTrusted(true);
    view->show();
    // Read at once when shown, then polled.
    EXPECT_TRUE(view->permissions().accessibility());
    EXPECT_TRUE(view->permissions().isPolling());
    view->hide();
    EXPECT_FALSE(view->permissions().isPolling());
    view->show();
    EXPECT_TRUE(view->permissions().isPolling());

    poster.setTrusted(false);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(view->permissions().accessibility());
}

TEST_F(OnboardingViewTest, StepChangeSlidesAndFadesUnlessMotionIsReduced)
{
    // The animations' own clock is not driven here (it belongs to the first application object of
    // the test run): the transition is checked while it runs and ended by hand.
    reduced = false;
    auto view = makeView();
    view->show();
    QSignalSpy shown(view.get(), &OnboardingView::stepShown);
    view->go(Step::permissions);
    EXPECT_TRUE(view->isTransitioning());
    EXPECT_TRUE(view->stepDots()->isAnimating());
    EXPECT_FALSE(view->currentScreen()->isVisible());   // drawn from pictures until it ends
    EXPECT_TRUE(shown.isEmpty());
    view->finishTransition();
    EXPECT_FALSE(view->isTransitioning());
    EXPECT_TRUE(view->currentScreen()->isVisible());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().first().value<OnboardingStep>(), Step::permissions);

    // A step change during a transition ends the running one first.
    view->go(Step::shortcuts);
    view->go(Step::ready);
    EXPECT_EQ(shown.size(), 2);
    view->finishTransition();
    EXPECT_EQ(shown.size(), 3);
    EXPECT_EQ(view->step(), Step::ready);

    // Reduced motion: a fade only, and the dots jump.
    reduced = true;
    view->go(Step::shortcuts);
    EXPECT_FALSE(view->stepDots()->isAnimating());
    EXPECT_EQ(view->stepDots()->widths(), StepDots::targetWidths(Step::shortcuts));
    view->finishTransition();
    EXPECT_EQ(shown.size(), 4);
}

// Pictures of the four steps, offscreen: the dark backdrop, the gold main button across the
// column, and the long gold dot of the step shown.
TEST_F(OnboardingViewTest, PicturesOfTheFourSteps)
{
    if (Symbols::fontFamily().isEmpty())
        GTEST_SKIP() << "the symbol font is not installed (scripts/setup installs it)";
    auto view = makeView();
    view->show();
    const QColor gold = OnboardingPalette::gold();
    const auto isGold = [&](QRgb pixel) {
        return qAbs(qRed(pixel) - gold.red()) < 30 && qAbs(qGreen(pixel) - gold.green()) < 40 && qBlue(pixel) < 60;
    };
    for (Step step : allOnboardingSteps()) {
        SCOPED_TRACE(rawValue(step).toStdString());
        view->go(step);
        view->finishTransition();
        const QImage picture = view->grab().toImage();
        ASSERT_EQ(picture.size(), QSize(680, 560) * picture.devicePixelRatio());
        if (const char *folder = std::getenv("ORBELLE_TEST_PICTURES"))
            picture.save(QString::fromLocal8Bit(folder) + u"/onboarding-"_s + rawValue(step) + u".png"_s);

        // The backdrop: the app's background at the bottom corners, a faint glow at the top.
        EXPECT_EQ(picture.pixelColor(2, 557).rgb(), OnboardingBackdrop::background().rgb());
        EXPECT_GT(qRed(picture.pixel(340, 2)), qRed(picture.pixel(2, 557)));

        // The main button: a gold band at least 400 wide in the column.
        PrimaryButton *button = view->currentScreen()->findChild<PrimaryButton *>();
        ASSERT_NE(button, nullptr);
        // Beside the label, clear of its black text.
        const QPoint inside = button->mapTo(view.get(), QPoint(16, button->height() / 2));
        EXPECT_TRUE(isGold(picture.pixel(inside))) << qPrintable(QColor(picture.pixel(inside)).name());
        EXPECT_EQ(button->width(), StepActions::mainButtonWidth);

        // The dots under the stage: the current one is the long gold one.
        StepDots *dots = view->stepDots();
        const QList<qreal> widths = dots->widths();
        qreal x = (dots->width() - (22 + 3 * 6 + 3 * 8)) / 2.0;
        for (Step dot : allOnboardingSteps()) {
            const QPoint middle = dots->mapTo(view.get(), QPointF(x + widths.at(int(dot)) / 2, 3).toPoint());
            EXPECT_EQ(isGold(picture.pixel(middle)), dot == step) << rawValue(dot).toStdString();
            x += widths.at(int(dot)) + 8;
        }
    }
}

// Walking through the steps the main button stays where it was, so Return or a click lands on it
// again without looking; the step's content never runs into the buttons.
TEST_F(OnboardingViewTest, MainButtonKeepsItsPlaceOnEveryStep)
{
    auto view = makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    std::optional<QRect> place;
    for (Step step : allOnboardingSteps()) {
        SCOPED_TRACE(rawValue(step).toStdString());
        view->go(step);
        view->finishTransition();
        PrimaryButton *button = view->currentScreen()->findChild<PrimaryButton *>();
        ASSERT_NE(button, nullptr);
        const QRect geometry(button->mapTo(view.get(), QPoint()), button->size());
        if (!place)
            place = geometry;
        EXPECT_EQ(geometry, *place);
        // Centred in the window, and clear of the step's content above it.
        EXPECT_EQ(geometry.center().x(), QRect(QPoint(), view->size()).center().x());
        auto *frame = view->currentScreen()->findChild<ScreenFrame *>();
        ASSERT_NE(frame, nullptr);
        const QRect content(frame->mapTo(view.get(), QPoint()), frame->size());
        EXPECT_LE(content.bottom(), geometry.top());
        EXPECT_GE(content.top(), 0);
        // The page dots stay below it.
        EXPECT_LT(geometry.bottom(), view->stepDots()->mapTo(view.get(), QPoint()).y());
    }
}

// Every wrapped text on every step gets the height its lines need, whether the permissions are
// granted (a short badge beside the detail) or not (a wider "Grant" button).
TEST_F(OnboardingViewTest, NoWrappedTextIsClippedOnAnyStep)
{
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "granted" : "not granted");
        poster.setTrusted(granted);
        watched = granted;
        auto view = makeView();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        for (Step step : allOnboardingSteps()) {
            SCOPED_TRACE(rawValue(step).toStdString());
            view->go(step);
            view->finishTransition();
            const QList<QLabel *> labels = view->currentScreen()->findChildren<QLabel *>();
            for (const QLabel *label : labels) {
                if (label->isVisible() && label->wordWrap())
                    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            }
        }
    }
}

// Each step as the keyboard meets it: the main button has the focus, and Tab goes through every
// control in reading order, top to bottom and left to right.
TEST_F(OnboardingViewTest, TabWalksEachStepInReadingOrder)
{
    // Both rows offer "Grant".
    poster.setTrusted(false);
    watched = false;
    auto view = makeView();
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    struct Case
    {
        Step step;
        QStringList order;   // from the first control
    };
    const Case cases[] = {
        {Step::welcome, {u"Get started"_s}},
        {Step::permissions, {u"Grant Input control"_s, u"Grant Clipboard access"_s, u"Back"_s, u"Continue"_s}},
        {Step::shortcuts, {u"Back"_s, u"Continue"_s}},
        {Step::ready, {u"Back"_s, u"Start using it"_s, u"Open Settings instead"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.step).toStdString());
        view->go(c.step);
        view->finishTransition();
        auto *button = view->currentScreen()->findChild<PrimaryButton *>();
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->hasFocus());
        QList<QWidget *> controls;
        for (QWidget *child : view->currentScreen()->findChildren<QWidget *>()) {
            if (child->isVisibleTo(view.get()) && (child->focusPolicy() & Qt::TabFocus))
                controls.append(child);
        }
        // From the control at the top left.
        std::sort(controls.begin(), controls.end(), [&](QWidget *a, QWidget *b) {
            const QPoint pa = a->mapTo(view.get(), QPoint()), pb = b->mapTo(view.get(), QPoint());
            return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
        });
        const QList<QWidget *> stops = TabWalk::cycle(controls.value(0, button));
        EXPECT_EQ(TabWalk::names(stops), c.order);
        // Every control is a stop, each below or right of the one before.
        EXPECT_EQ(stops.size(), controls.size());
        for (qsizetype i = 1; i < stops.size(); ++i) {
            const QRect before(stops.at(i - 1)->mapTo(view.get(), QPoint()), stops.at(i - 1)->size());
            const QRect after(stops.at(i)->mapTo(view.get(), QPoint()), stops.at(i)->size());
            const bool sameLine = after.top() < before.bottom() && before.top() < after.bottom();
            EXPECT_TRUE(sameLine ? after.left() > before.left() : after.top() >= before.bottom())
                << TabWalk::accessibleName(stops.at(i)).toStdString();
        }
    }
}

TEST_F(OnboardingViewTest, WelcomeShowsTheAppsIcon)
{
    auto view = makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    auto *welcome = qobject_cast<WelcomeScreen *>(view->currentScreen());
    ASSERT_NE(welcome, nullptr);
    QWidget *icon = welcome->appIcon();
    ASSERT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->size(), QSize(WelcomeScreen::appIconSize, WelcomeScreen::appIconSize));
    // Above the title, and drawn: the highlight's dot is in it.
    EXPECT_LT(icon->mapTo(view.get(), QPoint()).y(), welcome->frame()->titleLabel()->mapTo(view.get(), QPoint()).y());
    const QImage picture = icon->grab().toImage();
    bool accent = false;
    for (int y = 0; y < picture.height() && !accent; ++y) {
        for (int x = 0; x < picture.width() && !accent; ++x) {
            const QColor c = picture.pixelColor(x, y);
            accent = c.red() > 200 && c.green() > 170 && c.blue() < 90;
        }
    }
    EXPECT_TRUE(accent);
}

} // namespace

/*
 * Runs the setup window's steps: one live screen sits in the stage, with the page dots below and
 * the backdrop behind. Screens get callbacks that lead to go(), which replaces the screen and,
 * while the window shows, plays an overlay of two pictures before the new screen appears. A change
 * that arrives during a transition first completes the running one. The last screen calls
 * finish(), which reports completion after a delay. Showing and hiding the window starts and stops
 * the permission poll.
 */
#include "App/Onboarding/OnboardingView.h"

#include <QGuiApplication>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "App/Island/AnimationFrames.h"
#include "App/Onboarding/OnboardingBackdrop.h"
#include "App/Onboarding/OnboardingPalette.h"
#include "App/Onboarding/PrimaryButton.h"
#include "App/Onboarding/ReadyScreen.h"
#include "App/Onboarding/ShortcutsScreen.h"
#include "App/Onboarding/StepDots.h"
#include "App/Onboarding/WelcomeScreen.h"
#include "App/Onboarding/OnboardingLogging.h"

Q_LOGGING_CATEGORY(lcOnboarding, "com.orbelle.Orbelle.onboarding", QtInfoMsg)

// Draws the step change from two pictures, the screen leaving and the screen coming, moved and
// faded by the animation's value; the live screen takes over when it ends. Pictures rather than
// the screens themselves, so that nothing is laid out or repainted per frame but two blits.
class OnboardingView::TransitionOverlay final : public QWidget
{
public:
    TransitionOverlay(AnimationFrames &frames, std::function<bool()> reducedMotion, QWidget *parent)
        : QWidget(parent)
        , m_animation(&frames, [this] { update(); }, [this] { end(); })
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
        m_animation.setMotionPolicy({std::move(reducedMotion), {}});
    }

    // Under reduced motion the step changes fade for a short while instead.
    void run(QPixmap outgoing, QPixmap incoming, StepTransition transition, bool slide,
             std::function<void()> done)
    {
        m_outgoing = std::move(outgoing);
        m_incoming = std::move(incoming);
        m_transition = transition;
        m_slide = slide;
        m_done = std::move(done);
        show();
        raise();
        m_animation.start(0, 1, {AnimationCurve::of(onboardingSpring()), AnimationCurve::of(onboardingReducedMotion())});
    }

    // A waiting callback counts as running too, so a transition isn't over until end() has handed
    // the stage to the live screen.
    bool isRunning() const { return m_animation.isRunning() || m_done; }

    // To the end state at once.
    void end()
    {
        m_animation.stop();
        hide();
        m_outgoing = {};
        m_incoming = {};
        // The callback is taken out before it is called. By then isRunning() can be false and the
        // overlay is empty, so the callback may itself start another step change, and it never
        // runs twice.
        if (auto done = std::exchange(m_done, {}))
            done();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const qreal p = m_animation.value();
        const qreal w = width();
        const auto sign = [](Edge edge) { return edge == Edge::trailing ? 1.0 : -1.0; };
        // Trailing is +1 (right) and leading -1 (left). With width 400 and p 0.25, a screen
        // leaving towards leading is at -100 and one coming from trailing is at 300, so they stay
        // one width apart. Without the slide both stay at 0 and only fade.
        const qreal outOffset = m_slide ? sign(m_transition.removalTowards) * w * p : 0;
        const qreal inOffset = m_slide ? sign(m_transition.insertionFrom) * w * (1 - p) : 0;
        // A spring with damping below 1 can run slightly past its target, so the opacity is held
        // within 0 and 1. The offsets may overshoot.
        painter.setOpacity(std::clamp(1 - p, 0.0, 1.0));
        painter.drawPixmap(QPointF(outOffset, 0), m_outgoing);
        painter.setOpacity(std::clamp(p, 0.0, 1.0));
        painter.drawPixmap(QPointF(inOffset, 0), m_incoming);
    }

private:
    AnimatedValue m_animation;
    QPixmap m_outgoing;
    QPixmap m_incoming;
    StepTransition m_transition{Edge::trailing, Edge::leading};
    bool m_slide = true;
    std::function<void()> m_done;
};

OnboardingView::OnboardingView(const Environment &environment, std::function<void()> onComplete,
                               std::function<void()> onOpenSettings, QWidget *parent)
    : QWidget(parent)
    , m_env(environment)
    , m_onComplete(std::move(onComplete))
    , m_onOpenSettings(std::move(onOpenSettings))
    , m_permissions(environment.permissions)
{
    Q_ASSERT(m_env.scheduler);
    setFixedSize(viewWidth, viewHeight);
    // The backdrop is not in the layout; resizeEvent() gives it its size and keeps it lowest.
    m_backdrop = new OnboardingBackdrop(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(40, 32, 40, 20);
    column->setSpacing(0);
    m_stage = new QWidget(this);
    m_stage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *stageLayout = new QVBoxLayout(m_stage);
    stageLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_stage, 1);
    column->addSpacing(16);
    m_dots = new StepDots(m_step, [this] { return reducedMotion(); }, this);
    column->addWidget(m_dots, 0, Qt::AlignHCenter);

    // As a child of the stage the overlay is clipped to it, so sliding pictures don't run over the
    // dots. It is outside the stage's layout and gets its geometry from go() for each transition.
    m_overlay = new TransitionOverlay(AnimationFrames::on(*m_env.scheduler), [this] { return reducedMotion(); }, m_stage);
    m_screen = makeScreen(m_step);
    stageLayout->addWidget(m_screen);

    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Someone may return from the desktop's settings with a permission changed; this reads it
        // without waiting for the next poll tick.
        if (state == Qt::ApplicationActive && isVisible())
            m_permissions.refresh();
    });
}

OnboardingView::~OnboardingView() = default;

bool OnboardingView::reducedMotion() const
{
    return m_env.reducedMotion && m_env.reducedMotion();
}

OnboardingView::StepTransition OnboardingView::stepTransition(OnboardingStep step, OnboardingStep previousStep)
{
    // Steps compare by enumerator order, so permissions to welcome is a move back. An equal step
    // counts as forward.
    if (step < previousStep)
        return {Edge::leading, Edge::trailing};
    return {Edge::trailing, Edge::leading};
}

// Builds a fresh screen as a child of the stage, without adding it to the layout or showing it;
// the caller does both. A revisited step therefore starts from new widgets and current values.
QWidget *OnboardingView::makeScreen(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::welcome:
        return new WelcomeScreen([this] { go(OnboardingStep::permissions); }, [this] { return reducedMotion(); },
                                 m_stage);
    case OnboardingStep::permissions:
        return new PermissionsScreen(m_permissions, m_env.actions, [this] { go(OnboardingStep::welcome); },
                                     [this] { go(OnboardingStep::shortcuts); }, m_stage);
    case OnboardingStep::shortcuts: {
        // Read each time the screen is made, so the rows show the shortcut in force at that
        // moment; without a provider the default preset is used.
        const ClipboardHotKeyPreset hotKey = m_env.hotKey ? m_env.hotKey() : ClipboardHotKeyPreset();
        return new ShortcutsScreen([this] { go(OnboardingStep::permissions); },
                                   [this] { go(OnboardingStep::ready); }, ShortcutsScreen::rows(hotKey), m_stage);
    }
    case OnboardingStep::ready: {
        auto *screen = new ReadyScreen(
            m_permissions, m_launching, [this] { go(OnboardingStep::shortcuts); }, [this] { finish(); },
            [this] {
                if (m_onOpenSettings)
                    m_onOpenSettings();
            },
            m_stage);
        // Kept so that finish() can switch this screen to its launching state.
        m_readyScreen = screen;
        return screen;
    }
    }
    return new QWidget(m_stage);
}

void OnboardingView::focusMainButton()
{
    // The button itself rather than the screen with the button as its focus proxy: Tab past the
    // screen's last control would stop at the screen again and land on the main button, never
    // coming round to the back button.
    if (auto *button = m_screen ? m_screen->findChild<PrimaryButton *>() : nullptr)
        button->setFocus(Qt::OtherFocusReason);
}

bool OnboardingView::isTransitioning() const
{
    return m_overlay->isRunning();
}

void OnboardingView::finishTransition()
{
    if (isTransitioning())
        m_overlay->end();
}

void OnboardingView::go(OnboardingStep target)
{
    // Must come before the step and screen change: ending the old transition runs its callback,
    // which shows and focuses whatever m_screen holds and announces the earlier step.
    finishTransition();
    m_previousStep = m_step;
    m_step = target;
    m_dots->setCurrent(target);
    qCDebug(lcOnboarding).noquote() << "setup step:" << rawValue(target);

    QWidget *outgoing = m_screen;
    QWidget *incoming = makeScreen(target);
    auto *stageLayout = static_cast<QVBoxLayout *>(m_stage->layout());
    // The old screen may be the sender of the click that brought us here: it goes once that
    // click's handling is over.
    if (outgoing) {
        stageLayout->removeWidget(outgoing);
        outgoing->hide();
        outgoing->deleteLater();
    }
    stageLayout->addWidget(incoming);
    m_screen = incoming;

    // The last part of a step change, run at once or by the overlay's end. It looks at m_screen
    // when it runs but announces the step captured here, which match because go() ends a running
    // transition first.
    const auto settle = [this, target] {
        if (!m_screen)
            return;
        m_screen->show();
        if (isVisible())
            focusMainButton();
        qCDebug(lcOnboarding).noquote() << "setup step shown:" << rawValue(target);
        Q_EMIT stepShown(target);
    };
    // There is nothing to animate while the window is hidden, when no screen is leaving or when
    // the stage has no size yet, so the new screen is settled directly.
    if (!isVisible() || !outgoing || m_stage->size().isEmpty()) {
        settle();
        return;
    }
    // Both pictures at the stage's size; the incoming screen is laid out before it is drawn.
    const QPixmap before = outgoing->grab(QRect(QPoint(), m_stage->size()));
    // A screen that has never been shown has no geometry or active layout of its own; without
    // these steps the picture could show its controls unplaced.
    incoming->setGeometry(m_stage->rect());
    incoming->ensurePolished();
    if (incoming->layout())
        incoming->layout()->activate();
    const QPixmap after = incoming->grab(QRect(QPoint(), m_stage->size()));
    // The explicit hide also keeps the layout from showing the screen by itself while its picture
    // is still moving. The callback shows it at the end.
    incoming->hide();
    m_overlay->setGeometry(m_stage->rect());
    m_overlay->run(before, after, stepTransition(m_step, m_previousStep), !reducedMotion(), settle);
}

void OnboardingView::finish()
{
    // A second click during the delay stops here, so completion is scheduled once and the flag
    // stays set.
    if (m_launching)
        return;
    m_launching = true;
    if (m_readyScreen)
        m_readyScreen->setLaunching(true);
    qCDebug(lcOnboarding) << "setup finishing";
    m_finishWork = m_env.scheduler->asyncAfter(finishDelay, [this] {
        if (m_onComplete)
            m_onComplete();
    });
}

void OnboardingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Polling ticks for the first time only after a full interval, so the rows are brought up to
    // date here.
    m_permissions.refresh();
    m_permissions.startPolling();
    // During a transition the overlay's callback gives the focus and writes the log entry instead.
    if (m_screen && !isTransitioning()) {
        focusMainButton();
        qCDebug(lcOnboarding).noquote() << "setup step shown:" << rawValue(m_step);
    }
}

void OnboardingView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The poll runs only while the window shows.
    m_permissions.stopPolling();
}

void OnboardingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_backdrop->setGeometry(rect());
    m_backdrop->lower();
}

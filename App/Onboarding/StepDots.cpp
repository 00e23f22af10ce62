/*
 * Draws the progress capsules and animates their widths when the step changes. The animation
 * carries only a progress value from 0 to 1; widths() blends from the stored starting widths in
 * m_from to the targets of m_current, and paintEvent draws the result. Each animation frame just
 * asks for a repaint.
 */
#include "App/Onboarding/StepDots.h"

#include <QPainter>
#include <QPainterPath>

#include "App/Onboarding/OnboardingPalette.h"

using namespace Qt::StringLiterals;

StepDots::StepDots(OnboardingStep current, std::function<bool()> reducedMotion, QWidget *parent)
    : QWidget(parent)
    , m_current(current)
    , m_from(targetWidths(current))
    , m_animation(&AnimationFrames::main(), [this] { update(); })
{
    m_animation.setMotionPolicy({std::move(reducedMotion), {}});
    // Starts at the end of the blend, so the first paint shows the final widths.
    m_animation.jumpTo(1);
    setFixedSize(sizeHint());
    // Counts from one for the listener, which relies on the step values starting at 0 in step
    // order.
    setAccessibleName(u"Step %1 of %2"_s.arg(int(current) + 1).arg(allOnboardingSteps().size()));
}

QList<qreal> StepDots::targetWidths(OnboardingStep current)
{
    QList<qreal> widths;
    for (OnboardingStep step : allOnboardingSteps())
        widths.append(step == current ? currentWidth : dotWidth);
    return widths;
}

QList<qreal> StepDots::widths() const
{
    const QList<qreal> to = targetWidths(m_current);
    if (!m_animation.isRunning())
        return to;
    const qreal t = m_animation.value();
    QList<qreal> result;
    // Half way, a capsule growing from 6 to 22 is 14 wide. A spring can pass 1: shrinking from 22
    // to 6 at 1.2 gives 2.8, which the lower bound raises to 3.
    for (qsizetype i = 0; i < to.size(); ++i)
        result.append(std::max<qreal>(dotWidth * 0.5, m_from.at(i) + (to.at(i) - m_from.at(i)) * t));
    return result;
}

void StepDots::setCurrent(OnboardingStep step)
{
    if (step == m_current)
        return;
    // Must come before m_current changes, since widths() blends towards it. Taking the widths as
    // drawn lets a change in mid-animation go on without a jump.
    m_from = widths();
    m_current = step;
    setAccessibleName(u"Step %1 of %2"_s.arg(int(step) + 1).arg(allOnboardingSteps().size()));
    m_animation.start(0, 1, {AnimationCurve::of(onboardingSpring())});
    update();
}

QSize StepDots::sizeHint() const
{
    // Four steps, for example, would need 22 + 18 + 24 + 4 = 68.
    const int count = int(allOnboardingSteps().size());
    // Room for the long capsule, and for a spring that overshoots a little.
    return {currentWidth + (count - 1) * dotWidth + (count - 1) * spacing + 4, dotHeight};
}

void StepDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<qreal> sizes = widths();
    qreal total = (sizes.size() - 1) * spacing;
    for (qreal w : sizes)
        total += w;
    // Centres the row by its present total, so an overshoot spreads to both sides.
    qreal x = (width() - total) / 2;
    const QList<OnboardingStep> steps = allOnboardingSteps();
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(x, 0, sizes.at(i), dotHeight), dotHeight / 2.0, dotHeight / 2.0);
        // The colour switches at once with m_current; only the widths are animated.
        painter.fillPath(capsule, steps.at(i) == m_current ? OnboardingPalette::gold() : OnboardingPalette::white(0.18));
        x += sizes.at(i) + spacing;
    }
}

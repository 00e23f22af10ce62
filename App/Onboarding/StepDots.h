#pragma once

#include <QWidget>

#include <functional>

#include "App/Island/AnimationFrames.h"
#include "App/Onboarding/OnboardingStep.h"

// One capsule per step, 6 high, spacing 8: the current step's 22 wide in gold, the others 6 wide
// in faint white. When the step changes the widths spring to their new sizes (or jump, under
// reduced motion).
class StepDots final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int dotHeight = 6;
    static constexpr int dotWidth = 6;
    static constexpr int currentWidth = 22;
    static constexpr int spacing = 8;

    // `reducedMotion` is asked at each change; none: full motion.
    explicit StepDots(OnboardingStep current, std::function<bool()> reducedMotion = {}, QWidget *parent = nullptr);

    OnboardingStep current() const { return m_current; }
    void setCurrent(OnboardingStep step);
    bool isAnimating() const { return m_animation.isRunning(); }

    // The width of each capsule, in step order, as drawn now.
    QList<qreal> widths() const;
    static QList<qreal> targetWidths(OnboardingStep current);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    OnboardingStep m_current;
    QList<qreal> m_from;
    AnimatedValue m_animation;
};

#pragma once

#include <QWidget>

#include <functional>

#include "App/Island/AnimationFrames.h"

class PrimaryButton;
class ScreenFrame;

// The first step: the app's icon, what the app does, a picture of the palette whose cards breathe between 96 %
// and 100 % while the step shows (still under reduced motion), and "Get started".
class WelcomeScreen final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int appIconSize = 56;
    static const QString title;
    static const QString subtitle;

    WelcomeScreen(std::function<void()> next, std::function<bool()> reducedMotion = {}, QWidget *parent = nullptr);

    ScreenFrame *frame() const { return m_frame; }
    QWidget *appIcon() const { return m_appIcon; }
    PrimaryButton *primaryButton() const { return m_primary; }
    // The picture's card scale now.
    qreal cardScale() const;
    bool isPulsing() const { return m_pulse.isRunning(); }

    // The card scale `seconds` into the breathing: 0.96 at rest, 1.0 after 1.6 s, back at 3.2 s,
    // eased in and out.
    static qreal pulseScale(double seconds);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class Illustration;
    class AppIconView;

    ScreenFrame *m_frame;
    QWidget *m_appIcon;   // an AppIconView
    Illustration *m_illustration;
    PrimaryButton *m_primary;
    AnimatedValue m_pulse;
    bool m_pulseOn = false;
};

#pragma once

#include "App/Island/AnimationFrames.h"
#include "App/Island/StyledButton.h"

// The settings window's on/off switch (Qt has none): a rounded track with a round knob, the track
// filled with the window's tint (the palette's highlight colour) when on. A click anywhere on it
// flips it and slides the knob; a value that comes from the setting's owner (setOnSilently) moves
// it at once and notifies nobody, so a row never echoes its owner's change back. Screen readers
// see a check box with its state and a toggle action. Room for the focus ring is left around the
// track.
class SettingSwitch final : public StyledButton
{
    Q_OBJECT
public:
    static constexpr int trackWidth = 34;
    static constexpr int trackHeight = 20;
    static constexpr int focusRingRoom = 3;   // around the track, each side
    static constexpr std::chrono::milliseconds slideDuration{140};

    explicit SettingSwitch(QWidget *parent = nullptr);

    // The owner's value: no toggled signal, no animation.
    void setOnSilently(bool on);
    // 0 with the knob at the left (off) to 1 at the right (on); between while it slides.
    qreal knobPosition() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void nextCheckState() override;
    void checkStateSet() override;

private:
    AnimatedValue m_slide;
    bool m_animateNext = false;
};

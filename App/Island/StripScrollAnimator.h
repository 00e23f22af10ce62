#pragma once

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>

#include "App/Island/AnimationFrames.h"
#include "App/Platform/Scheduler.h"

class QWheelEvent;
class QWidget;

// Scrolls a horizontal strip (the palette's cards) sideways under a vertical mouse wheel. A wheel
// with precise deltas (a touchpad) moves the strip at once by the delta; a notched wheel moves a
// target offset by 36 pixels a notch, and the strip eases towards it on the shared animation
// frames (AnimationFrames, about 60 a second) while it is on its way: each frame leaves 0.8 of the
// remaining distance (scaled to the real interval between frames), and within 1.5 pixels the strip
// snaps to the target and asks for no more frames. Under reduced motion it moves at once.
//
// The strip is any QAbstractScrollArea whose horizontal scroll bar is its offset (QScrollArea
// included). Main thread only.
class StripScrollAnimator final : public QObject
{
    Q_OBJECT
public:
    static constexpr qreal pointsPerWheelUnit = 36;
    static constexpr qreal easingBase = 0.8;             // the distance left after a 1/60 s tick
    static constexpr qreal smallestFrameInterval = 1.0 / 240;
    static constexpr qreal snapDistance = 1.5;
    static constexpr int horizontalOnlyTolerance = 1;
    // The scheduler's animation frames are the ticks and their clock.
    explicit StripScrollAnimator(Scheduler &scheduler, QObject *parent = nullptr);
    ~StripScrollAnimator() override;

    // Moves the target by `wheelUnits` notches (positive: towards the start) and starts easing when
    // needed. A strip other than the one easing now, or an idle animator, starts from the strip's
    // current offset; notches during an animation of the same strip add up. The target stays
    // within 0 and the smaller of the bounds (a negative bound counts as 0).
    void scroll(QAbstractScrollArea *strip, qreal wheelUnits, int bound1, int bound2);
    // Stops any easing and puts the strip at `x` at once.
    void jump(QAbstractScrollArea *strip, int x);
    // Moves the strip from where it is to `x` (kept within its scroll range) along the ease-out
    // curve (0, 0, 0.58, 1) in `duration`, on the same frames; replaces any easing under way. The
    // palette's scroll to the selected card.
    void easeTo(QAbstractScrollArea *strip, int x, std::chrono::milliseconds duration);
    // One tick of the easing (the frames call it).
    void frame();

    // A wheel event over an island panel: true when it scrolled a strip (the caller swallows it).
    // Only mainly vertical movements count; the strip is the first horizontally scrolling area from
    // the widget under the pointer upwards (areas that scroll vertically are passed over).
    bool handleWheelEvent(QWidget *receiver, const QWheelEvent &event);

    // The horizontally scrolling area at or above `widget`: more than 1 pixel to scroll sideways
    // and at most 1 pixel up and down. None when there is none.
    static QAbstractScrollArea *horizontalStripAt(QWidget *widget);

    bool isAnimating() const { return m_frames && m_frames->isRunning(this); }
    qreal targetX() const { return m_targetX; }
    QAbstractScrollArea *strip() const { return m_strip; }

private:
    void stop();
    void setOffset(qreal x);
    void startFrames();

    QPointer<AnimationFrames> m_frames;
    QPointer<QAbstractScrollArea> m_strip;
    qreal m_targetX = 0;
    // Where the easing has the strip, between whole pixels; the scroll bar holds it rounded.
    qreal m_positionX = 0;
    QDateTime m_lastFrame;
    // A timed ease (easeTo) rather than the wheel's exponential approach: where it started, when,
    // and for how long.
    bool m_timed = false;
    qreal m_startX = 0;
    QDateTime m_startTime;
    std::chrono::milliseconds m_duration{0};
};

/*
 * Scrolls horizontal strips in an island panel with a vertical wheel. handleWheelEvent() finds the
 * strip under the pointer and passes pixel deltas to jump(), which moves at once, and wheel
 * notches to scroll(), which eases toward a target that further notches move. easeTo() runs a
 * timed move on the same fields, so one animation runs at a time; m_timed tells frame() which kind
 * to advance. Ticks come from AnimationFrames and reach the scroll bar through setOffset().
 */
#include "App/Island/StripScrollAnimator.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "App/Island/IslandPanel.h"
#include "App/Platform/QtScheduler.h"
#include "App/Island/IslandAnimation.h"

StripScrollAnimator::StripScrollAnimator(Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_frames(&AnimationFrames::on(scheduler))
{
}

StripScrollAnimator::~StripScrollAnimator()
{
    if (m_frames)
        m_frames->stop(this);
}

void StripScrollAnimator::startFrames()
{
    // Set before the first tick, which measures its interval from here; easeTo() also takes its
    // start time from this value.
    m_lastFrame = m_frames->now();
    m_frames->run(this, [this](const QDateTime &) {
        frame();
        return isAnimating();
    });
}

QAbstractScrollArea *StripScrollAnimator::horizontalStripAt(QWidget *widget)
{
    for (QWidget *view = widget; view; view = view->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(view);
        if (!area)
            continue;
        const int maxOffset = area->horizontalScrollBar()->maximum() - area->horizontalScrollBar()->minimum();
        const int verticalRoom = area->verticalScrollBar()->maximum() - area->verticalScrollBar()->minimum();
        // An area that also scrolls vertically keeps its wheel, and the search goes on to its
        // ancestors.
        if (maxOffset > horizontalOnlyTolerance && verticalRoom <= horizontalOnlyTolerance)
            return area;
        if (view->isWindow())
            break;
    }
    return nullptr;
}

bool StripScrollAnimator::handleWheelEvent(QWidget *receiver, const QWheelEvent &event)
{
    // Qt's y is positive for a wheel turned away from the user (scrolling up), as the delta here.
    const QPoint pixels = event.pixelDelta();
    const bool precise = !pixels.isNull();
    const qreal vertical = precise ? pixels.y() : event.angleDelta().y() / 120.0;
    const qreal horizontal = precise ? pixels.x() : event.angleDelta().x() / 120.0;
    // A mostly sideways, evenly diagonal or empty movement is declined.
    if (std::abs(vertical) <= std::abs(horizontal))
        return false;

    const QPoint pointer = event.globalPosition().toPoint();
    QWidget *panel = IslandPanel::of(receiver);
    if (!panel) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        const auto found = std::find_if(windows.cbegin(), windows.cend(), [&](QWidget *window) {
            return IslandPanel::of(window) && window->isVisible() && window->frameGeometry().contains(pointer);
        });
        panel = found == windows.cend() ? nullptr : *found;
    }
    if (!panel)
        return false;
    const QPoint local = panel->mapFromGlobal(pointer);
    if (!panel->rect().contains(local))
        return false;
    QWidget *under = panel->childAt(local);
    QAbstractScrollArea *strip = horizontalStripAt(under ? under : panel);
    if (!strip)
        return false;

    QScrollBar *bar = strip->horizontalScrollBar();
    if (precise) {
        jump(strip, std::clamp(int(std::lround(bar->value() - vertical)), bar->minimum(), bar->maximum()));
    } else {
        scroll(strip, vertical, bar->maximum(), bar->maximum());
    }
    return true;
}

void StripScrollAnimator::scroll(QAbstractScrollArea *strip, qreal wheelUnits, int bound1, int bound2)
{
    if (!strip)
        return;
    // Another strip, an idle animator or a timed move starts from the offset shown now; otherwise
    // the notch adds to the running target, so two quick notches travel two steps.
    if (m_strip != strip || !isAnimating() || m_timed) {
        stop();
        m_strip = strip;
        m_positionX = strip->horizontalScrollBar()->value();
        m_targetX = m_positionX;
    }
    m_targetX = std::max<qreal>(0, m_targetX - wheelUnits * pointsPerWheelUnit);
    m_targetX = std::min({m_targetX, qreal(std::max(0, bound1)), qreal(std::max(0, bound2))});
    if (!m_frames || m_frames->motionPolicy().isReduced()) {
        setOffset(m_targetX);
        return;
    }
    if (!isAnimating())
        startFrames();
}

void StripScrollAnimator::jump(QAbstractScrollArea *strip, int x)
{
    stop();
    if (!strip)
        return;
    strip->horizontalScrollBar()->setValue(x);
}

void StripScrollAnimator::easeTo(QAbstractScrollArea *strip, int x, std::chrono::milliseconds duration)
{
    stop();
    if (!strip)
        return;
    const QScrollBar *bar = strip->horizontalScrollBar();
    x = std::clamp(x, bar->minimum(), bar->maximum());
    m_strip = strip;
    m_positionX = bar->value();
    m_startX = m_positionX;
    m_targetX = x;
    if (duration <= std::chrono::milliseconds(0) || x == bar->value() || !m_frames
        || m_frames->motionPolicy().isReduced()) {
        setOffset(x);
        return;
    }
    m_timed = true;
    m_duration = duration;
    startFrames();
    m_startTime = m_lastFrame;
}

void StripScrollAnimator::frame()
{
    if (!m_strip || !m_frames) {
        stop();
        return;
    }
    const QDateTime now = m_frames->now();
    if (m_timed) {
        // 50 ms into a 200 ms move this is 0.25. easeTo() starts a timed move only for a duration
        // above 0, so the division holds.
        const qreal progress = qreal(m_startTime.msecsTo(now)) / qreal(m_duration.count());
        if (progress >= 1) {
            setOffset(m_targetX);
            stop();
            return;
        }
        static const IslandAnimation curve = IslandAnimation::easeOut(1);
        setOffset(m_startX + (m_targetX - m_startX) * curve.valueForProgress(progress));
        return;
    }
    // A clock that stood still or went back would give an interval of 0 or less, and a negative
    // one would push the strip away from its target.
    const qreal interval = std::max(smallestFrameInterval, m_lastFrame.msecsTo(now) / 1000.0);
    m_lastFrame = now;

    // Someone else moved the strip (its scroll bar, the keyboard): ease on from there.
    const int shown = m_strip->horizontalScrollBar()->value();
    // The bar holds whole numbers: 40.4 shows as 40, a gap of 0.4 that is only rounding, so the
    // fraction is kept.
    if (std::abs(shown - m_positionX) >= 1)
        m_positionX = shown;

    // With 100 left, a tick of 1/60 s moves 20 and one of 1/30 s moves 36, the same as two short
    // ones.
    const qreal distance = m_targetX - m_positionX;
    if (std::abs(distance) < snapDistance) {
        setOffset(m_targetX);
        stop();
        return;
    }
    // At 60 Hz each tick takes a fifth of what is left; the exponent keeps that speed at other
    // intervals.
    setOffset(m_positionX + distance * (1 - std::pow(easingBase, interval * 60)));
}

void StripScrollAnimator::setOffset(qreal x)
{
    // Kept unrounded, or steps below half a point would be lost and the strip would stall short of
    // its target.
    m_positionX = x;
    m_strip->horizontalScrollBar()->setValue(int(std::lround(x)));
}

void StripScrollAnimator::stop()
{
    if (m_frames)
        m_frames->stop(this);
    // Left set, it would make the next wheel scroll run as a timed move.
    m_timed = false;
}

/*
 * Draws a two-state switch whose knob position runs from 0 (off) to 1 (on). The checked state
 * belongs to the button base class; the slide only supplies positions in between while it runs,
 * and each of its frames asks for a repaint. Whether a state change slides or jumps depends on a
 * flag that nextCheckState() raises and checkStateSet() reads.
 */
#include "App/Settings/SettingSwitch.h"

#include <QAccessible>
#include <QPainter>

#include "App/Settings/CheckableButtonAccessible.h"

namespace {

QAccessibleInterface *switchAccessibleFactory(const QString &className, QObject *object)
{
    // A switch reads as a check box: its name, whether it is on, and an action that flips it.
    if (className == QLatin1String("SettingSwitch") && object && object->isWidgetType())
        return new CheckableButtonAccessible(static_cast<SettingSwitch *>(object), QAccessible::CheckBox);
    return nullptr;
}

} // namespace

SettingSwitch::SettingSwitch(QWidget *parent)
    : StyledButton(parent)
    , m_slide(&AnimationFrames::main(), [this] { update(); })
{
    QAccessible::installFactory(switchAccessibleFactory);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingSwitch::setOnSilently(bool on)
{
    // A slide still running towards the same side is not skipped: the code below ends it at its
    // final position.
    if (isChecked() == on && !m_slide.isRunning())
        return;
    // Keeps `toggled` from being emitted, so listeners do not take a value shown from code for a
    // new choice.
    const QSignalBlocker blocker(this);
    m_animateNext = false;
    setChecked(on);
    m_slide.jumpTo(on ? 1.0 : 0.0);
    update();
}

qreal SettingSwitch::knobPosition() const
{
    if (m_slide.isRunning())
        return m_slide.value();
    return isChecked() ? 1.0 : 0.0;
}

QSize SettingSwitch::sizeHint() const
{
    return {trackWidth + 2 * focusRingRoom, trackHeight + 2 * focusRingRoom};
}

bool SettingSwitch::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void SettingSwitch::nextCheckState()
{
    // Raised only around the base call, so a state set from elsewhere takes the jump in
    // checkStateSet().
    m_animateNext = true;
    QAbstractButton::nextCheckState();
    m_animateNext = false;
}

void SettingSwitch::checkStateSet()
{
    const qreal to = isChecked() ? 1.0 : 0.0;
    if (!m_animateNext) {
        m_slide.jumpTo(to);
        update();
        return;
    }
    // A change in mid-slide starts from where the knob is: turned off at 0.3, it runs from 0.3 to
    // 0. At rest it starts from the opposite side, so turning on runs from 0 to 1.
    const qreal from = m_slide.isRunning() ? m_slide.value() : 1.0 - to;
    // Under reduced motion the knob is at its new side at once.
    m_slide.start(from, to, {{slideDuration, QEasingCurve(QEasingCurve::OutCubic)}});
}

void SettingSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    const QRectF track = QRectF(0, 0, trackWidth, trackHeight)
                             .translated((width() - trackWidth) / 2.0, (height() - trackHeight) / 2.0);
    const qreal position = knobPosition();
    const QColor off = QColor::fromRgbF(1, 1, 1, 0.16f);
    const QColor on = palette().color(QPalette::Highlight);
    QColor fill;
    // Each channel, alpha included, is blended by the knob's position: halfway to an opaque
    // highlight, alpha is 0.16 + 0.84 * 0.5 = 0.58.
    fill.setRgbF(off.redF() + (on.redF() - off.redF()) * position,
                 off.greenF() + (on.greenF() - off.greenF()) * position,
                 off.blueF() + (on.blueF() - off.blueF()) * position,
                 off.alphaF() + (on.alphaF() - off.alphaF()) * position);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    paintFocusRing(painter, track.adjusted(-focusRingRoom, -focusRingRoom, focusRingRoom, focusRingRoom),
                   trackHeight / 2.0 + focusRingRoom);
    const qreal inset = 2;
    const qreal knob = trackHeight - 2 * inset;
    // The travel is the track's width less both insets and the knob, so the knob stops 2 points
    // short of the track's left end at 0 and of its right end at 1.
    const qreal x = track.left() + inset + position * (trackWidth - 2 * inset - knob);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + inset, knob, knob));
}

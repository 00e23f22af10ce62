/*
 * Makes a clickable tile by joining StyledButton's action handling to the static painter of
 * BarIconLabel, so both kinds of tile look the same.
 */
#include "App/Island/BarIconButton.h"

#include <QPainter>

#include "App/Island/BarIconLabel.h"
#include "App/Island/HostWindowReader.h"

BarIconButton::BarIconButton(const QString &icon, const QColor &tint, const QString &help,
                             std::function<void()> action, QWidget *parent)
    : StyledButton(parent)
    , m_icon(icon)
    , m_tint(tint)
{
    setAction(std::move(action));
    setToolTip(help);
    setAccessibleName(help);
    // Neither Tab nor a click moves Qt's keyboard focus here.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    hoverPointer(this);
}

void BarIconButton::setTint(const QColor &tint)
{
    // An unchanged tint costs no repaint.
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

QSize BarIconButton::sizeHint() const
{
    return {int(BarIconLabel::side), int(BarIconLabel::side)};
}

void BarIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The last argument is the highlight, which this button never shows.
    BarIconLabel::paint(painter, rect(), m_icon, m_tint, false);
}

bool BarIconButton::hitButton(const QPoint &pos) const
{
    // The whole tile, not only the symbol's pixels.
    return rect().contains(pos);
}

/*
 * Draws a button as bare text, sized to its font and faded by its state, with the focus ring
 * painted last.
 */
#include "App/Settings/SettingsTextButton.h"

#include <QFontMetrics>
#include <QPainter>

#include "App/Island/IslandFont.h"

SettingsTextButton::SettingsTextButton(const QString &text, const QColor &color, QWidget *parent)
    : StyledButton(parent)
    , m_color(color)
{
    setText(text);
    setAccessibleName(text);
    setFont(IslandFont::system(11));
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsTextButton::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

QSize SettingsTextButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2, metrics.height()};
}

void SettingsTextButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor ink = m_color;
    // Multiplies the colour's own alpha instead of replacing it: alpha 0.5 at a state opacity of
    // 0.6 gives 0.3.
    ink.setAlphaF(float(ink.alphaF() * stateOpacity(0.6)));
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    paintFocusRing(painter, QRectF(rect()), 4);
}

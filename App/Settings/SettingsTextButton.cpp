#include "App/Settings/SettingsTextButton.h"

#include <QFontMetrics>
#include <QPainter>

#include "App/Island/IslandFont.h"

SettingsTextButton::SettingsTextButton(const QString &text, std::function<QColor()> color, QWidget *parent)
    : StyledButton(parent)
    , m_color(std::move(color))
{
    setText(text);
    setAccessibleName(text);
    setFont(IslandFont::system(11));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SettingsTextButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2, metrics.height()};
}

void SettingsTextButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor ink = m_color();
    ink.setAlphaF(float(ink.alphaF() * stateOpacity(0.6)));
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    paintFocusRing(painter, QRectF(rect()), 4);
}

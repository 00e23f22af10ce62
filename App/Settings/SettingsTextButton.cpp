#include "App/Settings/SettingsTextButton.h"

#include <QFontMetrics>
#include <QPainter>

#include "App/Island/IslandFont.h"

SettingsTextButton::SettingsTextButton(const QString &text, std::function<QColor()> color, QWidget *parent)
    : QAbstractButton(parent)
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
    if (!isEnabled())
        ink.setAlphaF(ink.alphaF() * 0.4f);
    else if (isDown())
        ink.setAlphaF(ink.alphaF() * 0.6f);
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

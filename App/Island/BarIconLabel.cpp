#include "App/Island/BarIconLabel.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "App/Island/HostWindowReader.h"
#include "App/Island/IslandPalette.h"
#include "App/Island/Symbols.h"

BarIconLabel::BarIconLabel(const QString &icon, const QColor &tint, bool highlighted, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_tint(tint)
    , m_highlighted(highlighted)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void BarIconLabel::setIcon(const QString &icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    update();
}

void BarIconLabel::setTint(const QColor &tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void BarIconLabel::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void BarIconLabel::setMenu(QMenu *menu)
{
    if (menu && !m_menu)
        hoverPointer(this);
    m_menu = menu;
}

QColor BarIconLabel::fill(bool highlighted)
{
    return highlighted ? IslandPalette::strongFill() : IslandPalette::subtleFill();
}

void BarIconLabel::paint(QPainter &painter, const QRectF &bounds, const QString &icon, const QColor &tint,
                         bool highlighted)
{
    const QRectF tile(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill(highlighted));
    painter.drawRoundedRect(tile, cornerRadius, cornerRadius);
    painter.restore();
    Symbols::draw(painter, tile, icon, symbolPointSize, tint);
}

QSize BarIconLabel::sizeHint() const
{
    return {int(side), int(side)};
}

void BarIconLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), m_icon, m_tint, m_highlighted);
}

void BarIconLabel::mousePressEvent(QMouseEvent *event)
{
    if (m_menu && event->button() == Qt::LeftButton) {
        event->accept();
        m_menu->popup(mapToGlobal(QPoint(0, height())));
        return;
    }
    QWidget::mousePressEvent(event);
}

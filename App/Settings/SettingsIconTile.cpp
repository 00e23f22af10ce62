/*
 * Paints the tinted rounded square first and the white symbol over the same area, both from values
 * fixed at construction.
 */
#include "App/Settings/SettingsIconTile.h"

#include <QPainter>

#include "App/Island/Symbols.h"

SettingsIconTile::SettingsIconTile(QString systemName, QColor tint, QWidget *parent)
    : QWidget(parent)
    , m_systemName(std::move(systemName))
    , m_tint(tint)
{
    setFixedSize(side, side);
    // Clicks go through to the widget underneath, so a tile inside a clickable row doesn't swallow
    // them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsIconTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_tint);
    painter.drawRoundedRect(QRectF(0, 0, side, side), cornerRadius, cornerRadius);
    Symbols::draw(painter, QRectF(0, 0, side, side), m_systemName, 11, Qt::white);
}

/*
 * Paints one named symbol in a given colour, repainting only when the name or colour really
 * changes.
 */
#include "App/Settings/SymbolView.h"

#include <QPainter>

#include "App/Island/Symbols.h"

SymbolView::SymbolView(QString systemName, qreal pointSize, QColor color, int width, QWidget *parent)
    : QWidget(parent)
    , m_name(std::move(systemName))
    , m_pointSize(pointSize)
    , m_color(color)
    , m_width(width)
{
    // Clicks and hovering go to the widget beneath, such as the row holding the icon.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void SymbolView::setSymbol(const QString &systemName)
{
    if (m_name == systemName)
        return;
    m_name = systemName;
    // A repaint is enough: the size hint depends on neither name nor colour.
    update();
}

QSize SymbolView::sizeHint() const
{
    return {m_width, Symbols::pixelSize(m_pointSize)};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Symbols::draw(painter, QRectF(rect()), m_name, m_pointSize, m_color);
}

/*
 * Draws a clickable gold button and works out the size it asks of a layout. The constructor hands
 * the action to StyledButton and fixes the height, while each paint picks the gold's opacity from
 * the hover state and lays fill, focus ring and title over one another in that order.
 */
#include "App/Onboarding/PrimaryButton.h"

#include <QPainter>
#include <QPainterPath>

#include "App/Island/IslandFont.h"
#include "App/Onboarding/OnboardingPalette.h"

namespace {

QFont labelFont()
{
    return IslandFont::system(14, QFont::DemiBold);
}

} // namespace

PrimaryButton::PrimaryButton(const QString &title, std::function<void()> action, QWidget *parent)
    : StyledButton(parent)
{
    setAction(std::move(action));
    setText(title);
    setFont(labelFont());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(buttonHeight);
}

QSize PrimaryButton::sizeHint() const
{
    // The title gets 24 of room on each side: one 100 wide asks for 148 by 42.
    return {fontMetrics().horizontalAdvance(text()) + 2 * 24, buttonHeight};
}

QSize PrimaryButton::minimumSizeHint() const
{
    // A layout that honours the minimum can't squeeze the button below its title.
    return sizeHint();
}

void PrimaryButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = OnboardingPalette::gold();
    fill.setAlphaF(float(fillOpacity(isHovering())));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, fill);
    paintFocusRing(painter, QRectF(rect()), cornerRadius);
    painter.setPen(Qt::black);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

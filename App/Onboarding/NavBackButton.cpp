/*
 * Sets up a fixed-size button that runs the given action through StyledButton and paints its face
 * as a rounded fill, a centred chevron and the focus ring on top.
 */
#include "App/Onboarding/NavBackButton.h"

#include <QPainter>
#include <QPainterPath>

#include "App/Island/Symbols.h"
#include "App/Onboarding/OnboardingPalette.h"

using namespace Qt::StringLiterals;

NavBackButton::NavBackButton(std::function<void()> action, QWidget *parent)
    : StyledButton(parent)
{
    setAction(std::move(action));
    setAccessibleName(u"Back"_s);
    setToolTip(u"Back"_s);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(side, side);
}

void NavBackButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    // Any focus brightens the fill, even one from a click, for which paintFocusRing() below draws
    // no ring.
    painter.fillPath(shape, AppStyle::white(hasFocus() ? 0.12 : 0.06));
    Symbols::draw(painter, QRectF(rect()), u"chevron.left"_s, 13, OnboardingPalette::secondaryText());
    paintFocusRing(painter, QRectF(rect()), 12);
}

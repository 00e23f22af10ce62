/*
 * Paints the window's background in two passes, a solid colour and then a radial glow centred on
 * the top edge, and lets the mouse through.
 */
#include "App/Onboarding/OnboardingBackdrop.h"

#include <QPainter>
#include <QRadialGradient>

#include "App/Onboarding/OnboardingPalette.h"
#include "App/Settings/AppPalette.h"

OnboardingBackdrop::OnboardingBackdrop(QWidget *parent)
    : QWidget(parent)
{
    // Promises Qt that each paint covers the whole widget, which the solid fill in paintEvent()
    // keeps.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor OnboardingBackdrop::background()
{
    return AppPalette::background();
}

void OnboardingBackdrop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), background());
    constexpr qreal inner = 20;
    constexpr qreal outer = 420;
    QRadialGradient glow(QPointF(width() / 2.0, 0), outer);
    QColor gold = OnboardingPalette::gold();
    gold.setAlphaF(0.16f);
    QColor clear = gold;
    clear.setAlphaF(0);
    glow.setColorAt(0, gold);
    // Stops are fractions of the outer radius, so 20 / 420 is about 0.048. From there the alpha
    // falls evenly: at radius 220, halfway, it is 0.08.
    glow.setColorAt(inner / outer, gold);
    glow.setColorAt(1, clear);
    painter.fillRect(rect(), glow);
}

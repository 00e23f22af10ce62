/*
 * Holds the fixed colours, fonts and palette of the app's look, and the arithmetic that keeps text
 * readable on them. The contrast functions build on each other: textOn asks contrastRatio, which
 * flattens its colours with composite and compares their relativeLuminance. palette takes its
 * roles from colors() and its selected-text colour from textOn, and install puts that palette on
 * the application and on tooltips.
 */
#include "App/Island/AppStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace AppStyle {

QColor white(qreal opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

QColor grey(qreal level)
{
    return QColor::fromRgbF(float(level), float(level), float(level), 1);
}

const Colors &colors()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid and every caller reads the same set.
    static const Colors made;
    return made;
}

qreal relativeLuminance(const QColor &colour)
{
    // Undoes the sRGB curve before weighting, since luminance adds up only in linear light. Values
    // up to 0.04045 lie on the curve's straight part, the rest on its power part.
    const auto linear = [](float channel) {
        return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor composite(const QColor &top, const QColor &bottom)
{
    const QColor over = top.toRgb();
    const QColor under = bottom.toRgb();
    const float a = over.alphaF();
    // The result is opaque because no alpha is passed on. White at 0.5 over black gives 0.5 in
    // each channel.
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a));
}

qreal contrastRatio(const QColor &text, const QColor &background)
{
    // composite ignores the alpha of its bottom colour, so a translucent background is first
    // flattened onto black.
    const QColor ground = composite(background, Qt::black);
    const qreal a = relativeLuminance(composite(text, ground));
    const qreal b = relativeLuminance(ground);
    // The lighter luminance goes on top, so swapping two opaque colours gives the same ratio.
    // White on black gives 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor textOn(const QColor &fill)
{
    // White is tried first and wins whenever it passes. On the selection blue, luminance about
    // 0.145, it reads at 1.05 / 0.195, roughly 5.4, and is returned.
    for (const QColor &ink : {QColor(Qt::white), QColor::fromRgbF(0, 0, 0, 0.85f)}) {
        if (contrastRatio(ink, fill) >= minimumTextContrast)
            return ink;
    }
    // Pure black must pass here: white fails only when luminance + 0.05 exceeds 1.05 / 4.5 =
    // 0.233, and black then reads above 0.233 / 0.05, about 4.67.
    return Qt::black;
}

QFont font(qreal points, QFont::Weight weight)
{
    QFont made = QApplication::font();
    made.setPointSizeF(points);
    made.setWeight(weight);
    return made;
}

QPalette palette(const QColor &highlight)
{
    const Colors &c = colors();
    QPalette made;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QColor ink = c.primaryText;
        // Replaces the text's own 0.96 alpha; the three groups differ in nothing but this ink.
        if (group == QPalette::Disabled)
            ink.setAlphaF(0.35f);
        made.setColor(group, QPalette::Window, c.windowBackground);
        made.setColor(group, QPalette::WindowText, ink);
        made.setColor(group, QPalette::Base, c.fieldBackground);
        made.setColor(group, QPalette::AlternateBase, c.fieldBackground.lighter(115));
        made.setColor(group, QPalette::Text, ink);
        made.setColor(group, QPalette::Button, c.buttonBackground);
        made.setColor(group, QPalette::ButtonText, ink);
        made.setColor(group, QPalette::BrightText, Qt::white);
        made.setColor(group, QPalette::PlaceholderText, c.secondaryText);
        made.setColor(group, QPalette::Highlight, highlight);
        made.setColor(group, QPalette::HighlightedText, textOn(highlight));
        made.setColor(group, QPalette::Link, c.focusRing);
        made.setColor(group, QPalette::ToolTipBase, c.fieldBackground);
        made.setColor(group, QPalette::ToolTipText, c.primaryText);
        made.setColor(group, QPalette::Light, white(0.2));
        made.setColor(group, QPalette::Midlight, white(0.12));
        made.setColor(group, QPalette::Mid, white(0.08));
        made.setColor(group, QPalette::Dark, QColor::fromRgbF(0, 0, 0, 0.6f));
        made.setColor(group, QPalette::Shadow, Qt::black);
    }
    return made;
}

void install()
{
    // Fusion draws every piece from the palette, so the dark one reaches menus, popups, scroll bars
    // and dialogs alike, whatever style the desktop would pick.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // Applied even when Fusion could not be created. Tooltips keep a palette of their own, hence
    // the separate call below.
    const QPalette dark = palette();
    QApplication::setPalette(dark);
    QToolTip::setPalette(dark);
}

void paintFocusRing(QPainter &painter, const QRectF &bounds, qreal radius)
{
    const qreal width = metrics.focusRingWidth;
    // The pen straddles its path, so insetting by half the width keeps the stroke inside the
    // bounds. The radius shrinks equally: width 2 and radius 8 draw a path of radius 7.
    const QRectF ring = bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colors().focusRing, width));
    painter.drawRoundedRect(ring, std::max<qreal>(0, radius - width / 2), std::max<qreal>(0, radius - width / 2));
    painter.restore();
}

} // namespace AppStyle

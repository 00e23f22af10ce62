/*
 * Draws the quiet, outlined push button. The base class calls paint, which forwards to the static
 * paintButton; no settings are read, so the look depends only on the arguments and the palette.
 * Fill, outline and label are laid down in that order, each over the one before.
 */
#include "App/Settings/AppSecondaryButtonStyle.h"

#include <QAbstractButton>
#include <QPainter>

#include "App/Island/IslandFont.h"
#include "App/Settings/AppPalette.h"

AppSecondaryButtonStyle *AppSecondaryButtonStyle::apply(QAbstractButton *button)
{
    auto *style = new AppSecondaryButtonStyle;
    style->install(button);
    return style;
}

QColor AppSecondaryButtonStyle::fillColor(bool pressed)
{
    return QColor::fromRgbF(1, 1, 1, pressed ? 0.14f : 0.08f);
}

QFont AppSecondaryButtonStyle::font()
{
    return IslandFont::system(fontPointSize, QFont::Medium);
}

void AppSecondaryButtonStyle::paintButton(QPainter &painter, const QRectF &bounds, const QString &text,
                                          bool enabled, bool pressed)
{
    painter.save();
    // Scales the opacity the painter came with instead of replacing it; restore puts the old value
    // back.
    painter.setOpacity(painter.opacity() * opacity(enabled));
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = faceRect(bounds);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor(pressed));
    painter.drawRoundedRect(face, cornerRadius, cornerRadius);
    // The outline's centre line sits half a point inside, so the whole stroke stays on the face.
    painter.setPen(QPen(AppPalette::controlStroke(), 1));
    // Without this the outline call would fill the face a second time and make the translucent
    // white stronger.
    painter.setBrush(Qt::NoBrush);
    const QRectF outline = face.adjusted(0.5, 0.5, -0.5, -0.5);
    // The radius shrinks by the same half point, to 7.5, so the outline's corners stay concentric
    // with the face's.
    painter.drawRoundedRect(outline, cornerRadius - 0.5, cornerRadius - 0.5);
    painter.setFont(font());
    painter.setPen(AppPalette::primaryText());
    painter.drawText(face.adjusted(horizontalPadding, 0, -horizontalPadding, 0), Qt::AlignCenter, text);
    painter.restore();
}

void AppSecondaryButtonStyle::paint(QPainter &painter, const QRectF &bounds, const QString &text, bool enabled,
                                    bool pressed) const
{
    paintButton(painter, bounds, text, enabled, pressed);
}

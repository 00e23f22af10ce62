/*
 * Draws the filled, accent-coloured push button. The base class calls paint, which looks up the
 * stored accent and passes it to the static paintButton; that one needs no style object, so a
 * caller can also draw with an accent of its own choosing.
 */
#include "App/Settings/AppPrimaryButtonStyle.h"

#include <QAbstractButton>
#include <QPainter>

#include "App/Island/IslandFont.h"

AppPrimaryButtonStyle::AppPrimaryButtonStyle(const UserDefaults &defaults)
    : m_defaults(defaults)
{
}

AppPrimaryButtonStyle *AppPrimaryButtonStyle::apply(QAbstractButton *button, const UserDefaults &defaults)
{
    // No delete is needed here, because install makes the button the parent.
    auto *style = new AppPrimaryButtonStyle(defaults);
    style->install(button);
    return style;
}

QColor AppPrimaryButtonStyle::labelColor(IslandAccent accent)
{
    // There is no default case, so compilers that check enum switches can point out an accent
    // added later; until listed, it gets white.
    switch (accent) {
    case IslandAccent::yellow:
    case IslandAccent::teal:
    case IslandAccent::green:
    case IslandAccent::graphite:
        return QColor::fromRgbF(0, 0, 0, 0.85f);
    case IslandAccent::orange:
    case IslandAccent::pink:
    case IslandAccent::purple:
    case IslandAccent::blue:
        break;
    }
    return Qt::white;
}

qreal AppPrimaryButtonStyle::opacity(bool enabled, bool pressed)
{
    // Disabled wins over pressed: both together give 0.4.
    if (!enabled)
        return 0.4;
    return pressed ? 0.75 : 1.0;
}

QFont AppPrimaryButtonStyle::font()
{
    return IslandFont::system(fontPointSize, QFont::DemiBold);
}

void AppPrimaryButtonStyle::paintButton(QPainter &painter, const QRectF &bounds, const QString &text,
                                        bool enabled, bool pressed, IslandAccent accent)
{
    painter.save();
    // Multiplied, so a fade already set by the caller is kept: 0.5 times 0.4 draws at 0.2.
    painter.setOpacity(painter.opacity() * opacity(enabled, pressed));
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = faceRect(bounds);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor(accent));
    painter.drawRoundedRect(face, cornerRadius, cornerRadius);
    painter.setFont(font());
    painter.setPen(labelColor(accent));
    painter.drawText(face.adjusted(horizontalPadding, 0, -horizontalPadding, 0), Qt::AlignCenter, text);
    painter.restore();
}

void AppPrimaryButtonStyle::paint(QPainter &painter, const QRectF &bounds, const QString &text, bool enabled,
                                  bool pressed) const
{
    paintButton(painter, bounds, text, enabled, pressed, storedIslandAccent(m_defaults));
}

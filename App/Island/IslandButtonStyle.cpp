/*
 * Draws push buttons as flat rounded labels and leaves other controls to the proxied style. Qt
 * asks sizeFromContents() for the size and drawControl() for the picture; both hand the button's
 * text to static helpers, which share one font and one set of metrics so that the label fits its
 * face. The helpers take all their state as arguments, so paint() also works without a button or a
 * style object.
 */
#include "App/Island/IslandButtonStyle.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionButton>

#include <cmath>

#include "App/Island/HostWindowReader.h"
#include "App/Island/IslandFont.h"
#include "App/Island/IslandPalette.h"

namespace {

QFont labelFont()
{
    return IslandFont::system(IslandButtonStyle::fontPointSize, QFont::DemiBold);
}

} // namespace

IslandButtonStyle::IslandButtonStyle(bool prominent, const UserDefaults &defaults)
    : m_prominent(prominent)
    , m_defaults(defaults)
{
}

IslandButtonStyle *IslandButtonStyle::apply(QAbstractButton *button, bool prominent, const UserDefaults &defaults)
{
    auto *style = new IslandButtonStyle(prominent, defaults);
    // setStyle() does not take ownership, so the parent link is what deletes the style along with
    // the button.
    style->setParent(button);
    button->setStyle(style);
    button->setFont(labelFont());
    button->setCursor(Qt::PointingHandCursor);
    button->updateGeometry();
    return style;
}

QColor IslandButtonStyle::foreground(bool prominent, IslandAccent accent)
{
    if (!prominent)
        return QColor::fromRgbF(1, 1, 1, 0.85f);
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added accent that has no label colour chosen here.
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

QColor IslandButtonStyle::background(bool prominent, IslandAccent accent)
{
    return prominent ? color(accent) : IslandPalette::subtleFill();
}

qreal IslandButtonStyle::opacity(bool enabled, bool pressed)
{
    if (!enabled)
        return 0.4;
    return pressed ? 0.75 : 1.0;
}

QSize IslandButtonStyle::sizeFor(const QString &text)
{
    // Measured with labelFont(), the font paint() uses, whatever font the button has. Rounded up
    // so the label keeps its full width: a text 41.3 wide gives 41.3 + 24 = 65.3, so 66.
    const qreal width = QFontMetricsF(labelFont()).horizontalAdvance(text) + 2 * horizontalPadding;
    return {int(std::ceil(width)), int(height)};
}

void IslandButtonStyle::paint(QPainter &painter, const QRectF &bounds, const QString &text, bool prominent,
                              bool enabled, bool pressed, IslandAccent accent)
{
    painter.save();
    // Multiplied with the opacity already set, so a fade of the surroundings carries over: a
    // disabled button on a painter at 0.5 is drawn at 0.2.
    painter.setOpacity(painter.opacity() * opacity(enabled, pressed));
    painter.setRenderHint(QPainter::Antialiasing);
    // The face keeps its fixed height and is centred vertically: in bounds from 0 to 40 it covers
    // 7 to 33.
    const QRectF face(bounds.left(), bounds.center().y() - height / 2, bounds.width(), height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background(prominent, accent));
    painter.drawRoundedRect(face, cornerRadius, cornerRadius);
    painter.setFont(labelFont());
    painter.setPen(foreground(prominent, accent));
    painter.drawText(face.adjusted(horizontalPadding, 0, -horizontalPadding, 0), Qt::AlignCenter, text);
    painter.restore();
}

void IslandButtonStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                    const QWidget *widget) const
{
    if (element == CE_PushButton) {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (!button)
            return;
        const bool enabled = option->state & State_Enabled;
        // State_On counts too, so a checked button stays drawn as pressed.
        const bool pressed = option->state & (State_Sunken | State_On);
        paint(*painter, QRectF(option->rect), button->text, m_prominent, enabled, pressed,
              storedIslandAccent(m_defaults));
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void IslandButtonStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                      const QWidget *widget) const
{
    if (element == PE_FrameFocusRect)
        return;   // the island draws no focus ring around its text buttons
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QSize IslandButtonStyle::sizeFromContents(ContentsType type, const QStyleOption *option,
                                          const QSize &contentsSize, const QWidget *widget) const
{
    if (type == CT_PushButton) {
        // The contents size offered by Qt is ignored here; an option of another type falls through
        // to the base style.
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option))
            return sizeFor(button->text);
    }
    return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
}

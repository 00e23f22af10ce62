/*
 * Replaces Qt's drawing and sizing of push buttons with a fixed-height face whose look comes from
 * the subclass. Qt calls drawControl and sizeFromContents; these turn the style option into plain
 * values for paint and sizeFor, and other elements go on to the proxied style. A subclass calls
 * install once on a new style object, after which the button owns it.
 */
#include "App/Settings/AppButtonStyle.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QStyleOptionButton>

#include <cmath>

QSize AppButtonStyle::sizeFor(const QString &text) const
{
    // Rounded up so the label is never cut: an advance of 40.3 plus 24 of padding gives 64.3,
    // hence 65.
    const qreal width = QFontMetricsF(labelFont()).horizontalAdvance(text) + 2 * horizontalPadding;
    return {int(std::ceil(width)), int(height)};
}

QRectF AppButtonStyle::faceRect(const QRectF &bounds)
{
    // In bounds 30 high starting at 0, the centre is 15, so the face runs from 2 to 28.
    return {bounds.left(), bounds.center().y() - height / 2, bounds.width(), height};
}

void AppButtonStyle::install(QAbstractButton *button)
{
    // setStyle does not take ownership, so parenting is what ties the style's life to the button.
    setParent(button);
    button->setStyle(this);
    button->setFont(labelFont());
    button->setCursor(Qt::PointingHandCursor);
    button->setAttribute(Qt::WA_Hover, false);   // the styles have no hover state
    button->updateGeometry();
}

void AppButtonStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    if (element == CE_PushButton) {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (!button)
            return;
        const bool enabled = option->state & State_Enabled;
        // A checked button is drawn as pressed too.
        const bool pressed = option->state & (State_Sunken | State_On);
        paint(*painter, QRectF(option->rect), button->text, enabled, pressed);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void AppButtonStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    if (element == PE_FrameFocusRect || element == PE_FrameDefaultButton)
        return;   // the platform's focus frame would sit outside the rounded face
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QSize AppButtonStyle::sizeFromContents(ContentsType type, const QStyleOption *option,
                                       const QSize &contentsSize, const QWidget *widget) const
{
    if (type == CT_PushButton) {
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option))
            return sizeFor(button->text);
    }
    return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
}

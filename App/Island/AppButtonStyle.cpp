/*
 * Paints push buttons as a flat rounded face with a centred label, in place of the base style's
 * drawing. apply() gives a button its own style object and repaints the button when the stored
 * accent changes. While drawing, drawControl() reduces the style option to a few flags and hands
 * them, with the cached accent, to the static paint(), which asks the small static helpers for
 * colours, opacity, font and face. sizeFromContents() measures with the same font and padding that
 * paint() uses, so the two must change together or labels stop fitting.
 */
#include "App/Island/AppButtonStyle.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionButton>

#include <cmath>

#include "App/Island/AppStyle.h"
#include "App/Platform/AppSettings.h"
#include "App/Island/IslandFont.h"

AppButtonStyle::AppButtonStyle(Look look, const AppSettings *settings)
    : m_look(look)
{
    if (!settings)
        return;
    m_accent = storedIslandAccent(*settings);
    // The style is the connection's context object, so the lambda is dropped with the style. It
    // keeps only the pointer to the settings.
    connect(&settings->islandAccent, &SettingItem::changed, this, [this, settings] {
        const IslandAccent accent = storedIslandAccent(*settings);
        if (accent == m_accent)
            return;
        // Stored before the signal, so a slot that calls accent() already reads the new value.
        m_accent = accent;
        Q_EMIT accentChanged();
    });
}

AppButtonStyle *AppButtonStyle::apply(QAbstractButton *button, Look look, const AppSettings *settings)
{
    auto *style = new AppButtonStyle(look, settings);
    // QWidget::setStyle() takes no ownership; this parent link is what deletes the style together
    // with the button.
    style->setParent(button);
    connect(style, &AppButtonStyle::accentChanged, button, qOverload<>(&QWidget::update));
    button->setStyle(style);
    button->setFont(font(look.kind));
    button->setCursor(Qt::PointingHandCursor);
    // Cleared after setStyle(), because a base style may switch hover on while it polishes the
    // widget.
    button->setAttribute(Qt::WA_Hover, false);   // no hover state
    // The new style and font give another size hint, so the layout has to ask again.
    button->updateGeometry();
    return style;
}


QColor AppButtonStyle::labelColor(Kind kind, IslandAccent accent)
{
    switch (kind) {
    case Kind::plain:
        return AppStyle::white(0.85);
    case Kind::outlined:
        return AppStyle::colors().primaryText;
    case Kind::prominent:
        break;
    }
    // White only where it reads on the accent: orange, pink, purple and blue are too light for it.
    return AppStyle::textOn(color(accent));
}

// Only the outlined kind uses `pressed` here; the other two show a press through opacity().
QColor AppButtonStyle::fillColor(Kind kind, IslandAccent accent, bool pressed)
{
    switch (kind) {
    case Kind::prominent:
        return color(accent);
    case Kind::plain:
        return AppStyle::colors().subtleFill;
    case Kind::outlined:
        break;
    }
    return AppStyle::white(pressed ? 0.14 : 0.08);
}

// Disabled wins over pressed. A pressed outlined button stays at 1.0, since its fill already goes
// from 0.08 to 0.14.
qreal AppButtonStyle::opacity(Kind kind, bool enabled, bool pressed)
{
    if (!enabled)
        return AppStyle::metrics.disabledOpacity;
    return pressed && kind != Kind::outlined ? AppStyle::metrics.pressedOpacity : 1.0;
}

QFont AppButtonStyle::font(Kind kind)
{
    return IslandFont::system(AppStyle::metrics.buttonFontPoints,
                              kind == Kind::outlined ? QFont::Medium : QFont::DemiBold);
}

QSize AppButtonStyle::sizeFor(Kind kind, const QString &text)
{
    const qreal width = QFontMetricsF(font(kind)).horizontalAdvance(text) + 2 * AppStyle::metrics.buttonPadding;
    // Rounded up so the text rectangle is never narrower than the label: an advance of 41.3 with
    // 12 points of padding on each side is 65.3, hence 66.
    return {int(std::ceil(width)), int(AppStyle::metrics.buttonHeight)};
}

QRectF AppButtonStyle::faceRect(const QRectF &bounds)
{
    const qreal height = AppStyle::metrics.buttonHeight;
    // Bounds from 0 to 40 have their centre at 20, so a face 26 high starts at 7. Bounds lower
    // than the face are overhung equally above and below.
    return {bounds.left(), bounds.center().y() - height / 2, bounds.width(), height};
}

void AppButtonStyle::paint(QPainter &painter, const QRectF &bounds, const QString &text, Look look, bool enabled,
                           bool pressed, bool keyboardFocus, IslandAccent accent)
{
    const qreal radius = look.cornerRadius;
    const qreal padding = AppStyle::metrics.buttonPadding;
    painter.save();
    // Multiplied into the painter's own opacity, so a caller's fade is kept: 0.5 outside and 0.4
    // for a disabled button give 0.2.
    painter.setOpacity(painter.opacity() * opacity(look.kind, enabled, pressed));
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = faceRect(bounds);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor(look.kind, accent, pressed));
    painter.drawRoundedRect(face, radius, radius);
    if (look.kind == Kind::outlined) {
        // The outline's centre line sits half a point inside, so the whole stroke stays on the face.
        painter.setPen(QPen(AppStyle::colors().hairline, 1));
        painter.setBrush(Qt::NoBrush);
        // The radius shrinks by the same half point (8 becomes 7.5), which keeps the outline's
        // corners concentric with the face.
        painter.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    painter.setFont(font(look.kind));
    painter.setPen(labelColor(look.kind, accent));
    painter.drawText(face.adjusted(padding, 0, -padding, 0), Qt::AlignCenter, text);
    painter.restore();
    // Drawn after restore(), so the ring does not take the dimming of a pressed or disabled
    // button.
    if (keyboardFocus)
        AppStyle::paintFocusRing(painter, face, radius);
}

void AppButtonStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    if (element == CE_PushButton) {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (!button)
            return;
        const bool enabled = option->state & State_Enabled;
        // A checked button (State_On) is drawn as if it were held down.
        const bool pressed = option->state & (State_Sunken | State_On);
        // Focus alone is not enough: the ring also needs the flag that focus is being moved by
        // keyboard, so a mouse click normally shows none.
        const bool keyboardFocus = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
        paint(*painter, QRectF(option->rect), button->text, m_look, enabled, pressed, keyboardFocus, m_accent);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void AppButtonStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    if (element == PE_FrameFocusRect || element == PE_FrameDefaultButton)
        return;   // the platform's frames would sit outside the rounded face; the face draws its own ring
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QSize AppButtonStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                                       const QWidget *widget) const
{
    // The proposed contents size is ignored; the label alone decides. An option of another type
    // falls through to the base style.
    if (type == CT_PushButton) {
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option))
            return sizeFor(m_look.kind, button->text);
    }
    return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
}

/*
 * Paints a centred placeholder made of a symbol, a title and a wrapped message, with an optional
 * action button below. layout() works out every rectangle from the current size; paintEvent draws
 * into them and resizeEvent places the button by them, so painted parts and child widget stay
 * aligned. The state, action and accent are taken at construction, which also decides whether
 * there is a button.
 */
#include "App/Palette/EmptyStateView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QAbstractButton>
#include <QTextLayout>

#include <cmath>

#include "App/Content/ClipboardItemDisplay.h"
#include "App/Island/HostWindowReader.h"
#include "App/Island/AppButtonStyle.h"
#include "App/Island/IslandFont.h"
#include "App/Island/StyledButton.h"
#include "App/Island/Symbols.h"

namespace {

QFont textFont(qreal points, QFont::Weight weight)
{
    return IslandFont::system(points, weight);
}

QFont titleFont() { return textFont(14, QFont::DemiBold); }
QFont messageFont() { return textFont(12, QFont::Normal); }
QFont buttonFont() { return textFont(12, QFont::DemiBold); }

// The message's height when wrapped within `width`.
qreal wrappedHeight(const QString &text, const QFont &font, qreal width)
{
    // The height of 10000 is just ample room, so the width alone decides the wrapping. The font
    // and flags have to match those paintEvent draws the message with, or the measured height
    // would not fit the text.
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 10000), Qt::AlignHCenter | Qt::TextWordWrap, text)
        .height();
}

// A label-only button on an accent capsule.
class CapsuleButton final : public StyledButton
{
public:
    CapsuleButton(const QString &title, IslandAccent accent, QWidget *parent)
        : StyledButton(parent)
        , m_accent(accent)
    {
        setText(title);
        setFont(buttonFont());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        hoverPointer(this);
    }

    // Adds 14 at each side of the title and rounds up so the text is not cut: an advance of 61.3
    // gives 89.3, hence 90.
    QSize sizeHint() const override
    {
        const qreal text = QFontMetricsF(font()).horizontalAdvance(text_());
        return QSize(int(std::ceil(text + 28)), EmptyStateView::buttonHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        QPainterPath capsule;
        // A radius of half the height turns both ends into half circles.
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        QColor fill = color(m_accent);
        // While pressed, the fill's brightness is divided by 1.15.
        if (isDown())
            fill = fill.darker(115);
        painter.fillPath(capsule, fill);
        painter.setPen(EmptyStateView::buttonTextColor(m_accent));
        painter.setFont(font());
        painter.drawText(box, Qt::AlignCenter, text_());
    }

private:
    // In sizeHint the local `text` hides the inherited method, even within its own initialiser;
    // this name still reaches it.
    QString text_() const { return QAbstractButton::text(); }
    IslandAccent m_accent;
};

} // namespace

EmptyStateView::EmptyStateView(EmptyState state, std::function<void()> action, IslandAccent accent,
                               QWidget *parent)
    : QWidget(parent)
    , m_state(std::move(state))
    , m_action(std::move(action))
    , m_accent(accent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Needs both a title and a callable action. Otherwise m_button stays null, and layout()
    // reserves no room for it.
    if (m_state.actionTitle && m_action) {
        m_button = new CapsuleButton(*m_state.actionTitle, m_accent, this);
        connect(m_button, &QAbstractButton::clicked, this, [this] {
            if (m_action)
                m_action();
        });
    }
}

QColor EmptyStateView::buttonTextColor(IslandAccent accent)
{
    // The same text on the accent as the island's prominent buttons.
    return AppButtonStyle::labelColor(AppButtonStyle::Kind::prominent, accent);
}

EmptyStateView::Layout EmptyStateView::layout() const
{
    // The stack's parts top to bottom, then the whole centred in the box.
    const qreal iconHeight = std::ceil(QFontMetricsF(textFont(24, QFont::Normal)).height()) + 2;
    const qreal titleHeight = std::ceil(QFontMetricsF(titleFont()).height());
    // A view narrower than messageWidth wraps the message to its own width, which makes the
    // message taller.
    const qreal textWidth = std::min<qreal>(messageWidth, width());
    const qreal messageHeight = std::ceil(wrappedHeight(m_state.message, messageFont(), textWidth));
    const QSize buttonSize = m_button ? m_button->sizeHint() : QSize();
    qreal total = iconHeight + spacing + titleHeight + spacing + messageHeight;
    if (m_button)
        total += spacing + 4 + buttonSize.height();

    Layout result;
    // Rounded to start on a whole coordinate: height 200 and total 121 give 39.5, so 40. If the
    // stack is taller than the view, y is negative and the overflow is shared by top and bottom.
    qreal y = std::round((height() - total) / 2);
    // The 2 added to iconHeight is left out of the rectangle but kept in the step below, so it
    // widens the gap under the symbol.
    result.icon = QRectF(0, y, width(), iconHeight - 2);
    y += iconHeight + spacing;
    result.title = QRectF(0, y, width(), titleHeight);
    y += titleHeight + spacing;
    result.message = QRectF((width() - textWidth) / 2, y, textWidth, messageHeight);
    y += messageHeight + spacing + 4;
    // Without a button its rectangle stays empty, and the last step of y has no effect.
    if (m_button)
        result.button = QRectF(std::round((width() - buttonSize.width()) / 2), y, buttonSize.width(), buttonSize.height());
    return result;
}

// Only the button needs moving, as the other parts are painted afresh. Qt sends a resize event
// before a widget is first shown, so the button has its place by then.
void EmptyStateView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_button)
        m_button->setGeometry(layout().button.toRect());
}

void EmptyStateView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Layout parts = layout();
    Symbols::draw(painter, parts.icon, m_state.icon, 24, IslandPalette::secondaryText());

    // Set before the title is elided, since painter.fontMetrics() measures with the painter's
    // current font.
    painter.setFont(titleFont());
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.92f));
    painter.drawText(parts.title, Qt::AlignCenter,
                     painter.fontMetrics().elidedText(m_state.title, Qt::ElideRight, width()));

    painter.setFont(messageFont());
    painter.setPen(IslandPalette::secondaryText());
    painter.drawText(parts.message, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_state.message);
}

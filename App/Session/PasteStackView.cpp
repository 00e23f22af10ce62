#include "App/Session/PasteStackView.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

#include "App/Island/AppStyle.h"
#include "App/Content/ClipboardItemDisplay.h"
#include "App/Island/Symbols.h"
#include "App/Platform/AppSettings.h"
#include "App/Session/PasteStack.h"
#include "App/Shell/IslandAccent.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/ClipboardItemKind.h"

using namespace Qt::StringLiterals;

namespace {

void drawSymbol(QPainter &painter, const QString &symbol, const QRectF &rect, int pixelSize, const QColor &color)
{
    Symbols::drawAtPixelSize(painter, rect, symbol, pixelSize, color);
}

using AppStyle::white;

constexpr int buttonSize = 20;
constexpr int removeSize = 16;
constexpr int symbolWidth = 16;
constexpr int spacing = 8;

} // namespace

PasteStackView::PasteStackView(PasteStack &stack, const UserDefaults &defaults, QWidget *parent)
    : QWidget(parent)
    , m_stack(stack)
{
    followIslandAccent(AppSettings::of(defaults), this, [this](IslandAccent accent) {
        m_accent = accent;
        update();
    });
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(false);
    connect(&m_stack, &PasteStack::entriesChanged, this, &PasteStackView::entriesChanged);
    connect(&m_stack, &PasteStack::isActiveChanged, this, qOverload<>(&QWidget::update));
    connect(&m_stack, &PasteStack::plainTextChanged, this, qOverload<>(&QWidget::update));
}

// --- What it shows ---------------------------------------------------------------------------------

QString PasteStackView::footerText()
{
    // The keys pressed here: the app's own paste, and the stack's global "paste all".
    return u"Ctrl+V pastes the next item \u00b7 Ctrl+Alt+Super+V pastes all"_s;
}

QString PasteStackView::symbolName(const ClipboardItem &item)
{
    if (item.isConcealed())
        return u"lock.fill"_s;
    return systemImage(item.kind());
}

QList<PasteStackView::Row> PasteStackView::rows(const QList<ClipboardItem> &entries)
{
    QList<Row> rows;
    rows.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        rows.append(Row{symbolName(entries.at(i)), visibleTitle(entries.at(i)), i == 0});
    return rows;
}

QPainterPath PasteStackView::outline(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

// --- Geometry --------------------------------------------------------------------------------------

QRect PasteStackView::closeButtonRect() const
{
    return QRect(width() - horizontalPadding - buttonSize, (headerHeight - buttonSize) / 2, buttonSize, buttonSize);
}

QRect PasteStackView::menuButtonRect() const
{
    return closeButtonRect().translated(-(buttonSize + spacing), 0);
}

QRect PasteStackView::bodyRect() const
{
    return QRect(0, headerHeight, width(), std::max(0, height() - headerHeight - footerHeight));
}

QRect PasteStackView::rowRect(int index) const
{
    return QRect(0, headerHeight + index * rowHeight - m_scroll, width(), rowHeight);
}

QRect PasteStackView::removeButtonRect(int index) const
{
    const QRect row = rowRect(index);
    return QRect(row.right() + 1 - horizontalPadding - removeSize, row.top() + (rowHeight - removeSize) / 2,
                 removeSize, removeSize);
}

std::optional<int> PasteStackView::rowAt(QPoint point) const
{
    if (!bodyRect().contains(point))
        return std::nullopt;
    const int index = (point.y() - headerHeight + m_scroll) / rowHeight;
    if (index < 0 || index >= m_stack.entries().size())
        return std::nullopt;
    return index;
}

int PasteStackView::dropOffsetAt(QPoint point) const
{
    const qreal position = qreal(point.y() - headerHeight + m_scroll) / rowHeight;
    return std::clamp(int(std::lround(position)), 0, int(m_stack.entries().size()));
}

int PasteStackView::maxScroll() const
{
    return std::max(0, int(m_stack.entries().size()) * rowHeight - bodyRect().height());
}

void PasteStackView::setScroll(int scroll)
{
    scroll = std::clamp(scroll, 0, maxScroll());
    if (scroll == m_scroll)
        return;
    m_scroll = scroll;
    update();
}

void PasteStackView::entriesChanged()
{
    setScroll(m_scroll);   // clamped to the new length
    update();
}

QFont PasteStackView::uiFont(qreal size, bool semibold) const
{
    // Sizes are device-independent pixels; the font wants points.
    QFont font = QApplication::font();
    font.setPointSizeF(size * 72.0 / std::max(1, logicalDpiY()));
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}

QMenu *PasteStackView::makeMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    connect(menu->addAction(u"Paste All"_s), &QAction::triggered, &m_stack, &PasteStack::pasteAll);
    connect(menu->addAction(u"Reverse Order"_s), &QAction::triggered, &m_stack, &PasteStack::reverse);
    QAction *plain = menu->addAction(u"Paste as Plain Text"_s);
    plain->setCheckable(true);
    plain->setChecked(m_stack.plainText());
    connect(plain, &QAction::toggled, &m_stack, &PasteStack::setPlainText);
    return menu;
}

// --- Drawing ---------------------------------------------------------------------------------------

void PasteStackView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF surface = QRectF(rect());
    painter.fillPath(outline(surface), QColor::fromRgbF(0.06f, 0.06f, 0.06f));
    painter.setPen(QPen(white(0.08), 1));
    painter.drawPath(outline(surface.adjusted(0.5, 0.5, -0.5, -0.5)));

    const QList<ClipboardItem> entries = m_stack.entries();

    // Header: the title, the count on a capsule, then the menu and the close button at the end.
    const QFont titleFont = uiFont(13, true);
    painter.setFont(titleFont);
    painter.setPen(Qt::white);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title());
    const QRect titleRect(horizontalPadding, 0, titleWidth, headerHeight);
    painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft, title());

    const QFont countFont = uiFont(11, true);
    const QFontMetrics countMetrics(countFont);
    const QString count = QString::number(entries.size());
    const QRectF capsule(titleRect.right() + 1 + spacing, (headerHeight - countMetrics.height() - 2) / 2.0,
                         countMetrics.horizontalAdvance(count) + 12, countMetrics.height() + 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(white(0.14));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setFont(countFont);
    painter.setPen(Qt::white);
    painter.drawText(capsule, Qt::AlignCenter, count);

    drawSymbol(painter, u"ellipsis.circle"_s, menuButtonRect(), 18, Qt::white);
    drawSymbol(painter, u"xmark"_s, closeButtonRect(), 16, Qt::white);

    // Body: the rows, or the empty state.
    const QRect body = bodyRect();
    if (entries.isEmpty()) {
        painter.setFont(uiFont(12));
        painter.setPen(white(0.55));
        painter.drawText(body, Qt::AlignCenter | Qt::TextWordWrap, emptyText());
    } else {
        painter.save();
        painter.setClipRect(body);
        const QColor accent = color(m_accent);
        const QList<Row> shown = rows(entries);
        const QFont rowFont = uiFont(12);
        const QFont nextFont = uiFont(10, true);
        const int first = std::max(0, m_scroll / rowHeight);
        const int last = std::min(int(shown.size()) - 1, (m_scroll + body.height()) / rowHeight);
        for (int i = first; i <= last; ++i) {
            const Row &row = shown.at(i);
            const QRect r = rowRect(i);
            if (row.isNext)
                painter.fillRect(r, white(0.08));
            int x = r.left() + horizontalPadding;
            drawSymbol(painter, row.symbol, QRectF(x, r.top(), symbolWidth, r.height()), 13, white(0.55));
            x += symbolWidth + spacing;

            const QRect remove = removeButtonRect(i);
            int right = remove.left() - spacing;
            if (row.isNext) {
                painter.setFont(nextFont);
                painter.setPen(accent);
                const int nextWidth = QFontMetrics(nextFont).horizontalAdvance(u"Next"_s);
                painter.drawText(QRect(right - nextWidth, r.top(), nextWidth, r.height()), Qt::AlignVCenter, u"Next"_s);
                right -= nextWidth + spacing;
            }
            right -= 4;   // the least room the flexible space keeps
            painter.setFont(rowFont);
            painter.setPen(Qt::white);
            const QString titleText = QFontMetrics(rowFont).elidedText(row.title, Qt::ElideRight, std::max(0, right - x));
            painter.drawText(QRect(x, r.top(), std::max(0, right - x), r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                             titleText);
            drawSymbol(painter, u"xmark.circle.fill"_s, remove, removeSize, white(0.38));
        }
        if (m_draggingRow) {
            const int y = headerHeight + m_dropOffset * rowHeight - m_scroll;
            painter.fillRect(QRect(horizontalPadding, y - 1, width() - 2 * horizontalPadding, 2), white(0.55));
        }
        painter.restore();
    }

    // Footer.
    painter.setFont(uiFont(10.5));
    painter.setPen(AppStyle::colors().tertiaryText);
    const QRect footer(horizontalPadding, height() - footerHeight, width() - 2 * horizontalPadding, footerHeight);
    painter.drawText(footer, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(footerText(), Qt::ElideRight, footer.width()));
}

// --- Input -----------------------------------------------------------------------------------------

void PasteStackView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    m_pressedRow.reset();
    m_windowGrab.reset();
    m_draggingRow = false;
    if (closeButtonRect().contains(point)) {
        m_stack.close();
        return;
    }
    if (menuButtonRect().contains(point)) {
        QMenu *menu = makeMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(menuButtonRect().bottomLeft()));
        return;
    }
    if (const std::optional<int> row = rowAt(point)) {
        if (removeButtonRect(*row).contains(point)) {
            m_stack.remove(m_stack.entries().at(*row).id());
            return;
        }
        m_pressedRow = row;
        m_pressPoint = point;
        return;
    }
    // The background moves the panel.
    m_windowGrab = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void PasteStackView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (m_windowGrab) {
        window()->move(event->globalPosition().toPoint() - *m_windowGrab);
        return;
    }
    if (!m_pressedRow)
        return;
    if (!m_draggingRow && (point - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    m_draggingRow = true;
    m_dropOffset = dropOffsetAt(point);
    update();
}

void PasteStackView::mouseReleaseEvent(QMouseEvent *event)
{
    const std::optional<int> pressed = m_pressedRow;
    const bool dragged = m_draggingRow;
    m_pressedRow.reset();
    m_windowGrab.reset();
    m_draggingRow = false;
    if (pressed && dragged) {
        const int offset = dropOffsetAt(event->position().toPoint());
        // Dropping a row into the gap on either side of it moves nothing.
        if (offset != *pressed && offset != *pressed + 1)
            m_stack.move({*pressed}, offset);
        update();
    }
}

void PasteStackView::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    const int delta = !pixels.isNull() ? pixels.y() : event->angleDelta().y() * rowHeight / 120;
    setScroll(m_scroll - delta);
    event->accept();
}

bool PasteStackView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (closeButtonRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), closeToolTip(), this, closeButtonRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

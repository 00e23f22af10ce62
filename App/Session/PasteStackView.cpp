/*
 * Paints the queued items by hand, turns mouse input into calls on the stack, and offers the drawn
 * parts to assistive technology. Painting, hit testing and the accessible rectangles draw on the
 * same geometry functions, so what is seen, clicked and read stays aligned. The view does not edit
 * the queue itself: it calls the stack, and the stack's entriesChanged signal brings it back to
 * clamp the scroll, repaint and announce the change. Rows are known by their current index, which
 * can go stale between calls and is therefore checked against the entries before use.
 */
#include "App/Session/PasteStackView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QHash>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <vector>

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

// One drawn part of the panel as a screen reader meets it. The rows and their remove buttons are
// addressed by index: the row at an index reads whatever item stands there now.
class PasteStackPartAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // The options, close and remove parts can be pressed. The list and empty parts stand for the
    // same area of the panel, and state() hides one of them depending on whether the queue has
    // items.
    enum class Part { count, options, close, list, empty, footer, row, remove };

    // The index matters for rows and remove buttons; the other parts leave it at -1 and isValid()
    // does not look at it.
    PasteStackPartAccessible(PasteStackView *view, Part part, int index = -1)
        : m_view(view)
        , m_part(part)
        , m_index(index)
    {
    }

    bool isValid() const override
    {
        if (!m_view)
            return false;
        // An interface outlives the row it describes. After a queue shrinks from three items to
        // two, the one for index 2 is invalid, and it becomes valid again when a third item
        // arrives.
        if (m_part == Part::row || m_part == Part::remove)
            return m_index >= 0 && m_index < m_view->shownRows().size();
        return true;
    }
    // A drawn part has no QObject behind it, which is why the view registers these interfaces
    // explicitly and deletes them by id.
    QObject *object() const override { return nullptr; }
    // The native window belongs to the top-level widget and is null until Qt has created it.
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Description && m_part == Part::close)
            return PasteStackView::closeToolTip();
        if (t != QAccessible::Name)
            return {};
        switch (m_part) {
        case Part::count:
            return PasteStackView::countText(m_view->shownRows().size());
        case Part::options:
            return u"Stack Options"_s;
        case Part::close:
            return u"Close"_s;
        case Part::list:
            return PasteStackView::title();
        case Part::empty:
            return PasteStackView::emptyText();
        case Part::footer:
            return PasteStackView::footerText();
        case Part::row: {
            // isValid() has already checked the index against the current queue, so at() stays in
            // range.
            const PasteStackView::Row row = m_view->shownRows().at(m_index);
            return row.isNext ? row.title + u", next"_s : row.title;
        }
        case Part::remove:
            return u"Remove "_s + m_view->shownRows().at(m_index).title;
        }
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        QRect local;
        switch (m_part) {
        case Part::count:
            local = m_view->countRect();
            break;
        case Part::options:
            local = m_view->menuButtonRect();
            break;
        case Part::close:
            local = m_view->closeButtonRect();
            break;
        case Part::list:
        case Part::empty:
            local = m_view->bodyRect();
            break;
        case Part::footer:
            local = m_view->footerRect();
            break;
        case Part::row:
            // Clipped to the body, because a scrolled row can reach under the header or footer. At
            // a scroll of 45, row 0 covers y -5 to 24 and comes out empty, while row 1 covers 25
            // to 54 and is cut to start at 40.
            local = m_view->rowRect(m_index).intersected(m_view->bodyRect());
            break;
        case Part::remove:
            local = m_view->removeButtonRect(m_index).intersected(m_view->bodyRect());
            break;
        }
        // Accessible rectangles are in screen coordinates. An empty result stays a null rectangle,
        // which state() reads as scrolled out of sight.
        return local.isEmpty() ? QRect() : QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override
    {
        switch (m_part) {
        case Part::count:
        case Part::empty:
        case Part::footer:
            return QAccessible::StaticText;
        case Part::options:
        case Part::close:
        case Part::remove:
            return QAccessible::Button;
        case Part::list:
            return QAccessible::List;
        case Part::row:
            return QAccessible::ListItem;
        }
        return QAccessible::NoRole;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        // isValid() goes first because it also covers a view that has been destroyed; m_view may
        // be used only after it passes.
        if (!isValid() || !m_view->isVisible()) {
            state.invisible = true;
            return state;
        }
        const bool empty = m_view->shownRows().isEmpty();
        // Both parts stay in the tree whatever the queue holds, so that child indexes do not
        // shift; the one not drawn is marked invisible.
        if ((m_part == Part::empty && !empty) || (m_part == Part::list && empty))
            state.invisible = true;
        // A row scrolled out of the body is there, but not on screen.
        if ((m_part == Part::row || m_part == Part::remove) && rect().isEmpty())
            state.offscreen = true;
        if (m_part == Part::options)
            state.hasPopup = true;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The class inherits the action interface for every part, so this test is what limits it
        // to the three buttons. The cast matters too: with two base classes, the action base need
        // not have the same address as this object, and the caller receives a bare void pointer.
        const bool acts = m_part == Part::options || m_part == Part::close || m_part == Part::remove;
        return type == QAccessible::ActionInterface && acts ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override
    {
        if (m_part == Part::options)
            return {showMenuAction(), pressAction()};
        return {pressAction()};
    }
    void doAction(const QString &name) override
    {
        // The part may have become invalid since the reader last saw it, so it is checked again
        // before acting. Either action name is accepted, and the part alone decides what happens.
        if (!isValid() || (name != pressAction() && name != showMenuAction()))
            return;
        // As the click on the drawn button.
        switch (m_part) {
        case Part::options:
            m_view->showMenu();
            break;
        case Part::close:
            m_view->closeStack();
            break;
        case Part::remove:
            m_view->removeRow(m_index);
            break;
        default:
            break;
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    Part part() const { return m_part; }
    int index() const { return m_index; }

private:
    // Turns null when the view is destroyed, so a part that is still held elsewhere reports itself
    // invalid instead of reaching into a dead widget.
    QPointer<PasteStackView> m_view;
    Part m_part;
    int m_index;
};

// The view: its parts as children, in the order they stand on screen. Each part's interface is
// made once and kept while the view lives; rows by index, as many as were ever shown.
class PasteStackViewAccessible final : public QAccessibleWidget
{
public:
    using Part = PasteStackPartAccessible::Part;
    // A position in this array is the child index a reader uses.
    // PasteStackPartAccessible::parent() fetches the list as child 3, so reordering the array
    // means changing that number as well.
    static constexpr Part topParts[] = {Part::count, Part::options, Part::close, Part::list, Part::empty, Part::footer};

    explicit PasteStackViewAccessible(PasteStackView *view)
        : QAccessibleWidget(view, QAccessible::Pane)
    {
    }
    // Registered interfaces live in Qt's accessibility cache. With no QObject behind them, nothing
    // else would remove them when the view goes, so they are deleted here by id.
    ~PasteStackViewAccessible() override
    {
        for (QAccessible::Id id : m_top)
            QAccessible::deleteAccessibleInterface(id);
        for (QAccessible::Id id : m_rows)
            QAccessible::deleteAccessibleInterface(id);
        for (QAccessible::Id id : m_removes)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(std::size(topParts)); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // The first request registers all the top parts at once, which keeps the positions in
        // m_top equal to those in topParts.
        if (m_top.empty()) {
            for (Part part : topParts)
                m_top.push_back(QAccessible::registerAccessibleInterface(new PasteStackPartAccessible(view(), part)));
        }
        return QAccessible::accessibleInterface(m_top.at(size_t(index)));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Comparing pointers works because child() returns the same cached interface each time.
        // Rows are not found here, since they are children of the list part.
        for (int index = 0; index < childCount(); ++index) {
            if (this->child(index) == child)
                return index;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QAccessibleInterface *row(int index) const { return indexed(m_rows, Part::row, index); }
    QAccessibleInterface *removeButton(int index) const { return indexed(m_removes, Part::remove, index); }
    int rowCount() const { return int(view()->shownRows().size()); }

private:
    PasteStackView *view() const { return static_cast<PasteStackView *>(widget()); }

    QAccessibleInterface *indexed(std::vector<QAccessible::Id> &ids, Part part, int index) const
    {
        if (index < 0 || index >= rowCount())
            return nullptr;
        // Fills the gap from the end of the vector, so the id at position i belongs to index i. If
        // row 4 is asked for first, interfaces 0 to 4 are made. The vector does not shrink when
        // items leave the queue.
        while (int(ids.size()) <= index)
            ids.push_back(QAccessible::registerAccessibleInterface(
                new PasteStackPartAccessible(view(), part, int(ids.size()))));
        return QAccessible::accessibleInterface(ids.at(size_t(index)));
    }

    mutable std::vector<QAccessible::Id> m_top;
    mutable std::vector<QAccessible::Id> m_rows;
    mutable std::vector<QAccessible::Id> m_removes;
};

PasteStackViewAccessible *viewAccessible(PasteStackView *view)
{
    // The query creates the view's interface through the factory on first use. The cast gives null
    // if some other kind of interface was supplied, and callers have to allow for that.
    return view ? dynamic_cast<PasteStackViewAccessible *>(QAccessible::queryAccessibleInterface(view)) : nullptr;
}

// Gives the tree its levels: the top parts sit under the view, rows under the list, and a remove
// button under its row. A remove button whose row is gone has no parent, because row() checks the
// range.
QAccessibleInterface *PasteStackPartAccessible::parent() const
{
    PasteStackViewAccessible *owner = viewAccessible(m_view);
    if (!owner)
        return nullptr;
    switch (m_part) {
    case Part::row:
        return owner->child(3);   // the list
    case Part::remove:
        return owner->row(m_index);
    default:
        return owner;
    }
}

// Rows are counted from the queue and not from the interfaces made so far, which can be more or
// fewer.
int PasteStackPartAccessible::childCount() const
{
    if (!isValid())
        return 0;
    if (m_part == Part::list)
        return int(m_view->shownRows().size());
    if (m_part == Part::row)
        return 1;
    return 0;
}

QAccessibleInterface *PasteStackPartAccessible::child(int index) const
{
    PasteStackViewAccessible *owner = viewAccessible(m_view);
    if (!owner || !isValid())
        return nullptr;
    if (m_part == Part::list)
        return owner->row(index);
    if (m_part == Part::row && index == 0)
        return owner->removeButton(m_index);
    return nullptr;
}

int PasteStackPartAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *part = dynamic_cast<const PasteStackPartAccessible *>(child);
    if (!part || !isValid())
        return -1;
    // The range check turns away an interface kept from a longer queue, whose index no longer has
    // a row.
    if (m_part == Part::list && part->part() == Part::row && part->index() < childCount())
        return part->index();
    if (m_part == Part::row && part->part() == Part::remove && part->index() == m_index)
        return 0;
    return -1;
}

QAccessibleInterface *pasteStackAccessibleFactory(const QString &className, QObject *object)
{
    // The name has to match the class name Qt's meta-object reports; renaming the class without
    // changing this string would leave the view with no interface of this kind. Null lets Qt try
    // other factories.
    if (className == QLatin1String("PasteStackView") && object && object->isWidgetType())
        return new PasteStackViewAccessible(static_cast<PasteStackView *>(object));
    return nullptr;
}

} // namespace

PasteStackView::PasteStackView(PasteStack &stack, const AppSettings &settings, QWidget *parent)
    : QWidget(parent)
    , m_stack(stack)
{
    // Qt ignores a factory that is already installed, so creating a second view does no harm.
    QAccessible::installFactory(pasteStackAccessibleFactory);
    followIslandAccent(settings, this, [this](IslandAccent accent) {
        m_accent = accent;
        update();
    });
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(false);
    // A change of entries needs more than a repaint, as the scroll range and the accessible rows
    // change with it. The other two signals affect drawing at most, and qOverload picks the
    // update() that takes no arguments.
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

QString PasteStackView::countText(qsizetype count)
{
    return count == 1 ? u"1 item"_s : QString::number(count) + u" items"_s;
}

QStringList PasteStackView::footerLines(const QFontMetrics &metrics, int width)
{
    // footerHeight() counts these lines and paintEvent() draws them, so both must pass the same
    // font and width or the text will not fit its area.
    const QString whole = footerText();
    if (metrics.horizontalAdvance(whole) <= width)
        return {whole};
    // The two keys, each whole on a line of its own, rather than the second cut off.
    QStringList lines = whole.split(u" \u00b7 "_s);
    // The separator must be spelled as in footerText() for the split to work. Eliding covers a
    // width too narrow for even one of the halves.
    for (QString &line : lines)
        line = metrics.elidedText(line, Qt::ElideRight, width);
    return lines;
}

QString PasteStackView::symbolName(const ClipboardItem &item)
{
    // Tested before the kind, so a concealed item shows the lock whatever it holds.
    if (item.isConcealed())
        return u"lock.fill"_s;
    return systemImage(item.kind());
}

QList<PasteStackView::Row> PasteStackView::rows(const QList<ClipboardItem> &entries)
{
    QList<Row> rows;
    rows.reserve(entries.size());
    // Rows keep the order of the entries, so a row's index is also the index of its item; hit
    // testing, removal and dragging depend on this.
    for (qsizetype i = 0; i < entries.size(); ++i)
        rows.append(Row{symbolName(entries.at(i)), visibleTitle(entries.at(i)), i == 0});
    return rows;
}

QPainterPath PasteStackView::outline(const QRectF &rect)
{
    // Used for the painted surface and also for the panel's mask, so the two share one corner
    // radius.
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

// --- Geometry --------------------------------------------------------------------------------------

QRect PasteStackView::closeButtonRect() const
{
    // In a view 280 wide, x is 280 - 12 - 20 = 248 and y is (40 - 20) / 2 = 10; the menu button
    // then lands at x 220.
    return QRect(width() - horizontalPadding - buttonSize, (headerHeight - buttonSize) / 2, buttonSize, buttonSize);
}

QRect PasteStackView::menuButtonRect() const
{
    return closeButtonRect().translated(-(buttonSize + spacing), 0);
}

QRect PasteStackView::bodyRect() const
{
    // Takes what the header and footer leave, and stops at zero when the view is too short for
    // both.
    return QRect(0, headerHeight, width(), std::max(0, height() - headerHeight - footerHeight()));
}

int PasteStackView::footerHeight() const
{
    const QFontMetrics metrics(footerFont());
    // The width must equal that of footerRect(), since it decides whether the hint takes one line
    // or two, and through that how tall the body is.
    const qsizetype lines = footerLines(metrics, width() - 2 * horizontalPadding).size();
    return int(lines) * metrics.lineSpacing() + 2 * footerPadding;
}

QRect PasteStackView::footerRect() const
{
    const int footer = footerHeight();
    return QRect(horizontalPadding, height() - footer, width() - 2 * horizontalPadding, footer);
}

QRect PasteStackView::countRect() const
{
    // Repeats the measurements paintEvent() makes for the title and the capsule, so a change of
    // font or padding there has to be made here too. The result is rounded outwards to whole
    // pixels.
    const int titleWidth = QFontMetrics(uiFont(13, true)).horizontalAdvance(title());
    const QFontMetrics countMetrics(uiFont(11, true));
    const QString count = QString::number(m_stack.entries().size());
    return QRectF(horizontalPadding + titleWidth + spacing, (headerHeight - countMetrics.height() - 2) / 2.0,
                  countMetrics.horizontalAdvance(count) + 12, countMetrics.height() + 2)
        .toAlignedRect();
}

QRect PasteStackView::rowRect(int index) const
{
    // The index is not checked. With a scroll of 45, row 2 starts at 40 + 60 - 45 = 55.
    return QRect(0, headerHeight + index * rowHeight - m_scroll, width(), rowHeight);
}

QRect PasteStackView::removeButtonRect(int index) const
{
    const QRect row = rowRect(index);
    // QRect::right() is the last pixel inside the row, hence the 1 added to reach its edge. For a
    // row 280 wide the button starts at 280 - 12 - 16 = 252, and 7 below the row's top.
    return QRect(row.right() + 1 - horizontalPadding - removeSize, row.top() + (rowHeight - removeSize) / 2,
                 removeSize, removeSize);
}

std::optional<int> PasteStackView::rowAt(QPoint point) const
{
    // Rows scrolled out of the body still have positions under the header and footer, so points
    // outside the body are turned away first.
    if (!bodyRect().contains(point))
        return std::nullopt;
    // At y 100 with a scroll of 45, (100 - 40 + 45) / 30 gives row 3. A point below the last row
    // gives none, and mousePressEvent() then treats it as background.
    const int index = (point.y() - headerHeight + m_scroll) / rowHeight;
    if (index < 0 || index >= m_stack.entries().size())
        return std::nullopt;
    return index;
}

int PasteStackView::dropOffsetAt(QPoint point) const
{
    // Rounds to the nearest boundary between rows, so the middle of a row is the tipping point:
    // unscrolled, y 84 gives 44 / 30 and gap 1, while y 86 gives 46 / 30 and gap 2. The clamp lets
    // a drag run past either end of the list.
    const qreal position = qreal(point.y() - headerHeight + m_scroll) / rowHeight;
    return std::clamp(int(std::lround(position)), 0, int(m_stack.entries().size()));
}

int PasteStackView::maxScroll() const
{
    // Twelve rows take 360 pixels, so a body 250 high could scroll by 110. A list that fits gives
    // 0, which also keeps the bounds of the clamp in setScroll() in order.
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
    // Still needed after setScroll(), which returns without a repaint when the offset has not
    // changed.
    update();
    // The rows are read anew: their names and their number changed.
    QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
}

QList<PasteStackView::Row> PasteStackView::shownRows() const
{
    // Built from the stack on each call, so the accessible parts read the queue as it is at that
    // moment.
    return rows(m_stack.entries());
}

void PasteStackView::showMenu()
{
    QMenu *menu = makeMenu(this);
    // popup() returns while the menu is still open, so the menu has to delete itself once it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(menuButtonRect().bottomLeft()));
}

void PasteStackView::closeStack()
{
    m_stack.close();
}

void PasteStackView::removeRow(int index)
{
    // Looks up the item's id, because the stack removes by id and not by position. An index out of
    // range is ignored.
    const QList<ClipboardItem> entries = m_stack.entries();
    if (index >= 0 && index < entries.size())
        m_stack.remove(entries.at(index).id());
}

QFont PasteStackView::uiFont(qreal size, bool semibold) const
{
    // Sizes are device-independent pixels; the font wants points.
    QFont font = QApplication::font();
    // At 96 dots per inch, 13 pixels become 13 * 72 / 96 = 9.75 points. The lower bound of 1
    // prevents a division by zero.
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
    // Connected after setChecked(), which would otherwise emit toggled and send the stack its own
    // value back.
    connect(plain, &QAction::toggled, &m_stack, &PasteStack::setPlainText);
    return menu;
}

// --- Drawing ---------------------------------------------------------------------------------------

void PasteStackView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF surface = QRectF(rect());
    // The widget's background is translucent, so the area outside this path stays clear and the
    // corners look round.
    painter.fillPath(outline(surface), QColor::fromRgbF(0.06f, 0.06f, 0.06f));
    painter.setPen(QPen(white(0.08), 1));
    // The half-pixel inset puts the one-pixel line on pixel centres; drawn on the edge itself it
    // would be blurred and half cut off.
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
    // Must stay in step with countRect(), which reports this same capsule to screen readers.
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
        // The first and last visible rows may be cut by the body's edges and would otherwise paint
        // over the header and footer. The matching restore() lifts the clip before the footer is
        // drawn.
        painter.setClipRect(body);
        const QColor accent = color(m_accent);
        const QList<Row> shown = rows(entries);
        const QFont rowFont = uiFont(12);
        const QFont nextFont = uiFont(10, true);
        // Limits the work to rows that touch the body. With a scroll of 45 and a body 250 high,
        // these are rows 1 to 9, or fewer if the list ends sooner.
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
            // The row is laid out from its right end inwards, and this holds the edge the title
            // must not cross. In a row 280 wide it goes from 244 to 240 when there is no "Next",
            // which leaves the title 204 pixels from x 36.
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
            // The line straddles the boundary at the gap: unscrolled, gap 2 is at y 100 and the
            // bar covers 99 and 100. At gap 0 the clip hides its upper pixel.
            const int y = headerHeight + m_dropOffset * rowHeight - m_scroll;
            painter.fillRect(QRect(horizontalPadding, y - 1, width() - 2 * horizontalPadding, 2), white(0.55));
        }
        painter.restore();
    }

    // Footer.
    painter.setFont(footerFont());
    painter.setPen(AppStyle::colors().tertiaryText);
    const QRect footer = footerRect();
    // The footer was sized for these lines, and drawText() breaks at the newline between them.
    painter.drawText(footer, Qt::AlignVCenter | Qt::AlignLeft,
                     footerLines(painter.fontMetrics(), footer.width()).join(u'\n'));
}

// --- Input -----------------------------------------------------------------------------------------

void PasteStackView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // Starts from a clean state, so nothing left from an earlier press can turn this one into a
    // drag.
    m_pressedRow.reset();
    m_windowGrab.reset();
    m_draggingRow = false;
    if (closeButtonRect().contains(point)) {
        closeStack();
        return;
    }
    if (menuButtonRect().contains(point)) {
        showMenu();
        return;
    }
    if (const std::optional<int> row = rowAt(point)) {
        // Tested before the row is remembered, so a press on the button cannot go on to drag the
        // row.
        if (removeButtonRect(*row).contains(point)) {
            removeRow(*row);
            return;
        }
        // This is not a drag yet; mouseMoveEvent() makes it one once the pointer has gone far
        // enough.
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
        // Uses global positions, because local ones shift as the window moves. Grabbing a window
        // at (1624, 12) from (1700, 30) stores (76, 18), and moving the pointer to (1690, 50) then
        // places the window at (1614, 32).
        window()->move(event->globalPosition().toPoint() - *m_windowGrab);
        return;
    }
    if (!m_pressedRow)
        return;
    // The distance counts only until the drag begins; after that, coming back near the press point
    // still moves the drop line.
    if (!m_draggingRow && (point - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    m_draggingRow = true;
    m_dropOffset = dropOffsetAt(point);
    update();
}

void PasteStackView::mouseReleaseEvent(QMouseEvent *event)
{
    // Copied and then cleared before the stack is called, so that a repaint or signal caused by
    // the move finds no drag in progress.
    const std::optional<int> pressed = m_pressedRow;
    const bool dragged = m_draggingRow;
    m_pressedRow.reset();
    m_windowGrab.reset();
    m_draggingRow = false;
    if (pressed && dragged) {
        // Taken from the release point, not from the last move. The gap is counted with the
        // dragged row still in its place, so for row 2 both gap 2 and gap 3 leave the order as it
        // is.
        const int offset = dropOffsetAt(event->position().toPoint());
        // Dropping a row into the gap on either side of it moves nothing.
        if (offset != *pressed && offset != *pressed + 1)
            m_stack.move({*pressed}, offset);
        // Clears the drop line even when the order stays the same and the stack has nothing to
        // report.
        update();
    }
}

void PasteStackView::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    // Devices that report pixels scroll by exactly that much. Otherwise one wheel notch of 120
    // moves 120 * 30 / 120 = 30 pixels, one row; multiplying first keeps finer steps, so 15 still
    // gives 3. Turning the wheel away from the user is positive and scrolls towards the head,
    // hence the subtraction.
    const int delta = !pixels.isNull() ? pixels.y() : event->angleDelta().y() * rowHeight / 120;
    setScroll(m_scroll - delta);
    // Accepted even at either end of the list, so the event is not passed on to the parent widget.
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
        // Reports the event as handled, so QWidget does not go on to process the same tooltip
        // request.
        return true;
    }
    return QWidget::event(event);
}

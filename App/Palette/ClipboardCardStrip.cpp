#include "App/Palette/ClipboardCardStrip.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "App/Island/AnimationFrames.h"
#include "App/Island/StripScrollAnimator.h"
#include "App/Island/IslandAnimation.h"

namespace {

const IslandAnimation &entranceSpring()
{
    static const IslandAnimation spring = IslandAnimation::spring(ClipboardCardStrip::springResponse,
                                                                  ClipboardCardStrip::springDamping, 0);
    return spring;
}

} // namespace

// The row inside the scroll area: the cards are its children; during the entrance it paints their
// snapshots itself.
class ClipboardCardStrip::Row final : public QWidget
{
public:
    explicit Row(ClipboardCardStrip &strip) : QWidget(nullptr), m_strip(strip)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
        // A screen reader finds the cards as the items of one list. The factory goes in before the
        // name: a name change may ask for the row's interface, which is then kept.
        QAccessible::installFactory(accessibleFactory);
        setAccessibleName(QStringLiteral("Clips"));
        m_cardsReadable = true;
    }

    // The strip is going: its lists go before the row does.
    void stripGoing() { m_cardsReadable = false; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (!m_strip.isEntering())
            return;
        QPainter painter(this);
        m_strip.paintEntrance(painter, event->rect());
    }

private:
    // The list of cards as a screen reader reads it: the strip's cards in row order, which is their
    // order on screen (the widgets' own order follows when they were made, or reused).
    class Accessible final : public QAccessibleWidget
    {
    public:
        explicit Accessible(Row *row) : QAccessibleWidget(row, QAccessible::List) {}
        int childCount() const override { return int(cards().size()); }
        QAccessibleInterface *child(int index) const override
        {
            const QList<QWidget *> list = cards();
            return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list[index]) : nullptr;
        }
        int indexOfChild(const QAccessibleInterface *child) const override
        {
            return child ? int(cards().indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
        }

    private:
        // No cards while the row is being made (its name makes its interface, which may then be
        // asked for its children) nor once the strip is going, whose lists go before the row.
        QList<QWidget *> cards() const
        {
            const auto *row = static_cast<const Row *>(widget());
            return row->m_cardsReadable ? row->m_strip.cardWidgetsInOrder() : QList<QWidget *>();
        }
    };

    static QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
    {
        if (className != QLatin1String("QWidget") || !dynamic_cast<Row *>(object))
            return nullptr;
        return new Accessible(static_cast<Row *>(object));
    }

    ClipboardCardStrip &m_strip;
    bool m_cardsReadable = false;
};

ClipboardCardStrip::ClipboardCardStrip(Scheduler &scheduler, StripScrollAnimator &scroller, BuildCard build,
                                       UpdateCard update, QWidget *parent)
    : QScrollArea(parent)
    , m_scheduler(scheduler)
    , m_scroller(scroller)
    , m_build(std::move(build))
    , m_update(std::move(update))
    , m_frames(&AnimationFrames::on(scheduler))
    , m_row(new Row(*this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    // The search field keeps the keyboard; the row is moved by the selection and the wheel.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QString());
    m_row->resize(rowWidth(0), height);
    setWidget(m_row);
    m_row->setAutoFillBackground(false);
}

ClipboardCardStrip::~ClipboardCardStrip()
{
    m_row->stripGoing();
    if (m_frames)
        m_frames->stop(this);
    qDeleteAll(m_spare);
}

int ClipboardCardStrip::rowWidth(int count)
{
    // The anchor, then spacing and a card for each card, then the trailing room.
    return anchorWidth + count * (spacing + cardSize) + trailingPadding;
}

double ClipboardCardStrip::entranceDelay(int index)
{
    return std::min(std::max(index, 0), staggeredCards) * entranceStagger;
}

ClipboardCardStrip::EntranceFrame ClipboardCardStrip::entranceFrame(int index, double elapsed)
{
    const IslandAnimation &spring = entranceSpring();
    const double seconds = spring.duration().count() / 1000.0;
    const double progress = seconds > 0 ? (elapsed - entranceDelay(index)) / seconds : 1;
    const qreal value = spring.valueForProgress(progress);
    return {std::clamp<qreal>(value, 0, 1), entranceOffset * (1 - value)};
}

std::chrono::milliseconds ClipboardCardStrip::entranceDuration()
{
    return entranceSpring().duration()
        + std::chrono::milliseconds(qRound(entranceDelay(staggeredCards) * 1000));
}

int ClipboardCardStrip::indexOf(const QUuid &id) const
{
    return m_indexes.value(id, -1);
}

void ClipboardCardStrip::setCards(QList<ClipboardStripCard> cards, Refresh refresh)
{
    const QList<ClipboardStripCard> previous = std::exchange(m_cards, std::move(cards));
    const QHash<QUuid, int> previousIndexes = std::exchange(m_indexes, {});
    const auto changed = [&](const QUuid &id, int index) {
        const int was = previousIndexes.value(id, -1);
        return refresh == Refresh::all || was < 0 || !(previous[was] == m_cards[index]);
    };
    m_indexes.reserve(m_cards.size());
    for (int i = 0; i < m_cards.size(); ++i)
        m_indexes.insert(m_cards[i].item.id(), i);

    // Cards of items that left the row are set aside; the others keep their widget and take their
    // new place.
    for (auto it = m_widgets.begin(); it != m_widgets.end();) {
        const int index = m_indexes.value(it.key(), -1);
        if (index < 0) {
            m_snapshots.remove(it.key());
            spare(it.value());
            it = m_widgets.erase(it);
            continue;
        }
        if (changed(it.key(), index))
            m_update(it.value(), m_cards[index]);
        place(it.value(), index);
        ++it;
    }
    m_row->resize(rowWidth(count()), height);
    buildNearView();
    if (isEntering())
        m_row->update();
    announceOrder();
}

QList<QWidget *> ClipboardCardStrip::cardWidgetsInOrder() const
{
    QList<std::pair<int, QWidget *>> placed;
    placed.reserve(m_widgets.size());
    for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it)
        placed.append({indexOf(it.key()), it.value()});
    std::sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QWidget *> ordered;
    ordered.reserve(placed.size());
    for (const auto &[index, widget] : placed)
        ordered.append(widget);
    return ordered;
}

void ClipboardCardStrip::refreshCards(const std::function<bool(const ClipboardItem &)> &which)
{
    for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it) {
        const ClipboardStripCard &card = m_cards[indexOf(it.key())];
        if (which(card.item))
            m_update(it.value(), card);
    }
}

void ClipboardCardStrip::spare(QWidget *widget)
{
    if (m_spare.size() >= sparedCards) {
        delete widget;
        return;
    }
    widget->hide();
    m_spare.append(widget);
}

void ClipboardCardStrip::announceOrder()
{
    if (!QAccessible::isActive())
        return;
    QList<QWidget *> order = cardWidgetsInOrder();
    if (order == m_announcedOrder)
        return;
    m_announcedOrder = std::move(order);
    QAccessibleEvent event(m_row, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void ClipboardCardStrip::place(QWidget *widget, int index)
{
    const QRect frame(cardX(index), verticalPadding, cardSize, cardSize);
    if (widget->geometry() != frame)
        widget->setGeometry(frame);
}

QWidget *ClipboardCardStrip::build(int index)
{
    const ClipboardStripCard &card = m_cards[index];
    QWidget *widget = nullptr;
    if (!m_spare.isEmpty()) {
        // A card set aside shows this item now.
        widget = m_spare.takeLast();
        m_update(widget, card);
    } else {
        widget = m_build(card, m_row);
        widget->installEventFilter(this);
    }
    place(widget, index);
    m_widgets.insert(card.item.id(), widget);
    // A card scrolled into view during the entrance is simply there.
    widget->setVisible(m_shown);
    return widget;
}

void ClipboardCardStrip::buildNearView()
{
    if (m_cards.isEmpty())
        return;
    const int left = horizontalScrollBar()->value();
    const int margin = std::max(viewport()->width(), cardSize);
    const int first = std::max(0, (left - margin - cardX(0)) / (cardSize + spacing));
    const int last = std::min(count() - 1, (left + viewport()->width() + margin - cardX(0)) / (cardSize + spacing));
    // Cards far from the view (beyond three views' width) are set aside for the ones coming near it;
    // none during the entrance, whose pictures are of the cards there.
    if (!isEntering()) {
        const int reach = 2 * (margin / (cardSize + spacing) + 1);
        bool spared = false;
        for (auto it = m_widgets.begin(); it != m_widgets.end();) {
            const int index = indexOf(it.key());
            if (index < first - reach || index > last + reach) {
                spare(it.value());
                it = m_widgets.erase(it);
                spared = true;
                continue;
            }
            ++it;
        }
        if (spared)
            announceOrder();
    }
    bool built = false;
    for (int index = first; index <= last; ++index) {
        if (!m_widgets.contains(m_cards[index].item.id())) {
            build(index);
            built = true;
        }
    }
    if (built)
        announceOrder();
}

int ClipboardCardStrip::offsetShowing(int index) const
{
    const QScrollBar *bar = horizontalScrollBar();
    const int offset = bar->value();
    const int left = cardX(index);
    const int right = left + cardSize;
    const int visible = viewport()->width();
    int target = offset;
    if (left < offset)
        target = left;
    else if (right > offset + visible)
        target = right - visible;
    return std::clamp(target, bar->minimum(), bar->maximum());
}

void ClipboardCardStrip::scrollToCard(const QUuid &id, std::chrono::milliseconds duration)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    const int target = offsetShowing(index);
    if (target == horizontalScrollBar()->value())
        return;
    m_scroller.easeTo(this, target, duration);
}

void ClipboardCardStrip::scrollToStart()
{
    m_scroller.jump(this, 0);
}

void ClipboardCardStrip::jumpToCard(const QUuid &id)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    m_scroller.jump(this, index == 0 ? 0 : offsetShowing(index));
}

QRect ClipboardCardStrip::visibleRow() const
{
    return QRect(horizontalScrollBar()->value(), 0, viewport()->width(), height);
}

bool ClipboardCardStrip::prepareCardsInView()
{
    if (!m_prepare)
        return true;
    const QRect visible = visibleRow();
    bool ready = true;
    for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it) {
        // Every card in view is asked, so that all their readings run at once.
        if (it.value()->geometry().intersects(visible))
            ready = m_prepare(it.value()) && ready;
    }
    return ready;
}

void ClipboardCardStrip::setCardsShown(bool shown, bool animated)
{
    if (!shown) {
        endEntrance();
        stopWaiting();
        m_shown = false;
        for (QWidget *widget : std::as_const(m_widgets))
            widget->hide();
        return;
    }
    if (m_shown)
        return;
    m_shown = true;
    if (prepareCardsInView()) {
        showCards(animated);
        return;
    }
    m_waiting = true;
    m_showAnimated = animated;
    m_waitStart = m_scheduler.now();
    QPointer<ClipboardCardStrip> self(this);
    m_frames->run(this, [self](const QDateTime &) { return self && self->waitStep(); });
}

bool ClipboardCardStrip::waitStep()
{
    if (!m_waiting)
        return false;
    if (!prepareCardsInView() && m_waitStart.msecsTo(m_scheduler.now()) < finalFormWait.count())
        return true;
    m_waiting = false;
    // The entrance, when there is one, takes over this animation's frames.
    showCards(m_showAnimated);
    return false;
}

void ClipboardCardStrip::stopWaiting()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    m_frames->stop(this);
}

void ClipboardCardStrip::showCards(bool animated)
{
    if (!animated) {
        for (QWidget *widget : std::as_const(m_widgets))
            widget->show();
        return;
    }
    // Only the cards in view come in; the others are in place at once (nobody sees them now), so
    // the entrance costs what the visible cards cost.
    m_snapshots.clear();
    m_unfinished.clear();
    const QRect visible = visibleRow();
    for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it) {
        if (!it.value()->geometry().intersects(visible)) {
            it.value()->show();
            continue;
        }
        if (m_prepare && !m_prepare(it.value()))
            m_unfinished.insert(it.key());
        m_snapshots.insert(it.key(), it.value()->grab());
    }
    m_entranceStart = m_scheduler.now();
    // On the island's frames: the entrance and the island's own motion are painted together.
    m_entering = true;
    QPointer<ClipboardCardStrip> self(this);
    m_frames->run(this, [self](const QDateTime &) {
        if (!self)
            return false;
        self->entranceStep();
        return self->m_entering;
    });
    m_row->update();
}

void ClipboardCardStrip::entranceStep()
{
    if (!isEntering())
        return;
    if (m_entranceStart.msecsTo(m_scheduler.now()) >= entranceDuration().count()) {
        endEntrance();
        return;
    }
    // A card that has what it draws by now is pictured again.
    for (auto it = m_unfinished.begin(); it != m_unfinished.end();) {
        QWidget *widget = m_widgets.value(*it);
        if (widget && !m_prepare(widget)) {
            ++it;
            continue;
        }
        if (widget)
            m_snapshots.insert(*it, widget->grab());
        it = m_unfinished.erase(it);
    }
    // Only the visible part is repainted; cards outside it cost nothing.
    m_row->update(visibleRow());
}

void ClipboardCardStrip::endEntrance()
{
    if (!isEntering())
        return;
    m_entering = false;
    m_frames->stop(this);
    m_snapshots.clear();
    m_unfinished.clear();
    for (QWidget *widget : std::as_const(m_widgets))
        widget->setVisible(m_shown);
    m_row->update();
}

void ClipboardCardStrip::paintEntrance(QPainter &painter, const QRect &exposed)
{
    const double elapsed = m_entranceStart.msecsTo(m_scheduler.now()) / 1000.0;
    for (auto it = m_snapshots.cbegin(); it != m_snapshots.cend(); ++it) {
        const int index = indexOf(it.key());
        if (index < 0)
            continue;
        const QRect frame(cardX(index), verticalPadding, cardSize, cardSize);
        if (!frame.adjusted(0, int(entranceOffset), 0, 0).intersects(exposed))
            continue;
        const EntranceFrame step = entranceFrame(index, elapsed);
        if (step.opacity <= 0)
            continue;
        painter.setOpacity(step.opacity);
        painter.drawPixmap(QPointF(frame.x(), frame.y() + step.offsetY), it.value());
    }
    painter.setOpacity(1);
}

bool ClipboardCardStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Enter) {
        for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it) {
            if (it.value() == watched) {
                Q_EMIT cardHovered(it.key());
                break;
            }
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void ClipboardCardStrip::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    buildNearView();
}

void ClipboardCardStrip::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    buildNearView();
}

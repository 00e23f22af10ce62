#pragma once

#include <QHash>
#include <QSet>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

#include "App/Platform/Scheduler.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/Pinboard.h"

class AnimationFrames;
class StripScrollAnimator;

// What one card of the strip shows of the palette model: the result, and its place and selection.
struct ClipboardStripCard
{
    ClipboardItem item;
    std::optional<Pinboard> scopeBoard;      // the board the palette shows; none for the history
    std::optional<int> shortcutIndex;        // 1...9 for the first nine cards
    bool isSelected = false;

    friend bool operator==(const ClipboardStripCard &, const ClipboardStripCard &) = default;
};

// The palette's row of clip cards: a horizontally scrolling area, the first card 20 points in from
// its leading edge (an 8-point start anchor and the 12-point spacing), 20 points of room after the
// last, cards 12 points apart, one point above and below them.
//
// Cards are widgets made by the factory the palette gives, one per item identity near the visible
// part of the row: a refresh that keeps an item keeps its card (and the card's hover), and a full
// row costs what a screenful does. A card whose item leaves the row, or which falls far out of
// view, is kept aside and given the next item that needs a card (with that item's value).
//
// To a screen reader the row is one list whose items are the cards in the order they stand on
// screen; it is told when that order changes.
//
// The entrance: while the cards are hidden (`setCardsShown(false)`) the row shows nothing; when
// they are shown with motion, each card in view drops from 10 points above into place and fades in
// on a spring, card i starting min(i, 6) × 0.03 s after the first. Those cards are drawn from
// snapshots during the entrance and are themselves back in place at its end; cards out of view are
// in place at once.
//
// Before they are shown, the cards in view read what they draw (the palette's PrepareCard): a card
// painted before its app's icon or its link's picture is at hand would change a moment after it
// appears. The row waits for them, at most finalFormWait, on the island's frames; a card whose
// reading arrives only during the entrance has its snapshot taken again.
//
// Main thread only; timers and the clock are the scheduler's.
class ClipboardCardStrip final : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int cardSize = 204;
    static constexpr int spacing = 12;
    static constexpr int anchorWidth = 8;
    static constexpr int trailingPadding = 20;
    static constexpr int verticalPadding = 1;
    static constexpr int height = cardSize + 2 * verticalPadding;
    static constexpr qreal entranceOffset = -10;
    static constexpr double entranceStagger = 0.03;     // seconds per card
    static constexpr int staggeredCards = 6;            // card 6 and later start together
    static constexpr double springResponse = 0.42;
    static constexpr double springDamping = 0.86;

    // Builds a card for `card` as a child of `parent`; updates a card built before to `card`.
    using BuildCard = std::function<QWidget *(const ClipboardStripCard &card, QWidget *parent)>;
    using UpdateCard = std::function<void(QWidget *widget, const ClipboardStripCard &card)>;
    // Asks a card to read what it draws; true when a paint now shows its final form.
    using PrepareCard = std::function<bool(QWidget *widget)>;
    static constexpr std::chrono::milliseconds finalFormWait{120};

    // `scheduler` (the entrance's clock) and `scroller` (the scroll to a card) must outlive the strip.
    ClipboardCardStrip(Scheduler &scheduler, StripScrollAnimator &scroller, BuildCard build, UpdateCard update,
                       QWidget *parent = nullptr);
    ~ClipboardCardStrip() override;

    // The leading x of card `index` in the row.
    static int cardX(int index) { return anchorWidth + spacing + index * (cardSize + spacing); }
    // The row's width for `count` cards.
    static int rowWidth(int count);
    // When card `index` starts its entrance, in seconds after the first.
    static double entranceDelay(int index);
    // The entrance of a card `elapsed` seconds after the row's start: opacity (0...1) and the
    // vertical offset in points.
    struct EntranceFrame
    {
        qreal opacity = 1;
        qreal offsetY = 0;
    };
    static EntranceFrame entranceFrame(int index, double elapsed);
    // How long the whole entrance lasts, the last card's delay included.
    static std::chrono::milliseconds entranceDuration();

    // The cards in row order; built near the view, kept by identity.
    // How a new list reaches the built cards: every one is given its value again (what it draws
    // beside the list, its age and the stores' images, is read afresh), or only those whose entry
    // changed (a new selection: the keyboard's steps re-read two cards, not a screenful).
    enum class Refresh { all, changed };
    void setCards(QList<ClipboardStripCard> cards, Refresh refresh = Refresh::all);
    const QList<ClipboardStripCard> &cards() const { return m_cards; }
    int count() const { return int(m_cards.size()); }
    // The card widget of the identity, when it has been built.
    QWidget *cardWidget(const QUuid &id) const { return m_widgets.value(id); }
    int builtCount() const { return int(m_widgets.size()); }
    // The card widgets in row order (the order on screen).
    QList<QWidget *> cardWidgetsInOrder() const;
    // Gives the built cards of the items for which `which` holds their card again (UpdateCard).
    void refreshCards(const std::function<bool(const ClipboardItem &)> &which);
    // Cards kept aside for reuse at most.
    static constexpr int sparedCards = 12;
    // The card index of the identity; -1 when it has none.
    int indexOf(const QUuid &id) const;

    // Scrolls by the least amount that shows the whole card (nothing when it shows already), eased
    // over `duration` (0: at once).
    void scrollToCard(const QUuid &id, std::chrono::milliseconds duration);
    // Back to the row's start at once.
    void scrollToStart();
    // At once to where the whole card shows (the row's start for the first card); nothing for an
    // identity without a card.
    void jumpToCard(const QUuid &id);
    // The target of scrollToCard: the offset that shows the card with index `index`.
    int offsetShowing(int index) const;

    // How cards read what they draw; none: they always can paint at once.
    void setPrepareCard(PrepareCard prepare) { m_prepare = std::move(prepare); }
    // Asks the cards in view to read what they draw; true when all of them have it at hand.
    bool prepareCardsInView();

    // Hidden cards show nothing; shown cards come in (with the entrance when `animated`) once the
    // cards in view have what they draw, or finalFormWait later.
    void setCardsShown(bool shown, bool animated);
    bool cardsShown() const { return m_shown; }
    // Shown, and waiting for the cards in view to read what they draw.
    bool isWaitingForCards() const { return m_waiting; }
    bool isEntering() const { return m_entering; }
    // One step of the entrance at the scheduler's time (its tick calls it).
    void entranceStep();

Q_SIGNALS:
    // The pointer came over the card of `id`.
    void cardHovered(const QUuid &id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    class Row;
    friend class Row;

    // Builds the cards near the visible part (one view's width on each side) and sets aside those
    // far from it.
    void buildNearView();
    QWidget *build(int index);
    void spare(QWidget *widget);
    // Tells a screen reader when the cards' order changed.
    void announceOrder();
    void place(QWidget *widget, int index);
    void endEntrance();
    void showCards(bool animated);
    bool waitStep();
    void stopWaiting();
    QRect visibleRow() const;
    void paintEntrance(QPainter &painter, const QRect &exposed);

    Scheduler &m_scheduler;
    StripScrollAnimator &m_scroller;
    BuildCard m_build;
    UpdateCard m_update;
    QList<ClipboardStripCard> m_cards;
    QHash<QUuid, int> m_indexes;
    QHash<QUuid, QWidget *> m_widgets;
    QList<QWidget *> m_spare;
    QList<QWidget *> m_announcedOrder;
    bool m_shown = false;
    // The entrance: when it began and each card's snapshot.
    QDateTime m_entranceStart;
    QHash<QUuid, QPixmap> m_snapshots;
    bool m_entering = false;
    QPointer<AnimationFrames> m_frames;
    PrepareCard m_prepare;
    // The wait before the cards show: since when, and whether they then enter with motion.
    bool m_waiting = false;
    bool m_showAnimated = false;
    QDateTime m_waitStart;
    // Cards whose snapshot was taken before they had what they draw.
    QSet<QUuid> m_unfinished;
    // Made last: making it gives it its name, and a screen reader (or the accessibility cache's
    // debug log) may then read the cards through it, so every member above must exist by then.
    Row *m_row;
};

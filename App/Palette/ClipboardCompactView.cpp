/*
 * Paints a row made of a state symbol and one short label, and works out when that row has to be
 * painted again. labelFor chooses the label from the latest item, the paused flag, the history
 * count and a time; label() feeds it live values together with the stored m_now. Because m_now
 * moves on show and on ticks, an expired title gives way at the next tick rather than at the exact
 * moment it expires. Show, tick and store changes each end in updateTicker, which joins or leaves
 * the shared ticker to suit the resulting label. A cross-fade starts from m_lastPainted, which
 * paintEvent records.
 */
#include "App/Palette/ClipboardCompactView.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Content/ClipboardItemDisplay.h"
#include "App/Content/SystemColor.h"
#include "App/Island/IslandFont.h"
#include "App/Island/Symbols.h"
#include "App/Island/IslandAnimation.h"
#include "App/Platform/AppSettings.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qreal symbolPoints = 13;
constexpr qreal rowSpacing = 8;

// Both the measuring in paintEvent and the drawing in paintLabel take the font from here; with
// different fonts the row would be centred for a width the text does not have.
QFont labelFont(const ClipboardCompactView::Label &label)
{
    switch (label.kind) {
    case ClipboardCompactView::Label::Kind::title:
        return IslandFont::system(12, QFont::DemiBold,
                                  label.monospaced ? IslandFont::Design::monospaced : IslandFont::Design::standard);
    case ClipboardCompactView::Label::Kind::paused:
        return IslandFont::system(12, QFont::DemiBold);
    case ClipboardCompactView::Label::Kind::count:
    case ClipboardCompactView::Label::Kind::none:
        break;
    }
    return IslandFont::system(11, QFont::DemiBold, IslandFont::Design::rounded);
}

QColor labelColour(const ClipboardCompactView::Label &label)
{
    switch (label.kind) {
    case ClipboardCompactView::Label::Kind::title: return Qt::white;
    case ClipboardCompactView::Label::Kind::paused: {
        QColor orange = systemColor(SystemColor::orange);
        orange.setAlphaF(0.9f);
        return orange;
    }
    case ClipboardCompactView::Label::Kind::count:
    case ClipboardCompactView::Label::Kind::none:
        break;
    }
    return QColor::fromRgbF(1, 1, 1, 0.5f);
}

} // namespace

// One 2 s timer per scheduler for every count view: it runs while at least one view is shown with
// a title that will give way.
class ClipboardCompactView::Ticker final : public QObject
{
public:
    // The scheduler owns the ticker as its child, so both go together. Ticker has no Q_OBJECT of
    // its own, so the type test in findChild accepts any QObject and the object name is what picks
    // the ticker out.
    static Ticker &of(Scheduler &scheduler)
    {
        auto *ticker = scheduler.findChild<Ticker *>(u"ClipboardCompactView.ticker"_s, Qt::FindDirectChildrenOnly);
        if (!ticker) {
            ticker = new Ticker(scheduler);
            ticker->setObjectName(u"ClipboardCompactView.ticker"_s);
        }
        return *ticker;
    }

    // The first view starts the timer and later ones join its running beat, so a view's first tick
    // may come sooner than 2 s after it subscribes.
    void subscribe(ClipboardCompactView *view)
    {
        m_views.push_back(view);
        if (!m_work.isActive())
            m_work = m_scheduler.repeating(tickInterval, [this] { fire(); });
    }
    void unsubscribe(ClipboardCompactView *view)
    {
        m_views.removeAll(view);
        if (m_views.isEmpty())
            m_work.cancel();
    }
    int subscribers() const { return int(m_views.size()); }

private:
    explicit Ticker(Scheduler &scheduler) : QObject(&scheduler), m_scheduler(scheduler) {}

    void fire()
    {
        const QDateTime date = m_scheduler.now();
        // A view may leave while the others are told.
        const QList<ClipboardCompactView *> views = m_views;
        // The copied list may still point to a view that has since been destroyed, so each pointer
        // is looked up in the live list before it is used.
        for (ClipboardCompactView *view : views) {
            if (m_views.contains(view))
                view->tick(date);
        }
    }

    Scheduler &m_scheduler;
    QList<ClipboardCompactView *> m_views;
    ScheduledWork m_work;
};

ClipboardCompactView::ClipboardCompactView(ClipboardHistoryStore *store, AppSettings *settings, Scheduler *scheduler,
                                           QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_settings(settings)
    , m_scheduler(scheduler)
    , m_now(scheduler->now())
    , m_fade(&AnimationFrames::on(*scheduler), [this] { update(); }, [this] {
        m_leaving.reset();
        update();
    })
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Seeded here so that a first store signal with the same latest item does not start a fade.
    if (const auto latest = m_store->latestItem())
        m_latestID = latest->id();
    connect(m_store, &ClipboardHistoryStore::itemsChanged, this, &ClipboardCompactView::handleStoreChange);
    // A repaint is enough: a fresh title outranks "Paused", so this switch neither starts nor ends
    // a title and the ticker subscription stays right.
    connect(&m_settings->paused, &SettingItem::changed, this, qOverload<>(&QWidget::update));
}

// The ticker keeps plain pointers, so the view has to leave its list before it is gone.
ClipboardCompactView::~ClipboardCompactView()
{
    if (m_subscribed)
        Ticker::of(*m_scheduler).unsubscribe(this);
}

ClipboardCompactView::Label ClipboardCompactView::labelFor(const std::optional<ClipboardItem> &latest, bool paused,
                                                           qsizetype historyCount, const QDateTime &now)
{
    // An item used at 10:00:00 still shows its title at 10:00:07.999 (7999 < 8000) and loses it at
    // 10:00:08. A resting view's m_now lags behind, so a new copy is often dated after it; the
    // negative difference passes the test and the title shows at once.
    if (latest && latest->lastUsedAt().msecsTo(now) < std::chrono::milliseconds(freshCopyAge).count())
        return {Label::Kind::title, visibleTitle(*latest), latest->kind() == ClipboardItemKind::code};
    if (paused)
        return {Label::Kind::paused, u"Paused"_s, false};
    if (historyCount >= 1)
        return {Label::Kind::count, QString::number(historyCount), false};
    return {};
}

QString ClipboardCompactView::stateSymbol(bool paused)
{
    return paused ? u"pause.circle"_s : u"doc.on.clipboard"_s;
}

qreal ClipboardCompactView::stateSymbolOpacity(bool paused)
{
    return paused ? 0.6 : 0.92;
}

qsizetype ClipboardCompactView::historyCount(const QList<ClipboardItem> &items)
{
    return std::count_if(items.cbegin(), items.cend(), [](const ClipboardItem &item) { return !item.isManual(); });
}

ClipboardCompactView::Label ClipboardCompactView::label() const
{
    return labelFor(m_store->latestItem(), m_settings->paused.value(), historyCount(m_store->items()), m_now);
}

// Asking creates the ticker if there is none yet, but does not start its timer.
int ClipboardCompactView::tickerSubscribers(Scheduler &scheduler)
{
    return Ticker::of(scheduler).subscribers();
}

// m_now has to be set before updateTicker, whose label() reads it. With ticks at 2, 4, 6, 8 and 10
// s and a copy made at 1 s, the title survives the tick at 8 s (age 7 s) and goes at 10 s (age 9
// s).
void ClipboardCompactView::tick(const QDateTime &date)
{
    m_now = date;
    update();
    updateTicker();
}

void ClipboardCompactView::updateTicker()
{
    const bool wanted = isVisible() && label().kind == Label::Kind::title;
    if (wanted == m_subscribed)
        return;
    m_subscribed = wanted;
    if (wanted)
        Ticker::of(*m_scheduler).subscribe(this);
    else
        Ticker::of(*m_scheduler).unsubscribe(this);
}

void ClipboardCompactView::handleStoreChange()
{
    const std::optional<ClipboardItem> latest = m_store->latestItem();
    const std::optional<QUuid> id = latest ? std::optional(latest->id()) : std::nullopt;
    // The ids are compared, so other changes to the same item repaint without a fade, while a
    // store becoming empty counts as a change. The old label must come from m_lastPainted, since
    // label() would already read the changed store.
    if (id != m_latestID && isVisible()) {
        // A new latest item: the old label fades out as the new one fades in.
        m_leaving = m_lastPainted;
        // Under reduced motion the new label simply replaces the old one.
        m_fade.start(0, 1, {AnimationCurve::easeOut(fadeDuration)});
    }
    // Recorded for a hidden view too, so that a change made out of sight does not start a fade at
    // a later store signal.
    m_latestID = id;
    update();
    updateTicker();
}

void ClipboardCompactView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // No ticks reach a hidden view, so without this an old copy could still look fresh against the
    // time of the last tick.
    m_now = m_scheduler->now();
    updateTicker();
}

void ClipboardCompactView::hideEvent(QHideEvent *event)
{
    // A hidden view wakes nothing up.
    if (m_subscribed) {
        m_subscribed = false;
        Ticker::of(*m_scheduler).unsubscribe(this);
    }
    // With no leaving label paintEvent takes the progress as 1, so the view comes back with its
    // current label at full strength.
    m_fade.stop();
    m_leaving.reset();
    QWidget::hideEvent(event);
}

void ClipboardCompactView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const bool paused = m_settings->paused.value();
    const Label current = label();
    m_lastPainted = current;

    const qreal progress = m_leaving ? m_fade.value() : 1;

    // The symbol and the label side by side, centred as a row; a long title is cut to fit.
    const qreal symbolWidth = Symbols::pixelSize(symbolPoints);
    const auto width = [&](const Label &label) {
        if (label.kind == Label::Kind::none)
            return qreal(0);
        return rowSpacing + std::ceil(QFontMetricsF(labelFont(label)).horizontalAdvance(label.text));
    };
    // The wider of the two labels sets the row, which keeps the symbol still during a fade. In a
    // view 120 wide with a symbol 16 wide and a text of 40.2, the label takes 8 + 41 = 49, the row
    // starts at (120 - 65) / 2 = 27.5 and the text at 51.5.
    const qreal labelWidth = std::min<qreal>(std::max(width(current), m_leaving ? width(*m_leaving) : 0),
                                             this->width() - symbolWidth);
    const qreal left = std::max<qreal>(0, (this->width() - symbolWidth - labelWidth) / 2);
    QColor symbolColour = Qt::white;
    symbolColour.setAlphaF(float(stateSymbolOpacity(paused)));
    Symbols::draw(painter, QRectF(left, 0, symbolWidth, height()), stateSymbol(paused), symbolPoints, symbolColour);

    const qreal textLeft = left + symbolWidth + rowSpacing;
    if (m_leaving && progress < 1)
        paintLabel(painter, *m_leaving, 1 - progress, textLeft);
    paintLabel(painter, current, progress, textLeft);
}

void ClipboardCompactView::paintLabel(QPainter &painter, const Label &label, qreal opacity, qreal left)
{
    if (label.kind == Label::Kind::none || opacity <= 0)
        return;
    const QFont font = labelFont(label);
    painter.setOpacity(opacity);
    painter.setFont(font);
    painter.setPen(labelColour(label));
    const qreal available = std::max<qreal>(0, width() - left);
    painter.drawText(QRectF(left, 0, available, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(font).elidedText(label.text, Qt::ElideRight, available));
    painter.setOpacity(1);
}

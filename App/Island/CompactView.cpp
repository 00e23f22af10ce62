/*
 * Paints the collapsed island: a hover hint on both sides of a notch, or, without one, the latest
 * item's symbol or a child count view. Changes in the store, settings and app state arrive as
 * signals and end in a repaint. The hint's opacity and the symbol's cross-fade are two separate
 * animations driven by one frame callback, animationStep. When there are no frames, or the
 * animated part is not showing, values jump straight to their end state.
 */
#include "App/Island/CompactView.h"

#include <QPainter>

#include <algorithm>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Island/AnimationFrames.h"
#include "App/Island/Symbols.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Island/AppState.h"
#include "Kit/Model/ClipboardItemKind.h"

using namespace Qt::StringLiterals;

namespace {

// Width of the hint's part at each end of the view; the space between them stays unpainted.
constexpr qreal hintPartWidth = 56;

} // namespace

CompactView::CompactView(AppState *appState, ClipboardHistoryStore *store, AppSettings *settings,
                         const IslandContentMaker &makeCountView, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_store(store)
    , m_settings(settings)
    , m_count(makeCountView ? makeCountView(this) : nullptr)
{
    // Clicks and hovering pass through to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ClipboardHotKeyPreset::follow(*m_settings, this, [this](ClipboardHotKeyPreset hotKey) {
        m_hotKey = hotKey;
        update();
    });
    // The starting symbol and opacity are set directly, before the signals are connected, so the
    // first display does not animate.
    m_symbol = latestItemSymbolName(*m_store, m_settings->paused.value());
    m_hintOpacity = m_appState->compactHoverHint() ? 1 : 0;
    connect(m_store, &ClipboardHistoryStore::itemsChanged, this, &CompactView::followSymbol);
    connect(&m_settings->paused, &SettingItem::changed, this, &CompactView::followSymbol);
    connect(m_appState, &AppState::notchlessStyleChanged, this, &CompactView::refresh);
    connect(m_appState, &AppState::compactHoverHintChanged, this, &CompactView::followHint);
    refresh();
}

CompactView::~CompactView()
{
    // Ends this view's run, so the frame source is not left calling for a view that is gone.
    if (m_frames)
        m_frames->stop(this);
}

void CompactView::setAnimationFrames(AnimationFrames *frames)
{
    if (m_frames == frames)
        return;
    // The old source is stopped before the pointer changes; afterwards there would be no way to
    // reach it. Running animations are finished rather than carried over, since their start times
    // came from the old source's clock.
    if (m_frames)
        m_frames->stop(this);
    m_frames = frames;
    // Whatever was on its way is in place.
    m_hintCurve.reset();
    m_hintOpacity = m_appState->compactHoverHint() ? 1 : 0;
    // m_symbol already holds the incoming symbol, so dropping the former one completes the
    // cross-fade.
    m_formerSymbol.reset();
    m_symbolProgress = 1;
    update();
}

void CompactView::followHint()
{
    const qreal target = m_appState->compactHoverHint() ? 1 : 0;
    // The hint only shows beside a notch; elsewhere there is nothing to fade.
    if (!m_frames || !m_notch || !isVisible()) {
        m_hintCurve.reset();
        m_hintOpacity = target;
        update();
        return;
    }
    // Starts from the opacity now on screen, so a pointer that leaves halfway through a fade
    // reverses it without a jump.
    m_hintFrom = m_hintOpacity;
    m_hintStart = m_frames->now();
    m_hintCurve = m_appState->compactHintFadeAnimation();
    animate();
}

void CompactView::followSymbol()
{
    const QString symbol = latestItemSymbolName(*m_store, m_settings->paused.value());
    if (symbol == m_symbol) {
        // The same symbol can still mean a different item count, which the notch hint reads while
        // painting.
        update();
        return;
    }
    // Only the icon style without a notch paints m_symbol, so elsewhere a change is taken over at
    // once.
    const bool showsIcon = !m_notch && m_appState->notchlessStyle() == NotchlessIslandStyle::icon;
    if (!m_frames || !showsIcon || !isVisible()) {
        m_symbol = symbol;
        m_formerSymbol.reset();
        m_symbolProgress = 1;
        update();
        return;
    }
    // A change during a cross-fade starts afresh from the symbol that was coming in.
    m_formerSymbol = m_symbol;
    m_symbol = symbol;
    m_symbolProgress = 0;
    m_symbolStart = m_frames->now();
    animate();
}

void CompactView::animate()
{
    // The callback holds a guarded pointer and returns false once the view is gone, instead of
    // touching a deleted object.
    QPointer<CompactView> self(this);
    m_frames->run(this, [self](const QDateTime &now) { return self && self->animationStep(now); });
    update();
}

// Advances whichever animations are active and returns true while at least one is unfinished. Each
// has its own start time, so one may begin or end in the middle of the other.
bool CompactView::animationStep(const QDateTime &now)
{
    bool running = false;
    if (m_hintCurve) {
        const AnimationProgress progress = animationProgress(m_hintCurve, m_hintStart, now);
        const qreal target = m_appState->compactHoverHint() ? 1 : 0;
        // With a start of 0.25, a target of 1 and progress 0.4, the opacity is 0.25 + 0.75 × 0.4 =
        // 0.55. The clamp holds it in range if the curve overshoots.
        m_hintOpacity = std::clamp<qreal>(m_hintFrom + (target - m_hintFrom) * progress.value, 0, 1);
        if (progress.ended)
            m_hintCurve.reset();
        running = running || !progress.ended;
    }
    if (m_formerSymbol) {
        static const IslandAnimation symbolCurve = IslandAnimation::easeOut(symbolChangeSeconds);
        const AnimationProgress progress = animationProgress(symbolCurve, m_symbolStart, now);
        m_symbolProgress = progress.value;
        // Without a former symbol, the painter draws the current one alone at full opacity.
        if (progress.ended)
            m_formerSymbol.reset();
        running = running || !progress.ended;
    }
    update();
    return running;
}

void CompactView::setNotchSize(std::optional<QSizeF> notch)
{
    if (m_notch == notch)
        return;
    m_notch = notch;
    // The notch decides whether the count view shows, so its visibility must be worked out again,
    // not just the painting.
    refresh();
}

void CompactView::refresh()
{
    const bool counts = !m_notch && m_appState->notchlessStyle() == NotchlessIslandStyle::count;
    if (m_count) {
        // Inset by 12 on the left and right; resizeEvent comes through here too, so the child
        // keeps up with the view's size.
        m_count->setGeometry(rect().adjusted(12, 0, -12, 0));
        m_count->setVisible(counts);
    }
    update();
}

void CompactView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refresh();
}

QString CompactView::latestItemSymbolName(const ClipboardHistoryStore &store, bool paused)
{
    // The order matters: paused hides everything about the latest item, and a concealed item shows
    // a lock rather than its kind.
    if (paused)
        return u"pause.circle"_s;
    const std::optional<ClipboardItem> latest = store.latestItem();
    if (!latest)
        return u"doc.on.clipboard"_s;
    if (latest->isConcealed())
        return u"lock.fill"_s;
    return systemImage(latest->kind());
}

QString CompactView::notchHintCountText(const ClipboardHistoryStore &store, bool paused)
{
    if (paused)
        return u"Paused"_s;
    qint64 count = 0;
    // Manual items are left out: five items of which two are manual give "3".
    for (const ClipboardItem &item : store.items())
        count += item.isManual() ? 0 : 1;
    return QString::number(count);
}

QString CompactView::notchHintHotKeyText(ClipboardHotKeyPreset preset)
{
    return preset == ClipboardHotKeyPreset::off ? u"Open"_s : preset.title();
}

void CompactView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A notch takes precedence over the notchless style. With the count style nothing is painted
    // here, because the child view does the showing.
    if (m_notch) {
        paintNotchHint(painter);
        return;
    }
    if (m_appState->notchlessStyle() == NotchlessIslandStyle::icon)
        paintLatestItemIcon(painter);
}

void CompactView::paintNotchHint(QPainter &painter)
{
    // Transparent while the pointer is away: the island is then exactly the notch.
    if (m_hintOpacity <= 0)
        return;
    painter.setOpacity(m_hintOpacity);
    const bool paused = m_settings->paused.value();
    const QRectF left(0, 0, hintPartWidth, height());
    const QRectF right(width() - hintPartWidth, 0, hintPartWidth, height());

    QFont text = font();
    text.setPointSizeF(11.5);
    text.setWeight(QFont::DemiBold);
    const QString count = notchHintCountText(*m_store, m_settings->paused.value());
    const qreal textWidth = QFontMetricsF(text).horizontalAdvance(count);
    const qreal symbolWidth = 13;
    // Centres symbol, gap of 5 and text as one group in the left part. With text 14 wide the group
    // is 13 + 5 + 14 = 32, so it starts at 28 - 16 = 12 and the text at 30.
    const qreal start = left.center().x() - (symbolWidth + 5 + textWidth) / 2;
    QColor symbolColour = Qt::white;
    symbolColour.setAlphaF(paused ? 0.55f : 0.9f);
    Symbols::draw(painter, QRectF(start, 0, symbolWidth, height()), paused ? u"pause.circle"_s : u"doc.on.clipboard"_s,
               11, symbolColour);
    // While paused the word turns orange, and the symbol beside it stays white but dimmer.
    QColor textColour = paused ? QColor(255, 149, 0) : QColor(Qt::white);
    textColour.setAlphaF(0.9f);
    painter.setFont(text);
    painter.setPen(textColour);
    painter.drawText(QRectF(start + symbolWidth + 5, 0, textWidth + 1, height()), Qt::AlignVCenter, count);

    QFont keys = font();
    keys.setPointSizeF(10.5);
    keys.setWeight(QFont::DemiBold);
    painter.setFont(keys);
    QColor keyColour = Qt::white;
    keyColour.setAlphaF(0.7f);
    painter.setPen(keyColour);
    const QString label = notchHintHotKeyText(m_hotKey);
    // A label wider than its 56 part is cut with an ellipsis on the right.
    painter.drawText(right, Qt::AlignCenter, QFontMetrics(keys).elidedText(label, Qt::ElideRight, int(hintPartWidth)));
}

void CompactView::paintLatestItemIcon(QPainter &painter)
{
    const bool paused = m_settings->paused.value();
    QColor colour = paused ? QColor(255, 149, 0) : QColor(Qt::white);
    colour.setAlphaF(0.9f);
    if (m_formerSymbol) {
        // The two opacities add up to 1: at progress 0.3 the former symbol is drawn at 0.7 and the
        // new one at 0.3.
        painter.setOpacity(1 - m_symbolProgress);
        Symbols::draw(painter, rect(), *m_formerSymbol, 11.5, colour);
        painter.setOpacity(m_symbolProgress);
    }
    Symbols::draw(painter, rect(), m_symbol, 11.5, colour);
    painter.setOpacity(1);
}

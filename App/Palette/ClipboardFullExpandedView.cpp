/*
 * Hosts the open clipboard palette: a top bar over one content area that holds the editor, the
 * transforms, the card row or an empty state. The model decides what is shown. Its signals, and
 * those of the store, the presenter and the settings, end in refreshCards, which hands the row its
 * values, or in refreshContent, which swaps the child filling the area. Where both run, the cards
 * go first, so a row that comes into view is already current. Showing and hiding the widget runs
 * appear and disappear as a pair. Without a model or store no children are built, which is why the
 * refresh and layout methods test for them.
 */
#include "App/Palette/ClipboardFullExpandedView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Content/ClipboardItemDisplay.h"
#include "App/Island/AnimationFrames.h"
#include "App/Island/HostWindowReader.h"
#include "App/Island/IslandFont.h"
#include "App/Island/IslandPanel.h"
#include "App/Island/StripScrollAnimator.h"
#include "App/Island/Symbols.h"
#include "App/Palette/ClipboardCardHost.h"
#include "App/Palette/ClipboardCardView.h"
#include "App/Palette/ClipboardEditorView.h"
#include "App/Palette/ClipboardTopBar.h"
#include "App/Palette/ClipboardTransformStrip.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Logging.h"
#include "App/Platform/Workspace.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/ClipboardPaletteModel.h"
#include "App/Island/AppState.h"
#include "App/Island/IslandAnimation.h"

using namespace Qt::StringLiterals;

namespace {

QFont semibold(qreal points)
{
    return IslandFont::system(points, QFont::DemiBold);
}

} // namespace

// "Restart Orbelle once to paste directly" with its Restart button, on a dark capsule.
class ClipboardFullExpandedView::RestartBanner final : public QWidget
{
public:
    static constexpr int bannerHeight = 34;
    static constexpr int buttonHeight = 22;

    explicit RestartBanner(std::function<void()> restart, QWidget *parent)
        : QWidget(parent)
        , m_button(new QPushButton(u"Restart"_s, this))
    {
        m_button->setFlat(true);
        m_button->setFont(semibold(12));
        // A click on the button must not take the keyboard focus away from the search field or the
        // editor.
        m_button->setFocusPolicy(Qt::NoFocus);
        m_button->setCursor(Qt::PointingHandCursor);
        // The 11px radius is half the button's height of 22, which makes its ends fully round.
        m_button->setStyleSheet(u"QPushButton { color: white; background: rgba(255,255,255,46); border: none;"
                                " border-radius: 11px; padding: 0 10px; }"_s);
        hoverPointer(m_button);
        // The callback moves into the connection and lives as long as the button. An empty one
        // makes the click do nothing.
        connect(m_button, &QPushButton::clicked, this, [restart = std::move(restart)] {
            if (restart)
                restart();
        });
    }

    static QString text() { return u"Restart Orbelle once to paste directly"_s; }
    QPushButton *button() const { return m_button; }

    QSize sizeHint() const override
    {
        // The parts are summed in the order they are drawn. With a symbol of 14, a label of 230
        // and a button of 68 the width is 14 + 14 + 10 + 230 + 10 + 68 + 6 = 352. The paint and
        // resize handlers use the same offsets, so all three have to change together.
        const int symbol = QFontMetrics(semibold(11)).height();
        const int label = QFontMetrics(semibold(12)).horizontalAdvance(text());
        return QSize(14 + symbol + 10 + label + 10 + buttonWidth() + 6, bannerHeight);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The button hangs from the right edge with a margin of 6, the same as the space above and
        // below it: (34 - 22) / 2.
        m_button->setGeometry(width() - 6 - buttonWidth(), (height() - buttonHeight) / 2, buttonWidth(), buttonHeight);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        QPainterPath capsule;
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, QColor::fromRgbF(0.18f, 0.18f, 0.18f));
        QPainterPath inner;
        // The half-point inset keeps the one-point outline wholly inside the widget; drawn on the
        // edge itself, half of it would be cut off.
        inner.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), (box.height() - 1) / 2, (box.height() - 1) / 2);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
        painter.drawPath(inner);

        const qreal symbol = QFontMetricsF(semibold(11)).height();
        Symbols::draw(painter, QRectF(14, 0, symbol, height()), u"arrow.clockwise"_s, 11, Qt::white);
        painter.setFont(semibold(12));
        painter.setPen(Qt::white);
        painter.drawText(QRectF(14 + symbol + 10, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    // The 20 covers the style sheet's horizontal padding of 10 on each side of the word.
    int buttonWidth() const { return QFontMetrics(semibold(12)).horizontalAdvance(u"Restart"_s) + 20; }

    QPushButton *m_button;
};

// A picture of the content that just left, fading out over the new one.
class ClipboardFullExpandedView::FadeOverlay final : public QWidget
{
public:
    FadeOverlay(Scheduler &scheduler, QWidget *parent)
        : QWidget(parent)
        , m_opacity(&AnimationFrames::on(scheduler), [this] { update(); }, [this] {
            m_picture = QPixmap();
            hide();
        })
    {
        // Clicks made during a fade have to reach the new content underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    void start(QPixmap picture, const QRect &frame)
    {
        // A fade started while another still runs replaces its picture and begins again at full
        // opacity.
        m_picture = std::move(picture);
        setGeometry(frame);
        show();
        raise();
        m_opacity.start(1, 0, {AnimationCurve::easeOut(contentSwapDuration)});
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity.value());
        painter.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    AnimatedValue m_opacity;
};

ClipboardFullExpandedView::ClipboardFullExpandedView(ClipboardIslandPresenter *presenter,
                                                     ClipboardPaletteModel *model,
                                                     ClipboardHistoryStore *store, AppState *appState,
                                                     PasteAccessWatcher *pasteAccess, QWidget *parent)
    : ClipboardFullExpandedView(presenter, model, store, appState, pasteAccess, Environment(), parent)
{
}

ClipboardFullExpandedView::ClipboardFullExpandedView(ClipboardIslandPresenter *presenter,
                                                     ClipboardPaletteModel *model,
                                                     ClipboardHistoryStore *store, AppState *appState,
                                                     PasteAccessWatcher *pasteAccess, Environment environment,
                                                     QWidget *parent)
    : QWidget(parent)
    , m_presenter(presenter)
    , m_model(model)
    , m_store(store)
    , m_appState(appState)
    , m_pasteAccess(pasteAccess)
    , m_env(std::move(environment))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The environment is needed only with both a model and a store, so it is checked after this
    // return.
    if (!m_model || !m_store)
        return;
    Q_ASSERT(m_env.settings && m_env.scheduler);
    Scheduler &scheduler = *m_env.scheduler;
    AppSettings &settings = *m_env.settings;

    // A scroller from the environment is used as it is; otherwise the view makes one and owns it
    // as its child.
    m_scroller = m_env.scroller ? m_env.scroller : new StripScrollAnimator(scheduler, this);
    if (m_presenter) {
        // The view may not be inside a panel yet. The bar then starts without a notch, and
        // followPanel supplies it when the view is shown.
        const IslandPanel *panel = IslandPanel::of(this);
        m_topBar = new ClipboardTopBar(*m_presenter, *m_store, settings, m_appState, scheduler,
                                       panel ? panel->islandMetrics().notchSize : std::nullopt, m_env.showSettings,
                                       this);
    }

    const ClipboardCardServices *services = m_env.cardServices;
    if (!services) {
        // The set is kept in a member because the card host and its cards go on reading it after
        // the constructor has returned.
        m_ownCardServices = std::make_unique<ClipboardCardServices>();
        m_ownCardServices->store = m_store;
        m_ownCardServices->presenter = m_presenter;
        m_ownCardServices->scheduler = &scheduler;
        m_ownCardServices->settings = &settings;
        m_ownCardServices->appState = m_appState;
        services = m_ownCardServices.get();
    }
    // Without a presenter there is no host. The strip callbacks below use m_cards untested; that
    // works because refreshCards hands the strip no cards when the host is missing.
    if (services->presenter)
        m_cards = new ClipboardCardHost(*services, this);
    // The strip builds and updates its cards here; what a card asks comes back through the host.
    auto build = [this](const ClipboardStripCard &card, QWidget *parent) -> QWidget * {
        return m_cards->makeCard(card, parent);
    };
    auto update = [this](QWidget *widget, const ClipboardStripCard &card) {
        auto *view = static_cast<ClipboardCardView *>(widget);
        // Has to be read before setValue replaces the item. Prefetching then happens only when the
        // widget is reused for another item, not when the same item gets a new value.
        const bool otherItem = view->item().id() != card.item.id();
        view->setValue(m_cards->value(card));
        if (otherItem)
            m_cards->prefetch(card.item);
    };
    m_strip = new ClipboardCardStrip(scheduler, *m_scroller, std::move(build), std::move(update), this);
    m_strip->setPrepareCard([this](QWidget *widget) {
        return m_cards->readFinalForm(static_cast<ClipboardCardView *>(widget)->item());
    });
    if (m_cards) {
        connect(m_cards, &ClipboardCardHost::menuItemChanged, this, &ClipboardFullExpandedView::refreshChangedCards);
        if (m_presenter)
            connect(m_presenter, &ClipboardIslandPresenter::itemMenuRequested, this,
                    &ClipboardFullExpandedView::openCardMenu);
        connect(m_cards, &ClipboardCardHost::cardsChanged, this,
                [this](const ClipboardCardHost::Affects &affects) { m_strip->refreshCards(affects); });
    }
    m_strip->hide();
    m_banner = new RestartBanner(m_env.relaunch, this);
    m_banner->hide();
    m_fade = new FadeOverlay(scheduler, this);

    // Both flags start from the model, so an editor or a naming that is already open counts as
    // open, and its closing later hands the focus back.
    m_editorOpen = m_model->editor().has_value();
    m_naming = m_model->pinboardNaming().has_value();

    // Hovering a card makes it current, outside a keyboard session only.
    connect(m_strip, &ClipboardCardStrip::cardHovered, this, [this](const QUuid &id) {
        if (!m_presenter || !m_presenter->isKeyboardSession())
            m_model->setSelectedID(id);
    });

    const auto contentAndCards = [this] {
        refreshCards();
        refreshContent();
    };
    connect(m_model, &ClipboardPaletteModel::resultsChanged, this, contentAndCards);
    connect(m_model, &ClipboardPaletteModel::editorChanged, this, &ClipboardFullExpandedView::handleEditorChange);
    connect(m_model, &ClipboardPaletteModel::pinboardNamingChanged, this,
            [this](const std::optional<PinboardNaming> &naming) { handleNamingChange(naming.has_value()); });
    connect(m_model, &ClipboardPaletteModel::showingTransformsChanged, this, &ClipboardFullExpandedView::refreshContent);
    connect(m_model, &ClipboardPaletteModel::selectedIDChanged, this, &ClipboardFullExpandedView::handleSelectionChange);
    connect(m_model, &ClipboardPaletteModel::multiSelectionChanged, this, &ClipboardFullExpandedView::refreshChangedCards);
    connect(m_model, &ClipboardPaletteModel::previewIDChanged, this, &ClipboardFullExpandedView::refreshChangedCards);
    // A new scope or kind filter shows its row from the start; a query or the other filters leave
    // the row where it is.
    const auto toStart = [this] {
        // The new cards are set before scrolling, so the move to the start applies to the new row
        // and not to the one being replaced.
        refreshCards();
        m_strip->scrollToStart();
        refreshContent();
    };
    connect(m_model, &ClipboardPaletteModel::scopeChanged, this, toStart);
    connect(m_model, &ClipboardPaletteModel::filterChanged, this, toStart);
    connect(m_model, &ClipboardPaletteModel::queryChanged, this, &ClipboardFullExpandedView::refreshContent);
    connect(m_model, &ClipboardPaletteModel::appFilterChanged, this, &ClipboardFullExpandedView::refreshContent);
    connect(m_model, &ClipboardPaletteModel::dateFilterChanged, this, &ClipboardFullExpandedView::refreshContent);
    // The one place a change of session or boards reaches the cards: every card shows the session
    // (its Ctrl+digit, what is drawn selected) and the boards (its own board's dot and tint, the
    // scope's board), so each is given its value once.
    if (m_presenter)
        connect(m_presenter, &ClipboardIslandPresenter::isKeyboardSessionChanged, this, [this] { refreshCards(); });
    connect(m_store, &ClipboardHistoryStore::itemsChanged, this, &ClipboardFullExpandedView::refreshContent);
    connect(m_store, &ClipboardHistoryStore::pinboardsChanged, this, [this] {
        refreshCards();
        refreshContent();
    });
    connect(&settings.autoPaste, &SettingItem::changed, this, &ClipboardFullExpandedView::refreshBanner);
    if (m_pasteAccess)
        connect(m_pasteAccess, &PasteAccessWatcher::accessChanged, this, &ClipboardFullExpandedView::refreshBanner);
    followIslandAccent(settings, this, [this](IslandAccent accent) {
        // The accent is stored first because refreshEmptyState compares it with the one the
        // current empty view was built with.
        m_accent = accent;
        refreshEmptyState();
    });

    // The connections above report later changes only, so the first state is drawn by hand.
    refreshCards();
    refreshContent();
    refreshBanner();
}

ClipboardEditorView *ClipboardFullExpandedView::editorView() const
{
    return m_editorView;
}

ClipboardTransformStrip *ClipboardFullExpandedView::transformStrip() const
{
    return m_transformsView;
}

QWidget *ClipboardFullExpandedView::restartBanner() const
{
    return m_banner;
}

ClipboardFullExpandedView::~ClipboardFullExpandedView()
{
    // A view destroyed while on screen has not been through disappear, so the watching that appear
    // began is ended here. A hidden view has already ended it.
    if (m_onScreen && m_pasteAccess)
        m_pasteAccess->endWatching();
    // The cards' host reads the services this view may own: the cards and their host go first.
    delete m_strip;
    // Left to Qt, both would be deleted in the QWidget destructor, which runs after this class's
    // members, and so the services set, are gone.
    delete m_cards;
}

// --- Rules ----------------------------------------------------------------------------------------

ClipboardFullExpandedView::Content ClipboardFullExpandedView::contentFor(bool editorOpen, bool showingTransforms,
                                                                         bool hasCurrentItem, bool hasResults)
{
    // An open editor outranks everything else. Transforms need a current item as well, since
    // refreshContent dereferences the selected item when it builds their strip.
    if (editorOpen)
        return Content::editor;
    if (showingTransforms && hasCurrentItem)
        return Content::transforms;
    return hasResults ? Content::cards : Content::empty;
}

EmptyState ClipboardFullExpandedView::emptyStateFor(const std::optional<Pinboard> &scopeBoard, const QString &query,
                                                    bool hasActiveFilters, bool historyEmpty, bool historyScope,
                                                    ClipboardHotKeyPreset preset)
{
    // A board counts as empty only when nothing narrows the view. With a query or a filter its
    // items may just not match, so the text falls through to "No results".
    if (scopeBoard && query.isEmpty() && !hasActiveFilters) {
        if (scopeBoard->isPrompts())
            return {u"text.quote"_s, u"Keep your best prompts here"_s,
                    u"Write prompts once, paste them into ChatGPT, Claude or Cursor with a keystroke."_s,
                    u"New Prompt"_s};
        // Command is Ctrl inside the island: Ctrl+P saves to Favorites.
        return {u"pin"_s, scopeBoard->name + u" is empty"_s,
                u"Right-click any card and choose Save to › "_s + scopeBoard->name
                    + u", or press Ctrl+P to save to Favorites."_s,
                u"New Item"_s};
    }
    // The query is not looked at here: searching a history that holds nothing still says that
    // nothing was copied yet.
    if (historyEmpty && historyScope) {
        const QString message = preset == ClipboardHotKeyPreset::off
            ? u"Copy text, links, images or files and they'll show up here."_s
            : u"Copy something, then press "_s + preset.title() + u" to bring it back anywhere."_s;
        return {u"doc.on.clipboard"_s, u"Nothing copied yet"_s, message, std::nullopt};
    }
    return {u"magnifyingglass"_s, u"No results"_s, u"Try a different search or type."_s, std::nullopt};
}

std::optional<int> ClipboardFullExpandedView::shortcutIndex(int index)
{
    // The digits count from one: index 0 gives 1, and index shortcutCards is the first to get
    // none.
    if (index >= 0 && index < shortcutCards)
        return index + 1;
    return std::nullopt;
}

bool ClipboardFullExpandedView::drawsSelected(bool keyboardSession, bool previewOpen, bool selectedInModel)
{
    // The model can have a current card without a ring being drawn, as when hovering selects one
    // outside a keyboard session with no preview open.
    return (keyboardSession || previewOpen) && selectedInModel;
}

bool ClipboardFullExpandedView::showsRestartBanner(bool autoPaste, PasteAccess access)
{
    return autoPaste && access == PasteAccess::restartNeeded;
}

ClipboardFullExpandedView::Content ClipboardFullExpandedView::content() const
{
    if (!m_model)
        return Content::empty;
    return contentFor(m_model->editor().has_value(), m_model->isShowingTransforms(),
                      m_model->selectedItem().has_value(), !m_model->results().isEmpty());
}

EmptyState ClipboardFullExpandedView::emptyState() const
{
    // These arguments lead to the "Nothing copied yet" text in the wording that names no hot key.
    if (!m_model || !m_store)
        return emptyStateFor(std::nullopt, QString(), false, true, true, ClipboardHotKeyPreset::off);
    // Items made by hand do not count as history: a store holding three manual items and no copied
    // one is still empty here. The first copied item settles the answer.
    bool historyEmpty = true;
    for (const ClipboardItem &item : m_store->items()) {
        if (!item.isManual()) {
            historyEmpty = false;
            break;
        }
    }
    return emptyStateFor(m_model->scopePinboard(), m_model->query(), m_model->hasActiveFilters(), historyEmpty,
                         m_model->scope().isHistory(), ClipboardHotKeyPreset::stored(*m_env.settings));
}

QWidget *ClipboardFullExpandedView::contentView() const
{
    // Nothing has been chosen until refreshContent has run once. The result can also be null for
    // transforms, whose strip is built only with a presenter.
    if (!m_shownContent)
        return nullptr;
    switch (*m_shownContent) {
    case Content::editor: return m_editorView;
    case Content::transforms: return m_transformsView;
    case Content::cards: return m_strip;
    case Content::empty: return m_emptyView;
    }
    return nullptr;
}

// --- Cards ----------------------------------------------------------------------------------------

ClipboardStripCard ClipboardFullExpandedView::stripCard(const ClipboardItem &item, int index,
                                                        const std::optional<Pinboard> &board) const
{
    const bool session = m_presenter && m_presenter->isKeyboardSession();
    bool selected = drawsSelected(session, m_model->previewID().has_value(), m_model->isSelected(item.id()));
    // While a card's menu is open the ring is on that card, unless the menu is the one of a
    // multi-selection the card is part of (it acts on all of them).
    if (const std::optional<QUuid> menuItem = m_cards ? m_cards->menuItem() : std::nullopt) {
        // With A, B and C selected, a menu on B leaves the rings as they were, while a menu on D
        // puts the ring on D alone. A selection of one item does not count as a multi-selection.
        const QList<QUuid> &multi = m_model->multiSelection();
        if (!(multi.size() >= 2 && multi.contains(*menuItem)))
            selected = item.id() == *menuItem;
    }
    return ClipboardStripCard{item, board, shortcutIndex(index), selected};
}

void ClipboardFullExpandedView::refreshCards(ClipboardCardStrip::Refresh refresh)
{
    if (!m_strip || !m_cards)
        return;
    const ClipboardItemsView results = m_model->results();
    const std::optional<Pinboard> board = m_model->scopePinboard();
    // The row is capped at maxCards, so results beyond that get no card however long the history
    // is.
    const int count = int(std::min<qsizetype>(results.size(), maxCards));
    QList<ClipboardStripCard> cards;
    cards.reserve(count);
    for (int i = 0; i < count; ++i)
        cards.append(stripCard(results[i], i, board));
    m_strip->setCards(std::move(cards), refresh);
}

void ClipboardFullExpandedView::handleSelectionChange(const std::optional<QUuid> &id)
{
    // The rings are updated before any scrolling, so the card that moves into view is already
    // drawn as selected.
    refreshChangedCards();
    // Only the keyboard moves the row; a card made current by hovering is already in view.
    if (id && m_presenter && m_presenter->isKeyboardSession())
        m_strip->scrollToCard(*id, scrollToSelectionDuration);
}

void ClipboardFullExpandedView::openCardMenu(const QUuid &id)
{
    // A menu request can arrive while the editor or another content is showing, and then there is
    // no card to open it on.
    if (!m_cards || m_shownContent != Content::cards)
        return;
    // A duration of zero puts the card in its final place at once. The menu opens at the card's
    // centre, which is mapped to the screen below and would be off if the row were still moving.
    m_strip->scrollToCard(id, std::chrono::milliseconds(0));
    QWidget *card = m_strip->cardWidget(id);
    if (!card)
        return;
    m_cards->openMenu(id, card, card->mapToGlobal(card->rect().center()), true);
}

// --- Content --------------------------------------------------------------------------------------

void ClipboardFullExpandedView::refreshContent()
{
    if (!m_model)
        return;
    const Content next = content();
    const std::optional<Content> previous = m_shownContent;
    // Taken before m_shownContent changes, because contentView reads that member and would
    // otherwise return the new content instead of the one leaving.
    QWidget *leaving = contentView();

    // Cross-fade: a picture of the content that leaves fades out over the new one.
    if (previous && *previous != next && leaving && m_onScreen && isVisible() && !prefersReducedMotion())
        m_fade->start(leaving->grab(), leaving->geometry());

    if (next == Content::editor) {
        // One editor for as long as it stays open: it follows the model's editor itself, so a
        // field is never rebuilt under the user's typing.
        if (!m_editorView)
            m_editorView = new ClipboardEditorView(*m_model, *m_store, *m_env.settings, *m_env.scheduler, {}, this);
    } else if (m_editorView) {
        // The editor disappears at once but is deleted later, so a call still running inside it
        // can finish before the object goes.
        m_editorView->hide();
        m_editorView->deleteLater();
        m_editorView = nullptr;
    }

    if (next == Content::transforms && m_presenter) {
        // The dereference holds because contentFor picks transforms only when there is a current
        // item.
        const ClipboardItem item = *m_model->selectedItem();
        if (!m_transformsView)
            m_transformsView = new ClipboardTransformStrip(item, *m_presenter, *m_env.settings, this);
        else if (!(m_transformsView->item() == item))
            m_transformsView->setItem(item);
    } else if (m_transformsView) {
        m_transformsView->hide();
        m_transformsView->deleteLater();
        m_transformsView = nullptr;
    }

    // Has to be set before refreshEmptyState, which returns early unless the content shown is the
    // empty one, and before contentView is asked for the new child.
    m_shownContent = next;
    if (next == Content::empty)
        refreshEmptyState();
    else if (m_emptyView)
        m_emptyView->hide();
    // The strip is hidden and shown but never rebuilt here, unlike the editor and the transforms,
    // which are made on demand.
    m_strip->setVisible(next == Content::cards);
    // A child just created has no geometry of its own yet, so it is placed before it is shown.
    layoutChildren();
    if (QWidget *view = contentView())
        view->show();
    // New children are stacked above their older siblings, so the fading picture and the banner
    // are lifted again. The banner comes last and ends up on top.
    m_fade->raise();
    m_banner->raise();
}

void ClipboardFullExpandedView::refreshEmptyState()
{
    if (!m_model || m_shownContent != Content::empty)
        return;
    const EmptyState state = emptyState();
    const IslandAccent accent = m_accent;
    // Many signals lead here without changing the text. The existing view is kept while both its
    // state and its accent still match, and only a difference builds a new one.
    if (m_emptyView && m_emptyView->state() == state && m_emptyAccent == accent) {
        m_emptyView->show();
        return;
    }
    delete m_emptyView;
    // The button's callback holds a guarded pointer, so it does nothing once the palette is gone.
    QPointer<ClipboardFullExpandedView> self(this);
    m_emptyView = new EmptyStateView(state, [self] {
        if (!self)
            return;
        self->m_model->beginNewItem();
        if (self->m_presenter)
            self->m_presenter->beginKeyboardSession(false);
    }, accent, this);
    m_emptyAccent = accent;
    m_emptyView->setGeometry(contentRect());
    m_emptyView->show();
    // A new empty view would cover the picture and the banner, and this method can also run
    // without refreshContent, so it lifts them itself.
    m_fade->raise();
    m_banner->raise();
}

void ClipboardFullExpandedView::refreshBanner()
{
    if (!m_banner)
        return;
    // Without an access watcher the need for a restart cannot be known, and the banner stays
    // hidden.
    const bool shows =
        m_pasteAccess && showsRestartBanner(m_env.settings->autoPaste.value(), m_pasteAccess->access());
    m_banner->setVisible(shows);
    if (shows) {
        layoutChildren();
        m_banner->raise();
    }
}

QRect ClipboardFullExpandedView::contentRect() const
{
    const int top = topBarHeight + stackSpacing;
    // The area starts below the top bar and its spacing. Both sizes stop at zero, so a view
    // smaller than its margins gives an empty area and not a negative one.
    return QRect(sidePadding, top, std::max(0, width() - 2 * sidePadding), std::max(0, height() - top));
}

void ClipboardFullExpandedView::layoutChildren()
{
    // A resize can reach a view that built no children. The banner is used below without a test
    // because it is created in the same constructor run as the strip.
    if (!m_strip)
        return;
    if (m_topBar)
        m_topBar->setGeometry(sidePadding, 0, std::max(0, width() - 2 * sidePadding), topBarHeight);
    const QRect area = contentRect();
    // The row reaches into the side margins, so that its first card lines up with the content.
    m_strip->setGeometry(0, area.top(), width(), std::min(area.height(), ClipboardCardStrip::height));
    if (m_emptyView)
        m_emptyView->setGeometry(area);
    if (m_editorView)
        m_editorView->setGeometry(area);
    if (m_transformsView)
        m_transformsView->setGeometry(area);
    // Centred, 8 points above the bottom edge: in a view 900 wide, a banner of 352 starts at 274.
    const QSize banner = m_banner->sizeHint();
    m_banner->setGeometry((width() - banner.width()) / 2, height() - 8 - banner.height(), banner.width(),
                          banner.height());
}

void ClipboardFullExpandedView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

// --- Focus hand-back --------------------------------------------------------------------------------

void ClipboardFullExpandedView::handleEditorChange(const std::optional<ClipboardEditorState> &editor)
{
    // The exchange stores the new state and returns the old one, which is how a closing is told
    // from other changes. The signal also comes for changes inside an open editor; those go from
    // open to open and ask for no focus.
    const bool wasOpen = std::exchange(m_editorOpen, editor.has_value());
    refreshContent();
    // An editor that just closed gives the keyboard back to the search field.
    if (wasOpen && !m_editorOpen && m_onScreen && m_presenter && m_presenter->isKeyboardSession())
        m_model->setFocusRequest(m_model->focusRequest() + 1);
}

void ClipboardFullExpandedView::handleNamingChange(bool naming)
{
    const bool wasNaming = std::exchange(m_naming, naming);
    // Acts on the same edge as the editor: only a naming that was open and has now ended raises
    // the counter. Raising a number, say from 4 to 5, makes each request a new value, which
    // setting a flag twice would not.
    if (wasNaming && !m_naming && m_onScreen && m_presenter && m_presenter->isKeyboardSession())
        m_model->setFocusRequest(m_model->focusRequest() + 1);
}

// --- On screen ----------------------------------------------------------------------------------------

bool ClipboardFullExpandedView::prefersReducedMotion() const
{
    // Without an app state, motion counts as allowed.
    return m_appState && m_appState->prefersReducedMotion();
}

void ClipboardFullExpandedView::followPanel()
{
    IslandPanel *panel = IslandPanel::of(this);
    // Each panel is connected once, however often the view is shown in it. After a move to another
    // panel the old connection remains, and the comparison inside its handler makes it do nothing.
    if (!m_topBar || !panel || m_followedPanel == panel)
        return;
    m_followedPanel = panel;
    m_topBar->setNotchSize(panel->islandMetrics().notchSize);
    connect(panel, &IslandPanel::islandMetricsChanged, this, [this, panel] {
        if (m_topBar && m_followedPanel == panel)
            m_topBar->setNotchSize(panel->islandMetrics().notchSize);
    });
}

void ClipboardFullExpandedView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // By now the view sits in its window, so the panel that the constructor may have missed can be
    // found.
    followPanel();
    if (!m_onScreen)
        appear();
}

void ClipboardFullExpandedView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Qt also sends hide events when the window system hides the window, for example when it is
    // minimised, and isVisible stays true then. Only a real hide ends the session on screen.
    if (m_onScreen && !isVisible())
        disappear();
}

void ClipboardFullExpandedView::paintEvent(QPaintEvent *)
{
    // The palette draws nothing itself. The first frame after it came on screen is reported once
    // the whole window was painted and handed on (measurements time the opening by it).
    if (!m_reportFirstFrame)
        return;
    // Cleared at once, so each appearance is reported a single time however many repaints follow.
    m_reportFirstFrame = false;
    QMetaObject::invokeMethod(this, [] { qCDebug(lcIsland) << "palette painted its first frame"; },
                              Qt::QueuedConnection);
}

void ClipboardFullExpandedView::appear()
{
    // Set before the refreshes below, because the handlers they set off ask whether the palette is
    // on screen.
    m_onScreen = true;
    m_reportFirstFrame = true;
    if (!m_model || !m_store)
        return;
    // The results come first, since the cards and the jump to the current card are both worked out
    // from them.
    m_model->refreshResults(false);
    // The cards' ages and the session's shortcuts as they are now, also when the results are not new.
    refreshCards();
    // The palette opens on its current card: the row is moved to it before the first frame, whatever
    // it was scrolled to when the palette last closed.
    if (const std::optional<QUuid> id = m_model->selectedID(); id && m_strip->isVisible())
        m_strip->jumpToCard(*id);
    // The cards are laid out hidden first and come in on the next turn of the main queue.
    QPointer<ClipboardFullExpandedView> self(this);
    // The palette may close or be destroyed before this turn comes, so the callback tests both the
    // guarded pointer and the flag before it reveals the cards.
    m_showCardsWork = m_env.scheduler->asyncAfter(std::chrono::milliseconds(0), [self] {
        if (!self || !self->m_onScreen)
            return;
        self->m_cardsShown = true;
        self->m_strip->setCardsShown(true, !self->prefersReducedMotion());
    });
    if (m_env.refreshSync)
        m_env.refreshSync();
    // Pairs with endWatching in disappear, or in the destructor if the view goes while shown. The
    // m_onScreen test in the event handlers keeps a second show from beginning it twice.
    if (m_pasteAccess)
        m_pasteAccess->beginWatching();
}

void ClipboardFullExpandedView::disappear()
{
    m_onScreen = false;
    if (!m_model || !m_store)
        return;
    // A palette closed right after opening may still have its reveal waiting; left alone, it could
    // run in a later opening ahead of that opening's own.
    m_showCardsWork.cancel();
    m_cardsShown = false;
    // The cards go back to hidden without an animation, so the next opening starts from the same
    // state as the first.
    m_strip->setCardsShown(false, false);
    if (m_pasteAccess)
        m_pasteAccess->endWatching();
}

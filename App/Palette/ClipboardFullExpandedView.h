#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "App/Palette/ClipboardCardStrip.h"
#include "App/Palette/EmptyStateView.h"
#include "App/Platform/Scheduler.h"
#include "App/Session/ClipboardPaletteModel.h"
#include "App/Shell/ClipboardHotKeyPreset.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/Pinboard.h"

class AppSettings;
class AppState;
class ClipboardCardHost;
struct ClipboardCardServices;
class ClipboardEditorView;
class ClipboardHistoryStore;
class ClipboardTopBar;
class ClipboardTransformStrip;
class ClipboardIslandPresenter;
class ClipboardPaletteModel;
class StripScrollAnimator;

// The full-expanded palette: the top bar above one content area, the restart banner over its
// bottom edge. The content area is, first match wins: the item editor while one is open, the
// transform strip while it is asked for and there is a current item, the card strip while there are
// results, else an empty state.
//
// The palette takes the box its parent gives it, from its top-left corner: its content is inset by
// `sidePadding` on the left and right, and the card strip reaches into those margins.
//
// It keeps no state of its own beyond `cardsShown` (true while on screen, from the turn after it
// came on screen); everything else follows the palette model, the presenter, the store and the
// paste-access watcher. Coming on screen refreshes the results, starts the cards' entrance, asks
// the sync controller for a refresh and starts watching paste access; leaving ends the watch.
//
// Main thread only.
class ClipboardFullExpandedView : public QWidget
{
    Q_OBJECT
public:
    enum class Content { editor, transforms, cards, empty };

    static constexpr int maxCards = 120;
    static constexpr int shortcutCards = 9;
    static constexpr int sidePadding = 20;
    static constexpr int topBarHeight = 36;
    static constexpr int stackSpacing = 10;
    static constexpr std::chrono::milliseconds scrollToSelectionDuration{150};
    static constexpr std::chrono::milliseconds contentSwapDuration{160};

    // What the palette reaches beyond its observed objects. Every member may be left empty.
    struct Environment
    {
        // The settings and the clock the palette reads; both required with a store.
        AppSettings *settings = nullptr;
        Scheduler *scheduler = nullptr;
        // Scrolls the strip to the selection; none: one of the palette's own on the scheduler.
        StripScrollAnimator *scroller = nullptr;
        // Asks the sync controller for a refresh when the palette comes on screen.
        std::function<void()> refreshSync;
        // The restart banner's button.
        std::function<void()> relaunch;
        // The top bar's "Settings…" entry (the app opens its settings window); none: nothing.
        std::function<void()> showSettings;
        // What the clip cards read; none: the palette's presenter, store, clock, settings and app
        // state, without link previews, file thumbnails, app icons, beeps or file holds.
        const ClipboardCardServices *cardServices = nullptr;
    };

    // Every collaborator is observed, not owned, and must outlive the view; any may be absent, and
    // the palette then shows what it can (nothing without a model or store).
    ClipboardFullExpandedView(ClipboardIslandPresenter *presenter, ClipboardPaletteModel *model,
                              ClipboardHistoryStore *store, AppState *appState,
                              PasteAccessWatcher *pasteAccess, QWidget *parent = nullptr);
    ClipboardFullExpandedView(ClipboardIslandPresenter *presenter, ClipboardPaletteModel *model,
                              ClipboardHistoryStore *store, AppState *appState,
                              PasteAccessWatcher *pasteAccess, Environment environment,
                              QWidget *parent = nullptr);
    ~ClipboardFullExpandedView() override;

    // --- The palette's rules, as pure functions -------------------------------------------------

    static Content contentFor(bool editorOpen, bool showingTransforms, bool hasCurrentItem, bool hasResults);
    // The empty state. `scopeBoard`: the board the palette shows (none for the history, or a board
    // that is gone); `historyEmpty`: no item that is not manual; `historyScope`: the scope is the
    // history.
    static EmptyState emptyStateFor(const std::optional<Pinboard> &scopeBoard, const QString &query,
                                    bool hasActiveFilters, bool historyEmpty, bool historyScope,
                                    ClipboardHotKeyPreset preset);
    // 1...9 for the first nine cards (index from 0), none after.
    static std::optional<int> shortcutIndex(int index);
    // Whether a card the model counts as selected is drawn so: only during a keyboard session or
    // while the preview is open.
    static bool drawsSelected(bool keyboardSession, bool previewOpen, bool selectedInModel);
    static bool showsRestartBanner(bool autoPaste, PasteAccess access);

    // --- What it shows now ------------------------------------------------------------------------

    Content content() const;
    EmptyState emptyState() const;
    bool cardsShown() const { return m_cardsShown; }
    bool isOnScreen() const { return m_onScreen; }
    ClipboardCardStrip *strip() const { return m_strip; }
    // What the strip's cards show and what they ask; none without a presenter.
    ClipboardCardHost *cardHost() const { return m_cards; }
    // The top bar, the editor and the transform strip while they show; none without a presenter.
    ClipboardTopBar *topBar() const { return m_topBar; }
    ClipboardEditorView *editorView() const;
    ClipboardTransformStrip *transformStrip() const;
    // The view of the current content; the empty state's view while it shows.
    QWidget *contentView() const;
    EmptyStateView *emptyStateView() const { return m_emptyView; }
    QWidget *restartBanner() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class RestartBanner;
    class FadeOverlay;

    void appear();
    void disappear();
    // Shows the content the rules choose now; cross-fades when that changes while on screen.
    void refreshContent();
    void refreshCards(ClipboardCardStrip::Refresh refresh = ClipboardCardStrip::Refresh::all);
    // For changes whose values the host has already given every card (or that change none): only
    // the cards whose entry changed, such as the two a selection moves between, are given theirs.
    void refreshChangedCards() { refreshCards(ClipboardCardStrip::Refresh::changed); }
    void refreshEmptyState();
    void refreshBanner();
    void layoutChildren();
    void handleSelectionChange(const std::optional<QUuid> &id);
    // The keyboard's menu of the card of `id`: brought into view and opened at it.
    void openCardMenu(const QUuid &id);
    void handleEditorChange(const std::optional<ClipboardEditorState> &editor);
    void handleNamingChange(bool naming);
    void followPanel();
    bool prefersReducedMotion() const;
    ClipboardStripCard stripCard(const ClipboardItem &item, int index, const std::optional<Pinboard> &board) const;
    QRect contentRect() const;

    ClipboardIslandPresenter *m_presenter;
    ClipboardPaletteModel *m_model;
    ClipboardHistoryStore *m_store;
    AppState *m_appState;
    PasteAccessWatcher *m_pasteAccess;
    Environment m_env;
    std::unique_ptr<ClipboardCardServices> m_ownCardServices;
    ClipboardCardHost *m_cards = nullptr;   // none without a presenter: no cards
    StripScrollAnimator *m_scroller = nullptr;

    bool m_cardsShown = false;
    bool m_onScreen = false;
    bool m_editorOpen = false;
    bool m_naming = false;
    bool m_reportFirstFrame = false;
    QPointer<QObject> m_followedPanel;
    std::optional<Content> m_shownContent;

    ClipboardTopBar *m_topBar = nullptr;
    ClipboardCardStrip *m_strip = nullptr;
    EmptyStateView *m_emptyView = nullptr;
    IslandAccent m_accent = IslandAccent{};   // following the settings
    IslandAccent m_emptyAccent = IslandAccent{};
    QPointer<ClipboardEditorView> m_editorView;
    QPointer<ClipboardTransformStrip> m_transformsView;
    RestartBanner *m_banner = nullptr;
    FadeOverlay *m_fade = nullptr;
    ScheduledWork m_showCardsWork;
};

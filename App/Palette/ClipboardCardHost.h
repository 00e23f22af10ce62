#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

#include "App/Palette/ClipboardCardView.h"
#include "App/Platform/Scheduler.h"
#include "App/Shell/IslandAccent.h"
#include "Kit/Model/ClipboardItem.h"

class AppIconCache;
class AppSettings;
class AppState;
class ClipboardHistoryStore;
class ClipboardIslandPresenter;
class FileBookmarks;
class FileThumbnailStore;
class IslandMenu;
class LinkPreviewStore;
class ShareService;
class Workspace;
class UserDefaults;
struct ClipboardStripCard;

// The long-lived objects behind the palette and its clip cards, handed in by whoever makes the
// palette; they must outlive it. The optional ones may be none (tests, benchmarks): cards then draw
// without them.
struct ClipboardCardServices
{
    ClipboardHistoryStore *store = nullptr;          // required
    ClipboardIslandPresenter *presenter = nullptr;   // required; its model is the palette's
    Scheduler *scheduler = nullptr;                  // required: the clock of ages and "Copied"
    AppSettings *settings = nullptr;                 // required: the accent, pause, paste defaults
    Workspace *workspace = nullptr;                  // none: a refused action is silent
    FileBookmarks *fileBookmarks = nullptr;          // none: files dragged or shared are not held open
    LinkPreviewStore *links = nullptr;
    FileThumbnailStore *files = nullptr;
    AppIconCache *icons = nullptr;
    AppState *appState = nullptr;                    // told while a card's menu is open
    ShareService *share = nullptr;                   // none: no share entries
    std::function<void(const QList<ClipboardItem> &)> startPasteStack;   // none: no paste stack
};

// The cards' side of the palette: it works out what each card shows, from the palette model and the
// caches, and does what the cards ask.
//
// Values: the host watches the stores (link previews, file thumbnails, app icons, image
// thumbnails) and the accent once, for all cards, and says which items a change concerns
// (`cardsChanged`); whoever shows the cards gives those cards their new value. A change of boards
// or of the keyboard session changes the cards' entries as well, so whoever builds the entries
// gives every card its value then. The "Copied" confirmation is kept here by item, so it stays
// with the item whichever card shows it.
//
// Requests: a card's request names an item by identity and goes to the presenter's item actions,
// which look it up among the palette model's results when they run; an identity the model no
// longer holds does nothing (and logs one line), so a request can never act on another item or on
// one that is gone. Only the menu and the drag, which need the card, are made here.
//
// Main thread only.
class ClipboardCardHost final : public QObject
{
    Q_OBJECT
public:
    using Affects = std::function<bool(const ClipboardItem &item)>;

    explicit ClipboardCardHost(const ClipboardCardServices &services, QObject *parent = nullptr);
    ~ClipboardCardHost() override;

    // A card for `card`, whose requests come here.
    ClipboardCardView *makeCard(const ClipboardStripCard &card, QWidget *parent);
    // What a card shows for `card` now.
    ClipboardCardView::Value value(const ClipboardStripCard &card) const;
    // Asks the caches for what the item's card draws besides the item itself: its app's icon and
    // accent, a link's picture and site icon, an image's thumbnail. True when all of it is at hand
    // (or known to be missing), so that a paint now is the card's final form.
    bool readFinalForm(const ClipboardItem &item) const;
    // Asks the link-preview and file-thumbnail stores for what the item's content shows; run when a
    // card comes to show the item.
    void prefetch(const ClipboardItem &item) const;

    // The palette's result with identity `id` now; none when it holds none.
    std::optional<ClipboardItem> resolve(const QUuid &id) const;
    // Does what a card asks, for the item its identity names now.
    void handle(const ClipboardCardRequest &request);

    // The "Copied" confirmation of an item: on for copiedDuration from each call (the first call's
    // end ends it).
    void flashCopied(const QUuid &id);

    // The context menu of the item with identity `id`, built now from the item as it is, owned by
    // `parent` and deleted when it closes; none when the palette no longer shows the item.
    IslandMenu *makeMenu(const QUuid &id, QWidget *parent);
    // Opens that menu at `globalPosition` on `card`, its first entry active when `firstActive`
    // (opened from the keyboard). While it is open, menuItem() is its item.
    void openMenu(const QUuid &id, QWidget *card, const QPoint &globalPosition, bool firstActive);
    // The item whose card's menu is open; none while no menu is.
    std::optional<QUuid> menuItem() const { return m_menuItem; }

Q_SIGNALS:
    // What the cards of the items for which `affects` holds show has changed.
    void cardsChanged(const ClipboardCardHost::Affects &affects);
    // A card's menu opened or closed (menuItem()).
    void menuItemChanged();

private:
    void observe();
    void startDrag(const ClipboardItem &item, QWidget *source);
    void changedItem(const QUuid &id);

    const ClipboardCardServices &m_services;
    IslandAccent m_accent = IslandAccent{};
    QSet<QUuid> m_copied;
    std::optional<QUuid> m_menuItem;
    QPointer<QObject> m_menuOwner;   // the menu open now
    std::vector<ScheduledWork> m_copiedResets;
};

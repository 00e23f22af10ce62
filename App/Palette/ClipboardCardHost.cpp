/*
 * Connects the clip cards to the stores and the presenter behind them. value() takes a snapshot of
 * all that a card shows, and observe() turns each service's signals into cardsChanged with a test
 * telling which items are concerned. Requests come back from the cards through handle(), which
 * passes them to the presenter by item id or opens a menu or a drag. The host itself keeps only
 * the accent, the ids whose copy is being confirmed, and the item whose menu is open; each of
 * these is set before its signal goes out, so that listeners read the new state.
 */
#include "App/Palette/ClipboardCardHost.h"

#include <QDrag>
#include <QMimeData>
#include <QPointer>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/FileBookmarks.h"
#include "App/Content/AppIconCache.h"
#include "App/Content/ClipboardItemDisplay.h"
#include "App/Content/FileThumbnailStore.h"
#include "App/Content/LinkPreviewStore.h"
#include "App/Content/RelativeDateFormatter.h"
#include "App/Island/AppState.h"
#include "App/Island/IslandMenu.h"
#include "App/Palette/ClipboardCardStrip.h"
#include "App/Palette/ClipboardItemMenu.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Logging.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/Workspace.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "Kit/Model/ClipboardItemKind.h"

namespace {

using Form = ClipboardCardView::ContentForm;
using Request = ClipboardCardView::Request;

// Only a lone file has a thumbnail asked for; a group is shown by an icon.
bool holdsSingleFile(const ClipboardItem &item)
{
    return item.filePaths() && item.filePaths()->size() == 1;
}

} // namespace

ClipboardCardHost::ClipboardCardHost(const ClipboardCardServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    // These four are used without a check throughout the class. Links, files, icons, the app state
    // and the bookmarks may be null and are tested at each use.
    Q_ASSERT(services.store && services.presenter && services.scheduler && services.settings);
    observe();
}

ClipboardCardHost::~ClipboardCardHost() = default;

// The tests sent with cardsChanged capture their names and paths by value, so they stay usable
// after the signal that caused them has returned.
void ClipboardCardHost::observe()
{
    const auto all = [this] { Q_EMIT cardsChanged([](const ClipboardItem &) { return true; }); };
    ClipboardHistoryStore *store = m_services.store;
    // The second argument is ignored: a thumbnail of any size marks the cards showing that image
    // file as changed.
    connect(store, &ClipboardHistoryStore::thumbnailReady, this, [this](const QString &fileName, int) {
        Q_EMIT cardsChanged([fileName](const ClipboardItem &item) { return item.imageFileName() == fileName; });
    });
    connect(m_services.presenter, &ClipboardIslandPresenter::itemCopied, this, &ClipboardCardHost::flashCopied);
    if (LinkPreviewStore *links = m_services.links) {
        // Does not look at which link changed, so every link card is announced for each preview or
        // picture that arrives.
        const auto linkChanged = [this] {
            Q_EMIT cardsChanged([](const ClipboardItem &item) { return item.kind() == ClipboardItemKind::url; });
        };
        connect(links, &LinkPreviewStore::previewsChanged, this, linkChanged);
        connect(links, &LinkPreviewStore::imageLoaded, this, linkChanged);
    }
    if (FileThumbnailStore *files = m_services.files) {
        // Tests for the path anywhere in the item, so a group containing the file is announced as
        // well.
        const auto fileChanged = [this](const QString &path) {
            Q_EMIT cardsChanged(
                [path](const ClipboardItem &item) { return item.filePaths() && item.filePaths()->contains(path); });
        };
        connect(files, &FileThumbnailStore::thumbnailReady, this, fileChanged);
        connect(files, &FileThumbnailStore::pageCountReady, this, fileChanged);
    }
    if (AppIconCache *icons = m_services.icons) {
        connect(icons, &AppIconCache::iconReady, this, [this](const QString &appID) {
            Q_EMIT cardsChanged([appID](const ClipboardItem &item) { return item.sourceBundleID() == appID; });
        });
    }
    // The accent is stored before the signal, because value() reads m_accent when the cards are
    // refreshed.
    followIslandAccent(*m_services.settings, this, [this, all](IslandAccent accent) {
        m_accent = accent;
        all();
    });
}

// --- Values -------------------------------------------------------------------------------------------

ClipboardCardView *ClipboardCardHost::makeCard(const ClipboardStripCard &card, QWidget *parent)
{
    // The card starts with what is at hand now. What prefetch() sets going afterwards reaches it
    // later, through the signals connected in observe().
    auto *view = new ClipboardCardView(AnimationFrames::on(*m_services.scheduler), value(card), parent);
    connect(view, &ClipboardCardView::requested, this, &ClipboardCardHost::handle);
    prefetch(card.item);
    return view;
}

// Reads everything afresh at each call and changes no state of the host. What is missing stays
// empty in the value, and the card draws a substitute for it.
ClipboardCardView::Value ClipboardCardHost::value(const ClipboardStripCard &card) const
{
    const ClipboardItem &item = card.item;
    ClipboardCardView::Value value(item);
    // Needed first: the accent colour and the content form below both depend on the item's own
    // board.
    value.ownBoard = m_services.store->pinboardWithID(item.pinboardID());
    value.scopeBoard = card.scopeBoard;
    value.shortcutIndex = card.shortcutIndex;
    value.isSelected = card.isSelected;
    value.keyboardSession = m_services.presenter->isKeyboardSession();
    value.copied = m_copied.contains(item.id());
    value.reducedMotion = m_services.appState && m_services.appState->prefersReducedMotion();
    value.accent = m_accent;
    AppIconCache *icons = m_services.icons;
    // Without an icon cache the accent is worked out with no colour from the app's icon.
    value.tint = cardBackgroundTint(icons ? accentColor(item, value.ownBoard, *icons)
                                          : accentColor(item, value.ownBoard, std::optional<QColor>()));
    value.age = relativeAgeText(item.lastUsedAt(), m_services.scheduler->now());
    FileThumbnailStore *files = m_services.files;
    // The footer gets a way to look up page counts rather than a number; without a file store it
    // gets an empty lookup.
    value.footer = footerText(item, files ? PageCountLookup([files](const QString &path) { return files->pageCount(path); })
                                          : PageCountLookup());
    if (icons)
        value.appIcon = icons->icon(item.sourceBundleID());
    // Pictures are requested only for the form that will be painted, so a text card, for instance,
    // costs no picture lookup.
    switch (ClipboardCardView::contentForm(item, value.ownBoard)) {
    case Form::link:
        if (LinkPreviewStore *links = m_services.links) {
            value.linkPreview = links->preview(item);
            // The file names of both pictures come from the preview, so without one there is
            // nothing to load.
            if (value.linkPreview) {
                value.linkPicture = links->image(value.linkPreview->imageFile);
                value.linkIcon = links->image(value.linkPreview->iconFile);
            }
        }
        break;
    case Form::image:
        value.thumbnail = m_services.store->thumbnail(item, ClipboardCardView::imageThumbnailPixels);
        break;
    case Form::file:
        // For several files the thumbnail stays empty, which makes the painter choose its icon
        // layout.
        if (files && holdsSingleFile(item))
            value.thumbnail = files->thumbnail(item.filePaths()->first());
        break;
    default:
        break;
    }
    return value;
}

// Tells whether the card would look the same a moment later. Something counts as pending only if
// it is absent and being read right now; a picture that is absent and that nobody is reading
// counts as final, so a failed one cannot hold the answer at false. File thumbnails and previews
// still being fetched are not considered.
bool ClipboardCardHost::readFinalForm(const ClipboardItem &item) const
{
    bool ready = true;
    // The header's icon and tint.
    if (AppIconCache *icons = m_services.icons) {
        if (!icons->icon(item.sourceBundleID()) && icons->isLookingUp(item.sourceBundleID()))
            ready = false;
    }
    // A concealed item depends on nothing but the header, so its content is not looked into.
    if (item.isConcealed())
        return ready;
    ClipboardHistoryStore *store = m_services.store;
    switch (ClipboardCardView::contentForm(item, store->pinboardWithID(item.pinboardID()))) {
    case Form::link:
        if (LinkPreviewStore *links = m_services.links) {
            if (const std::optional<LinkPreview> preview = links->preview(item)) {
                // The picture and the icon are checked separately; one still being read is enough
                // to answer false.
                for (const std::optional<QString> &file : {preview->imageFile, preview->iconFile}) {
                    if (!links->image(file) && links->isReadingImage(file))
                        ready = false;
                }
            }
        }
        break;
    case Form::image:
        // Must ask with the same pixel size as value(), or it would report on a different
        // thumbnail from the one the card shows.
        if (!store->thumbnail(item, ClipboardCardView::imageThumbnailPixels)
            && store->isMakingThumbnail(item, ClipboardCardView::imageThumbnailPixels))
            ready = false;
        break;
    default:
        break;
    }
    return ready;
}

// Starts the slow work for a new card without waiting for it. Concealed items are left out, so
// that showing a locked card neither fetches its link nor has its file rendered.
void ClipboardCardHost::prefetch(const ClipboardItem &item) const
{
    if (item.isConcealed())
        return;
    if (item.kind() == ClipboardItemKind::url && m_services.links)
        m_services.links->fetchIfNeeded(item);
    if (m_services.files && holdsSingleFile(item))
        m_services.files->requestThumbnail(item.filePaths()->first(),
                                           QSizeF(ClipboardCardView::fileThumbnailPoints,
                                                  ClipboardCardView::fileThumbnailPoints));
}

// Marks the item as just copied for `copiedDuration`. The id is inserted before the card is
// announced, since value() reads m_copied to decide whether to show the confirmation.
void ClipboardCardHost::flashCopied(const QUuid &id)
{
    m_copied.insert(id);
    // Each call brings its own reset; none is cancelled, so the first one ends the confirmation.
    std::erase_if(m_copiedResets, [](const ScheduledWork &work) { return !work.isActive(); });
    m_copiedResets.push_back(m_services.scheduler->asyncAfter(ClipboardCardView::copiedDuration, [this, id] {
        // remove() answers false when an earlier reset has already taken the id. After two quick
        // copies the first reset redraws the card and the second does nothing.
        if (m_copied.remove(id))
            changedItem(id);
    }));
    changedItem(id);
}

void ClipboardCardHost::changedItem(const QUuid &id)
{
    Q_EMIT cardsChanged([id](const ClipboardItem &item) { return item.id() == id; });
}

// --- Requests -----------------------------------------------------------------------------------------

std::optional<ClipboardItem> ClipboardCardHost::resolve(const QUuid &id) const
{
    // Cards name items by id, and the item is looked up only when needed; it may have left the
    // palette since the card was drawn.
    return m_services.presenter->resolveItem(id);
}

// Apart from menus and drags, every request becomes one item action of the presenter, which keeps
// the rules about selection and pasting in one place.
void ClipboardCardHost::handle(const ClipboardCardRequest &request)
{
    using ItemAction = ClipboardIslandPresenter::ItemAction;
    ClipboardIslandPresenter &presenter = *m_services.presenter;
    switch (request.kind) {
    case Request::Kind::click:
        // The meaning of a click depends on the modifiers and on the current multi-selection, so
        // the selection is read at the moment of the click.
        switch (ClipboardCardView::clickAction(request.modifiers, presenter.model().multiSelection(), request.id)) {
        case ClipboardCardView::ClickAction::toggleSelection:
            presenter.runItemAction(ItemAction::toggleSelection, request.id);
            return;
        case ClipboardCardView::ClickAction::extendSelection:
            presenter.runItemAction(ItemAction::extendSelection, request.id);
            return;
        case ClipboardCardView::ClickAction::pasteSelection:
            presenter.runItemAction(ItemAction::pasteSelection, request.id);
            return;
        case ClipboardCardView::ClickAction::paste:
            presenter.runItemAction(ItemAction::paste, request.id);
            return;
        }
        return;
    case Request::Kind::preview:
        presenter.runItemAction(ItemAction::preview, request.id);
        return;
    case Request::Kind::pin:
        presenter.runItemAction(ItemAction::toggleFavorite, request.id);
        return;
    case Request::Kind::remove:
        presenter.runItemAction(ItemAction::remove, request.id);
        return;
    case Request::Kind::menu:
        openMenu(request.id, request.card, request.globalPosition, false);
        return;
    case Request::Kind::drag:
        // The drag needs the item itself, not just its id, so it begins only if the presenter
        // hands one over.
        presenter.withItem(request.id, "card's drag",
                           [this, &request](const ClipboardItem &item) { startDrag(item, request.card); });
        return;
    }
}

// Answers null when the item is no longer shown, which callers must check. The entries are worked
// out for the selection as it is now, so a menu is built anew each time.
IslandMenu *ClipboardCardHost::makeMenu(const QUuid &id, QWidget *parent)
{
    const std::optional<ClipboardItem> item = resolve(id);
    if (!item) {
        qCInfo(lcIsland) << "a card's menu names an item the palette no longer shows; nothing done";
        return nullptr;
    }
    ClipboardItemMenu::Context context;
    context.store = m_services.store;
    context.presenter = m_services.presenter;
    context.settings = m_services.settings;
    context.workspace = m_services.workspace;
    context.fileBookmarks = m_services.fileBookmarks;
    context.share = m_services.share;
    context.startPasteStack = m_services.startPasteStack;
    const QList<ClipboardItemMenu::Entry> entries =
        ClipboardItemMenu::entries(*item, m_services.presenter->model().multiSelection(), context);
    auto *menu = new IslandMenu(m_services.appState, parent);
    // The menu deletes itself on closing, so nobody should delete it or keep a plain pointer to
    // it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    ClipboardItemMenu::render(entries, *menu);
    return menu;
}

// Opens the menu and returns while it is still showing. Until it closes, m_menuItem names the card
// it belongs to; the two connections below clear that again.
void ClipboardCardHost::openMenu(const QUuid &id, QWidget *card, const QPoint &globalPosition, bool firstActive)
{
    IslandMenu *menu = makeMenu(id, card);
    if (!menu)
        return;
    QPointer<ClipboardCardHost> self(this);
    // Guarded because the menu may already be gone when the closure runs.
    QPointer<IslandMenu> shown(menu);
    const auto closed = [self, shown] {
        // Only the menu open now: a menu closing after another opened leaves the newer one's card.
        if (self && self->m_menuOwner == shown.data()) {
            self->m_menuOwner = nullptr;
            self->m_menuItem.reset();
            Q_EMIT self->menuItemChanged();
        }
    };
    connect(menu, &QMenu::aboutToHide, this, closed);
    // Covers a menu destroyed without hiding first, for instance along with its card. After a
    // normal close m_menuItem is already empty and this does nothing; if a newer menu is the
    // owner, it is left alone.
    connect(menu, &QObject::destroyed, this, [self] {
        if (self && !self->m_menuOwner && self->m_menuItem) {
            self->m_menuItem.reset();
            Q_EMIT self->menuItemChanged();
        }
    });
    // Recorded before the popup, so that the card is already marked when the menu appears.
    m_menuOwner = menu;
    m_menuItem = id;
    Q_EMIT menuItemChanged();
    menu->popup(globalPosition);
    if (firstActive)
        IslandMenu::activateFirstEntry(*menu);
}

// Runs the whole drag and returns only when it has ended. What is offered depends on the payload
// chosen by ClipboardCardView::dragPayload.
void ClipboardCardHost::startDrag(const ClipboardItem &item, QWidget *source)
{
    if (!source)
        return;
    ClipboardHistoryStore *store = m_services.store;
    using Payload = ClipboardCardView::DragPayload;
    const Payload payload = ClipboardCardView::dragPayload(item, store->imagesDirectory());
    if (payload.kind == Payload::Kind::none)
        return;   // nothing to drag: no drag, and the item is not marked used
    // Made only after the check above, and handed to the drag below, which then owns it; a return
    // added in between would leak it.
    auto *data = new QMimeData;
    switch (payload.kind) {
    case Payload::Kind::url:
        // Offered both as an address and as text, so that a text field can take the drop too.
        data->setUrls({payload.url});
        data->setText(payload.text);
        break;
    case Payload::Kind::file:
        // Access is requested before the drag starts and lasts for a set time, as the receiver may
        // read the file only after the drop.
        if (m_services.fileBookmarks)
            m_services.fileBookmarks->holdAccess({payload.url.toLocalFile()}, ClipboardCardView::dragFileHold);
        data->setUrls({payload.url});
        break;
    case Payload::Kind::image:
        data->setUrls({payload.url});
        break;
    case Payload::Kind::text:
        data->setText(payload.text);
        break;
    case Payload::Kind::none:
        break;
    }
    // Qt deletes the drag object once the drag has ended, so there is no delete here.
    auto *drag = new QDrag(source);
    drag->setMimeData(data);
    const QPixmap snapshot = source->grab();
    drag->setPixmap(snapshot.scaled(snapshot.size() / 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // A quarter of the full size is the middle of the halved picture: at a pixel ratio of 1, a
    // 240x200 card is dragged as 120x100 and held at 60, 50.
    drag->setHotSpot(QPoint(snapshot.width() / 4, snapshot.height() / 4));
    // exec() keeps handling events during the drag, so the host may be destroyed before it
    // returns; its members are touched afterwards only if this pointer is still set.
    QPointer<ClipboardCardHost> self(this);
    drag->exec(Qt::CopyAction);
    // Marked used once the drag is over: the strip reorders on it, which must not move the card
    // while it is being dragged.
    if (self && payload.marksUsed)
        store->markUsed(item.id(), m_services.scheduler->now());
}

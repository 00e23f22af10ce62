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

const char *describe(Request::Kind kind)
{
    switch (kind) {
    case Request::Kind::click: return "click";
    case Request::Kind::preview: return "preview";
    case Request::Kind::pin: return "pin";
    case Request::Kind::remove: return "delete";
    case Request::Kind::menu: return "menu";
    case Request::Kind::drag: return "drag";
    }
    return "request";
}

bool holdsSingleFile(const ClipboardItem &item)
{
    return item.filePaths() && item.filePaths()->size() == 1;
}

} // namespace

ClipboardCardHost::ClipboardCardHost(const ClipboardCardServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    Q_ASSERT(services.store && services.presenter && services.scheduler && services.defaults);
    m_paste = [presenter = services.presenter](const ClipboardItem &item) { presenter->pasteItem(item); };
    observe();
}

ClipboardCardHost::~ClipboardCardHost() = default;

void ClipboardCardHost::observe()
{
    const auto all = [this] { Q_EMIT cardsChanged([](const ClipboardItem &) { return true; }); };
    ClipboardHistoryStore *store = m_services.store;
    connect(store, &ClipboardHistoryStore::pinboardsChanged, this, all);
    connect(store, &ClipboardHistoryStore::thumbnailReady, this, [this](const QString &fileName, int) {
        Q_EMIT cardsChanged([fileName](const ClipboardItem &item) { return item.imageFileName() == fileName; });
    });
    connect(m_services.presenter, &ClipboardIslandPresenter::isKeyboardSessionChanged, this, all);
    if (LinkPreviewStore *links = m_services.links) {
        const auto linkChanged = [this] {
            Q_EMIT cardsChanged([](const ClipboardItem &item) { return item.kind() == ClipboardItemKind::url; });
        };
        connect(links, &LinkPreviewStore::previewsChanged, this, linkChanged);
        connect(links, &LinkPreviewStore::imageLoaded, this, linkChanged);
    }
    if (FileThumbnailStore *files = m_services.files) {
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
    followIslandAccent(AppSettings::of(*m_services.defaults), this, [this, all](IslandAccent accent) {
        m_accent = accent;
        all();
    });
}

// --- Values -------------------------------------------------------------------------------------------

ClipboardCardView *ClipboardCardHost::makeCard(const ClipboardStripCard &card, QWidget *parent)
{
    auto *view = new ClipboardCardView(AnimationFrames::on(*m_services.scheduler), value(card), parent);
    connect(view, &ClipboardCardView::requested, this, &ClipboardCardHost::handle);
    prefetch(card.item);
    return view;
}

ClipboardCardView::Value ClipboardCardHost::value(const ClipboardStripCard &card) const
{
    const ClipboardItem &item = card.item;
    ClipboardCardView::Value value(item);
    value.ownBoard = m_services.store->pinboardWithID(item.pinboardID());
    value.scopeBoard = card.scopeBoard;
    value.shortcutIndex = card.shortcutIndex;
    value.isSelected = card.isSelected;
    value.keyboardSession = m_services.presenter->isKeyboardSession();
    value.copied = m_copied.contains(item.id());
    value.reducedMotion = m_services.appState && m_services.appState->prefersReducedMotion();
    value.accent = m_accent;
    AppIconCache *icons = m_services.icons;
    value.tint = cardBackgroundTint(icons ? accentColor(item, value.ownBoard, *icons)
                                          : accentColor(item, value.ownBoard, std::optional<QColor>()));
    value.age = relativeAgeText(item.lastUsedAt(), m_services.scheduler->now());
    FileThumbnailStore *files = m_services.files;
    value.footer = footerText(item, files ? PageCountLookup([files](const QString &path) { return files->pageCount(path); })
                                          : PageCountLookup());
    if (icons)
        value.appIcon = icons->icon(item.sourceBundleID());
    switch (ClipboardCardView::contentForm(item, value.ownBoard)) {
    case Form::link:
        if (LinkPreviewStore *links = m_services.links) {
            value.linkPreview = links->preview(item);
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
        if (files && holdsSingleFile(item))
            value.thumbnail = files->thumbnail(item.filePaths()->first());
        break;
    default:
        break;
    }
    return value;
}

bool ClipboardCardHost::readFinalForm(const ClipboardItem &item) const
{
    bool ready = true;
    // The header's icon and tint.
    if (AppIconCache *icons = m_services.icons) {
        if (!icons->icon(item.sourceBundleID()) && icons->isLookingUp(item.sourceBundleID()))
            ready = false;
    }
    if (item.isConcealed())
        return ready;
    ClipboardHistoryStore *store = m_services.store;
    switch (ClipboardCardView::contentForm(item, store->pinboardWithID(item.pinboardID()))) {
    case Form::link:
        if (LinkPreviewStore *links = m_services.links) {
            if (const std::optional<LinkPreview> preview = links->preview(item)) {
                for (const std::optional<QString> &file : {preview->imageFile, preview->iconFile}) {
                    if (!links->image(file) && links->isReadingImage(file))
                        ready = false;
                }
            }
        }
        break;
    case Form::image:
        if (!store->thumbnail(item, ClipboardCardView::imageThumbnailPixels)
            && store->isMakingThumbnail(item, ClipboardCardView::imageThumbnailPixels))
            ready = false;
        break;
    default:
        break;
    }
    return ready;
}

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

void ClipboardCardHost::flashCopied(const QUuid &id)
{
    m_copied.insert(id);
    // Each call brings its own reset; none is cancelled, so the first one ends the confirmation.
    std::erase_if(m_copiedResets, [](const ScheduledWork &work) { return !work.isActive(); });
    m_copiedResets.push_back(m_services.scheduler->asyncAfter(ClipboardCardView::copiedDuration, [this, id] {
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
    for (const ClipboardItem &item : m_services.presenter->model().results()) {
        if (item.id() == id)
            return item;
    }
    return std::nullopt;
}

void ClipboardCardHost::handle(const ClipboardCardView::Request &request)
{
    const std::optional<ClipboardItem> item = resolve(request.id);
    if (!item) {
        qCInfo(lcIsland).noquote() << "a card's" << describe(request.kind)
                                   << "names an item the palette no longer shows; nothing done";
        return;
    }
    switch (request.kind) {
    case Request::Kind::click:
        click(*item, request.modifiers);
        return;
    case Request::Kind::preview:
        showPreview(*item);
        return;
    case Request::Kind::pin:
        togglePin(*item);
        return;
    case Request::Kind::remove:
        m_services.presenter->deleteItem(item->id());
        return;
    case Request::Kind::menu:
        makeMenu(*item, request.card)->popup(request.globalPosition);
        return;
    case Request::Kind::drag:
        startDrag(*item, request.card);
        return;
    }
}

void ClipboardCardHost::click(const ClipboardItem &item, Qt::KeyboardModifiers modifiers)
{
    ClipboardIslandPresenter &presenter = *m_services.presenter;
    ClipboardPaletteModel &model = presenter.model();
    const QUuid id = item.id();
    switch (ClipboardCardView::clickAction(modifiers, model.multiSelection(), id)) {
    case ClipboardCardView::ClickAction::toggleSelection:
        model.toggleSelection(id);
        if (!presenter.isKeyboardSession())
            presenter.beginKeyboardSession(false);
        return;
    case ClipboardCardView::ClickAction::extendSelection:
        model.extendSelection(id);
        if (!presenter.isKeyboardSession())
            presenter.beginKeyboardSession(false);
        return;
    case ClipboardCardView::ClickAction::pasteSelection:
        presenter.pasteSelection();
        return;
    case ClipboardCardView::ClickAction::paste:
        m_paste(item);
        return;
    }
}

void ClipboardCardHost::showPreview(const ClipboardItem &item)
{
    ClipboardPaletteModel &model = m_services.presenter->model();
    model.setSelectedID(item.id());
    model.setPreviewID(item.id());
    m_services.presenter->beginKeyboardSession(false);
}

void ClipboardCardHost::togglePin(const ClipboardItem &item)
{
    if (!m_services.store->toggleFavorite(item.id())) {
        if (Workspace *workspace = m_services.store->workspace())
            workspace->beep();
    }
}

IslandMenu *ClipboardCardHost::makeMenu(const ClipboardItem &item, QWidget *parent)
{
    QPointer<ClipboardCardHost> self(this);
    const QUuid id = item.id();
    ClipboardItemMenu::Context context;
    context.store = m_services.store;
    context.presenter = m_services.presenter;
    context.share = m_services.share;
    context.startPasteStack = m_services.startPasteStack;
    // Looked up again when chosen: the menu may outlive the item.
    context.onPaste = [self, id] {
        if (!self)
            return;
        if (const std::optional<ClipboardItem> now = self->resolve(id))
            self->m_paste(*now);
        else
            qCInfo(lcIsland) << "the menu's Paste names an item the palette no longer shows; nothing done";
    };
    context.onCopied = [self, id] {
        if (self)
            self->flashCopied(id);
    };
    const QList<ClipboardItemMenu::Entry> entries =
        ClipboardItemMenu::entries(item, m_services.presenter->model().multiSelection(), context);
    auto *menu = new IslandMenu(m_services.appState, parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    ClipboardItemMenu::render(entries, *menu);
    return menu;
}

void ClipboardCardHost::startDrag(const ClipboardItem &item, QWidget *source)
{
    if (!source)
        return;
    ClipboardHistoryStore *store = m_services.store;
    using Payload = ClipboardCardView::DragPayload;
    const Payload payload = ClipboardCardView::dragPayload(item, store->imagesDirectory());
    if (payload.kind == Payload::Kind::none)
        return;   // nothing to drag: no drag, and the item is not marked used
    auto *data = new QMimeData;
    switch (payload.kind) {
    case Payload::Kind::url:
        data->setUrls({payload.url});
        data->setText(payload.text);
        break;
    case Payload::Kind::file:
        store->fileBookmarks().holdAccess({payload.url.toLocalFile()}, ClipboardCardView::dragFileHold);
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
    auto *drag = new QDrag(source);
    drag->setMimeData(data);
    const QPixmap snapshot = source->grab();
    drag->setPixmap(snapshot.scaled(snapshot.size() / 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    drag->setHotSpot(QPoint(snapshot.width() / 4, snapshot.height() / 4));
    QPointer<ClipboardCardHost> self(this);
    drag->exec(Qt::CopyAction);
    // Marked used once the drag is over: the strip reorders on it, which must not move the card
    // while it is being dragged.
    if (self && payload.marksUsed)
        store->markUsed(item.id(), m_services.scheduler->now());
}

/*
 * Builds the menu of a clip card in two stages: first a tree of plain Entry values, then the
 * IslandMenu actions made from it. The clicked item and the selection decide which tree is built,
 * and titles, enabled states and optional entries are fixed at that moment. The actions hold ids
 * and collaborator pointers instead of the item, so the presenter and store work on what exists
 * when an entry is chosen, and both must outlive the menu. Rendering walks the tree recursively
 * and delays each chosen action until control is back in the event loop.
 */
#include "App/Palette/ClipboardItemMenu.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/FileBookmarks.h"
#include "App/Content/ClipboardItemDisplay.h"
#include "App/Island/IslandMenu.h"
#include "App/Island/Symbols.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Logging.h"
#include "App/Platform/Workspace.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "Kit/Model/ClipboardTransform.h"
#include "Kit/Support/Text.h"

using namespace Qt::StringLiterals;

namespace {

using Entry = ClipboardItemMenu::Entry;

// Draws a board colour's dot: an 8-point circle in a 10-point square, at any size asked.
class DotIconEngine final : public QIconEngine
{
public:
    explicit DotIconEngine(PinboardColor color)
        : m_color(color)
    {
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        // The dot keeps its 10 : 8 proportion, centred in whatever square is asked for.
        const qreal side = std::min(rect.width(), rect.height());
        // The margin scales with the square: with a side of 10, a 20-pixel square gets an inset of
        // 2 on each edge, leaving a circle 16 across.
        const qreal inset = side / PinboardDotImage::side;
        const QRectF square(rect.center().x() - side / 2 + 0.5, rect.center().y() - side / 2 + 0.5, side, side);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(color(m_color));
        painter->drawEllipse(square.adjusted(inset, inset, -inset, -inset));
        painter->restore();
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new QPixmap has undefined contents, so without this fill the area around the dot could
        // show garbage.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }
    // QIcon clones its engine when a shared icon has to detach. The colour is the engine's whole
    // state, so passing it on is a complete copy.
    QIconEngine *clone() const override { return new DotIconEngine(m_color); }

private:
    PinboardColor m_color;
};

// One hash for the whole process, created on first use instead of during static initialisation,
// before the application object exists. It has no lock, so it belongs to the GUI thread like the
// icons in it.
QHash<int, QIcon> &dotCache()
{
    static QHash<int, QIcon> cache;
    return cache;
}

Entry button(const QString &title, std::function<void()> action, const QKeySequence &shortcut = {})
{
    Entry entry;
    entry.kind = Entry::Kind::button;
    entry.title = title;
    entry.action = std::move(action);
    entry.shortcut = shortcut;
    return entry;
}

// The palette's keys for what the entries do (its key map), shown beside them.
const QKeySequence pasteKeys(Qt::Key_Return);
const QKeySequence plainPasteKeys(Qt::SHIFT | Qt::Key_Return);
const QKeySequence copyKeys(Qt::CTRL | Qt::Key_C);
const QKeySequence previewKeys(Qt::CTRL | Qt::Key_Y);
const QKeySequence editKeys(Qt::CTRL | Qt::Key_E);
const QKeySequence renameKeys(Qt::CTRL | Qt::Key_R);
const QKeySequence openKeys(Qt::CTRL | Qt::Key_O);
const QKeySequence deleteKeys(Qt::CTRL | Qt::Key_Backspace);

// Shift+Return pastes plain text only while rich text is the default; else it pastes rich text,
// which no entry offers.
QKeySequence plainPasteKeysFor(const AppSettings &settings)
{
    // An empty sequence makes render() skip the shortcut setup, so the entry stays in the menu and
    // merely shows no key.
    return settings.plainTextByDefault.value() ? QKeySequence() : plainPasteKeys;
}

Entry divider()
{
    // Relies on a default-built Entry having the divider kind; a different default would turn
    // these separators into something else in render().
    return Entry{};
}

Entry submenu(const QString &title, QList<Entry> children)
{
    Entry entry;
    entry.kind = Entry::Kind::submenu;
    entry.title = title;
    entry.children = std::move(children);
    return entry;
}

void beep(Workspace *workspace)
{
    if (workspace)
        workspace->beep();
}

using ItemAction = ClipboardIslandPresenter::ItemAction;

// A button that runs an item action on the item with identity `id` when chosen.
Entry itemButton(const QString &title, ClipboardIslandPresenter *presenter, ItemAction action, const QUuid &id,
                 const QKeySequence &shortcut = {})
{
    // The id is captured by value, since the item the menu was built from may be gone or changed
    // by the time the entry is chosen.
    return button(title, [presenter, action, id] { presenter->runItemAction(action, id); }, shortcut);
}

// The "Save to" board buttons. Single: the item's own board disabled, then "New Pinboard…".
QList<Entry> saveToEntries(const ClipboardItem *single, const ClipboardItemMenu::Context &context)
{
    QList<Entry> entries;
    ClipboardHistoryStore *store = context.store;
    ClipboardIslandPresenter *presenter = context.presenter;
    for (const Pinboard &board : store->pinboards()) {
        // Copied out because the actions run long after this loop, when a reference to the board
        // would no longer be valid.
        const QUuid boardID = board.id();
        Entry entry;
        if (single) {
            const QUuid itemID = single->id();
            entry = button(board.name, [presenter, boardID, itemID] { presenter->saveItemToPinboard(itemID, boardID); });
            // The board that already holds the item stays listed but cannot be chosen. The
            // multi-selection branch leaves every board enabled, as its items may sit on different
            // boards.
            entry.enabled = single->pinboardID() != boardID;
        } else {
            entry = button(board.name, [store, presenter, boardID, workspace = context.workspace] {
                // One beep per item the store refuses; the others still move.
                for (const ClipboardItem &selected : presenter->model().selectedItems()) {
                    // The selection is read when the entry is chosen, not when the menu is built,
                    // and each item is moved by its own call, so one refusal does not stop the
                    // rest.
                    if (!store->setPinboard(boardID, selected.id()))
                        beep(workspace);
                }
            });
        }
        entry.dot = board.color;
        entries.append(entry);
    }
    if (single) {
        entries.append(divider());
        entries.append(button(u"New Pinboard…"_s, [presenter] {
            presenter->startNamingPinboard(PinboardNaming::newBoard());
        }));
    }
    return entries;
}

} // namespace

// --- Dot ----------------------------------------------------------------------------------------------

const QIcon &PinboardDotImage::image(PinboardColor color)
{
    // The icon is made on the first request for a colour and reused after that. The returned
    // reference points into the hash, where a later insert may move the entries, so take a copy at
    // once, as render() does by handing it to setIcon.
    QHash<int, QIcon> &cache = dotCache();
    auto found = cache.find(int(color));
    if (found == cache.end())
        found = cache.insert(int(color), QIcon(new DotIconEngine(color)));
    return *found;
}

int PinboardDotImage::cachedCount()
{
    // Counts the distinct colours asked for so far; asking again for the same colour leaves it
    // unchanged.
    return int(dotCache().size());
}

// --- Entries ------------------------------------------------------------------------------------------

QList<Entry> ClipboardItemMenu::entries(const ClipboardItem &item, const QList<QUuid> &multiSelection,
                                        const Context &context)
{
    // The group menu needs two or more selected items with the clicked one among them. With A and
    // B selected, clicking A acts on both, while clicking C gives the menu for C alone and leaves
    // the selection out of it.
    if (multiSelection.size() >= 2 && multiSelection.contains(item.id()))
        return multiSelectionMenu(int(multiSelection.size()), item.id(), context);
    return singleItemMenu(item, context);
}

QList<Entry> ClipboardItemMenu::multiSelectionMenu(int count, const QUuid &clicked, const Context &context)
{
    ClipboardHistoryStore *store = context.store;
    ClipboardIslandPresenter *presenter = context.presenter;
    QList<Entry> entries;
    // The count only words the titles. The paste, merge and delete actions carry no ids and act on
    // the selection the presenter has when they run.
    entries.append(button(u"Paste %1 Items"_s.arg(count), [presenter] { presenter->pasteSelection(); }, pasteKeys));
    entries.append(button(u"Paste %1 Items as Plain Text"_s.arg(count), [presenter] {
        presenter->pasteSelection(true);
    }, plainPasteKeysFor(*context.settings)));
    // runItemAction() takes an item id even for an action on the selection, so the clicked item's
    // id goes along.
    entries.append(itemButton(u"Copy %1 Items"_s.arg(count), presenter, ItemAction::copySelection, clicked, copyKeys));
    entries.append(divider());
    entries.append(button(u"Merge into One Item"_s, [presenter] { presenter->mergeSelection(); }));
    // Offered only when the context supplies a handler. The handler is copied into the action
    // because the context is just a reference for the duration of this call.
    if (context.startPasteStack) {
        entries.append(button(u"Create Paste Stack"_s, [presenter, start = context.startPasteStack] {
            start(presenter->model().selectedItems());
        }));
    }
    entries.append(submenu(u"Save to"_s, saveToEntries(nullptr, context)));
    entries.append(divider());
    entries.append(button(u"Delete %1 Items"_s.arg(count), [presenter] { presenter->deleteSelection(); }, deleteKeys));
    return entries;
}

QList<Entry> ClipboardItemMenu::singleItemMenu(const ClipboardItem &item, const Context &context)
{
    ClipboardHistoryStore *store = context.store;
    ClipboardIslandPresenter *presenter = context.presenter;
    const QUuid id = item.id();
    const bool imageOrFile = item.kind() == ClipboardItemKind::image || item.kind() == ClipboardItemKind::file;
    QList<Entry> entries;

    entries.append(itemButton(u"Paste"_s, presenter, ItemAction::paste, id, pasteKeys));
    if (!imageOrFile)
        entries.append(itemButton(u"Paste as Plain Text"_s, presenter, ItemAction::pastePlain, id, plainPasteKeysFor(*context.settings)));
    entries.append(itemButton(u"Copy"_s, presenter, ItemAction::copy, id, copyKeys));
    entries.append(divider());
    entries.append(itemButton(u"Preview"_s, presenter, ItemAction::preview, id, previewKeys));
    // Images, files and concealed items offer a rename where other items offer editing. Both
    // titles send the same edit action, so the presenter has to tell the cases apart; only the
    // wording and the shown key differ here.
    const bool renames = imageOrFile || item.isConcealed();
    entries.append(itemButton(renames ? u"Rename…"_s : u"Edit…"_s, presenter, ItemAction::edit, id,
                              renames ? renameKeys : editKeys));
    const bool concealed = item.isConcealed();
    Entry hide = itemButton(concealed ? u"Show Content"_s : u"Hide Content"_s, presenter,
                            concealed ? ItemAction::reveal : ItemAction::conceal, id);
    hide.symbol = concealed ? u"lock.open"_s : u"lock"_s;
    entries.append(hide);
    entries.append(submenu(u"Save to"_s, saveToEntries(&item, context)));
    // The lookup gives nothing when no board matches the item's board id, and the entry is then
    // left out. Manual items read "Delete from" and others "Remove from", but both run the same
    // action.
    if (const std::optional<Pinboard> board = store->pinboardWithID(item.pinboardID())) {
        entries.append(itemButton((item.isManual() ? u"Delete from "_s : u"Remove from "_s) + board->name, presenter,
                                  ItemAction::removeFromPinboard, id));
    }
    // Concealed items get no transforms, and files are excluded even if they carry text. When no
    // transform applies to the text, the whole submenu is dropped instead of being shown empty.
    if (item.text() && item.kind() != ClipboardItemKind::file && !concealed) {
        const QList<ClipboardTransform> transforms = applicableTransforms(*item.text());
        if (!transforms.isEmpty()) {
            QList<Entry> children;
            for (ClipboardTransform transform : transforms) {
                children.append(button(title(transform), [presenter, id, transform] {
                    presenter->transformItem(id, transform);
                }));
            }
            entries.append(submenu(u"Transform"_s, children));
        }
    }
    entries.append(divider());
    if (canOpen(item)) {
        entries.append(itemButton(item.kind() == ClipboardItemKind::file ? u"Open"_s : u"Open Link"_s, presenter,
                                  ItemAction::open, id, openKeys));
    }
    if (context.share) {
        // This first content only decides whether sharing is possible and which targets accept it;
        // it is built again when a target is chosen. Without content or targets there is no Share
        // entry.
        if (const std::optional<ShareService::Content> content = shareContent(item, store->imagesDirectory())) {
            const QList<ShareService::Target> targets = context.share->targets(*content);
            if (!targets.isEmpty()) {
                Entry share;
                share.kind = Entry::Kind::share;
                share.title = u"Share"_s;
                share.shareContent = *content;
                share.shareTargets = targets;
                ShareService *service = context.share;
                for (const ShareService::Target &target : targets) {
                    // What is shared is read from the item as it is when the target is chosen.
                    Entry choice = button(target.title, [store, presenter, service, id, targetID = target.id,
                                                         workspace = context.workspace,
                                                         holds = context.fileBookmarks] {
                        presenter->withItem(id, "share", [store, service, targetID, workspace,
                                                          holds](const ClipboardItem &now) {
                            const std::optional<ShareService::Content> shared =
                                shareContent(now, store->imagesDirectory());
                            // The item may have changed since the menu was built so that nothing
                            // shareable is left; the action then ends without a beep, which is
                            // kept for a share the service turns down.
                            if (!shared)
                                return;
                            // Access to the files is held for 120 seconds, and requested before
                            // share() so that it is in place when the service receives the paths.
                            // Other kinds, or a context without file bookmarks, skip this.
                            if (holds && now.kind() == ClipboardItemKind::file && now.filePaths())
                                holds->holdAccess(*now.filePaths(), std::chrono::seconds(120));
                            if (!service->share(*shared, targetID))
                                beep(workspace);
                        });
                    });
                    choice.symbol = target.symbol;
                    share.children.append(choice);
                }
                entries.append(share);
            }
        }
    }
    // Both values must be present: the name completes the title, and an item without a source
    // bundle id gets no entry even if its app name is known.
    if (item.sourceBundleID() && item.sourceAppName()) {
        entries.append(divider());
        entries.append(itemButton(u"Ignore "_s + *item.sourceAppName(), presenter, ItemAction::ignoreApp, id));
    }
    entries.append(divider());
    Entry remove = itemButton(u"Delete"_s, presenter, ItemAction::remove, id, deleteKeys);
    remove.destructive = true;
    entries.append(remove);
    return entries;
}

bool ClipboardItemMenu::canOpen(const ClipboardItem &item)
{
    const std::optional<QUrl> url = ClipboardMedia::openableURL(item);
    if (!url)
        return false;
    if (item.kind() == ClipboardItemKind::file)
        return true;
    // Only file items may open local files. A link or text item whose URL has the file scheme gets
    // no Open Link entry, while a web URL passes.
    return !url->isLocalFile() && url->scheme().compare(u"file"_s, Qt::CaseInsensitive) != 0;
}

std::optional<ShareService::Content> ClipboardItemMenu::shareContent(const ClipboardItem &item,
                                                                     const QString &imagesDirectory)
{
    ShareService::Content content;
    content.concealed = item.isConcealed();
    switch (item.kind()) {
    case ClipboardItemKind::url:
        if (!item.isConcealed()) {
            if (!item.text())
                return std::nullopt;
            // Strict parsing refuses stray spaces, so surrounding whitespace and newlines are
            // trimmed first. A bare host name still parses as a valid relative URL; the
            // empty-scheme check is what turns it down, and such a link is then not shared at all,
            // not even as text.
            const QUrl url(Text::trimmedWhitespaceAndNewlines(*item.text()), QUrl::StrictMode);
            if (!url.isValid() || url.scheme().isEmpty())
                return std::nullopt;
            content.urls = {url};
            return content;
        }
        break;   // a concealed link is shared as its text
    case ClipboardItemKind::file: {
        // A file item without paths has nothing to share; otherwise every path becomes one local
        // URL, in the item's order.
        if (!item.filePaths() || item.filePaths()->isEmpty())
            return std::nullopt;
        for (const QString &path : *item.filePaths())
            content.urls.append(QUrl::fromLocalFile(path));
        return content;
    }
    case ClipboardItemKind::image:
        if (!item.imageFileName())
            return std::nullopt;
        content.urls = {QUrl::fromLocalFile(imagesDirectory + u'/' + *item.imageFileName())};
        return content;
    // Listed by name with no default branch, so the compiler can warn when a new kind is added
    // without a decision here.
    case ClipboardItemKind::text:
    case ClipboardItemKind::code:
    case ClipboardItemKind::color:
        break;
    }
    if (!item.text() || item.text()->isEmpty())
        return std::nullopt;
    content.text = *item.text();
    // Concealed text is still shared in full; the visible title goes with it for the preview, next
    // to the concealed flag set at the top.
    if (item.isConcealed())
        content.previewTitle = visibleTitle(item);
    return content;
}

// --- Rendering ----------------------------------------------------------------------------------------

void ClipboardItemMenu::render(const QList<Entry> &entries, IslandMenu &menu)
{
    // Read from the menu being filled, so a submenu takes its symbol colour from its own palette
    // when the call below recurses into it.
    const QColor symbolColour = menu.palette().color(QPalette::Text);
    for (const Entry &entry : entries) {
        switch (entry.kind) {
        case Entry::Kind::divider:
            menu.addSeparator();
            break;
        case Entry::Kind::submenu:
        // Share targets are already ordinary child buttons, so a share entry renders exactly like
        // a submenu.
        case Entry::Kind::share: {
            IslandMenu *child = menu.addIslandMenu(entry.title);
            render(entry.children, *child);
            break;
        }
        case Entry::Kind::button: {
            QAction *action = menu.addAction(entry.title);
            action->setEnabled(entry.enabled);
            if (!entry.shortcut.isEmpty()) {
                // Shown beside the title (and read with it); the keys themselves are the palette's.
                action->setShortcut(entry.shortcut);
                // The narrowest context, active only while the menu itself has focus, keeps this
                // action from competing with the palette for the same key.
                action->setShortcutContext(Qt::WidgetShortcut);
                action->setShortcutVisibleInContextMenu(true);
            }
            // A dot wins over a symbol; an entry with neither gets no icon.
            if (entry.dot)
                action->setIcon(PinboardDotImage::image(*entry.dot));
            else if (!entry.symbol.isEmpty())
                action->setIcon(Symbols::icon(entry.symbol, symbolColour));
            // Run once the menu has closed and its event handling is over: an action may delete the
            // card that owns the menu.
            QObject::connect(action, &QAction::triggered, qApp, [run = entry.action] {
                // The function is copied into the queued call, whose context is the application
                // object, so it still runs if the menu and its actions are destroyed first. An
                // entry without an action does nothing.
                if (run)
                    QMetaObject::invokeMethod(qApp, run, Qt::QueuedConnection);
            });
            break;
        }
        }
    }
}

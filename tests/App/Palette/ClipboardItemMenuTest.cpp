/*
 * Checks how a clipboard card's context menu is built, what its entries do when chosen, and how
 * its content is shared and drawn. The tests mostly build a list of entries with menuFor, compare
 * it as text through titles, or pick one entry with find and run its action with choose. The
 * effects are then read from the fixture's fakes: the clipboard, the store, the beep count and the
 * "Copied" count. A menu reflects the selection and settings at the moment it is built, so a test
 * sets those first.
 */
#include "App/Palette/ClipboardItemMenu.h"

#include <QAction>

#include "App/Content/ClipboardItemDisplay.h"
#include "App/Island/IslandMenu.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/x11/XdgEmailShareService.h"
#include "tests/App/Palette/CardFixture.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

using Entry = ClipboardItemMenu::Entry;

// The entries as text: "—" a divider, "Title>" a submenu or share entry, "(Title)" disabled.
QStringList titles(const QList<Entry> &entries)
{
    // Only buttons show their enabled state here. A submenu or share entry gets the ">" mark
    // whatever its flag says, and its children are not listed; tests read those with a second call
    // on the entry's children.
    QStringList out;
    for (const Entry &entry : entries) {
        switch (entry.kind) {
        case Entry::Kind::divider:
            out << u"—"_s;
            break;
        case Entry::Kind::submenu:
        case Entry::Kind::share:
            out << entry.title + u">"_s;
            break;
        case Entry::Kind::button:
            out << (entry.enabled ? entry.title : u"("_s + entry.title + u")"_s);
            break;
        }
    }
    return out;
}

// Looks at one level only and matches the bare title, so a submenu is found as "Save to", not
// "Save to>". The result points into the given list and dies with it: a temporary list is fine
// within one statement, but a pointer used in later statements needs the list kept in a local.
const Entry *find(const QList<Entry> &entries, const QString &title)
{
    for (const Entry &entry : entries)
        if (entry.title == title)
            return &entry;
    return nullptr;
}

// Adds a menu builder and a count of copy confirmations to the card fixture. The count runs on
// through a test, so expectations on it are totals unless the test sets it back to 0.
class ClipboardItemMenuTest : public CardFixture
{
protected:
    ClipboardItemMenuTest()
    {
        // The presenter is also the receiver, so the connection ends with it and the lambda can't
        // run on its behalf afterwards.
        QObject::connect(presenter.get(), &ClipboardIslandPresenter::itemCopied, presenter.get(),
                         [this] { ++copies; });
    }
    ClipboardItemMenu::Context context()
    {
        // Built anew for each menu from the fixture's own objects. The workspace and share fakes
        // go in by address, so what an entry does to them can be read back from the fixture.
        ClipboardItemMenu::Context c;
        c.store = store.get();
        c.presenter = presenter.get();
        c.settings = services.settings;
        c.workspace = &workspace;
        c.share = &share;
        c.startPasteStack = services.startPasteStack;
        return c;
    }
    QList<Entry> menuFor(const ClipboardItem &shown)
    {
        // The selection is read from the model on each call, while the item comes from the caller
        // and need not be loaded: the first test builds menus for items it never puts in the
        // store.
        return ClipboardItemMenu::entries(shown, presenter->model().multiSelection(), context());
    }
    // Chooses an entry, running its action as the menu would.
    static void choose(const Entry *entry)
    {
        // A failed ASSERT leaves only this function, not the calling test. The checks go in order:
        // first that the entry was found, then that it has an action, as calling an empty one
        // would throw.
        ASSERT_TRUE(entry);
        ASSERT_TRUE(entry->action);
        entry->action();
    }

    int copies = 0;   // "Copied" confirmations
};

TEST_F(ClipboardItemMenuTest, SingleItemFormsByItem)
{
    // The text is valid JSON so that the menu has something to offer under Transform. The board
    // has to exist in the store, since the "Remove from Work" title needs its name.
    ClipboardItem inWork = item(ClipboardItemKind::text, u"{\"a\":1}"_s);
    const Pinboard work = store->createPinboard(u"Work"_s);
    inWork.setPinboardID(work.id());
    EXPECT_EQ(titles(menuFor(inWork)),
              (QStringList{u"Paste"_s, u"Paste as Plain Text"_s, u"Copy"_s, u"—"_s, u"Preview"_s, u"Edit…"_s,
                           u"Hide Content"_s, u"Save to>"_s, u"Remove from Work"_s, u"Transform>"_s, u"—"_s,
                           u"Share>"_s, u"—"_s, u"Ignore Editor"_s, u"—"_s, u"Delete"_s}));
    const QList<Entry> entries = menuFor(inWork);
    EXPECT_EQ(find(entries, u"Hide Content"_s)->symbol, u"lock"_s);
    EXPECT_TRUE(entries.last().destructive);
    // Save to: every board with its dot, the item's own board disabled, then New Pinboard….
    const QStringList boards = titles(find(entries, u"Save to"_s)->children);
    // The parentheses show that the item's own board is listed but can't be chosen. Work is third,
    // after the two built-in boards, which is why its dot is read at index 2 below.
    EXPECT_EQ(boards, (QStringList{u"Favorites"_s, u"AI Prompts"_s, u"(Work)"_s, u"—"_s, u"New Pinboard…"_s}));
    EXPECT_EQ(find(entries, u"Save to"_s)->children.at(2).dot, std::optional(work.color));

    // Each row names only the titles that matter to it, not the whole menu. They are compared in
    // the form titles gives them, so "Share>" needs its mark, and a disabled button, reading
    // "(Title)", counts as absent.
    struct Row { const char *name; ClipboardItem item; QStringList present; QStringList absent; };
    ClipboardItem image = item(ClipboardItemKind::image, QString());
    image.setText(std::nullopt);
    ClipboardItem files = item(ClipboardItemKind::file, u"/tmp/a.txt"_s);
    files.setFilePaths(QStringList{u"/tmp/a.txt"_s});
    ClipboardItem hidden = item(ClipboardItemKind::text, u"{\"a\":1}"_s);
    hidden.setConcealed(true);
    ClipboardItem gone = item(ClipboardItemKind::text, u"x"_s);
    // A random id matches no board in the store, as if the item's board had been deleted. There is
    // then no name to remove it from, and no board of its own to disable under Save to.
    gone.setPinboardID(QUuid::createUuid());
    ClipboardItem noApp = item(ClipboardItemKind::text, u"x"_s);
    noApp.setSourceAppName(std::nullopt);
    const Row rows[] = {
        {"image", image, {u"Rename…"_s}, {u"Paste as Plain Text"_s, u"Transform>"_s, u"Edit…"_s, u"Share>"_s}},
        {"file", files, {u"Rename…"_s, u"Open"_s, u"Share>"_s}, {u"Paste as Plain Text"_s, u"Transform>"_s}},
        {"concealed", hidden, {u"Rename…"_s, u"Show Content"_s, u"Share>"_s}, {u"Transform>"_s, u"Hide Content"_s}},
        {"board gone", gone, {}, {u"Remove from Work"_s}},
        {"https link", item(ClipboardItemKind::url, u" https://example.com \n"_s), {u"Open Link"_s, u"Share>"_s}, {}},
        {"file link: files open as file items only", item(ClipboardItemKind::url, u"file:///etc/passwd"_s), {}, {u"Open Link"_s}},
        {"javascript link", item(ClipboardItemKind::url, u"javascript:alert(1)"_s), {}, {u"Open Link"_s}},
        {"link that does not parse", item(ClipboardItemKind::url, u"not a link"_s), {}, {u"Open Link"_s, u"Share>"_s}},
        {"empty text", item(ClipboardItemKind::text, u""_s), {}, {u"Share>"_s, u"Transform>"_s}},
        {"no source app name", noApp, {}, {u"Ignore Editor"_s}},
    };
    // Every row runs even when an earlier one fails, as EXPECT doesn't stop the test; the trace
    // puts the row's name into the failure message.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QStringList shown = titles(menuFor(row.item));
        for (const QString &title : row.present)
            EXPECT_TRUE(shown.contains(title)) << title.toStdString() << " in " << shown.join(u", ").toStdString();
        for (const QString &title : row.absent)
            EXPECT_FALSE(shown.contains(title)) << title.toStdString();
    }
    // Without its app the divider before Delete follows the share entry directly.
    EXPECT_EQ(titles(menuFor(noApp)).mid(titles(menuFor(noApp)).size() - 3),
              (QStringList{u"Share>"_s, u"—"_s, u"Delete"_s}));
    // A board of the item with nothing else to save it to gives no disabled button.
    const QList<Entry> goneMenu = menuFor(gone);
    for (const Entry &board : find(goneMenu, u"Save to"_s)->children)
        EXPECT_TRUE(board.enabled);
}

// An item written by hand in a board gets "Delete from" where a copied item gets "Remove from",
// because leaving the board is the end of it: the store is empty afterwards.
TEST_F(ClipboardItemMenuTest, ManualPromptSaysDeleteFrom)
{
    const std::optional<ClipboardItem> prompt =
        store->addManualClip(u"Summarise this"_s, u"Summary"_s, Pinboard::promptsID(), scheduler.now());
    // The store may refuse the clip and return nothing, so this has to stop the test before the
    // result is dereferenced below.
    ASSERT_TRUE(prompt);
    load(store->items());
    // Its card shows in its board (the history lists no item written in a board).
    presenter->model().setScope(ClipboardScope::pinboard(Pinboard::promptsID()));
    const QList<Entry> entries = menuFor(*prompt);
    choose(find(entries, u"Delete from AI Prompts"_s));
    EXPECT_TRUE(store->items().isEmpty()) << "a manual item leaves its board by being deleted";
}

TEST_F(ClipboardItemMenuTest, MultiSelectionFormOnlyForACardInASelectionOfTwoOrMore)
{
    // Four items, of which three get selected: the second stands for a card inside the selection,
    // the fourth for one outside it.
    const QList<ClipboardItem> items{item(ClipboardItemKind::text, u"one"_s), item(ClipboardItemKind::text, u"two"_s),
                                     item(ClipboardItemKind::text, u"three"_s), item(ClipboardItemKind::text, u"four"_s)};
    load(items);
    ClipboardPaletteModel &model = presenter->model();
    model.setMultiSelection({items[0].id(), items[1].id(), items[2].id()});
    EXPECT_EQ(titles(menuFor(items[1])),
              (QStringList{u"Paste 3 Items"_s, u"Paste 3 Items as Plain Text"_s, u"Copy 3 Items"_s, u"—"_s,
                           u"Merge into One Item"_s, u"Create Paste Stack"_s, u"Save to>"_s, u"—"_s,
                           u"Delete 3 Items"_s}));
    EXPECT_EQ(titles(menuFor(items[3])).first(), u"Paste"_s) << "a card outside the selection";
    EXPECT_EQ(model.multiSelection().size(), 3) << "the selection stays";
    // Save to in the multi form: every board enabled, no New Pinboard….
    EXPECT_EQ(titles(find(menuFor(items[1]), u"Save to"_s)->children), (QStringList{u"Favorites"_s, u"AI Prompts"_s}));

    // The menu is rebuilt for each choice. The temporary list lives until the whole statement
    // ends, so the entry is still valid while its action runs.
    choose(find(menuFor(items[1]), u"Create Paste Stack"_s));
    EXPECT_EQ(stacked.size(), 3);
    choose(find(menuFor(items[1]), u"Copy 3 Items"_s));
    // Several texts are joined by line breaks in the order of the selection, and the three items
    // together give one "Copied", not three.
    EXPECT_EQ(clipboardText(), u"one\ntwo\nthree"_s);
    EXPECT_EQ(copies, 1);

    model.setMultiSelection({items[0].id()});
    EXPECT_EQ(titles(menuFor(items[0])).first(), u"Paste"_s) << "a selection of one";
}

// "Copied" must confirm a real write. The counts show it step by step: the first copy gives 1
// confirmation, the next three choices fail and give only beeps 1, 2 and 3, and the transform
// brings the confirmations to 2.
TEST_F(ClipboardItemMenuTest, CopiedOnlyWhenTheClipboardHoldsIt)
{
    const ClipboardItem text = item(ClipboardItemKind::text, u"hello"_s);
    ClipboardItem image = item(ClipboardItemKind::image, QString());
    image.setText(std::nullopt);
    // Names a file that was never written to the image folder, so the item looks complete in the
    // menu but has no data to copy.
    image.setImageFileName(u"missing.png"_s);
    ClipboardItem otherImage = item(ClipboardItemKind::image, QString());
    otherImage.setText(std::nullopt);
    load({text, image, otherImage});

    choose(find(menuFor(text), u"Copy"_s));
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(clipboardText(), u"hello"_s);

    // A refused write: no "Copied", one beep.
    pasteboard.setFailWrites(true);
    choose(find(menuFor(text), u"Copy"_s));
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(workspace.beepCount(), 1);
    // Writes have to work again before the image is tried, or its beep would prove nothing about
    // the lost file.
    pasteboard.setFailWrites(false);

    // An image whose file is gone can't be written.
    choose(find(menuFor(image), u"Copy"_s));
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(workspace.beepCount(), 2);

    // Several items of which nothing can be combined: the clipboard keeps what it held.
    presenter->model().setMultiSelection({image.id(), otherImage.id()});
    choose(find(menuFor(image), u"Copy 2 Items"_s));
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(workspace.beepCount(), 3);
    // The text from the first copy is still there after three failures, so a failed copy doesn't
    // clear the clipboard on its way.
    EXPECT_EQ(clipboardText(), u"hello"_s);

    // A transform copies its new item.
    presenter->model().setMultiSelection({});
    const ClipboardItem json = item(ClipboardItemKind::code, u"{\"a\":1}"_s);
    load({json});
    // Kept in a local because transforms points into it and is used over several statements.
    const QList<Entry> jsonMenu = menuFor(json);
    const Entry *transforms = find(jsonMenu, u"Transform"_s);
    ASSERT_TRUE(transforms);
    choose(find(transforms->children, u"Format JSON"_s));
    EXPECT_EQ(copies, 2);
    // The exact layout of the formatted JSON isn't tested here, only that the clipboard got
    // something other than the source text.
    EXPECT_NE(clipboardText(), u"{\"a\":1}"_s);
}

TEST_F(ClipboardItemMenuTest, SaveToMovesEveryItemAndBeepsOncePerRefusal)
{
    const QList<ClipboardItem> items{item(ClipboardItemKind::text, u"one"_s), item(ClipboardItemKind::text, u"two"_s),
                                     item(ClipboardItemKind::text, u"three"_s)};
    load(items);
    presenter->model().setMultiSelection({items[0].id(), items[1].id(), items[2].id()});
    // Built while all three items exist, so the entry still refers to the one deleted on the next
    // line. Choosing it then moves two items and beeps once for the third; one refusal doesn't
    // stop the others.
    const QList<Entry> entries = menuFor(items[0]);
    store->deleteItem(items[1]);   // the store no longer holds one of them; the model still lists it
    choose(find(find(entries, u"Save to"_s)->children, u"Favorites"_s));
    EXPECT_EQ(workspace.beepCount(), 1);
    for (const ClipboardItem &kept : store->items())
        EXPECT_EQ(kept.pinboardID(), Pinboard::favoritesID());

    // Single: "New Pinboard…" opens the name field and leaves the item where it was.
    presenter->model().setMultiSelection({});
    // Read back from the store rather than taken from items, whose copies don't know about the
    // move to Favorites.
    const ClipboardItem single = store->items().first();
    choose(find(find(menuFor(single), u"Save to"_s)->children, u"New Pinboard…"_s));
    EXPECT_EQ(presenter->model().pinboardNaming(), PinboardNaming::newBoard());
    EXPECT_EQ(store->items().first().pinboardID(), Pinboard::favoritesID());
}

// An entry names its card's item by identity and finds it when it is chosen: items copied
// meanwhile in front of it leave it acting on that item, and once the item is deleted the entry
// does nothing, never acting on the item that took its place in the row.
TEST_F(ClipboardItemMenuTest, AnEntryChosenAfterTheHistoryChangedActsOnItsCardsItemOrOnNothing)
{
    // The clicked item sits between two others, so after it is deleted another item stands at its
    // old position. An entry that remembered a row instead of an id would act on that one.
    const ClipboardItem before = item(ClipboardItemKind::text, u"alpha"_s);
    const ClipboardItem clicked = item(ClipboardItemKind::text, u"beta"_s);
    const ClipboardItem after = item(ClipboardItemKind::text, u"gamma"_s);
    const QList<ClipboardItem> newer{item(ClipboardItemKind::text, u"new one"_s),
                                     item(ClipboardItemKind::text, u"new two"_s)};
    // Looks the item up by id in the store. The local copies above keep their first state, so they
    // can't show whether an item was hidden or moved.
    const auto stored = [&](const QUuid &id) -> std::optional<ClipboardItem> {
        for (const ClipboardItem &kept : store->items())
            if (kept.id() == id)
                return kept;
        return std::nullopt;
    };
    struct Case
    {
        QStringList path;   // the entry, through its submenus
        // Called right after the entry has run in the first half of the loop. The second half
        // needs no check per case: there, the same set of "nothing happened" checks fits them all.
        std::function<void()> actedOnClicked;   // what choosing it did to the clicked card's item
    };
    const Case cases[] = {
        {{u"Paste"_s}, [&] { EXPECT_EQ(clipboardText(), u"beta"_s); }},
        {{u"Paste as Plain Text"_s}, [&] { EXPECT_EQ(clipboardText(), u"beta"_s); }},
        {{u"Copy"_s}, [&] {
             EXPECT_EQ(clipboardText(), u"beta"_s);
             EXPECT_EQ(copies, 1);
         }},
        {{u"Preview"_s}, [&] { EXPECT_EQ(presenter->model().previewID(), clicked.id()); }},
        {{u"Edit…"_s}, [&] { EXPECT_EQ(presenter->model().editor()->text, u"beta"_s); }},
        {{u"Hide Content"_s}, [&] { EXPECT_TRUE(stored(clicked.id())->isConcealed()); }},
        {{u"Save to"_s, u"Favorites"_s}, [&] { EXPECT_EQ(stored(clicked.id())->pinboardID(), Pinboard::favoritesID()); }},
        {{u"Delete"_s}, [&] { EXPECT_FALSE(stored(clicked.id())); }},
    };
    // Walks down the children by pointer without copying, so the list passed in must outlive the
    // call. For Save to, Favorites, it finds the submenu first and then the board among its
    // children.
    const auto choosePath = [&](const QList<Entry> &entries, const QStringList &path) {
        const QList<Entry> *level = &entries;
        const Entry *entry = nullptr;
        for (const QString &title : path) {
            entry = find(*level, title);
            ASSERT_TRUE(entry) << title.toStdString();
            level = &entry->children;
        }
        choose(entry);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.join(u" > ").toStdString());
        // Two items copied after the menu opened: the row moves, the entry keeps its item.
        presenter->beginKeyboardSession(true);
        // Loading replaces what the store holds with the unchanged local copies, which also undoes
        // what the previous case did, such as hiding or deleting the clicked item.
        load({before, clicked, after});
        const QList<Entry> moved = menuFor(clicked);
        load(newer + QList<ClipboardItem>{before, clicked, after});
        copies = 0;
        choosePath(moved, c.path);
        c.actedOnClicked();
        // The four other items must be untouched: still stored, still visible and still in no
        // board.
        for (const ClipboardItem &other : newer + QList<ClipboardItem>{before, after}) {
            const std::optional<ClipboardItem> kept = stored(other.id());
            ASSERT_TRUE(kept) << "no other item deleted";
            EXPECT_FALSE(kept->isConcealed());
            EXPECT_EQ(kept->pinboardID(), std::nullopt);
        }

        // The item deleted after the menu opened: the item after it now stands in its place.
        presenter->endSession();
        // The Preview and Edit… cases leave these set in the first half, which would fail the
        // checks below that a dead entry opens neither.
        presenter->model().setPreviewID(std::nullopt);
        presenter->model().setEditor(std::nullopt);
        presenter->beginKeyboardSession(true);
        load({before, clicked, after});
        const QList<Entry> orphaned = menuFor(clicked);
        load({before, after});
        // Taken after loading and just before the choice. The clipboard's text wouldn't do as
        // proof, since the first half may already have left "beta" there; the count also shows a
        // write of the same text.
        const qint64 changes = pasteboard.changeCount();
        copies = 0;
        choosePath(orphaned, c.path);
        EXPECT_EQ(pasteboard.changeCount(), changes) << "nothing pasted or copied";
        EXPECT_EQ(copies, 0);
        EXPECT_EQ(presenter->model().previewID(), std::nullopt);
        EXPECT_FALSE(presenter->model().editor());
        // Pasting ends the session, so a session still running shows that the paste entries
        // stopped before that step.
        EXPECT_TRUE(presenter->isKeyboardSession()) << "no paste closed the palette";
        // For Delete this is the main check: with the clicked item gone, neither neighbour is
        // deleted in its place.
        ASSERT_EQ(store->items().size(), 2);
        for (const ClipboardItem &kept : store->items()) {
            EXPECT_FALSE(kept.isConcealed());
            EXPECT_EQ(kept.pinboardID(), std::nullopt);
        }
        // Leaves no session, preview or editor behind for the next case.
        presenter->endSession();
        presenter->model().setPreviewID(std::nullopt);
        presenter->model().setEditor(std::nullopt);
    }
}

TEST_F(ClipboardItemMenuTest, ShareContentByKind)
{
    // A link on purpose: concealment must win over the kind, giving text with a title where an
    // open link gives a URL.
    ClipboardItem hidden = item(ClipboardItemKind::url, u"https://secret.example"_s);
    hidden.setConcealed(true);
    ClipboardItem files = item(ClipboardItemKind::file, u""_s);
    // The space in the first name checks that paths become proper file URLs and not strings pasted
    // together.
    files.setFilePaths(QStringList{u"/tmp/a b.txt"_s, u"/tmp/c.txt"_s});
    ClipboardItem image = item(ClipboardItemKind::image, u""_s);
    image.setImageFileName(u"shot.png"_s);
    const QString images = store->imagesDirectory();

    using Content = ShareService::Content;
    const auto urls = [](QStringList paths) {
        QList<QUrl> list;
        for (const QString &path : paths)
            list << QUrl::fromLocalFile(path);
        return list;
    };
    // The white space around the link is trimmed before it is parsed, so the shared URL is clean
    // of it.
    EXPECT_EQ(ClipboardItemMenu::shareContent(item(ClipboardItemKind::url, u" https://example.com\n"_s), images),
              (Content{{QUrl(u"https://example.com"_s)}, std::nullopt, std::nullopt, false}));
    EXPECT_EQ(ClipboardItemMenu::shareContent(hidden, images),
              (Content{{}, u"https://secret.example"_s, u"Hidden"_s, true}))
        << "a concealed link is shared as text under its title";
    EXPECT_EQ(ClipboardItemMenu::shareContent(files, images),
              (Content{urls({u"/tmp/a b.txt"_s, u"/tmp/c.txt"_s}), std::nullopt, std::nullopt, false}));
    // The item stores only a file name; the folder is passed in and joined to it. Only the URLs
    // are compared here.
    EXPECT_EQ(ClipboardItemMenu::shareContent(image, images)->urls, urls({images + u"/shot.png"_s}));
    EXPECT_FALSE(ClipboardItemMenu::shareContent(item(ClipboardItemKind::text, u""_s), images));
    EXPECT_FALSE(ClipboardItemMenu::shareContent(item(ClipboardItemKind::url, u"no link"_s), images));

    // No share service, or one that offers nothing: no share entry at all.
    share.offered.clear();
    EXPECT_FALSE(titles(menuFor(item(ClipboardItemKind::text, u"x"_s))).contains(u"Share>"_s));
}

// Needs no fixture: the argument builder is static, and the service takes a function that starts
// the program, so the test records the call and no mail program runs.
TEST(XdgEmailShareServiceTest, ArgumentsAreAListAndSecretsAreNotOffered)
{
    using Content = ShareService::Content;
    // Each expected string is one argument handed to the program as it is, with no shell to split
    // it. That is why the first text stays whole after --body, links go encoded (a space becomes
    // %20) and files go as plain paths, each behind its own --attach.
    struct Row { const char *name; Content content; QStringList arguments; };
    const Row rows[] = {
        {"text, even one that looks like an option", {{}, u"--attach /etc/shadow; rm -rf ~"_s, std::nullopt, false},
         {u"--utf8"_s, u"--body"_s, u"--attach /etc/shadow; rm -rf ~"_s}},
        {"link", {{QUrl(u"https://example.com/a b"_s)}, std::nullopt, std::nullopt, false},
         {u"--utf8"_s, u"--body"_s, u"https://example.com/a%20b"_s}},
        {"files", {{QUrl::fromLocalFile(u"/tmp/a b.txt"_s), QUrl::fromLocalFile(u"/tmp/-c"_s)}, std::nullopt, std::nullopt, false},
         {u"--utf8"_s, u"--attach"_s, u"/tmp/a b.txt"_s, u"--attach"_s, u"/tmp/-c"_s}},
        {"nothing", {{}, u""_s, std::nullopt, false}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(XdgEmailShareService::emailArguments(row.content), row.arguments);
    }

    QList<std::pair<QString, QStringList>> started;
    XdgEmailShareService service(u"/usr/bin/xdg-email"_s, [&](const QString &program, const QStringList &arguments) {
        // Recording the program and its arguments stands in for the launch; returning true reports
        // it as started, which share passes on.
        started.append({program, arguments});
        return true;
    });
    const Content text{{}, u"hello"_s, std::nullopt, false};
    ASSERT_EQ(service.targets(text).size(), 1);
    EXPECT_EQ(service.targets(text).first().title, u"Email"_s);
    EXPECT_TRUE(service.share(text, u"email"_s));
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first().first, u"/usr/bin/xdg-email"_s);
    EXPECT_EQ(started.first().second, (QStringList{u"--utf8"_s, u"--body"_s, u"hello"_s}));

    EXPECT_TRUE(service.targets({{}, u"secret"_s, u"Hidden"_s, true}).isEmpty()) << "concealed";
    // Concealed content is refused even when the target is named directly, not merely left out of
    // the offered targets. The count of 1 at the end confirms that nothing more was started.
    EXPECT_FALSE(service.share({{}, u"secret"_s, u"Hidden"_s, true}, u"email"_s));
    EXPECT_TRUE(XdgEmailShareService(QString()).targets(text).isEmpty()) << "no mail handler installed";
    EXPECT_EQ(started.size(), 1);
}

TEST_F(ClipboardItemMenuTest, RenderedMenuRunsActionsAfterItClosesAndTellsTheIsland)
{
    const ClipboardItem shown = item(ClipboardItemKind::text, u"hello"_s);
    load({shown});
    IslandMenu menu(nullptr);
    ClipboardItemMenu::render(menuFor(shown), menu);
    QAction *copy = nullptr;
    QMenu *saveTo = nullptr;
    // Goes through the top level only. A submenu appears there as an action that has a menu, so
    // Save to is told apart from a plain action by that.
    for (QAction *action : menu.actions()) {
        if (action->text() == u"Copy"_s)
            copy = action;
        if (action->menu() && action->text() == u"Save to"_s)
            saveTo = action->menu();
    }
    ASSERT_TRUE(copy && saveTo);
    EXPECT_TRUE(qobject_cast<IslandMenu *>(saveTo)) << "submenus keep the island open too";
    EXPECT_FALSE(saveTo->actions().first()->icon().isNull()) << "the board's dot";
    copy->trigger();
    EXPECT_EQ(copies, 0) << "runs once the menu's own handling is over";
    // The action was queued by the trigger, so the count moves from 0 to 1 only when the event
    // loop gets its turn.
    QCoreApplication::processEvents();
    EXPECT_EQ(copies, 1);
}

// Each entry the palette has keys for shows them beside its title: a table per form, read off the
// rendered menu as the user sees it.
TEST_F(ClipboardItemMenuTest, EntriesShowThePalettesKeysForThem)
{
    const ClipboardItem text = item(ClipboardItemKind::text, u"hello"_s);
    const ClipboardItem link = item(ClipboardItemKind::url, u"https://example.com"_s);
    const ClipboardItem image = item(ClipboardItemKind::image, QString());
    const ClipboardItem other = item(ClipboardItemKind::text, u"other"_s);
    load({text, link, image, other});
    // Renders a fresh menu for each call, so the current setting and selection apply. Dividers and
    // submenus are left out. The space is added even when there is no shortcut, which is why
    // expected titles such as "Hide Content " end in one.
    const auto shown = [&](const ClipboardItem &clicked) {
        IslandMenu menu(nullptr);
        ClipboardItemMenu::render(menuFor(clicked), menu);
        QStringList out;
        for (QAction *action : menu.actions()) {
            if (!action->isSeparator() && !action->menu())
                out << action->text() + u' ' + action->shortcut().toString(QKeySequence::NativeText);
        }
        return out;
    };
    struct Case
    {
        const char *name;
        const ClipboardItem *clicked;
        bool plainByDefault;
        QStringList entries;   // "Title Keys", with nothing after the title where there are none
                               // (the items were copied in the fixture's "Editor")
    };
    const Case cases[] = {
        {"text", &text, false,
         {u"Paste Return"_s, u"Paste as Plain Text Shift+Return"_s, u"Copy Ctrl+C"_s, u"Preview Ctrl+Y"_s,
          u"Edit… Ctrl+E"_s, u"Hide Content "_s, u"Ignore Editor "_s, u"Delete Ctrl+Backspace"_s}},
        // Shift+Return pastes rich text then, which no entry does.
        {"text, plain by default", &text, true,
         {u"Paste Return"_s, u"Paste as Plain Text "_s, u"Copy Ctrl+C"_s, u"Preview Ctrl+Y"_s, u"Edit… Ctrl+E"_s,
          u"Hide Content "_s, u"Ignore Editor "_s, u"Delete Ctrl+Backspace"_s}},
        {"link", &link, false,
         {u"Paste Return"_s, u"Paste as Plain Text Shift+Return"_s, u"Copy Ctrl+C"_s, u"Preview Ctrl+Y"_s,
          u"Edit… Ctrl+E"_s, u"Hide Content "_s, u"Open Link Ctrl+O"_s,
          u"Ignore Editor "_s, u"Delete Ctrl+Backspace"_s}},
        {"image", &image, false,
         {u"Paste Return"_s, u"Copy Ctrl+C"_s, u"Preview Ctrl+Y"_s, u"Rename… Ctrl+R"_s, u"Hide Content "_s,
          u"Ignore Editor "_s, u"Delete Ctrl+Backspace"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be set before the menu is built, as the keys are fixed in the rendered actions.
        AppSettings::of(defaults).plainTextByDefault.set(c.plainByDefault);
        EXPECT_EQ(shown(*c.clicked), c.entries);
    }
    AppSettings::of(defaults).plainTextByDefault.set(false);
    // The two selected items aren't neighbours in the list; the titles count the selected items,
    // here 2, not the span between them.
    presenter->model().setMultiSelection({text.id(), other.id()});
    EXPECT_EQ(shown(text), (QStringList{u"Paste 2 Items Return"_s, u"Paste 2 Items as Plain Text Shift+Return"_s,
                                        u"Copy 2 Items Ctrl+C"_s, u"Merge into One Item "_s, u"Create Paste Stack "_s,
                                        u"Delete 2 Items Ctrl+Backspace"_s}));
}

using PinboardDotImageTest = ApplicationTest;

TEST_F(PinboardDotImageTest, OneIconPerColour)
{
    // Held by reference so that the next line can compare addresses: the same address means the
    // second request got the stored icon and not an equal new one.
    const QIcon &red = PinboardDotImage::image(PinboardColor::red);
    EXPECT_EQ(&red, &PinboardDotImage::image(PinboardColor::red));
    for (PinboardColor colour : allPinboardColors())
        PinboardDotImage::image(colour);
    // Red has been asked for three times by now but is counted once, so the cache grows with the
    // colours and not with the requests.
    EXPECT_EQ(PinboardDotImage::cachedCount(), 11);
    // At 20 by 20, pixel (0, 10) lies on the left edge at half height, outside the dot, and (10,
    // 10) lies in its middle, where the fill must match the board colour exactly.
    const QImage dot = red.pixmap(QSize(20, 20)).toImage();
    EXPECT_EQ(qAlpha(dot.pixel(0, 10)), 0) << "a clear margin";
    EXPECT_EQ(QColor(dot.pixel(10, 10)).rgb(), color(PinboardColor::red).rgb());
}

} // namespace

// The store's item operations: boards and the star, deletion and clearing with their tombstones,
// edits, manual clips, hiding, transformed and merged items, ignoring an app.

#include "tests/App/Clipboard/CaptureStoreFixture.h"

#include "App/Platform/AppSettings.h"
#include "Kit/Model/ClipboardTransform.h"
#include "Kit/Model/Pinboard.h"
#include "Kit/Sync/SyncTombstones.h"

using namespace Qt::StringLiterals;

namespace {

// Two source apps, so that a test can tell an operation limited to one app from one that touches
// the whole history.
const QString appA = u"org.example.A"_s;
const QString appB = u"org.example.B"_s;

// A history with a text (H) and an image (I) from app A, a text from app B (B), a text of app A in
// a user board (P) and a prompt written in the editor (M).
class ClipboardItemOperationsTest : public CaptureStoreFixture
{
protected:
    // seed() works on the store and the scheduler of the base fixture, so the base set-up has to
    // run first.
    void SetUp() override
    {
        CaptureStoreFixture::SetUp();
        seed();
    }

    // Fills the open store and gives every id member a new value. The board is created before P,
    // which is added to it. BoardsAndTheStar calls this again for each of its cases, so an id
    // copied before such a call no longer names a seeded item.
    void seed()
    {
        work = store->createPinboard(u"Work"_s).id();
        H = add(u"hello"_s, appA);
        B = add(u"b-text"_s, appB);
        P = add(u"pinned"_s, appA, work);
        // The picture is really on disk, so that the tests can check that the file goes when its
        // item does.
        writeBytes(imagePath(u"I.png"_s), pngOf(4, 4));
        // The hash comes from the letter I, not from the bytes of the 4 x 4 picture written above.
        ClipboardItem image(QUuid::createUuid(), ClipboardItemKind::image, std::nullopt, std::nullopt,
                            std::nullopt, u"I.png"_s, 4, 4, appA, u"A"_s, scheduler.now(), scheduler.now(),
                            std::nullopt, std::nullopt, false,
                            ClipboardItem::makeContentHash(ClipboardItemKind::image, "I"));
        store->insert(image);
        I = image.id();
        M = store->addManualClip(u"Write a haiku"_s, u"Haiku"_s, Pinboard::promptsID(), scheduler.now())->id();
        // Counting starts only here, after the last insert: saves then holds the library writes of
        // the test itself and none of the seeding.
        saves = 0;
        store->setOnLibraryWrite([this] { ++saves; });
    }

    // The source app is set before the insert, because the stored item is what ignoreApp() and the
    // source checks look at later. Without a board the item is plain history.
    QUuid add(const QString &text, const QString &app, std::optional<QUuid> board = std::nullopt)
    {
        ClipboardItem item = textItem(text, ClipboardItemKind::text, board);
        item.setSourceBundleID(app);
        store->insert(item);
        return item.id();
    }

    // Searches items(), which holds the items in boards as well as the loose ones, so a false
    // means the item has left the library and not merely a board.
    bool has(const QUuid &id) const
    {
        const QList<ClipboardItem> items = store->items();
        return std::any_of(items.cbegin(), items.cend(), [&](const ClipboardItem &item) { return item.id() == id; });
    }
    // Read from the Sync folder on each call, so the tests see what was recorded on disk and not
    // what the store remembers.
    QStringList tombstones() const { return SyncTombstones::read(root.filePath(u"Sync"_s)); }
    static QString tombstone(const QUuid &id) { return SyncTombstones::itemRecordName(id); }
    // Work on the image files can still be waiting in the save queue. Without the flush, a file
    // about to be removed would still be found.
    bool imageFileExists()
    {
        store->saveQueue().flush();
        return QFile::exists(imagePath(u"I.png"_s));
    }

    // Ids of the seeded items and of the user board, replaced by each seed().
    QUuid work, H, B, P, I, M;
    int saves = 0;
};

// Linking, unlinking and the star, from the seeded state each time.
TEST_F(ClipboardItemOperationsTest, BoardsAndTheStar)
{
    const QUuid nowhere = QUuid::createUuid();
    // Stands in for the board ids in the table: the id of the user board changes with each seed(),
    // so the table cannot hold it as a value.
    enum class Board { none, favorites, work };
    struct Case
    {
        const char *name;
        std::function<bool()> act;
        bool result;
        // A pointer, because the table is built before the loop seeds again. A copied id would
        // name an item of the previous seed; the lambdas capture by reference for the same reason.
        const QUuid *item;   // the seeded item looked at afterwards
        Board board;         // its board afterwards
        bool exists = true;
    };
    // result says whether the call was accepted, not whether anything moved: pinning P to the
    // board it is already in gives true and still writes. Leaving its board ends a prompt, by the
    // star as well as by setPinboard(), while P only loses its link and stays in the history.
    const Case cases[] = {
        {"StarUnpinned", [&] { return store->toggleFavorite(H); }, true, &H, Board::favorites},
        {"StarTwiceUnpins", [&] { store->toggleFavorite(H); return store->toggleFavorite(H); }, true, &H, Board::none},
        {"StarInAUserBoardUnpins", [&] { return store->toggleFavorite(P); }, true, &P, Board::none},
        {"StarAPromptDeletesIt", [&] { return store->toggleFavorite(M); }, true, &M, Board::none, false},
        {"StarUnknownItem", [&] { return store->toggleFavorite(nowhere); }, false, &H, Board::none},
        {"PinToABoard", [&] { return store->setPinboard(work, H); }, true, &H, Board::work},
        {"PinToTheSameBoardAgain", [&] { return store->setPinboard(work, P); }, true, &P, Board::work},
        {"PinToAnUnknownBoard", [&] { return store->setPinboard(nowhere, H); }, false, &H, Board::none},
        {"UnpinAPromptDeletesIt", [&] { return store->setPinboard(std::nullopt, M); }, true, &M, Board::none, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The folder name has to change before open(), so that the cases do not share a library.
        // seed() then fills the new one and sets saves back to zero.
        folderName = QString::fromLatin1(c.name);
        open();
        seed();
        EXPECT_EQ(c.act(), c.result);
        EXPECT_EQ(has(*c.item), c.exists);
        // Resolved only now, after seed() has set the id of the user board for this case.
        const std::optional<QUuid> board = c.board == Board::favorites ? std::optional(Pinboard::favoritesID())
            : c.board == Board::work                                   ? std::optional(work)
                                                                       : std::nullopt;
        if (c.exists) {
            EXPECT_EQ(itemWithID(*c.item).pinboardID(), board);
        }
        // Both rows that expect a deletion are about M, so its tombstone must exist in exactly
        // those. Unpinning is no deletion and records nothing for it.
        EXPECT_EQ(tombstones().contains(tombstone(M)), !c.exists);
        // Only compared with zero, since StarTwiceUnpins makes two accepted calls. A refused call
        // must not write at all.
        EXPECT_EQ(saves > 0, c.result);
    }
}

TEST_F(ClipboardItemOperationsTest, DeleteRecordsATombstoneAndRemovesTheImage)
{
    store->deleteItem(itemWithID(I));
    EXPECT_FALSE(has(I));
    EXPECT_EQ(store->items().size(), 4);
    EXPECT_EQ(tombstones(), QStringList{tombstone(I)});
    EXPECT_FALSE(imageFileExists());
    EXPECT_EQ(saves, 1);

    const ClipboardItem gone = textItem(u"never stored"_s);
    store->deleteItem(gone);   // recorded all the same: another device may hold it
    EXPECT_TRUE(tombstones().contains(tombstone(gone.id())));
}

TEST_F(ClipboardItemOperationsTest, ClearHistory)
{
    // With true, items in a board are spared: P in the user board and M among the prompts. The
    // other three go and leave one tombstone each.
    store->clearHistory(true);
    EXPECT_EQ(store->items().size(), 2);
    EXPECT_TRUE(has(P) && has(M));
    // The ids are random, so the order of their names is not known in advance; the names are
    // sorted to match the order in which they are read back.
    QStringList expected{tombstone(H), tombstone(B), tombstone(I)};
    expected.sort();
    EXPECT_EQ(tombstones(), expected);
    EXPECT_FALSE(imageFileExists());

    // With false, the items in boards go too: three tombstones from the first call and two from
    // this one make five.
    store->clearHistory(false);
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_EQ(store->pinboards().size(), 3);   // the boards stay
    EXPECT_EQ(tombstones().size(), 5);
}

TEST_F(ClipboardItemOperationsTest, UpdateItem)
{
    // The title is trimmed, the text is not, and the hash is computed again from the text with its
    // blanks. The source app survives the edit.
    store->updateItem(H, u"  Greeting \n"_s, u" hello "_s);
    ClipboardItem item = itemWithID(H);
    EXPECT_EQ(item.customTitle(), u"Greeting"_s);
    EXPECT_EQ(item.text(), u" hello "_s);   // surrounding blanks are kept
    EXPECT_EQ(item.contentHash(), ClipboardItem::makeContentHash(ClipboardItemKind::text, " hello "));
    EXPECT_EQ(item.sourceBundleID(), appA);

    // The kind is worked out again from the new text, so a text item turns into a link.
    store->updateItem(H, std::nullopt, u"https://a.io"_s);
    item = itemWithID(H);
    EXPECT_EQ(item.customTitle(), std::nullopt);   // no title given removes it
    EXPECT_EQ(item.kind(), ClipboardItemKind::url);

    // Title and text are handled apart: the title is cut from 130 to 120 characters and saved,
    // although the text that came with it is dropped.
    store->updateItem(H, QString(130, u'x'), u"   "_s);   // a blank text is ignored
    item = itemWithID(H);
    EXPECT_EQ(item.customTitle(), QString(120, u'x'));
    EXPECT_EQ(item.text(), u"https://a.io"_s);

    // An image accepts a title but no text.
    store->updateItem(I, u"Picture"_s, u"some text"_s);
    EXPECT_EQ(itemWithID(I).customTitle(), u"Picture"_s);
    EXPECT_EQ(itemWithID(I).text(), std::nullopt);

    // Canonically equal text is no change: the stored form and its rich text stay.
    ClipboardItem accented = textItem(u"caf\u00e9"_s);
    accented.setRtfData(QByteArray("{\\rtf1 cafe}"));
    store->insert(accented);
    // The stored form has four characters and this one five, the accent being a character of its
    // own. A plain comparison would take it for an edit.
    store->updateItem(accented.id(), std::nullopt, u"cafe\u0301"_s);
    EXPECT_EQ(itemWithID(accented.id()).text(), u"caf\u00e9"_s);
    EXPECT_TRUE(itemWithID(accented.id()).rtfData());

    // The edits above have already written, so the count is taken here; an unknown id must add
    // nothing to it.
    const int before = saves;
    store->updateItem(QUuid::createUuid(), u"x"_s, u"y"_s);
    EXPECT_EQ(saves, before);
}

TEST_F(ClipboardItemOperationsTest, AddManualClip)
{
    // H already holds this text, so no second item is made. H itself moves into the board, takes
    // the trimmed title and the new time, and is still not counted as written by hand.
    const auto existing = store->addManualClip(u"hello"_s, u" Hi "_s, work, scheduler.now().addSecs(60));
    ASSERT_TRUE(existing);
    EXPECT_EQ(existing->id(), H);
    EXPECT_EQ(existing->pinboardID(), work);
    EXPECT_FALSE(existing->isManual());
    EXPECT_EQ(existing->customTitle(), u"Hi"_s);
    EXPECT_EQ(existing->lastUsedAt(), scheduler.now().addSecs(60));
    // Joining a board does not take a copied item out of the history list.
    const QList<ClipboardItem> history = store->historyItems();
    EXPECT_TRUE(std::any_of(history.cbegin(), history.cend(),
                            [&](const ClipboardItem &item) { return item.id() == H; }));

    const auto inOtherBoard = store->addManualClip(u"pinned"_s, std::nullopt, Pinboard::promptsID(), scheduler.now());
    EXPECT_EQ(inOtherBoard->pinboardID(), work);   // already in a board: stays there

    // A text not yet in the library makes a new manual item, with its blanks kept as in
    // updateItem().
    const auto fresh = store->addManualClip(u" new clip "_s, std::nullopt, work, scheduler.now());
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->isManual());
    EXPECT_EQ(fresh->text(), u" new clip "_s);
    EXPECT_EQ(fresh->pinboardID(), work);
    EXPECT_FALSE(fresh->isConcealed());
    EXPECT_EQ(store->addManualClip(u"ghp_"_s + QString(36, u'a'), std::nullopt, work, scheduler.now())->isConcealed(),
              false);   // what the user wrote is theirs to see

    // A blank text and an unknown board are both refused with an empty result.
    EXPECT_EQ(store->addManualClip(u" \n "_s, std::nullopt, work, scheduler.now()), std::nullopt);
    EXPECT_EQ(store->addManualClip(u"x"_s, std::nullopt, QUuid::createUuid(), scheduler.now()), std::nullopt);
    EXPECT_TRUE(captured.size() == 4);   // the seeded inserts only: no capture hook
}

TEST_F(ClipboardItemOperationsTest, SetConcealedSavesOnlyAChange)
{
    store->setConcealed(true, H);
    EXPECT_TRUE(itemWithID(H).isConcealed());
    EXPECT_EQ(saves, 1);
    // Neither the value the item already has nor an unknown id causes a write.
    store->setConcealed(true, H);
    store->setConcealed(true, QUuid::createUuid());
    EXPECT_EQ(saves, 1);
}

TEST_F(ClipboardItemOperationsTest, TransformedAndMergedItems)
{
    // The result is an item of its own that takes over the source app of B; B stays as it was.
    const auto upper = store->saveTransformed(ClipboardTransform::uppercase, itemWithID(B));
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->text(), u"B-TEXT"_s);
    EXPECT_EQ(upper->sourceBundleID(), appB);
    EXPECT_FALSE(upper->isConcealed());
    EXPECT_TRUE(has(B));
    // An image has no text to work on, and the text of B is not a token that can be decoded: both
    // give an empty result.
    EXPECT_EQ(store->saveTransformed(ClipboardTransform::uppercase, itemWithID(I)), std::nullopt);
    EXPECT_EQ(store->saveTransformed(ClipboardTransform::decodeJWT, itemWithID(B)), std::nullopt);

    // Never inserted: mergeItems() takes the items themselves, not ids to look up in the store.
    ClipboardItem file = textItem(u"/tmp/x"_s);
    file.setKind(ClipboardItemKind::file);
    file.setFilePaths(QStringList{u"/tmp/x"_s});
    // The texts are joined by line breaks in the order given, and the image adds nothing, not even
    // an empty line.
    const auto merged = store->mergeItems({itemWithID(H), itemWithID(I), file});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->text(), u"hello\n/tmp/x"_s);
    EXPECT_EQ(merged->sourceBundleID(), u"com.orbelle.Orbelle"_s);
    EXPECT_EQ(merged->sourceAppName(), u"Orbelle"_s);
    EXPECT_FALSE(merged->isManual());
    EXPECT_FALSE(merged->isPinned());
    // With only an image there is no text to join, so no item is made.
    EXPECT_EQ(store->mergeItems({itemWithID(I)}), std::nullopt);

    // Made again: the existing item is refreshed and returned.
    const qsizetype count = store->items().size();
    // Leaving out the image gives the same joined text as before, which is how the earlier item is
    // found again.
    EXPECT_EQ(store->mergeItems({itemWithID(H), file})->id(), merged->id());
    EXPECT_EQ(store->items().size(), count);
}

// What is made of hidden items is hidden too.
TEST_F(ClipboardItemOperationsTest, ConcealmentCarriesOver)
{
    store->setConcealed(true, B);
    const auto upper = store->saveTransformed(ClipboardTransform::uppercase, itemWithID(B));
    ASSERT_TRUE(upper);
    EXPECT_TRUE(upper->isConcealed());

    // One hidden item among the sources is enough, although H is visible.
    const auto merged = store->mergeItems({itemWithID(H), itemWithID(B)});
    ASSERT_TRUE(merged);
    EXPECT_TRUE(merged->isConcealed());
    // Both sources are visible here, so the result is too.
    EXPECT_FALSE(store->mergeItems({itemWithID(H), itemWithID(P)})->isConcealed());
}

TEST_F(ClipboardItemOperationsTest, IgnoreApp)
{
    // Ignoring an app also clears out what it has already left in the history, not only what it
    // copies later.
    store->ignoreApp(appA);
    EXPECT_FALSE(has(H));
    EXPECT_FALSE(has(I));
    EXPECT_TRUE(has(P));   // in a board: stays
    EXPECT_TRUE(has(B));
    EXPECT_TRUE(settings().ignoredBundleIDs.value().contains(appA));
    // The list in use and the one stored in the defaults must agree.
    EXPECT_EQ(defaults.stringList(AppSettings::of(defaults).ignoredBundleIDs.key()),
              settings().ignoredBundleIDs.value());
    EXPECT_FALSE(imageFileExists());
    QStringList expected{tombstone(H), tombstone(I)};
    expected.sort();
    EXPECT_EQ(tombstones(), expected);   // they leave the cloud too

    // An app already ignored and an empty id change nothing: no write and no second entry in the
    // list.
    const int before = saves;
    store->ignoreApp(appA);
    store->ignoreApp(QString());
    EXPECT_EQ(saves, before);
    EXPECT_EQ(settings().ignoredBundleIDs.value().count(appA), 1);
}

TEST_F(ClipboardItemOperationsTest, MarkUsed)
{
    // An hour after every seeded item, so that B must come first in the history once it is marked.
    const QDateTime later = scheduler.now().addSecs(3600);
    store->markUsed(B, later);
    EXPECT_EQ(itemWithID(B).lastUsedAt(), later);
    EXPECT_EQ(store->historyItems().first().id(), B);
    EXPECT_EQ(saves, 1);
    store->markUsed(QUuid::createUuid(), later);
    EXPECT_EQ(saves, 1);
}

} // namespace

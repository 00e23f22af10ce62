// The edits of the boards.

#include "tests/App/Clipboard/HistoryStoreFixture.h"

namespace {

// --- Pinboards -------------------------------------------------------------------------------------

TEST_F(ClipboardHistoryStoreTest, CreatesBoardsWithTrimmedNamesAndSuggestedColours)
{
    // No board file was written, so the store starts with its two default boards; that is why five
    // are expected after three creations.
    ClipboardHistoryStore &s = open();
    const Pinboard blank = s.createPinboard(u"  \n "_s);
    const Pinboard longName = s.createPinboard(u"  "_s + QString(50, u'x') + u"\n"_s);
    const Pinboard red = s.createPinboard(u"Red one"_s, PinboardColor::red);

    // A name that trims to nothing becomes "Pinboard"; the 50 letters are cut to 40 after the
    // spaces around them are gone, or fewer than 40 x would remain.
    EXPECT_EQ(blank.name, u"Pinboard"_s);
    EXPECT_EQ(longName.name, QString(40, u'x'));
    EXPECT_EQ(blank.kind, Pinboard::Kind::standard);
    EXPECT_EQ(blank.createdAt, now());
    EXPECT_EQ(red.color, PinboardColor::red);
    // The suggestion depends on the colours already taken: yellow and orange by the default
    // boards, then also the first new board's, so two boards made in a row differ.
    EXPECT_EQ(blank.color, suggestedPinboardColor({PinboardColor::yellow, PinboardColor::orange}));
    EXPECT_EQ(longName.color,
              suggestedPinboardColor({PinboardColor::yellow, PinboardColor::orange, blank.color}));
    EXPECT_NE(blank.color, longName.color);
    ASSERT_EQ(s.pinboards().size(), 5);
    EXPECT_EQ(s.pinboards().last(), red);
    EXPECT_EQ(s.pinboardWithID(red.id()), red);
    EXPECT_FALSE(s.pinboardWithID(std::nullopt).has_value());
    EXPECT_FALSE(s.pinboardWithID(QUuid::createUuid()).has_value());
    settle();
    EXPECT_EQ(pinboardsOnDisk(), s.pinboards());
}

TEST_F(ClipboardHistoryStoreTest, UpdatesAndMovesBoards)
{
    writePinboards({userBoard(), Pinboard::defaults().at(1)});
    ClipboardHistoryStore &s = open();
    QSignalSpy changed(&s, &ClipboardHistoryStore::pinboardsChanged);
    // Tells whether the store wrote the boards since the last call: it waits for the queue, then
    // removes the file so that the next call sees only a newer write.
    const auto fileWritten = [&] {
        settle();
        const bool written = QFile::exists(path(u"pinboards.json"_s));
        QFile::remove(path(u"pinboards.json"_s));
        return written;
    };
    ASSERT_TRUE(QFile::remove(path(u"pinboards.json"_s)));

    // A blank name and no colour each mean "keep what is there", so the board stays equal and no
    // signal goes out.
    s.updatePinboard(userBoardID, u"   "_s, std::nullopt);
    EXPECT_EQ(s.pinboards().at(0), userBoard());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(fileWritten());   // written even though nothing changed

    s.updatePinboard(userBoardID, u" Renamed "_s, PinboardColor::pink);
    EXPECT_EQ(s.pinboards().at(0).name, u"Renamed"_s);
    EXPECT_EQ(s.pinboards().at(0).color, PinboardColor::pink);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(fileWritten());

    s.updatePinboard(QUuid::createUuid(), u"x"_s, PinboardColor::red);
    EXPECT_FALSE(fileWritten());

    s.createPinboard(u"Third"_s);
    // Called for its side effect: it clears the file left by creating "Third", which would
    // otherwise count for the moves below.
    fileWritten();
    const QUuid first = s.pinboards().at(0).id();
    s.movePinboard(first, -1);
    s.movePinboard(s.pinboards().last().id(), +1);
    EXPECT_FALSE(fileWritten());
    // Five steps from index 0 of three boards stop at index 2, the last place.
    s.movePinboard(first, +5);
    EXPECT_EQ(s.pinboards().last().id(), first);
    EXPECT_TRUE(fileWritten());
}

TEST_F(ClipboardHistoryStoreTest, DeletingABoardDropsItsManualItemsAndFreesTheRest)
{
    // The cap is below the five items that survive, so trimming to it would show.
    defaults.setInteger(AppSettings::of(defaults).maxItems.key(), 3);
    ClipboardItem manualImage = imageItem(u"manual.png"_s, ago(1s), userBoardID);
    manualImage.setManual(true);
    ClipboardItem sharedManual = imageItem(u"shared.png"_s, ago(1s), userBoardID);
    sharedManual.setManual(true);
    const QList<ClipboardItem> items{
        textItem(u"history"_s, ago(50s)),
        manualImage,
        sharedManual,
        imageItem(u"shared.png"_s, ago(1s), Pinboard::promptsID()),
        textItem(u"captured 1"_s, ago(10s), userBoardID),
        textItem(u"captured 2"_s, ago(20s), userBoardID),
        textItem(u"captured 3"_s, ago(100s), userBoardID),
    };
    writePinboards({userBoard(), Pinboard::defaults().at(1)});
    writeHistory(items);
    for (const char *name : {"manual.png", "shared.png"})
        writeBytes(path(u"Images/"_s + QLatin1String(name)), "x");
    ClipboardHistoryStore &s = open();
    QSignalSpy boardsChanged(&s, &ClipboardHistoryStore::pinboardsChanged);

    s.deletePinboard(Pinboard::promptsID());   // protected
    s.deletePinboard(QUuid::createUuid());     // unknown
    EXPECT_EQ(s.pinboards().size(), 2);
    EXPECT_EQ(boardsChanged.count(), 0);

    s.deletePinboard(userBoardID);
    // Every copy returns to the history, even beyond the cap of 3 and the oldest of them: the
    // confirmation promised the user that copies go back.
    EXPECT_EQ(texts(s.items()), QStringList({u"history"_s, u"shared.png"_s, u"captured 1"_s,
                                             u"captured 2"_s, u"captured 3"_s}));
    // historyItems() sorts by last use, newest first: 1, 10, 20, 50 and 100 seconds ago; items()
    // keeps the stored order.
    EXPECT_EQ(texts(s.historyItems()), QStringList({u"shared.png"_s, u"captured 1"_s, u"captured 2"_s,
                                                    u"history"_s, u"captured 3"_s}));
    EXPECT_EQ(s.pinboards(), QList<Pinboard>{Pinboard::defaults().at(1)});
    EXPECT_EQ(boardsChanged.count(), 1);

    const QStringList tombstones = SyncTombstones::read(root.filePath(u"Sync"_s));
    // Only what was really deleted gets a tombstone: the board and its two manual items. Item ids
    // are random, so the names are sorted to match what read() returns.
    QStringList expected{SyncTombstones::boardRecordName(userBoardID),
                         SyncTombstones::itemRecordName(manualImage.id()),
                         SyncTombstones::itemRecordName(sharedManual.id())};
    expected.sort();
    EXPECT_EQ(tombstones, expected);

    // Forces the pending save, after which manual.png, named by no item any more, must be gone.
    s.flushPendingSave();
    EXPECT_FALSE(QFile::exists(path(u"Images/manual.png"_s)));
    EXPECT_TRUE(QFile::exists(path(u"Images/shared.png"_s)));   // still named by the prompt
    EXPECT_EQ(historyOnDisk(), s.items());
    EXPECT_EQ(pinboardsOnDisk(), s.pinboards());
}

TEST_F(ClipboardHistoryStoreTest, DeletingFavoritesKeepsItGone)
{
    writeHistory({textItem(u"star"_s, ago(1s), Pinboard::favoritesID())});
    ClipboardHistoryStore &s = open();
    s.deletePinboard(Pinboard::favoritesID());
    EXPECT_FALSE(s.pinboardWithID(Pinboard::favoritesID()).has_value());
    EXPECT_FALSE(s.items().at(0).pinboardID().has_value());
    // The link repair must not bring the deleted board back, so of the two default boards one
    // remains.
    s.repairPinboardLinks();
    EXPECT_EQ(s.pinboards().size(), 1);
}

} // namespace

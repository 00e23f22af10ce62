// The library's files: loading, saving with its debounce and ceiling, files that can't be used,
// and the image files.

#include "tests/App/Clipboard/HistoryStoreFixture.h"

namespace {

// --- Files and saving ----------------------------------------------------------------------------

// "Reset all settings" empties the defaults; the store's settings then read, and announce, what a
// fresh start would read, instead of the values they had before.
TEST_F(ClipboardHistoryStoreTest, ResetSettingsAreTheDefaults)
{
    open();
    settings().paused.set(true);
    settings().skipSecrets.set(false);
    settings().ignoredBundleIDs.set({u"x.y"_s});
    settings().retentionDays.set(7);
    // The spies are made after the four settings were changed, so they count only what the reset
    // itself announces. Made any earlier, they would also count the changes above.
    QSignalSpy paused(&settings().paused, &SettingItem::changed);
    QSignalSpy ignored(&settings().ignoredBundleIDs, &SettingItem::changed);
    QSignalSpy maxItems(&settings().maxItems, &SettingItem::changed);

    defaults.removeAll();
    EXPECT_FALSE(settings().paused.value());
    EXPECT_TRUE(settings().skipSecrets.value());
    EXPECT_EQ(settings().retentionDays.value(), 0);
    EXPECT_EQ(settings().ignoredBundleIDs.value(), SensitiveContentDetector::passwordManagerBundleIDs());
    EXPECT_EQ(paused.count(), 1);
    EXPECT_EQ(ignored.count(), 1);
    EXPECT_EQ(maxItems.count(), 0) << "a key that was not stored is not announced";
    EXPECT_FALSE(defaults.contains(AppSettings::of(defaults).paused.key())) << "the reset writes nothing back";
}

// The folder itself must stay absent, so creating it without a file would fail too. Only the
// defaults are touched: the colour migration counts as done on a first start, so it will not
// recolour a board on a later one.
TEST_F(ClipboardHistoryStoreTest, FirstStartWritesNothingUntilAChange)
{
    ClipboardHistoryStore &s = open();
    EXPECT_EQ(s.pinboards(), Pinboard::defaults());
    EXPECT_TRUE(s.items().isEmpty());
    s.flushPendingSave();
    EXPECT_FALSE(QFile::exists(folder()));
    EXPECT_EQ(defaults.boolean(Pinboard::promptsOrangeMigrationKey()), true);
}

TEST_F(ClipboardHistoryStoreTest, LoadsAndSavesTheLibraryUnchanged)
{
    ClipboardItem rich = textItem(u"Grüße"_s, ago(60s));
    rich.setRtfData(QByteArray("{\\rtf1 x}"));
    rich.setCustomTitle(u"Title"_s);
    rich.setConcealed(true);
    rich.setLastUsedAt(now());
    ClipboardItem files(QUuid::createUuid(), ClipboardItemKind::file, u"/a\n/b"_s, std::nullopt,
                        QStringList{u"/a"_s, u"/b"_s}, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, ago(120s), ago(30s), userBoardID, std::nullopt,
                        false, ClipboardItem::makeContentHash(ClipboardItemKind::file, "/a\n/b"));
    ClipboardItem image = imageItem(u"C0FFEE00-0000-4000-8000-000000000001.png"_s, ago(90s));
    image.setRecognizedText(QString());
    const QList<ClipboardItem> items{rich, files, image, textItem(u"prompt"_s, ago(10s),
                                                                  Pinboard::promptsID(), true)};
    // The boards are in an order no fresh start would give: the user's board first, then the
    // default ones reversed. The comparison after opening therefore shows that the file's order is
    // kept.
    const QList<Pinboard> boards{userBoard(), Pinboard::defaults().at(1), Pinboard::defaults().at(0)};
    writeHistory(items);
    writePinboards(boards);
    writeBytes(path(u"Images/C0FFEE00-0000-4000-8000-000000000001.png"_s), "png");
    // Taken before the store opens, so the later comparison is with the input and not with
    // something the store may have rewritten while loading.
    const QByteArray historyBytes = contentOf(path(u"history.json"_s));

    ClipboardHistoryStore &s = open();
    EXPECT_EQ(s.items(), items);
    EXPECT_EQ(s.pinboards(), boards);

    // Nothing has changed since loading, so a save has to be asked for. With a flush alone there
    // would be nothing to write, and the comparison of the bytes would hold without proving that a
    // rewrite gives the same file.
    s.scheduleSave();
    s.flushPendingSave();
    EXPECT_EQ(contentOf(path(u"history.json"_s)), historyBytes);
    EXPECT_TRUE(historyBytes.startsWith("[{\"id\":\""));   // compact, in item order
    EXPECT_TRUE(QFile::exists(path(u"Images/C0FFEE00-0000-4000-8000-000000000001.png"_s)));
}

TEST_F(ClipboardHistoryStoreTest, StorageFolderAndFilesAreTheUsersAlone)
{
    writeBytes(path(u"history.json"_s), "[]");
    // In Qt's permission flags each hex digit is one class: owner, user, group, other. 0x6644 lets
    // the owner read and write and everyone else read; the expected 0x6000 leaves the owner's read
    // and write alone, and 0x7000 adds the right to enter a folder.
    QFile::setPermissions(path(u"history.json"_s), QFile::Permissions(0x6644));
    ClipboardHistoryStore &s = open();
    // With the folder gone, the saves below have to create it again, so the modes checked are
    // those the store gives and not those left by the test's own writing.
    QDir(folder()).removeRecursively();

    // Each of the three steps leads to a different file: the new board to pinboards.json, the
    // lower cap to history.json, and the deletion to tombstones.json in the Sync folder, which
    // lies beside the library folder and not in it.
    s.createPinboard(u"Board"_s);
    settings().maxItems.set(10);
    s.deletePinboard(s.pinboards().last().id());
    s.flushPendingSave();
    EXPECT_EQ(modeOf(folder()), 0x7000);
    EXPECT_EQ(modeOf(path(u"history.json"_s)), 0x6000);
    EXPECT_EQ(modeOf(path(u"pinboards.json"_s)), 0x6000);
    EXPECT_EQ(modeOf(root.filePath(u"Sync/tombstones.json"_s)), 0x6000);
    EXPECT_EQ(modeOf(root.filePath(u"Sync"_s)), 0x7000);

    // An existing file loses wider permissions on its next write.
    writeBytes(path(u"history.json"_s), "[]");
    QFile::setPermissions(path(u"history.json"_s), QFile::Permissions(0x6644));
    s.scheduleSave();
    s.flushPendingSave();
    EXPECT_EQ(modeOf(path(u"history.json"_s)), 0x6000);
}

// Each change starts the 0.4 s of quiet again. The cap changes at 0, 100 and 200 ms, so the write
// is due at 600 ms: at 599 ms the file still holds five items, and one millisecond later it holds
// the two newest.
TEST_F(ClipboardHistoryStoreTest, DebouncesHistorySaves)
{
    QList<ClipboardItem> items;
    for (int i = 0; i < 5; ++i)
        items.append(textItem(QString::number(i), ago(std::chrono::seconds(10 * i))));
    writeHistory(items);
    open();

    settings().maxItems.set(4);
    scheduler.advance(100ms);
    settings().maxItems.set(3);
    scheduler.advance(100ms);
    settings().maxItems.set(2);
    scheduler.advance(399ms);
    // Lets work that is already queued finish, so that five items on disk mean no write was
    // started, not that one is still on its way.
    settle();
    EXPECT_EQ(historyOnDisk().size(), 5);   // nothing written yet
    scheduler.advance(1ms);
    settle();
    EXPECT_EQ(texts(historyOnDisk()), QStringList({u"0"_s, u"1"_s}));
    EXPECT_EQ(libraryWrites, 3);
}

TEST_F(ClipboardHistoryStoreTest, SteadyStreamOfChangesIsWrittenAtLeastEverySecond)
{
    // A change every 0.1 s for 5 s never leaves 0.4 s of quiet: the ceiling writes anyway.
    ClipboardHistoryStore &s = open();
    QList<qint64> writtenAt;   // ms since the first change, at each new file content
    QList<qint64> lagOfEachChange;
    qsizetype onDisk = 0;
    QList<qint64> changedAt;
    // The changes stop at 4.9 s, but the loop runs on to 5.6 s on the clock. That is longer than
    // the 0.4 s of quiet after the last change, so a late extra write would show up in the list.
    for (qint64 t = 0; t <= 5500; t += 100) {
        if (t < 5000) {
            s.insert(textItem(u"stream %1"_s.arg(t), now()));
            changedAt.append(t);
        }
        scheduler.advance(100ms);
        settle();
        // The file is looked at after the clock has moved, so what is seen belongs to t + 100. The
        // first write shows up in the round with t = 900 and is noted as 1000; it holds the ten
        // changes made from 0 to 900 ms.
        const qsizetype count = historyOnDisk().size();
        if (count != onDisk) {
            writtenAt.append(t + 100);
            // Each change adds one item at the end, so an item's index in the file is also the
            // index of its change. In the first write the change at 0 ms has waited 1000 ms and
            // the one at 900 ms only 100 ms.
            for (qsizetype i = onDisk; i < count; ++i)
                lagOfEachChange.append(t + 100 - changedAt.at(i));
            onDisk = count;
        }
    }
    EXPECT_EQ(onDisk, 50);
    // Every second while the changes come (the last at 4.9 s is in the write at 5 s).
    EXPECT_EQ(writtenAt, (QList<qint64>{1000, 2000, 3000, 4000, 5000}));
    EXPECT_LE(*std::max_element(lagOfEachChange.cbegin(), lagOfEachChange.cend()), 1000);
}

TEST_F(ClipboardHistoryStoreTest, PendingSaveIsWrittenByFlushAndOnRelease)
{
    writeHistory({textItem(u"a"_s, ago(20s)), textItem(u"b"_s, ago(10s))});
    open();
    settings().maxItems.set(1);
    store->flushPendingSave();
    EXPECT_EQ(texts(historyOnDisk()), QStringList{u"b"_s});
    EXPECT_EQ(scheduler.pendingCount(), 0);   // the timed run was cancelled

    writeHistory({textItem(u"a"_s, ago(20s)), textItem(u"b"_s, ago(10s))});
    // The first half left a cap of 1 in the defaults. Without this the second store would start
    // with that cap, and setting it to 1 below would not be a change that needs saving.
    defaults.remove(AppSettings::of(defaults).maxItems.key());
    open();
    settings().maxItems.set(1);
    // Destroying the store has to write the pending save by itself: the clock is not moved and no
    // flush is called.
    store.reset();
    EXPECT_EQ(texts(historyOnDisk()), QStringList{u"b"_s});
}

TEST_F(ClipboardHistoryStoreTest, UndecodableHistoryIsMovedAsideAndTheNextSaveStartsAfresh)
{
    const qint64 seconds = now().toSecsSinceEpoch();
    // The name carries the clock's seconds. The clock is not moved in this test, so each case
    // expects the same name, and a second file set aside in the same second needs a number after
    // it.
    const QString quarantined = path(u"history.corrupt-%1.json"_s.arg(seconds));
    const QString second = path(u"history.corrupt-%1-1.json"_s.arg(seconds));
    const struct
    {
        const char *name;
        QByteArray content;
    } cases[] = {{"InvalidJson", "[{\"id\":"}, {"EmptyFile", ""}, {"BadRecord", "[{\"id\":1}]"}};
    // An empty file is not taken for an empty history, and one record with a number for its id
    // makes the whole file undecodable. In each case the bytes must survive unchanged under the
    // other name.
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Frees the name the previous case used for its file; otherwise the next one would be
        // moved to the numbered name.
        QDir(folder()).removeRecursively();
        writeBytes(path(u"history.json"_s), row.content);
        ClipboardHistoryStore &s = open();
        EXPECT_TRUE(s.items().isEmpty());
        EXPECT_TRUE(s.historyWritesEnabled());
        EXPECT_FALSE(QFile::exists(path(u"history.json"_s)));
        EXPECT_EQ(contentOf(quarantined), row.content);
        settings().maxItems.set(3);
        s.flushPendingSave();
        EXPECT_EQ(contentOf(path(u"history.json"_s)), QByteArray("[]"));
    }

    // The name is taken: a free one is picked, the earlier file stays.
    writeBytes(path(u"history.json"_s), "garbage");
    open();
    EXPECT_EQ(contentOf(quarantined), cases[2].content);
    EXPECT_EQ(contentOf(second), QByteArray("garbage"));
}

TEST_F(ClipboardHistoryStoreTest, HistoryThatCannotBeSetAsideIsNeverOverwritten)
{
    // Every name the move could take is taken.
    const qint64 seconds = now().toSecsSinceEpoch();
    writeBytes(path(u"history.corrupt-%1.json"_s.arg(seconds)), "old");
    // The numbers run from 1 to 999, which together with the plain name makes 1000 files. If the
    // store's own limit were raised, this loop would have to follow, or the move would find a free
    // name.
    for (int n = 1; n < 1000; ++n)
        writeBytes(path(u"history.corrupt-%1-%2.json"_s.arg(seconds).arg(n)), "old");
    writeBytes(path(u"history.json"_s), "garbage");

    ClipboardHistoryStore &s = open();
    EXPECT_FALSE(s.historyWritesEnabled());
    EXPECT_TRUE(s.items().isEmpty());
    // The same change leads to a written file when writes are enabled, as in the test before. Here
    // it must leave both the unreadable history and the older files alone.
    settings().maxItems.set(3);
    s.flushPendingSave();
    EXPECT_EQ(contentOf(path(u"history.json"_s)), QByteArray("garbage"));
    EXPECT_EQ(contentOf(path(u"history.corrupt-%1.json"_s.arg(seconds))), QByteArray("old"));
}

TEST_F(ClipboardHistoryStoreTest, UnreadableHistorySuspendsWritesAndStaysInPlace)
{
    // A folder where the file should be: there, but not readable as a file (also for root).
    QDir().mkpath(path(u"history.json"_s));
    // A file inside the folder shows whether the folder was removed, replaced or moved: its
    // content is read back from the same path at the end.
    writeBytes(path(u"history.json/keep"_s), "x");

    ClipboardHistoryStore &s = open();
    EXPECT_TRUE(s.items().isEmpty());
    EXPECT_FALSE(s.historyWritesEnabled());
    settings().maxItems.set(3);
    s.flushPendingSave();
    EXPECT_EQ(contentOf(path(u"history.json/keep"_s)), QByteArray("x"));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList());
}

// The images belong to the history we could not read: the next run reads it and needs them.
TEST_F(ClipboardHistoryStoreTest, UnreadHistoryKeepsItsImages)
{
    const qint64 seconds = now().toSecsSinceEpoch();
    writeBytes(path(u"history.corrupt-%1.json"_s.arg(seconds)), "old");
    for (int n = 1; n < 1000; ++n)
        writeBytes(path(u"history.corrupt-%1-%2.json"_s.arg(seconds).arg(n)), "old");
    const struct
    {
        const char *name;
        std::function<void()> makeUnread;
    } cases[] = {
        {"Unreadable", [&] { QDir().mkpath(path(u"history.json"_s)); }},
        {"UndecodableAndNotMovable", [&] { writeBytes(path(u"history.json"_s), "garbage"); }},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // The first case leaves a folder under this name and the second needs a file there, so
        // both kinds are cleared before each case.
        QDir(path(u"history.json"_s)).removeRecursively();
        QFile::remove(path(u"history.json"_s));
        row.makeUnread();
        // No loaded item names this image, because the history was not read. To a sweep it looks
        // just like an orphan, so the sweep must not run while history writes are suspended.
        writeBytes(path(u"Images/A.png"_s), "x");
        ClipboardHistoryStore &s = open();
        ASSERT_FALSE(s.historyWritesEnabled());
        settle();
        EXPECT_TRUE(QFile::exists(path(u"Images/A.png"_s)));
    }
}

TEST_F(ClipboardHistoryStoreTest, UndecodablePinboardsAreMovedAsideAndLinksCleared)
{
    const QDateTime used = ago(60s);
    writeBytes(path(u"pinboards.json"_s), "[{\"name\":");
    writeHistory({textItem(u"in work board"_s, used, userBoardID), textItem(u"free"_s, used)});

    ClipboardHistoryStore &s = open();
    EXPECT_EQ(s.pinboards(), Pinboard::defaults());
    EXPECT_EQ(contentOf(path(u"pinboards.corrupt-%1.json"_s.arg(now().toSecsSinceEpoch()))),
              QByteArray("[{\"name\":"));
    EXPECT_FALSE(s.items().at(0).pinboardID().has_value());

    // The test changes nothing after opening. The save that falls due here comes from the repair
    // itself, which cleared the link to the lost board.
    scheduler.advance(400ms);
    settle();
    const QList<ClipboardItem> onDisk = historyOnDisk();
    ASSERT_EQ(onDisk.size(), 2);
    EXPECT_FALSE(onDisk.at(0).pinboardID().has_value());
    EXPECT_FALSE(QFile::exists(path(u"pinboards.json"_s)));   // written only on a board change
}

// Boards we could not read are still the user's: the items keep their links to them, in memory
// and in the history file, and the board's manual items are not taken by the cap.
TEST_F(ClipboardHistoryStoreTest, UnreadPinboardsKeepTheItemsLinks)
{
    // The cap is in place before the store opens, so loading is put to the test too. Only the free
    // item counts towards the cap of 1; were the links cleared, the pinned one would count as well
    // and an item would have to go.
    defaults.setInteger(AppSettings::of(defaults).maxItems.key(), 1);
    QDir().mkpath(path(u"pinboards.json"_s));   // there, but not readable as a file
    const QList<ClipboardItem> items{textItem(u"prompt"_s, ago(90s), userBoardID, true),
                                     textItem(u"pinned"_s, ago(60s), userBoardID),
                                     textItem(u"free"_s, ago(30s))};
    writeHistory(items);

    ClipboardHistoryStore &s = open();
    EXPECT_FALSE(s.pinboardWritesEnabled());
    EXPECT_EQ(s.pinboards(), Pinboard::defaults());
    EXPECT_EQ(s.items(), items);

    settings().maxItems.set(1);
    // Suspended board writes do not suspend those of the history: this file is written, with the
    // links still in it.
    s.flushPendingSave();
    EXPECT_EQ(historyOnDisk(), items);
    EXPECT_TRUE(QFileInfo(path(u"pinboards.json"_s)).isDir());
}

TEST_F(ClipboardHistoryStoreTest, EnsuresThePromptsBoardAndMigratesItsColourOnce)
{
    Pinboard purplePrompts = Pinboard::defaults().at(1);
    purplePrompts.color = PinboardColor::purple;

    writePinboards({userBoard()});
    ClipboardHistoryStore &s = open();
    // Two boards and not three: the prompts board is added whenever it is missing, while Favorites
    // comes back only when an item links to it, as the repair test shows.
    ASSERT_EQ(s.pinboards().size(), 2);
    EXPECT_EQ(s.pinboards().at(1).id(), Pinboard::promptsID());
    settle();
    EXPECT_EQ(pinboardsOnDisk(), QList<Pinboard>{userBoard()});   // not migrated: nothing written

    // The flag is set: a purple prompts board stays purple.
    writePinboards({purplePrompts});
    EXPECT_EQ(open().pinboards().at(0).color, PinboardColor::purple);

    // Without the flag the next start counts as the first again. The file still holds the purple
    // board, because the open before neither recoloured nor rewrote it.
    defaults.remove(Pinboard::promptsOrangeMigrationKey());
    EXPECT_EQ(open().pinboards().at(0).color, PinboardColor::orange);
    settle();
    EXPECT_EQ(pinboardsOnDisk().at(0).color, PinboardColor::orange);
    EXPECT_EQ(defaults.boolean(Pinboard::promptsOrangeMigrationKey()), true);
}

TEST_F(ClipboardHistoryStoreTest, RepairRestoresFavoritesAndClearsOtherBrokenLinks)
{
    const QUuid gone = QUuid::createUuid();
    writePinboards({userBoard()});
    writeHistory({textItem(u"lost"_s, ago(5s), gone), textItem(u"star"_s, ago(4s), Pinboard::favoritesID()),
                  textItem(u"work"_s, ago(3s), userBoardID)});

    ClipboardHistoryStore &s = open();
    // The three are Favorites, put back at the front because an item links to it, the user's board
    // from the file, and the prompts board. The link to the unknown board has nothing to restore,
    // so it is cleared and its item stays.
    ASSERT_EQ(s.pinboards().size(), 3);
    EXPECT_EQ(s.pinboards().at(0), Pinboard::defaults().at(0));
    EXPECT_EQ(s.pinboards().at(1), userBoard());
    EXPECT_FALSE(s.items().at(0).pinboardID().has_value());
    EXPECT_EQ(s.items().at(1).pinboardID(), Pinboard::favoritesID());
    EXPECT_EQ(s.items().at(2).pinboardID(), userBoardID);

    s.flushPendingSave();
    EXPECT_EQ(pinboardsOnDisk(), s.pinboards());
    EXPECT_EQ(historyOnDisk(), s.items());
}

TEST_F(ClipboardHistoryStoreTest, SweepsImageFilesNoItemNames)
{
    writeHistory({imageItem(u"kept.png"_s, ago(5s))});
    for (const QString &name : {u"kept.png"_s, u"orphan.png"_s, u".hidden"_s})
        writeBytes(path(u"Images/"_s + name), "x");
    open();
    settle();
    // QDir leaves dot files out unless asked for them. Without the Hidden filter a leftover
    // .hidden would go unnoticed.
    EXPECT_EQ(QDir(path(u"Images"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"kept.png"_s});
}

TEST_F(ClipboardHistoryStoreTest, ImageNamesAreUsedAsPathsOnlyWhenPlain)
{
    writeBytes(path(u"victim.txt"_s), "keep me");
    writeBytes(root.filePath(u"outside.png"_s), "keep me");
    // Read as paths from the Images folder, these names reach a file in the library folder, a file
    // beside the library folder, and the library folder itself. The plain name is the control: its
    // file must go, which proves that the removal ran.
    writeHistory({imageItem(u"../victim.txt"_s, ago(3s)), imageItem(u"../../outside.png"_s, ago(2s)),
                  imageItem(u".."_s, ago(1s)), imageItem(u"plain.png"_s, now())});
    writeBytes(path(u"Images/plain.png"_s), "x");
    ClipboardHistoryStore &s = open();

    // Every item falls out of a one-day retention.
    scheduler.advance(48h);
    settings().retentionDays.set(1);
    settle();
    EXPECT_TRUE(s.items().isEmpty());
    EXPECT_EQ(contentOf(path(u"victim.txt"_s)), QByteArray("keep me"));
    EXPECT_EQ(contentOf(root.filePath(u"outside.png"_s)), QByteArray("keep me"));
    EXPECT_TRUE(QFileInfo(path(u"Images"_s)).isDir());
    EXPECT_FALSE(QFile::exists(path(u"Images/plain.png"_s)));

    // A name is refused when it is empty, stands for a folder or contains a separator, and the
    // answer is then an empty string. The name accepted below has no file, so the check looks at
    // the name and not at the disk.
    for (const QString &name : {QString(), u"."_s, u".."_s, u"a/b"_s, u"../x.png"_s, u"/etc/passwd"_s})
        EXPECT_EQ(s.imageURL(name), QString()) << name.toStdString();
    EXPECT_EQ(s.imageURL(u"A.png"_s), path(u"Images/A.png"_s));
}

} // namespace

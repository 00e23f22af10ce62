// The library as the sync engine sees it: merged libraries, and reads and replacements from
// another thread.

#include "tests/App/Clipboard/HistoryStoreFixture.h"

namespace {

// --- Cloud sync ------------------------------------------------------------------------------------

TEST_F(ClipboardHistoryStoreTest, MergeEnsuresPromptsRepairsLinksAndRemovesImagesOfItemsThatLeft)
{
    // gone.png will lose its only item, while kept.png will pass from one item to another.
    const ClipboardItem gone = imageItem(u"gone.png"_s, ago(3s));
    const ClipboardItem replaced = imageItem(u"kept.png"_s, ago(2s));
    writeHistory({gone, replaced, textItem(u"starred"_s, ago(1s), Pinboard::favoritesID())});
    writeBytes(path(u"Images/gone.png"_s), "x");
    writeBytes(path(u"Images/kept.png"_s), "x");
    ClipboardHistoryStore &s = open();
    QSignalSpy itemsChanged(&s, &ClipboardHistoryStore::itemsChanged);

    s.replaceLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &boards) {
        boards.clear();
        // The list runs from oldest to newest, so these two calls take out gone and replaced and
        // leave the starred text.
        items.removeFirst();
        items.removeFirst();
        items.append(imageItem(u"kept.png"_s, ago(2s)));   // another item, the same file
    });
    settle();
    // A file is removed when no item names it any more, not whenever an item that named it leaves.
    EXPECT_FALSE(QFile::exists(path(u"Images/gone.png"_s)));
    EXPECT_TRUE(QFile::exists(path(u"Images/kept.png"_s)));
    // Both boards return although the merge emptied the list: the prompts in any case, the
    // favorites because the starred text still links to them.
    ASSERT_EQ(s.pinboards().size(), 2);
    EXPECT_EQ(s.pinboards().at(0).id(), Pinboard::favoritesID());
    EXPECT_EQ(s.pinboards().at(1).id(), Pinboard::promptsID());
    // One signal for the whole merge, however many items came and went.
    EXPECT_EQ(itemsChanged.count(), 1);
    // Items dropped by a merge leave no tombstone, unlike those removed with deleteItem().
    EXPECT_FALSE(QFile::exists(root.filePath(u"Sync/tombstones.json"_s)));
    // Saving is deferred, so it is forced before the files are compared with memory.
    s.flushPendingSave();
    EXPECT_EQ(historyOnDisk(), s.items());
    EXPECT_EQ(pinboardsOnDisk(), s.pinboards());

    // A merge that changes nothing announces nothing.
    itemsChanged.clear();
    s.replaceLibrary([](QList<ClipboardItem> &, QList<Pinboard> &) {});
    EXPECT_EQ(itemsChanged.count(), 0);
}

using ClipboardHistoryStoreThreadTest = ClipboardHistoryStoreTest;

TEST_F(ClipboardHistoryStoreThreadTest, WorkerThreadReadsAndReplacesTheLibrary)
{
    writeHistory({textItem(u"a"_s, ago(2s))});
    ClipboardHistoryStore &s = open();

    // Written by the worker and read here only after it has finished, so they need no lock.
    CloudSyncLibrary::Snapshot before, after;
    bool onMainThread = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        CloudSyncLibrary &library = s;
        before = library.syncSnapshot();
        library.applySyncedLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &boards) {
            onMainThread = QThread::currentThread() == s.thread();
            items.append(textItem(u"b"_s, ago(1s)));
            boards.clear();
        });
        // Returns only once the main thread has applied it.
        after = library.syncSnapshot();
    }));
    worker->start();
    // The main thread has to keep handling events, because the replacement runs on it while the
    // worker waits. A plain wait() on the worker would block both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return worker->isFinished(); }, 10000));

    EXPECT_EQ(texts(before.items), QStringList{u"a"_s});
    EXPECT_EQ(before.pinboards, Pinboard::defaults());
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(texts(after.items), QStringList({u"a"_s, u"b"_s}));
    // No item links to the favorites here, so only the prompts board is put back.
    EXPECT_EQ(after.pinboards, QList<Pinboard>{Pinboard::defaults().at(1)});
    EXPECT_EQ(after.items, s.items());
}

TEST_F(ClipboardHistoryStoreThreadTest, SnapshotsAreNeverTorn)
{
    ClipboardHistoryStore &s = open();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::unique_ptr<QThread> reader(QThread::create([&] {
        while (!stop) {
            // Merge i publishes the board named i, then the list of i items: a snapshot holds
            // merge i's boards with the items of merge i or i - 1, and each list whole.
            const CloudSyncLibrary::Snapshot snapshot = s.syncSnapshot();
            // Until the first merge the last board still has its default name, which counts as
            // merge 0.
            const QString name = snapshot.pinboards.last().name;
            const qsizetype merges = name == u"AI Prompts"_s ? 0 : name.toInt();
            const qsizetype count = snapshot.items.size();
            // With a board named 7, six or seven items are fine and the last text must be "6" or
            // "7" to match. Five or eight items, or another last text, count as torn.
            if ((count != merges && count != merges - 1)
                || (count > 0 && snapshot.items.last().text() != QString::number(count)))
                ++torn;
        }
    }));
    reader->start();
    for (int i = 1; i <= 200; ++i) {
        s.replaceLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &boards) {
            items.append(textItem(QString::number(i), now()));
            boards.last().name = QString::number(i);
        });
    }
    // The reader loops until told to stop and uses variables of this function, so it is stopped
    // and joined before the count is read.
    stop = true;
    reader->wait();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(s.syncSnapshot().items.size(), 200);
}

} // namespace

#include "App/Clipboard/ClipboardHistoryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <memory>

#include "App/Clipboard/ClipboardHistoryFiles.h"
#include "App/Clipboard/ClipboardRetentionOption.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "Kit/Model/SensitiveContentDetector.h"
#include "Kit/Support/Json.h"
#include "Kit/Sync/SyncTombstones.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {


const QUuid userBoardID = QUuid::fromString(u"{11111111-2222-4333-8444-555555555555}"_s);

ClipboardItem textItem(const QString &text, const QDateTime &lastUsed,
                       std::optional<QUuid> board = std::nullopt, bool manual = false)
{
    return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, text, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, u"com.example.editor"_s,
                         u"Editor"_s, lastUsed, lastUsed, board, std::nullopt, manual,
                         ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8()));
}

ClipboardItem imageItem(const QString &fileName, const QDateTime &lastUsed,
                        std::optional<QUuid> board = std::nullopt)
{
    return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::image, std::nullopt, std::nullopt,
                         std::nullopt, fileName, 640, 480, std::nullopt, std::nullopt, lastUsed,
                         lastUsed, board, std::nullopt, false,
                         ClipboardItem::makeContentHash(ClipboardItemKind::image, fileName.toUtf8()));
}

Pinboard userBoard(const QUuid &id = userBoardID, PinboardColor color = PinboardColor::blue)
{
    return Pinboard(id, u"Work"_s, color, Pinboard::Kind::standard, Json::distantPast());
}

template <typename Items>   // a list or a view of items
QStringList texts(const Items &items)
{
    QStringList result;
    for (const ClipboardItem &item : items)
        result.append(item.text().value_or(item.imageFileName().value_or(u"?"_s)));
    return result;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Owner, group and other permission bits (Qt's "user" bits repeat the owner's).
int modeOf(const QString &path)
{
    return int(QFileInfo(path).permissions()) & 0x7077;
}

// A store on a temporary folder ("<tmp>/Clipboard", so the sync folder is "<tmp>/Sync"), in-memory
// defaults and a fake clock.
class ClipboardHistoryStoreTest : public ApplicationTest
{
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    QString folder() const { return root.filePath(u"Clipboard"_s); }
    QString path(const QString &name) const { return folder() + u'/' + name; }
    QDateTime now() const { return scheduler.now(); }
    QDateTime ago(std::chrono::seconds seconds) const { return now().addSecs(-seconds.count()); }

    void writeHistory(const QList<ClipboardItem> &items)
    {
        ASSERT_TRUE(ClipboardHistoryFiles::writeHistory(items, folder(), path(u"history.json"_s)));
    }
    void writePinboards(const QList<Pinboard> &boards)
    {
        ASSERT_TRUE(ClipboardHistoryFiles::writePinboards(boards, folder(), path(u"pinboards.json"_s)));
    }
    QList<ClipboardItem> historyOnDisk() const
    {
        auto read = ClipboardHistoryFiles::readHistory(path(u"history.json"_s));
        return read ? read.value() : QList<ClipboardItem>();
    }
    QList<Pinboard> pinboardsOnDisk() const
    {
        auto read = ClipboardHistoryFiles::readPinboards(path(u"pinboards.json"_s));
        return read ? read.value() : QList<Pinboard>();
    }

    ClipboardHistoryStore &open()
    {
        store.reset();
        store = std::make_unique<ClipboardHistoryStore>(
            ClipboardHistoryStore::Environment{folder(), &defaults, &scheduler});
        store->setOnLibraryWrite([this] { ++libraryWrites; });
        return *store;
    }
    // Waits for every write and removal the store has queued.
    AppSettings &settings() { return AppSettings::of(defaults); }
    void settle() { store->saveQueue().flush(); }

    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    std::unique_ptr<ClipboardHistoryStore> store;
    int libraryWrites = 0;
};

// --- Settings ------------------------------------------------------------------------------------

TEST_F(ClipboardHistoryStoreTest, FreshDefaultsGiveTheDefaultSettingsAndWriteNoKey)
{
    ClipboardHistoryStore &s = open();
    EXPECT_EQ(s.settings().maxItems.value(), 500);
    EXPECT_EQ(s.settings().retentionDays.value(), 0);
    EXPECT_TRUE(s.settings().skipSecrets.value());
    EXPECT_EQ(s.settings().ignoredBundleIDs.value(), SensitiveContentDetector::passwordManagerBundleIDs());
    EXPECT_FALSE(s.settings().paused.value());
    EXPECT_TRUE(s.settings().autoPaste.value());
    EXPECT_FALSE(s.settings().plainTextByDefault.value());
    EXPECT_TRUE(s.settings().showCopyFeedback.value());
    EXPECT_FALSE(s.isMonitoring());
    for (const QString &key : {settings().maxItems.key(), settings().retentionDays.key(), settings().skipSecrets.key(),
                              settings().ignoredBundleIDs.key(), settings().paused.key(), settings().autoPaste.key(),
                              settings().plainTextByDefault.key(), settings().showCopyFeedback.key()}) {
        EXPECT_FALSE(defaults.contains(key)) << key.data();
    }
}

struct StoredSettingCase
{
    const char *name;
    QString key;
    Json::Value stored;
    QVariant expected;
};

// What the setting item reads as, whatever its type (sizes and days as int).
QVariant valueOf(const SettingItem *item)
{
    if (const auto *flag = dynamic_cast<const Setting<bool> *>(item))
        return flag->value();
    if (const auto *number = dynamic_cast<const Setting<qint64> *>(item))
        return int(number->value());
    if (const auto *list = dynamic_cast<const Setting<QStringList> *>(item))
        return list->value();
    return {};
}

TEST_F(ClipboardHistoryStoreTest, ReadsStoredSettingsWithTheirFallBacks)
{
    const QStringList passwordManagers = SensitiveContentDetector::passwordManagerBundleIDs();
    const StoredSettingCase cases[] = {
        {"MaxItemsZero", settings().maxItems.key(), 0, 500},
        {"MaxItemsNegative", settings().maxItems.key(), -5, 500},
        {"MaxItemsFifty", settings().maxItems.key(), 50, 50},
        // Numbers stored as text or with a fraction are those numbers; "true" and "false" as text
        // are the Booleans.
        {"MaxItemsAsString", settings().maxItems.key(), "50", 50},
        {"RetentionThirty", settings().retentionDays.key(), 30, 30},
        {"RetentionAsString", settings().retentionDays.key(), "30", 30},
        {"RetentionAsDouble", settings().retentionDays.key(), 1.5, 2},
        {"SkipSecretsFalse", settings().skipSecrets.key(), false, false},
        {"SkipSecretsAsString", settings().skipSecrets.key(), "false", false},
        {"PausedTrue", settings().paused.key(), true, true},
        {"PausedAsInteger", settings().paused.key(), 1, false},
        {"AutoPasteFalse", settings().autoPaste.key(), false, false},
        {"AutoPasteAsInteger", settings().autoPaste.key(), 0, true},
        {"PlainTextTrue", settings().plainTextByDefault.key(), true, true},
        {"FeedbackFalse", settings().showCopyFeedback.key(), false, false},
        {"FeedbackAsString", settings().showCopyFeedback.key(), "no", true},
        {"IgnoredList", settings().ignoredBundleIDs.key(), Json::Value::array({"a.b"}), QStringList{u"a.b"_s}},
        {"IgnoredEmptyList", settings().ignoredBundleIDs.key(), Json::Value::array(), QStringList()},
        {"IgnoredMixedList", settings().ignoredBundleIDs.key(), Json::Value::array({"a.b", 1}), passwordManagers},
        {"IgnoredAsString", settings().ignoredBundleIDs.key(), "a.b", passwordManagers},
    };
    for (const StoredSettingCase &row : cases) {
        SCOPED_TRACE(row.name);
        for (const QString &key : {settings().maxItems.key(), settings().retentionDays.key(), settings().skipSecrets.key(),
                                  settings().ignoredBundleIDs.key(), settings().paused.key(), settings().autoPaste.key(),
                                  settings().plainTextByDefault.key(), settings().showCopyFeedback.key()})
            defaults.remove(key);
        defaults.setValue(row.key, row.stored);
        EXPECT_EQ(valueOf(open().settings().item(row.key)), row.expected);
    }
}

// The store's settings are its items: every write stores the key and is announced, also when the
// value is unchanged.
TEST_F(ClipboardHistoryStoreTest, SettingWritesStoreTheKeyEveryTime)
{
    ClipboardHistoryStore &s = open();
    QSignalSpy paused(&s.settings().paused, &SettingItem::changed);
    QSignalSpy maxItems(&s.settings().maxItems, &SettingItem::changed);
    QSignalSpy ignored(&s.settings().ignoredBundleIDs, &SettingItem::changed);

    s.settings().paused.set(true);
    s.settings().paused.set(true);
    EXPECT_EQ(paused.count(), 2);
    EXPECT_EQ(defaults.boolean(AppSettings::of(defaults).paused.key()), true);

    s.settings().ignoredBundleIDs.set({u"x.y"_s});
    s.settings().ignoredBundleIDs.set({u"x.y"_s});
    EXPECT_EQ(ignored.count(), 2);
    EXPECT_EQ(defaults.stringList(AppSettings::of(defaults).ignoredBundleIDs.key()), QStringList{u"x.y"_s});

    // The current value still writes the key, applies the limits and schedules a save.
    s.settings().maxItems.set(500);
    EXPECT_EQ(maxItems.count(), 1);
    EXPECT_EQ(defaults.integer(AppSettings::of(defaults).maxItems.key()), 500);
    EXPECT_EQ(libraryWrites, 1);
    EXPECT_EQ(scheduler.pendingCount(), 1);

    // A size below 1 is no size, in this run as at the next start: the default is in force, not a
    // cap that empties the history.
    s.settings().maxItems.set(0);
    EXPECT_EQ(s.maxItemsInForce(), 500);
    EXPECT_EQ(maxItems.count(), 2);

    const QList<Setting<bool> AppSettings::*> booleans = {&AppSettings::skipSecrets, &AppSettings::autoPaste,
                                                         &AppSettings::plainTextByDefault,
                                                         &AppSettings::showCopyFeedback};
    for (Setting<bool> AppSettings::*member : booleans) {
        Setting<bool> &item = s.settings().*member;
        SCOPED_TRACE(item.key().toStdString());
        item.set(false);
        EXPECT_EQ(defaults.boolean(item.key()), false);
        item.set(true);
        EXPECT_EQ(defaults.boolean(item.key()), true);
    }
}

TEST(ClipboardRetentionOptionTest, RawValuesAndTitles)
{
    QList<int> raw;
    QStringList titles;
    for (ClipboardRetentionOption option : allClipboardRetentionOptions()) {
        raw.append(rawValue(option));
        titles.append(title(option));
        EXPECT_EQ(clipboardRetentionOption(rawValue(option)), option);
    }
    EXPECT_EQ(raw, QList<int>({1, 7, 30, 90, 0}));
    EXPECT_EQ(titles, QStringList({u"1 day"_s, u"1 week"_s, u"1 month"_s, u"3 months"_s, u"Forever"_s}));
    EXPECT_FALSE(clipboardRetentionOption(14).has_value());
}

// --- Files and saving ----------------------------------------------------------------------------

// "Reset all settings" empties the defaults; the store's settings then read, and announce, what a
// fresh start would read, instead of the values they had before.
TEST_F(ClipboardHistoryStoreTest, ResetSettingsAreTheDefaults)
{
    ClipboardHistoryStore &s = open();
    s.settings().paused.set(true);
    s.settings().skipSecrets.set(false);
    s.settings().ignoredBundleIDs.set({u"x.y"_s});
    s.settings().retentionDays.set(7);
    QSignalSpy paused(&s.settings().paused, &SettingItem::changed);
    QSignalSpy ignored(&s.settings().ignoredBundleIDs, &SettingItem::changed);
    QSignalSpy maxItems(&s.settings().maxItems, &SettingItem::changed);

    defaults.removeAll();
    EXPECT_FALSE(s.settings().paused.value());
    EXPECT_TRUE(s.settings().skipSecrets.value());
    EXPECT_EQ(s.settings().retentionDays.value(), 0);
    EXPECT_EQ(s.settings().ignoredBundleIDs.value(), SensitiveContentDetector::passwordManagerBundleIDs());
    EXPECT_EQ(paused.count(), 1);
    EXPECT_EQ(ignored.count(), 1);
    EXPECT_EQ(maxItems.count(), 0) << "a key that was not stored is not announced";
    EXPECT_FALSE(defaults.contains(AppSettings::of(defaults).paused.key())) << "the reset writes nothing back";
}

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
    const QList<Pinboard> boards{userBoard(), Pinboard::defaults().at(1), Pinboard::defaults().at(0)};
    writeHistory(items);
    writePinboards(boards);
    writeBytes(path(u"Images/C0FFEE00-0000-4000-8000-000000000001.png"_s), "png");
    const QByteArray historyBytes = contentOf(path(u"history.json"_s));

    ClipboardHistoryStore &s = open();
    EXPECT_EQ(s.items(), items);
    EXPECT_EQ(s.pinboards(), boards);

    s.scheduleSave();
    s.flushPendingSave();
    EXPECT_EQ(contentOf(path(u"history.json"_s)), historyBytes);
    EXPECT_TRUE(historyBytes.startsWith("[{\"id\":\""));   // compact, in item order
    EXPECT_TRUE(QFile::exists(path(u"Images/C0FFEE00-0000-4000-8000-000000000001.png"_s)));
}

TEST_F(ClipboardHistoryStoreTest, StorageFolderAndFilesAreTheUsersAlone)
{
    writeBytes(path(u"history.json"_s), "[]");
    QFile::setPermissions(path(u"history.json"_s), QFile::Permissions(0x6644));
    ClipboardHistoryStore &s = open();
    QDir(folder()).removeRecursively();

    s.createPinboard(u"Board"_s);
    s.settings().maxItems.set(10);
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

TEST_F(ClipboardHistoryStoreTest, DebouncesHistorySaves)
{
    QList<ClipboardItem> items;
    for (int i = 0; i < 5; ++i)
        items.append(textItem(QString::number(i), ago(std::chrono::seconds(10 * i))));
    writeHistory(items);
    ClipboardHistoryStore &s = open();

    s.settings().maxItems.set(4);
    scheduler.advance(100ms);
    s.settings().maxItems.set(3);
    scheduler.advance(100ms);
    s.settings().maxItems.set(2);
    scheduler.advance(399ms);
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
    for (qint64 t = 0; t <= 5500; t += 100) {
        if (t < 5000) {
            s.insert(textItem(u"stream %1"_s.arg(t), now()));
            changedAt.append(t);
        }
        scheduler.advance(100ms);
        settle();
        const qsizetype count = historyOnDisk().size();
        if (count != onDisk) {
            writtenAt.append(t + 100);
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
    open().settings().maxItems.set(1);
    store->flushPendingSave();
    EXPECT_EQ(texts(historyOnDisk()), QStringList{u"b"_s});
    EXPECT_EQ(scheduler.pendingCount(), 0);   // the timed run was cancelled

    writeHistory({textItem(u"a"_s, ago(20s)), textItem(u"b"_s, ago(10s))});
    defaults.remove(AppSettings::of(defaults).maxItems.key());
    open().settings().maxItems.set(1);
    store.reset();
    EXPECT_EQ(texts(historyOnDisk()), QStringList{u"b"_s});
}

TEST_F(ClipboardHistoryStoreTest, UndecodableHistoryIsMovedAsideAndTheNextSaveStartsAfresh)
{
    const qint64 seconds = now().toSecsSinceEpoch();
    const QString quarantined = path(u"history.corrupt-%1.json"_s.arg(seconds));
    const QString second = path(u"history.corrupt-%1-1.json"_s.arg(seconds));
    const struct
    {
        const char *name;
        QByteArray content;
    } cases[] = {{"InvalidJson", "[{\"id\":"}, {"EmptyFile", ""}, {"BadRecord", "[{\"id\":1}]"}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        QDir(folder()).removeRecursively();
        writeBytes(path(u"history.json"_s), row.content);
        ClipboardHistoryStore &s = open();
        EXPECT_TRUE(s.items().isEmpty());
        EXPECT_TRUE(s.historyWritesEnabled());
        EXPECT_FALSE(QFile::exists(path(u"history.json"_s)));
        EXPECT_EQ(contentOf(quarantined), row.content);
        s.settings().maxItems.set(3);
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
    for (int n = 1; n < 1000; ++n)
        writeBytes(path(u"history.corrupt-%1-%2.json"_s.arg(seconds).arg(n)), "old");
    writeBytes(path(u"history.json"_s), "garbage");

    ClipboardHistoryStore &s = open();
    EXPECT_FALSE(s.historyWritesEnabled());
    EXPECT_TRUE(s.items().isEmpty());
    s.settings().maxItems.set(3);
    s.flushPendingSave();
    EXPECT_EQ(contentOf(path(u"history.json"_s)), QByteArray("garbage"));
    EXPECT_EQ(contentOf(path(u"history.corrupt-%1.json"_s.arg(seconds))), QByteArray("old"));
}

TEST_F(ClipboardHistoryStoreTest, UnreadableHistorySuspendsWritesAndStaysInPlace)
{
    // A folder where the file should be: there, but not readable as a file (also for root).
    QDir().mkpath(path(u"history.json"_s));
    writeBytes(path(u"history.json/keep"_s), "x");

    ClipboardHistoryStore &s = open();
    EXPECT_TRUE(s.items().isEmpty());
    EXPECT_FALSE(s.historyWritesEnabled());
    s.settings().maxItems.set(3);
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
        QDir(path(u"history.json"_s)).removeRecursively();
        QFile::remove(path(u"history.json"_s));
        row.makeUnread();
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

    s.settings().maxItems.set(1);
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
    ASSERT_EQ(s.pinboards().size(), 2);
    EXPECT_EQ(s.pinboards().at(1).id(), Pinboard::promptsID());
    settle();
    EXPECT_EQ(pinboardsOnDisk(), QList<Pinboard>{userBoard()});   // not migrated: nothing written

    // The flag is set: a purple prompts board stays purple.
    writePinboards({purplePrompts});
    EXPECT_EQ(open().pinboards().at(0).color, PinboardColor::purple);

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
    EXPECT_EQ(QDir(path(u"Images"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"kept.png"_s});
}

TEST_F(ClipboardHistoryStoreTest, ImageNamesAreUsedAsPathsOnlyWhenPlain)
{
    writeBytes(path(u"victim.txt"_s), "keep me");
    writeBytes(root.filePath(u"outside.png"_s), "keep me");
    writeHistory({imageItem(u"../victim.txt"_s, ago(3s)), imageItem(u"../../outside.png"_s, ago(2s)),
                  imageItem(u".."_s, ago(1s)), imageItem(u"plain.png"_s, now())});
    writeBytes(path(u"Images/plain.png"_s), "x");
    ClipboardHistoryStore &s = open();

    // Every item falls out of a one-day retention.
    scheduler.advance(48h);
    s.settings().retentionDays.set(1);
    settle();
    EXPECT_TRUE(s.items().isEmpty());
    EXPECT_EQ(contentOf(path(u"victim.txt"_s)), QByteArray("keep me"));
    EXPECT_EQ(contentOf(root.filePath(u"outside.png"_s)), QByteArray("keep me"));
    EXPECT_TRUE(QFileInfo(path(u"Images"_s)).isDir());
    EXPECT_FALSE(QFile::exists(path(u"Images/plain.png"_s)));

    for (const QString &name : {QString(), u"."_s, u".."_s, u"a/b"_s, u"../x.png"_s, u"/etc/passwd"_s})
        EXPECT_EQ(s.imageURL(name), QString()) << name.toStdString();
    EXPECT_EQ(s.imageURL(u"A.png"_s), path(u"Images/A.png"_s));
}

// --- Limits ----------------------------------------------------------------------------------------

TEST_F(ClipboardHistoryStoreTest, RetentionRemovesOnlyOldUnpinnedItems)
{
    defaults.setInteger(AppSettings::of(defaults).retentionDays.key(), 1);
    writeHistory({textItem(u"25h"_s, ago(25h)), textItem(u"23h"_s, ago(23h)),
                  textItem(u"pinned year"_s, ago(24h * 365), Pinboard::promptsID()),
                  textItem(u"manual unlinked"_s, ago(48h), std::nullopt, true)});
    ClipboardHistoryStore &s = open();
    EXPECT_EQ(texts(s.items()), QStringList({u"23h"_s, u"pinned year"_s}));

    // Off for 0, below 0 and the forever choice.
    for (int days : {0, -3, rawValue(ClipboardRetentionOption::forever)}) {
        // The previous run ends first: a running store saves its history when the setting changes.
        store.reset();
        defaults.setInteger(AppSettings::of(defaults).retentionDays.key(), days);
        writeHistory({textItem(u"old"_s, ago(24h * 400))});
        EXPECT_EQ(open().items().size(), 1) << days;
    }
}

TEST_F(ClipboardHistoryStoreTest, CapRemovesTheLeastRecentlyUsedUnpinnedItemsAndTheirImages)
{
    QList<ClipboardItem> items;
    for (int i = 0; i < 150; ++i) {
        const QString name = u"img%1.png"_s.arg(i);
        items.append(imageItem(name, ago(std::chrono::seconds(i))));
        writeBytes(path(u"Images/"_s + name), "x");
    }
    for (int i = 0; i < 30; ++i)
        items.append(textItem(u"pinned %1"_s.arg(i), ago(std::chrono::hours(1000 + i)), userBoardID));
    // The 120th most recent shares its file with a pinned item: the file must stay.
    items.append(imageItem(u"img120.png"_s, ago(9999h), userBoardID));
    writePinboards({userBoard()});
    writeHistory(items);

    ClipboardHistoryStore &s = open();
    s.settings().maxItems.set(100);
    settle();
    int unpinned = 0;
    for (const ClipboardItem &item : s.items()) {
        if (!item.isPinned()) {
            ++unpinned;
            EXPECT_LT(item.imageFileName()->mid(3).chopped(4).toInt(), 100);
        }
    }
    EXPECT_EQ(unpinned, 100);
    EXPECT_EQ(s.items().size(), 131);
    EXPECT_TRUE(QFile::exists(path(u"Images/img99.png"_s)));
    EXPECT_FALSE(QFile::exists(path(u"Images/img100.png"_s)));
    EXPECT_FALSE(QFile::exists(path(u"Images/img149.png"_s)));
    EXPECT_TRUE(QFile::exists(path(u"Images/img120.png"_s)));

    // Raising the cap brings nothing back.
    s.settings().maxItems.set(1000);
    EXPECT_EQ(s.items().size(), 131);
}

TEST_F(ClipboardHistoryStoreTest, CapTakesTheLaterOfEqualDatesFirstAndCountsManualItems)
{
    const QDateTime same = ago(60s);
    defaults.setInteger(AppSettings::of(defaults).maxItems.key(), 2);
    writeHistory({textItem(u"first"_s, same), textItem(u"manual"_s, ago(10s), std::nullopt, true),
                  textItem(u"second"_s, same), textItem(u"third"_s, same)});
    EXPECT_EQ(texts(open().items()), QStringList({u"first"_s, u"manual"_s}));
}

TEST_F(ClipboardHistoryStoreTest, EnforceLimitsSavesOnlyWhenSomethingWasRemoved)
{
    defaults.setInteger(AppSettings::of(defaults).retentionDays.key(), 1);
    writeHistory({textItem(u"a"_s, ago(1h)), textItem(u"b"_s, ago(20h))});
    ClipboardHistoryStore &s = open();
    QSignalSpy itemsChanged(&s, &ClipboardHistoryStore::itemsChanged);

    s.enforceLimits();
    EXPECT_EQ(libraryWrites, 0);
    EXPECT_EQ(itemsChanged.count(), 0);

    scheduler.advance(5h);
    s.enforceLimits();
    EXPECT_EQ(texts(s.items()), QStringList{u"a"_s});
    EXPECT_EQ(libraryWrites, 1);
    EXPECT_EQ(itemsChanged.count(), 1);
}

// The size and the retention are applied whoever writes them, and a reset of all settings judges
// the size again as a fresh start would. The start: 600 unpinned items, one every hour (half an
// hour off the hour), no size stored: the cap in force is the 600 held at start.
TEST_F(ClipboardHistoryStoreTest, SizeAndRetentionFollowTheirSettings)
{
    const struct
    {
        const char *name;
        std::function<void(ClipboardHistoryStore &)> change;
        qsizetype items;
        qsizetype capInForce;
    } cases[] = {
        {"SizeWritten", [](ClipboardHistoryStore &s) { s.settings().maxItems.set(100); }, 100, 100},
        {"SizeWrittenOnAnotherThread",
         [](ClipboardHistoryStore &s) {
             QThread *writer = QThread::create([&s] { s.settings().maxItems.set(100); });
             writer->start();
             writer->wait();
             delete writer;
             QCoreApplication::processEvents();
         },
         100, 100},
        {"RetentionWritten", [](ClipboardHistoryStore &s) { s.settings().retentionDays.set(1); }, 24, 600},
        // A size chosen in this run lets the history grow past the default; after the reset no
        // size is chosen again, and the cap in force goes back to the items held at start.
        {"ResetAfterAChosenSize",
         [this](ClipboardHistoryStore &s) {
             s.settings().maxItems.set(2000);
             for (int i = 0; i < 100; ++i)
                 s.insert(textItem(u"new %1"_s.arg(i), now()));
             s.settings().resetAll();
         },
         600, 600},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        store.reset();
        defaults.removeAll();
        QList<ClipboardItem> items;
        for (int i = 0; i < 600; ++i)
            items.append(textItem(u"kept %1"_s.arg(i), ago(std::chrono::minutes(60 * i + 30))));
        writeHistory(items);
        ClipboardHistoryStore &s = open();
        ASSERT_EQ(s.maxItemsInForce(), 600);

        row.change(s);
        EXPECT_EQ(s.items().size(), row.items);
        EXPECT_EQ(s.maxItemsInForce(), row.capInForce);
        // The change saves: what is written is the history as it is now.
        scheduler.advance(ClipboardHistoryStore::saveCeiling);
        settle();
        EXPECT_EQ(historyOnDisk().size(), row.items);
    }
}

// --- Listings --------------------------------------------------------------------------------------

TEST_F(ClipboardHistoryStoreTest, ListingsFollowRecencyOrderStably)
{
    const QDateTime same = ago(30s);
    writePinboards({userBoard()});
    writeHistory({textItem(u"old"_s, ago(90s)), textItem(u"tie 1"_s, same),
                  textItem(u"prompt"_s, now(), userBoardID, true), textItem(u"tie 2"_s, same, userBoardID),
                  textItem(u"new"_s, ago(10s))});
    ClipboardHistoryStore &s = open();

    EXPECT_EQ(texts(s.historyItems()), QStringList({u"new"_s, u"tie 1"_s, u"tie 2"_s, u"old"_s}));
    EXPECT_EQ(texts(s.pinboardItems(userBoardID)), QStringList({u"prompt"_s, u"tie 2"_s}));
    EXPECT_EQ(s.pinboardItemCount(userBoardID), 2);
    EXPECT_EQ(s.pinboardItemCount(Pinboard::favoritesID()), 0);
    ASSERT_TRUE(s.latestItem().has_value());
    EXPECT_EQ(s.latestItem()->text(), u"new"_s);

    writeHistory({textItem(u"tie a"_s, same), textItem(u"tie b"_s, same)});
    EXPECT_EQ(open().latestItem()->text(), u"tie a"_s);
    writeHistory({textItem(u"only manual"_s, now(), userBoardID, true)});
    EXPECT_FALSE(open().latestItem().has_value());
}

struct SearchCase
{
    const char *name;
    QString query;
    std::optional<ClipboardItemKind> kind;
    std::optional<QUuid> board;
    QStringList expected;
};

TEST_F(ClipboardHistoryStoreTest, SearchMatchesFoldedSubstrings)
{
    ClipboardItem concealed = textItem(u"hunter2 secret"_s, ago(1s));
    concealed.setConcealed(true);
    concealed.setCustomTitle(u"Bank Login"_s);
    ClipboardItem link = textItem(u"https://example.com/Café"_s, ago(2s));
    link.setKind(ClipboardItemKind::url);
    ClipboardItem files(QUuid::createUuid(), ClipboardItemKind::file, u"/t/a.txt\n/t/b.txt\n/t/c.txt"_s,
                        std::nullopt, QStringList{u"/t/a.txt"_s, u"/t/b.txt"_s, u"/t/c.txt"_s},
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, ago(3s),
                        ago(3s), std::nullopt, std::nullopt, false,
                        ClipboardItem::makeContentHash(ClipboardItemKind::file, "/t/a.txt\n/t/b.txt\n/t/c.txt"));
    ClipboardItem image = imageItem(u"i.png"_s, ago(4s));
    image.setRecognizedText(u"Invoice total"_s);
    writePinboards({userBoard()});
    writeHistory({concealed, link, files, image, textItem(u"Straße Nr. 1"_s, ago(5s)),
                  textItem(u"cafe\u0301 decomposed"_s, ago(6s)),
                  textItem(u"manual note"_s, ago(7s), userBoardID, true),
                  textItem(u"pinned note"_s, ago(8s), userBoardID)});
    ClipboardHistoryStore &s = open();

    const QStringList history{u"hunter2 secret"_s, u"https://example.com/Café"_s, u"/t/a.txt\n/t/b.txt\n/t/c.txt"_s,
                              u"i.png"_s, u"Straße Nr. 1"_s, u"cafe\u0301 decomposed"_s, u"pinned note"_s};
    const SearchCase cases[] = {
        {"BlankQueryListsAll", u" \n\t "_s, {}, {}, history},
        {"Capitals", u"CAFÉ"_s, {}, {}, {u"https://example.com/Café"_s, u"cafe\u0301 decomposed"_s}},
        {"AccentMatters", u"cafe"_s, {}, {}, {}},
        {"WholeQueryIsOneSubstring", u"com/café"_s, {}, {}, {u"https://example.com/Café"_s}},
        {"WordOrderMatters", u"Nr. Straße"_s, {}, {}, {}},
        {"FullCaseFolding", u"STRASSE"_s, {}, {}, {u"Straße Nr. 1"_s}},
        {"ConcealedByTitleOnly", u"login"_s, {}, {}, {u"hunter2 secret"_s}},
        {"ConcealedTextHidden", u"hunter2"_s, {}, {}, {}},
        {"FileDisplayTitle", u"a.txt +2"_s, {}, {}, {u"/t/a.txt\n/t/b.txt\n/t/c.txt"_s}},
        {"ImageTitle", u"image 640×480"_s, {}, {}, {u"i.png"_s}},
        {"RecognizedText", u"invoice"_s, {}, {}, {u"i.png"_s}},
        {"SourceApp", u"editor"_s, ClipboardItemKind::text, {},
         {u"Straße Nr. 1"_s, u"cafe\u0301 decomposed"_s, u"pinned note"_s}},
        {"KindFilter", {}, ClipboardItemKind::url, {}, {u"https://example.com/Café"_s}},
        {"HistoryHasNoManual", u"note"_s, {}, {}, {u"pinned note"_s}},
        {"BoardHasManual", u"note"_s, {}, userBoardID, {u"manual note"_s, u"pinned note"_s}},
    };
    for (const SearchCase &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(texts(s.search(row.query, row.kind, row.board)), row.expected);
    }
    EXPECT_EQ(texts(s.search(QString())), texts(s.historyItems()));
}

TEST_F(ClipboardHistoryStoreTest, SearchFollowsChangedItems)
{
    writePinboards({userBoard()});
    writeHistory({textItem(u"alpha"_s, ago(2s), userBoardID), textItem(u"beta"_s, ago(1s))});
    ClipboardHistoryStore &s = open();
    EXPECT_EQ(texts(s.search(u"alpha"_s)), QStringList{u"alpha"_s});

    // The board goes: its captured item returns to the history and stays findable.
    s.deletePinboard(userBoardID);
    s.replaceLibrary([](QList<ClipboardItem> &items, QList<Pinboard> &) {
        items[1].setText(u"gamma"_s);
    });
    EXPECT_EQ(texts(s.search(u"a"_s)), QStringList({u"gamma"_s, u"alpha"_s}));
    EXPECT_TRUE(s.search(u"beta"_s).isEmpty());

    // An item removed from the front shifts the others.
    s.settings().maxItems.set(1);
    s.replaceLibrary([](QList<ClipboardItem> &items, QList<Pinboard> &) {
        items.prepend(textItem(u"delta"_s, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), userBoardID));
    });
    EXPECT_EQ(texts(s.search(u"a"_s)), QStringList({u"gamma"_s}));
    EXPECT_EQ(texts(s.search(u"delta"_s)), QStringList());   // its board is gone: unlinked, then capped
}

TEST_F(ClipboardHistoryStoreTest, SearchFollowsRepeatedEditsOfOneItem)
{
    // Each edit leaves the old folded text behind in the index until it is tidied: every search
    // must still see exactly the current texts, before and after that.
    writeHistory({textItem(u"first steady"_s, ago(2s)), textItem(u"second steady"_s, ago(1s))});
    ClipboardHistoryStore &s = open();
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const QString word = u"round%1x"_s.arg(round);
        s.replaceLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &) {
            items[0].setText(word + QString(500, u'z'));
        });
        EXPECT_EQ(s.search(word).size(), 1);
        EXPECT_TRUE(s.search(u"round%1x"_s.arg(round - 1)).isEmpty());
        EXPECT_EQ(texts(s.search(u"steady"_s)), QStringList{u"second steady"_s});
    }
}

TEST_F(ClipboardHistoryStoreTest, SearchOfALargeHistoryAgreesWithAPlainScan)
{
    // Large enough to be searched in parts at once, and not a whole number of 64-item blocks:
    // every hit must come back once, in recency order, whichever part found it.
    const QStringList words{u"alpha"_s, u"Beta"_s, u"café"_s, u"delta"_s, u"EPSILON"_s, u"zeta"_s,
                            u"theta"_s, u"kappa"_s, u"lambda"_s, u"sigma"_s, u"omega"_s, u"rho"_s};
    QList<ClipboardItem> items;
    for (int i = 0; i < 20011; ++i) {
        QString text;
        for (int w = 0; w < 4 + i % 7; ++w)
            text += words.at((i * 7 + w * 5 + i / 13) % words.size()) + u' ';
        text += QString::number(i);
        const bool inBoard = i % 97 == 0;
        ClipboardItem item = textItem(text, ago(std::chrono::seconds(i % 89 == 0 ? 20011 - i : i + 1)),
                                      inBoard ? std::optional<QUuid>(userBoardID) : std::nullopt,
                                      inBoard && i % 2 == 0);
        if (i % 5 == 0)
            item.setKind(ClipboardItemKind::code);
        if (i % 101 == 0) {
            item.setConcealed(true);
            item.setCustomTitle(u"hidden omega"_s);
        }
        items.append(item);
    }
    writePinboards({userBoard()});
    ClipboardHistoryStore &s = open();
    s.settings().maxItems.set(30000);
    s.replaceLibrary([&](QList<ClipboardItem> &list, QList<Pinboard> &) { list = items; });
    ASSERT_EQ(s.items().size(), items.size());

    const auto expected = [&](const QString &query, std::optional<ClipboardItemKind> kind,
                              std::optional<QUuid> board) {
        QStringList found;
        for (const ClipboardItem &item : board ? s.pinboardItems(*board) : s.historyItems()) {
            if (kind && item.kind() != *kind)
                continue;
            const bool byTitle = item.customTitle() && item.customTitle()->contains(query, Qt::CaseInsensitive);
            if (byTitle || (!item.isConcealed() && item.searchText().contains(query, Qt::CaseInsensitive)))
                found.append(*item.text());
        }
        return found;
    };
    const SearchCase cases[] = {
        {"CommonWord", u"a"_s, {}, {}, {}},
        {"AccentedWord", u"CAFÉ"_s, {}, {}, {}},
        {"Pair", u"alpha zeta"_s, {}, {}, {}},
        {"OneItem", u"19999"_s, {}, {}, {}},
        {"LastItem", u"20010"_s, {}, {}, {}},
        {"Nothing", u"no such words"_s, {}, {}, {}},
        {"ConcealedByTitle", u"hidden"_s, {}, {}, {}},
        {"Kind", u"omega"_s, ClipboardItemKind::code, {}, {}},
        {"Board", u"lambda"_s, {}, userBoardID, {}},
    };
    for (const SearchCase &row : cases) {
        SCOPED_TRACE(row.name);
        const QStringList want = expected(row.query, row.kind, row.board);
        EXPECT_EQ(texts(s.search(row.query, row.kind, row.board)), want);
        EXPECT_EQ(want.isEmpty(), row.query == u"no such words"_s);   // each case finds something
    }

    // A result is a view of the items as they were: a later change of the store leaves it alone.
    const ClipboardItemsView before = s.search(u"19999"_s);
    s.replaceLibrary([](QList<ClipboardItem> &list, QList<Pinboard> &) {
        list.removeLast();
        list[19999].setText(u"changed"_s);
    });
    ASSERT_EQ(before.size(), 1);
    EXPECT_TRUE(before.first().text()->endsWith(u"19999"_s));
    EXPECT_TRUE(s.search(u"19999"_s).isEmpty());
    EXPECT_TRUE(s.search(u"20010"_s).isEmpty());
}

TEST_F(ClipboardHistoryStoreTest, ListsShareStorageWithTheStore)
{
    writeHistory({textItem(QString(100000, u'x'), ago(1s))});
    ClipboardHistoryStore &s = open();
    const QChar *text = s.items().at(0).text()->constData();
    EXPECT_EQ(s.historyItems().at(0).text()->constData(), text);
    EXPECT_EQ(s.search(u"xx"_s).at(0).text()->constData(), text);
    EXPECT_EQ(s.syncSnapshot().items.at(0).text()->constData(), text);
    EXPECT_EQ(s.latestItem()->text()->constData(), text);
}

// --- Pinboards -------------------------------------------------------------------------------------

TEST_F(ClipboardHistoryStoreTest, CreatesBoardsWithTrimmedNamesAndSuggestedColours)
{
    ClipboardHistoryStore &s = open();
    const Pinboard blank = s.createPinboard(u"  \n "_s);
    const Pinboard longName = s.createPinboard(u"  "_s + QString(50, u'x') + u"\n"_s);
    const Pinboard red = s.createPinboard(u"Red one"_s, PinboardColor::red);

    EXPECT_EQ(blank.name, u"Pinboard"_s);
    EXPECT_EQ(longName.name, QString(40, u'x'));
    EXPECT_EQ(blank.kind, Pinboard::Kind::standard);
    EXPECT_EQ(blank.createdAt, now());
    EXPECT_EQ(red.color, PinboardColor::red);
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
    const auto fileWritten = [&] {
        settle();
        const bool written = QFile::exists(path(u"pinboards.json"_s));
        QFile::remove(path(u"pinboards.json"_s));
        return written;
    };
    ASSERT_TRUE(QFile::remove(path(u"pinboards.json"_s)));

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
    fileWritten();
    const QUuid first = s.pinboards().at(0).id();
    s.movePinboard(first, -1);
    s.movePinboard(s.pinboards().last().id(), +1);
    EXPECT_FALSE(fileWritten());
    s.movePinboard(first, +5);
    EXPECT_EQ(s.pinboards().last().id(), first);
    EXPECT_TRUE(fileWritten());
}

TEST_F(ClipboardHistoryStoreTest, DeletingABoardDropsItsManualItemsAndFreesTheRest)
{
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
    EXPECT_EQ(texts(s.historyItems()), QStringList({u"shared.png"_s, u"captured 1"_s, u"captured 2"_s,
                                                    u"history"_s, u"captured 3"_s}));
    EXPECT_EQ(s.pinboards(), QList<Pinboard>{Pinboard::defaults().at(1)});
    EXPECT_EQ(boardsChanged.count(), 1);

    const QStringList tombstones = SyncTombstones::read(root.filePath(u"Sync"_s));
    QStringList expected{SyncTombstones::boardRecordName(userBoardID),
                         SyncTombstones::itemRecordName(manualImage.id()),
                         SyncTombstones::itemRecordName(sharedManual.id())};
    expected.sort();
    EXPECT_EQ(tombstones, expected);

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
    s.repairPinboardLinks();
    EXPECT_EQ(s.pinboards().size(), 1);
}

// --- Cloud sync ------------------------------------------------------------------------------------

TEST_F(ClipboardHistoryStoreTest, MergeEnsuresPromptsRepairsLinksAndRemovesImagesOfItemsThatLeft)
{
    const ClipboardItem gone = imageItem(u"gone.png"_s, ago(3s));
    const ClipboardItem replaced = imageItem(u"kept.png"_s, ago(2s));
    writeHistory({gone, replaced, textItem(u"starred"_s, ago(1s), Pinboard::favoritesID())});
    writeBytes(path(u"Images/gone.png"_s), "x");
    writeBytes(path(u"Images/kept.png"_s), "x");
    ClipboardHistoryStore &s = open();
    QSignalSpy itemsChanged(&s, &ClipboardHistoryStore::itemsChanged);

    s.replaceLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &boards) {
        boards.clear();
        items.removeFirst();
        items.removeFirst();
        items.append(imageItem(u"kept.png"_s, ago(2s)));   // another item, the same file
    });
    settle();
    EXPECT_FALSE(QFile::exists(path(u"Images/gone.png"_s)));
    EXPECT_TRUE(QFile::exists(path(u"Images/kept.png"_s)));
    ASSERT_EQ(s.pinboards().size(), 2);
    EXPECT_EQ(s.pinboards().at(0).id(), Pinboard::favoritesID());
    EXPECT_EQ(s.pinboards().at(1).id(), Pinboard::promptsID());
    EXPECT_EQ(itemsChanged.count(), 1);
    EXPECT_FALSE(QFile::exists(root.filePath(u"Sync/tombstones.json"_s)));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return worker->isFinished(); }, 10000));

    EXPECT_EQ(texts(before.items), QStringList{u"a"_s});
    EXPECT_EQ(before.pinboards, Pinboard::defaults());
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(texts(after.items), QStringList({u"a"_s, u"b"_s}));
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
            const QString name = snapshot.pinboards.last().name;
            const qsizetype merges = name == u"AI Prompts"_s ? 0 : name.toInt();
            const qsizetype count = snapshot.items.size();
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
    stop = true;
    reader->wait();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(s.syncSnapshot().items.size(), 200);
}

} // namespace

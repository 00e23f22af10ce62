// What the store does with damaged, missing, planted or foreign files: nothing the user kept is
// lost, nothing outside its own folders is touched.

#include "tests/App/Clipboard/CaptureStoreFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "App/Clipboard/ClipboardHistoryFiles.h"
#include "App/Clipboard/ClipboardStorageLock.h"
#include "App/Platform/AppSettings.h"
#include "Kit/Support/Json.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {


// Owner, group and other permission bits (Qt's "user" bits repeat the owner's).
int fileModeOf(const QString &path)
{
    return int(QFileInfo(path).permissions()) & 0x7077;
}

// Collects the warnings logged while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList warnings() const
    {
        QMutexLocker locker(&s_mutex);
        return s_lines;
    }
    bool anyContains(const QString &a, const QString &b = {}) const
    {
        for (const QString &line : warnings()) {
            if (line.contains(a) && line.contains(b))
                return true;
        }
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type != QtWarningMsg && type != QtCriticalMsg)
            return;
        QMutexLocker locker(&s_mutex);
        s_lines.append(message);
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

class DataSafetyTest : public CaptureStoreFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }   // each test opens its own store

    QString path(const QString &name) const { return folder() + u'/' + name; }
    // A store that polls the fake clipboard.
    void openCapturing()
    {
        open();
        store->startMonitoring();
    }

    ClipboardItem imageItem(const QString &fileName, const QDateTime &lastUsed)
    {
        return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::image, std::nullopt, std::nullopt,
                             std::nullopt, fileName, 4, 4, std::nullopt, std::nullopt, lastUsed,
                             lastUsed, std::nullopt, std::nullopt, false,
                             ClipboardItem::makeContentHash(ClipboardItemKind::image, fileName.toUtf8()));
    }
    ClipboardItem textAt(const QString &text, const QDateTime &lastUsed)
    {
        ClipboardItem item = textItem(text);
        item.setCreatedAt(lastUsed);
        item.setLastUsedAt(lastUsed);
        return item;
    }
    void writeHistory(const QList<ClipboardItem> &items)
    {
        ASSERT_TRUE(ClipboardHistoryFiles::writeHistory(items, folder(), path(u"history.json"_s)));
    }
    QList<ClipboardItem> historyOnDisk() const
    {
        auto read = ClipboardHistoryFiles::readHistory(path(u"history.json"_s));
        return read ? read.value() : QList<ClipboardItem>();
    }
    QStringList imageFiles() const
    {
        QStringList names = QDir(path(u"Images"_s)).entryList(QDir::AllEntries | QDir::Hidden
                                                              | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }
};

// --- The sweep of orphan images --------------------------------------------------------------------

// Only a history read and decoded in this run says which images are orphans.
TEST_F(DataSafetyTest, ImagesAreSweptOnlyAfterTheHistoryWasRead)
{
    const qint64 seconds = scheduler.now().toSecsSinceEpoch();
    const struct
    {
        const char *name;
        std::function<void()> prepare;
        bool swept;
    } cases[] = {
        {"Decoded", [&] { writeHistory({imageItem(u"named.png"_s, scheduler.now())}); }, true},
        {"Missing", [] {}, false},
        {"MovedAsideNow", [&] { writeBytes(path(u"history.json"_s), "[{\"id\":"); }, false},
        // A history moved aside in an earlier run still names its images.
        {"MovedAsideEarlier",
         [&] {
             writeHistory({imageItem(u"named.png"_s, scheduler.now())});
             writeBytes(path(u"history.corrupt-%1.json"_s.arg(seconds - 3600)), "[{\"imageFileName\":\"a");
         },
         false},
        {"Unreadable", [&] { QDir().mkpath(path(u"history.json"_s)); }, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        folderName = QString::fromLatin1(row.name);
        row.prepare();
        writeBytes(path(u"Images/named.png"_s), "x");
        writeBytes(path(u"Images/other.png"_s), "x");
        open();
        store->flushPendingSave();
        EXPECT_EQ(imageFiles(), row.swept ? QStringList{u"named.png"_s}
                                          : QStringList({u"named.png"_s, u"other.png"_s}));
        store.reset();
    }
}

// --- Removal never follows a link ----------------------------------------------------------------

// The user's own files, reachable through links planted in (or as) our folders.
TEST_F(DataSafetyTest, RemovalNeverFollowsALink)
{
    const QString pictures = root.filePath(u"Pictures"_s);
    const QString photo = pictures + u"/holiday.png"_s;
    const auto preparePictures = [&] {
        QDir(pictures).removeRecursively();
        writeBytes(photo, "photo");
        writeBytes(pictures + u"/named.png"_s, "photo");
    };
    const struct
    {
        const char *name;
        std::function<void(const QString &storage)> plant;
        QString loggedFolder;   // the folder the warning names; empty: no warning
    } cases[] = {
        {"ImagesIsALink",
         [&](const QString &storage) {
             QDir().mkpath(storage);
             QFile::link(pictures, storage + u"/Images"_s);
         },
         u"Images"_s},
        {"StorageIsALink",
         [&](const QString &storage) {
             QDir().mkpath(root.filePath(u"elsewhere/Images"_s));
             QFile::link(photo, root.filePath(u"elsewhere/Images/holiday.png"_s));
             QFile::link(root.filePath(u"elsewhere"_s), storage);
         },
         u"StorageIsALink"_s},
        // Inside our real folder: a link and a folder among the images are left alone.
        {"LinkInsideImages",
         [&](const QString &storage) {
             QDir().mkpath(storage + u"/Images/sub"_s);
             QFile::link(photo, storage + u"/Images/holiday.png"_s);
         },
         QString()},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        preparePictures();
        folderName = QString::fromLatin1(row.name);
        row.plant(folder());
        // One image item whose file lies behind the link, and an empty history otherwise.
        const ClipboardItem named = imageItem(u"named.png"_s, scheduler.now());
        writeHistory({named});
        LogCapture log;
        open();
        store->deleteItem(named);   // its file: removed only from a real folder of ours
        settings().maxItems.set(0);
        store->flushPendingSave();
        EXPECT_EQ(CaptureStoreFixture::contentOf(photo), QByteArray("photo"));
        if (!row.loggedFolder.isEmpty()) {
            EXPECT_EQ(CaptureStoreFixture::contentOf(pictures + u"/named.png"_s), QByteArray("photo"));
            EXPECT_TRUE(log.anyContains(row.loggedFolder, u"symbolic link"_s)) << log.warnings().join(u'\n').toStdString();
        } else {
            EXPECT_TRUE(QFileInfo(path(u"Images/holiday.png"_s)).isSymLink());
            EXPECT_TRUE(QFileInfo(path(u"Images/sub"_s)).isDir());
        }
        store.reset();
    }
}

TEST_F(DataSafetyTest, ForeignImagesFolderIsLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to hand a folder to another user";
    writeHistory({});
    writeBytes(path(u"Images/orphan.png"_s), "x");
    ASSERT_EQ(::chown(QFile::encodeName(path(u"Images"_s)).constData(), 65534, 65534), 0);
    LogCapture log;
    open();
    store->flushPendingSave();
    EXPECT_EQ(imageFiles(), QStringList{u"orphan.png"_s});
    EXPECT_TRUE(log.anyContains(u"Images"_s, u"another user"_s));
}

// --- Saves merge -----------------------------------------------------------------------------------

// However long a write takes, at most one history write waits: the file is never more than one
// write behind, and what is written is the newest snapshot.
TEST_F(DataSafetyTest, WaitingHistoryWriteTakesTheNewestSnapshot)
{
    openCapturing();
    std::mutex mutex;
    std::condition_variable wake;
    bool release = false;
    std::atomic<bool> started = false;
    store->saveQueue().async([&] {   // a long write in progress
        started = true;
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return release; });
    });
    while (!started)
        QThread::yieldCurrentThread();

    for (int i = 0; i < 6; ++i) {
        copyText(QStringLiteral("copy %1").arg(i));
        tick();
        scheduler.advance(ClipboardHistoryStorage::saveDelay);
        EXPECT_LE(store->saveQueue().waitingCount(), 1) << i;
    }
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    wake.notify_all();
    store->saveQueue().flush();
    QStringList onDisk;
    for (const ClipboardItem &item : historyOnDisk())
        onDisk.append(item.text().value_or(QString()));
    EXPECT_EQ(onDisk, (QStringList{u"copy 0"_s, u"copy 1"_s, u"copy 2"_s, u"copy 3"_s, u"copy 4"_s,
                                   u"copy 5"_s}));
}

// --- Bad settings cost no data ----------------------------------------------------------------------

TEST_F(DataSafetyTest, UnreadSettingsTrimNothing)
{
    QList<ClipboardItem> items;
    for (int i = 0; i < 600; ++i)
        items.append(textAt(QString::number(i), scheduler.now().addDays(-400).addSecs(i)));
    const struct
    {
        const char *name;
        QByteArray settings;   // empty: no settings file
        bool trimmed;
    } cases[] = {
        {"FreshInstallKeepsTheDefaultCap", {}, true},
        {"UndecodableSettings", "{\"module.clipboard.maxItems\": 5000, ", false},
        {"UnreadableSettings", "folder", false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        folderName = QString::fromLatin1(row.name);
        const QString settingsPath = root.filePath(folderName + u"-settings.json"_s);
        if (row.settings == "folder")
            QDir().mkpath(settingsPath);
        else if (!row.settings.isEmpty())
            writeBytes(settingsPath, row.settings);
        UserDefaults settings(settingsPath);
        settings.setInteger(AppSettings::of(settings).retentionDays.key(), 30);   // as the fall-back never would; kept in memory
        writeHistory(items);

        ClipboardHistoryStore::Environment environment;
        environment.storageDirectory = folder();
        environment.defaults = &settings;
        environment.settings = &AppSettings::of(settings);
        environment.scheduler = &scheduler;
        environment.pasteboard = &pasteboard;
        environment.workspace = &workspace;
        ClipboardHistoryStore s(environment);
        EXPECT_EQ(s.items().size(), row.trimmed ? 0 : 600);   // 400 days old, 30 days kept

        // Nor does a new copy trim what the user kept.
        s.ingest(ClipboardCapture::fromText(u"new"_s), std::nullopt, std::nullopt, scheduler.now());
        EXPECT_EQ(s.items().size(), row.trimmed ? 1 : 601);

        // A cap the user sets in this run applies.
        AppSettings::of(settings).maxItems.set(10);
        EXPECT_EQ(s.items().size(), row.trimmed ? 1 : 10);
        s.flushPendingSave();
    }
}

TEST_F(DataSafetyTest, DamagedSettingsDeleteNoHistoryOverTwoLaunches)
{
    // 2,000 items kept under a cap of 5,000; then the settings file is damaged. Neither the
    // launch that finds it damaged nor the next one (which reads the fresh file written in its
    // place) may delete an item because of a size the user never chose.
    QList<ClipboardItem> items;
    for (int i = 0; i < 2000; ++i)
        items.append(textAt(u"kept %1"_s.arg(i), scheduler.now().addSecs(-i)));
    const struct
    {
        const char *name;
        QByteArray settings;
        std::optional<qint64> sizeCarriedOver;
    } cases[] = {
        {"CutOffAfterTheSize", R"({"module.clipboard.maxItems": 5000, "module.clipboard.skipSecrets": fal)", 5000},
        {"SizeItselfDamaged", R"({"module.clipboard.skipSecrets": false, "module.clipboard.maxItems": 5)" "\x01"
                              R"(00, "onboarding.completed": true})", std::nullopt},
        {"NoObjectAtAll", "\x89PNG garbage", std::nullopt},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        folderName = QString::fromLatin1(row.name);
        const QString settingsPath = root.filePath(folderName + u"-settings.json"_s);
        writeBytes(settingsPath, row.settings);
        writeHistory(items);
        for (int launch = 1; launch <= 2; ++launch) {
            SCOPED_TRACE(launch);
            UserDefaults settings(settingsPath);
            EXPECT_EQ(settings.storedValuesLost(), launch == 1);
            EXPECT_EQ(settings.integer(AppSettings::of(settings).maxItems.key()), row.sizeCarriedOver);
            ClipboardHistoryStore s({folder(), &settings, &AppSettings::of(settings), &scheduler});
            EXPECT_EQ(s.items().size(), 2000);
            EXPECT_GE(s.maxItemsInForce(), 2000);
            s.flushPendingSave();
            settings.flush();
        }
        EXPECT_EQ(historyOnDisk().size(), 2000);
    }
}

TEST_F(DataSafetyTest, WithoutAChosenSizeTheCapKeepsWhatTheHistoryHeldAtStart)
{
    // No size stored (a fresh file after a damaged one): a history larger than the default cap
    // is kept at its size, new copies replace the least recently used, and a size the user sets
    // applies as chosen.
    QList<ClipboardItem> items;
    for (int i = 0; i < 700; ++i)
        items.append(textAt(u"kept %1"_s.arg(i), scheduler.now().addSecs(-1000 - i)));
    writeHistory(items);
    openCapturing();
    EXPECT_EQ(settings().maxItems.value(), 500);
    EXPECT_EQ(store->maxItemsInForce(), 700);
    EXPECT_EQ(store->items().size(), 700);
    store->ingest(ClipboardCapture::fromText(u"new"_s), std::nullopt, std::nullopt, scheduler.now());
    EXPECT_EQ(store->items().size(), 700);
    EXPECT_TRUE(std::any_of(store->items().cbegin(), store->items().cend(),
                            [](const ClipboardItem &item) { return item.text() == u"new"_s; }));
    settings().maxItems.set(500);
    EXPECT_EQ(store->maxItemsInForce(), 500);
    EXPECT_EQ(store->items().size(), 500);
}

// A size the user chose, written by hand or by another tool as text, with a fraction, or as the
// largest number there is: read as that size (or the largest), so a new copy deletes none of the
// 2,000 items kept.
TEST_F(DataSafetyTest, HistorySizeStoredInAnotherFormKeepsTheHistory)
{
    QList<ClipboardItem> items;
    for (int i = 0; i < 2000; ++i)
        items.append(textAt(u"kept %1"_s.arg(i), scheduler.now().addSecs(-1000 - i)));
    const qsizetype largest = std::numeric_limits<int>::max();
    const struct
    {
        const char *name;
        Json::Value stored;
        qsizetype inForce;
    } cases[] = {
        {"AsText", "5000", 5000},
        {"WithZeroFraction", 5000.0, 5000},
        {"WithFraction", 5000.4, 5000},
        {"MinusOne", -1, largest},
        {"LargestUnsigned", Json::Value(std::numeric_limits<quint64>::max()), largest},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        folderName = QString::fromLatin1(row.name);
        writeHistory(items);
        defaults.setValue(AppSettings::of(defaults).maxItems.key(), row.stored);
        open();
        EXPECT_EQ(store->maxItemsInForce(), row.inForce);
        EXPECT_EQ(store->items().size(), 2000);
        store->ingest(ClipboardCapture::fromText(u"new"_s), std::nullopt, std::nullopt, scheduler.now());
        EXPECT_EQ(store->items().size(), 2001);
        EXPECT_EQ(defaults.value(AppSettings::of(defaults).maxItems.key()), row.stored) << "left as it was";
    }
}

TEST_F(DataSafetyTest, UnreadSettingsDoNotRecolourTheBoards)
{
    Pinboard purplePrompts = Pinboard::defaults().at(1);
    purplePrompts.color = PinboardColor::purple;
    ASSERT_TRUE(ClipboardHistoryFiles::writePinboards({purplePrompts}, folder(), path(u"pinboards.json"_s)));
    const QString settingsPath = root.filePath(u"settings.json"_s);
    writeBytes(settingsPath, "garbage");
    UserDefaults settings(settingsPath);
    ClipboardHistoryStore s({folder(), &settings, &AppSettings::of(settings), &scheduler});
    EXPECT_EQ(s.pinboards().at(0).color, PinboardColor::purple);
}

// --- One store per data folder ------------------------------------------------------------------------

TEST_F(DataSafetyTest, OneLockPerStorageFolder)
{
    const QString storage = root.filePath(u"fresh/Clipboard"_s);
    auto first = ClipboardStorageLock::acquire(storage);
    ASSERT_TRUE(first) << first.error().message.toStdString();
    EXPECT_EQ(fileModeOf(storage), 0x7000);
    EXPECT_EQ(fileModeOf(storage + u"/.lock"_s), 0x6000);

    // Another open file of the same folder (as another process would have) is refused.
    auto second = ClipboardStorageLock::acquire(storage + u"/"_s);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, ClipboardStorageLock::Failure::Kind::heldByAnother);
    EXPECT_EQ(second.error().holderPid, qint64(::getpid()));
    EXPECT_TRUE(second.error().message.contains(storage));

    first = ClipboardStorageLock::acquire(root.filePath(u"other"_s));   // releases the first
    ASSERT_TRUE(first);
    EXPECT_TRUE(ClipboardStorageLock::acquire(storage));

    // A lock file that is no file (a planted link) is not used.
    const QString planted = root.filePath(u"planted"_s);
    QDir().mkpath(planted);
    QFile::link(root.filePath(u"target"_s), planted + u"/.lock"_s);
    auto refused = ClipboardStorageLock::acquire(planted);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ClipboardStorageLock::Failure::Kind::unavailable);
    EXPECT_FALSE(QFile::exists(root.filePath(u"target"_s)));
}

// --- Only regular files, within a bound ----------------------------------------------------------

// A pipe would block start-up, a device would never end: neither is read, and the file stays.
TEST_F(DataSafetyTest, OnlyRegularFilesAreRead)
{
    const struct
    {
        const char *name;
        QString file;
        std::function<void(const QString &)> plant;
    } cases[] = {
        {"HistoryPipe", u"history.json"_s,
         [](const QString &p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }},
        {"HistoryLinkToDevice", u"history.json"_s, [](const QString &p) { QFile::link(u"/dev/zero"_s, p); }},
        {"HistoryTooLarge", u"history.json"_s,
         [](const QString &p) {
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.resize(ClipboardHistoryFiles::maxHistoryBytes + 1));   // sparse
         }},
        {"BoardsPipe", u"pinboards.json"_s,
         [](const QString &p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }},
        {"BoardsLinkToDevice", u"pinboards.json"_s, [](const QString &p) { QFile::link(u"/dev/zero"_s, p); }},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        folderName = QString::fromLatin1(row.name);
        QDir().mkpath(folder());
        row.plant(path(row.file));
        const QFileInfo before(path(row.file));
        LogCapture log;
        openCapturing();
        const bool history = row.file == u"history.json"_s;
        EXPECT_EQ(store->historyWritesEnabled(), !history);
        EXPECT_EQ(store->pinboardWritesEnabled(), history);
        EXPECT_TRUE(log.anyContains(history ? u"history"_s : u"pinboards"_s, u"left the file in place"_s));
        copyText(u"new"_s);
        tick();
        store->createPinboard(u"Board"_s);
        store->flushPendingSave();
        const QFileInfo after(path(row.file));
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isFile(), before.isFile());
        EXPECT_EQ(after.size(), before.size());
        store.reset();
    }
}

// --- Dates in the future -------------------------------------------------------------------------

// A clock set back, or a synced device with a wrong one: copies made now are not evicted by items
// dated ahead.
TEST_F(DataSafetyTest, FutureDatesDoNotEvictNewCopies)
{
    QList<ClipboardItem> future;
    const int defaultMaxItems = int(AppSettings::of(defaults).maxItems.defaultValue());
    for (int i = 0; i < defaultMaxItems; ++i)
        future.append(textAt(u"future %1"_s.arg(i), scheduler.now().addDays(365).addSecs(i)));
    writeHistory(future);
    openCapturing();

    QStringList copies;
    for (int i = 0; i < 3; ++i) {
        copies.append(u"copy %1"_s.arg(i));
        copyText(copies.last());
        tick();
    }
    ASSERT_EQ(store->items().size(), defaultMaxItems);
    const QList<ClipboardItem> history = store->historyItems();
    QStringList newest;
    for (int i = 0; i < 3; ++i)
        newest.append(history.at(i).text().value_or(QString()));
    EXPECT_EQ(newest, (QStringList{u"copy 2"_s, u"copy 1"_s, u"copy 0"_s}));
    EXPECT_EQ(store->latestItem()->text(), u"copy 2"_s);
    // The future-dated items keep their dates; only their rank counts them as of now.
    EXPECT_EQ(store->items().first().lastUsedAt(), future.first().lastUsedAt());
}

// --- The rest --------------------------------------------------------------------------------------

TEST_F(DataSafetyTest, LooseModesAreTightened)
{
    writeBytes(path(u"history.json"_s), "not json");
    writeBytes(path(u"Images/A.png"_s), "x");
    QFile::setPermissions(path(u"history.json"_s), QFile::Permissions(0x6644));
    for (const QString &f : {folder(), path(u"Images"_s)})
        QFile::setPermissions(f, QFile::Permissions(0x7755));
    open();
    EXPECT_EQ(fileModeOf(folder()), 0x7000);
    EXPECT_EQ(fileModeOf(path(u"Images"_s)), 0x7000);
    const QString aside = path(u"history.corrupt-%1.json"_s.arg(scheduler.now().toSecsSinceEpoch()));
    EXPECT_EQ(CaptureStoreFixture::contentOf(aside), QByteArray("not json"));
    EXPECT_EQ(fileModeOf(aside), 0x6000);
}

TEST_F(DataSafetyTest, FailedWritesAreWarnedOfWithTheFileName)
{
    openCapturing();
    // The folder is gone and a file stands in its place: nothing can be written below it.
    QDir(folder()).removeRecursively();
    writeBytes(folder(), "in the way");
    LogCapture log;
    copyText(u"text"_s);
    tick();
    store->createPinboard(u"Board"_s);
    store->flushPendingSave();
    EXPECT_TRUE(log.anyContains(u"history.json"_s, u"could not write"_s)) << log.warnings().join(u'\n').toStdString();
    EXPECT_TRUE(log.anyContains(u"pinboards.json"_s, u"could not write"_s));
}

// A copy of an image made just before quitting is in the history the quit writes.
// A disk with no room: no write to a regular file gets a byte further (the limit on file size
// fails writes the way a full disk does, with the signal it sends ignored). Restored when it ends.
class FullDisk
{
public:
    FullDisk()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &m_previousAction);
        ::getrlimit(RLIMIT_FSIZE, &m_previousLimit);
        rlimit none = m_previousLimit;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previousLimit);
        ::sigaction(SIGXFSZ, &m_previousAction, nullptr);
    }

private:
    struct sigaction m_previousAction = {};
    rlimit m_previousLimit = {};
};

// An image that could not be written whole is no item: no empty picture in the palette, no empty
// file, and a warning that says why.
TEST_F(DataSafetyTest, ImageCopiedOnAFullDiskIsNotKept)
{
    open();
    const QByteArray bytes = pngOf(300, 300, Qt::darkCyan);
    const ClipboardCapture capture{ClipboardItemKind::image, {}, {}, {}, bytes,
                                   ClipboardItem::makeContentHash(ClipboardItemKind::image, bytes)};
    ASSERT_TRUE(QDir().mkpath(path(u"Images"_s)));
    LogCapture log;
    {
        FullDisk full;
        store->ingest(capture, u"org.example.Paint"_s, {}, scheduler.now());
        store->saveQueue().flush();
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_TRUE(captured.isEmpty());
    EXPECT_EQ(imageFiles(), QStringList());
    EXPECT_TRUE(log.anyContains(u"image"_s, u"not kept"_s)) << log.warnings().join(u'\n').toStdString();

    // With room again, the same copy is kept whole.
    store->ingest(capture, u"org.example.Paint"_s, {}, scheduler.now());
    finishImageWrites();
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(contentOf(imagePath(*store->items().first().imageFileName())), bytes);
}

TEST_F(DataSafetyTest, ImageBeingWrittenAtQuitBecomesItsItem)
{
    openCapturing();
    copy({{PasteboardType::png, pngOf(8, 8)}});
    tick();
    EXPECT_TRUE(store->items().isEmpty());   // still on the save queue
    store->flushPendingSave();               // no event loop turn in between
    ASSERT_EQ(store->items().size(), 1);
    const QList<ClipboardItem> onDisk = historyOnDisk();
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ(onDisk.first().kind(), ClipboardItemKind::image);
    EXPECT_TRUE(QFile::exists(imagePath(*onDisk.first().imageFileName())));
}

TEST(ClipboardAccessStateTest, RawValuesRoundTrip)
{
    for (ClipboardAccessState state :
         {ClipboardAccessState::allowed, ClipboardAccessState::asks, ClipboardAccessState::denied})
        EXPECT_EQ(clipboardAccessStateFromRawValue(rawValue(state)), state);
    EXPECT_EQ(rawValue(ClipboardAccessState::asks), u"asks"_s);
    EXPECT_EQ(clipboardAccessStateFromRawValue(u"Allowed"_s), std::nullopt);
}

} // namespace

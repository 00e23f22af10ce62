// How far the history file falls behind the copies on a large history: the real store, the real
// save queue and the system clock. Every copy is ingested as a capture; a watcher thread looks at
// the file's last item (the newest copy is written last) whenever the file is replaced, and the lag
// of a copy is the time from its capture until a file holding it is in place.
//
//   orbelle_measure_save_lag [items=5000] [itemBytes=10240] [intervalMs=500] [seconds=60]

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "App/Clipboard/ClipboardCapture.h"
#include "App/Clipboard/ClipboardHistoryFiles.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"

namespace {

// Repeats one short phrase and cuts it to exactly `bytes` characters. The text is ASCII, so that
// is also its size in UTF-8, and the seed inside the phrase keeps texts with different seeds from
// being equal.
QString filler(qsizetype bytes, int seed)
{
    QString text;
    text.reserve(bytes);
    const QString word = QStringLiteral("lorem ipsum dolor sit amet %1 ").arg(seed);
    while (text.size() < bytes)
        text += word;
    text.truncate(bytes);
    return text;
}

// The number of the newest copy in the file: the last "copy-<n>-" near its end; -1 for none.
int newestCopyOnDisk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The marker stands at the start of a copy's text, so the last item has to fit in this tail
    // for its number to be found; the default 10240 bytes leave ample room.
    const qint64 tail = 64 * 1024;
    if (file.size() > tail)
        file.seek(file.size() - tail);
    const QByteArray bytes = file.readAll();
    const qsizetype at = bytes.lastIndexOf("copy-");
    if (at < 0)
        return -1;
    // 5 is the length of "copy-". For "copy-17-lorem" the scan stops at the second dash and yields
    // 17; with no digits after the marker toInt fails and the result is -1.
    qsizetype end = at + 5;
    while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes.at(end))))
        ++end;
    bool ok = false;
    const int n = bytes.mid(at + 5, end - at - 5).toInt(&ok);
    return ok ? n : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int items = args.value(1, QStringLiteral("5000")).toInt();
    const int itemBytes = args.value(2, QStringLiteral("10240")).toInt();
    const int intervalMs = args.value(3, QStringLiteral("500")).toInt();
    const int seconds = args.value(4, QStringLiteral("60")).toInt();
    // With the defaults 60 * 1000 / 500 = 120 copies; a last partial interval is dropped.
    const int copies = seconds * 1000 / intervalMs;

    QTemporaryDir root;
    const QString storage = root.filePath(QStringLiteral("Clipboard"));
    // The store is given only the directory, so this file name has to match the one it saves to.
    const QString historyPath = storage + QStringLiteral("/history.json");
    {
        QList<ClipboardItem> seed;
        // Seeds are one second apart from a day ago, so with the default 5000 the newest is still
        // over 22 hours old and every copy sorts as more recent. Their text starts with "seed-",
        // which the watcher's search doesn't match.
        const QDateTime then = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < items; ++i) {
            const QString text = QStringLiteral("seed-%1-").arg(i) + filler(itemBytes, i);
            seed.append(ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, text, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      QStringLiteral("org.example.Editor"), QStringLiteral("Editor"),
                                      then.addSecs(i), then.addSecs(i), std::nullopt, std::nullopt, false,
                                      ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8())));
        }
        QElapsedTimer timer;
        timer.start();
        ClipboardHistoryFiles::writeHistory(seed, storage, historyPath);
        std::printf("history: %d items of %d bytes, %.1f MB; one write from here: %lld ms\n", items,
                    itemBytes, double(QFileInfo(historyPath).size()) / 1e6,
                    static_cast<long long>(timer.elapsed()));
    }

    UserDefaults defaults;
    // The cap equals the number of seeds, so the seeded history just fits and new copies don't
    // make it grow beyond that size.
    defaults.setInteger(AppSettings::of(defaults).maxItems.key(), items);
    ClipboardHistoryStore::Environment environment;
    environment.storageDirectory = storage;
    environment.defaults = &defaults;
    environment.settings = &AppSettings::of(defaults);
    environment.scheduler = &QtScheduler::main();
    ClipboardHistoryStore store(environment);

    // Both threads read this one clock, so a capture time and a landing time can be subtracted
    // directly.
    QElapsedTimer clock;
    clock.start();
    // -1 marks a time not yet known, since 0 is a valid reading. The mutex guards both lists while
    // the watcher runs.
    std::vector<qint64> capturedAt(size_t(copies), -1);
    std::vector<qint64> landedAt(size_t(copies), -1);
    std::mutex mutex;
    std::atomic<bool> stop = false;
    std::atomic<int> filesSeen = 0;

    // The watcher: a replaced file has a new inode (atomic writes rename a new file into place).
    std::thread watcher([&] {
        // No file has been seen yet, so the seeded file counts as the first replacement and is
        // included in filesSeen.
        ino_t lastInode = 0;
        timespec lastTime = {};
        while (!stop) {
            struct stat st;
            if (::stat(QFile::encodeName(historyPath).constData(), &st) == 0
                && (st.st_ino != lastInode || st.st_mtim.tv_nsec != lastTime.tv_nsec
                    || st.st_mtim.tv_sec != lastTime.tv_sec)) {
                lastInode = st.st_ino;
                lastTime = st.st_mtim;
                // Taken before the file is read, so the time spent reading and searching it is not
                // added to the lag.
                const qint64 seen = clock.elapsed();
                const int newest = newestCopyOnDisk(historyPath);
                ++filesSeen;
                std::lock_guard lock(mutex);
                // One save can bring several copies: if the newest goes from 3 to 5, copies 4 and
                // 5 get the same time, while earlier ones keep their first. A result of -1 stamps
                // nothing.
                for (int k = 0; k <= newest && k < copies; ++k) {
                    if (landedAt[size_t(k)] < 0)
                        landedAt[size_t(k)] = seen;
                }
            }
            // The polling period can add about 5 ms to a measured lag.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    int next = 0;
    QTimer copyTimer;
    copyTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&copyTimer, &QTimer::timeout, &app, [&] {
        if (next == copies) {
            copyTimer.stop();
            return;
        }
        const QString text = QStringLiteral("copy-%1-").arg(next) + filler(itemBytes, 100000 + next);
        {
            std::lock_guard lock(mutex);
            // Stamped before ingest, so the store's own work on the main thread counts towards the
            // lag. The lock is released first, so the watcher isn't held up by that work.
            capturedAt[size_t(next)] = clock.elapsed();
        }
        store.ingest(ClipboardCapture::fromText(text), QStringLiteral("org.example.Editor"),
                     QStringLiteral("Editor"), QDateTime::currentDateTimeUtc());
        ++next;
    });
    copyTimer.start(intervalMs);

    // Run until every copy is on disk (or a generous time after the last copy).
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &app, [&] {
        std::lock_guard lock(mutex);
        // The last entry is enough, because the watcher stamps all lower numbers along with it.
        const bool allLanded = next == copies && landedAt.back() >= 0;
        if (allLanded || clock.elapsed() > qint64(seconds + 120) * 1000)
            app.quit();
    });
    check.start(50);
    app.exec();
    // Must be set before the join, as the watcher loops until it sees it. After the join only this
    // thread uses the lists, so they are read without the lock.
    stop = true;
    watcher.join();

    qint64 worst = 0;
    double total = 0;
    int landed = 0;
    int worstCopy = -1;
    for (int k = 0; k < copies; ++k) {
        // Copies that never reached the disk are left out of the mean and the maximum; they show
        // in the "on disk" count and in the exit code 1.
        if (landedAt[size_t(k)] < 0)
            continue;
        const qint64 lag = landedAt[size_t(k)] - capturedAt[size_t(k)];
        total += double(lag);
        ++landed;
        if (lag > worst) {
            worst = lag;
            worstCopy = k;
        }
    }
    std::printf("copies: %d every %d ms for %d s; on disk: %d; history files seen: %d\n", copies,
                intervalMs, seconds, landed, filesSeen.load());
    std::printf("lag from capture to disk: largest %lld ms (copy %d), mean %.0f ms\n",
                static_cast<long long>(worst), worstCopy, landed ? total / landed : 0.0);
    // Comes after the report, so this last write can't affect the figures, and before the
    // temporary directory is removed on return.
    store.flushPendingSave();
    return landed == copies ? 0 : 1;
}

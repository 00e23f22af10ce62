/*
 * Builds clipboard items and boards with known values, reads and writes the files that hold them,
 * and runs a history store on a temporary folder. A test first seeds the folder with
 * writeHistory() and writePinboards(), then calls open(), which creates the store over the
 * fixture's defaults and fake clock. Changes made through the store reach the disk by its save
 * queue, so a test calls settle() or flushes the store before it compares historyOnDisk() or
 * pinboardsOnDisk() with the store's lists.
 */
#pragma once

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

// Items, boards and file helpers for the tests of the library and its parts, and the fixture they
// share.
namespace {


inline const QUuid userBoardID = QUuid::fromString(u"{11111111-2222-4333-8444-555555555555}"_s);

// Each call makes a new id, while the hash comes from the text alone: two items with the same text
// share a hash but differ in id.
inline ClipboardItem textItem(const QString &text, const QDateTime &lastUsed,
                       std::optional<QUuid> board = std::nullopt, bool manual = false)
{
    return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, text, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, u"com.example.editor"_s,
                         u"Editor"_s, lastUsed, lastUsed, board, std::nullopt, manual,
                         ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8()));
}

// The hash comes from the file name, and no file is made; a test that needs the picture on disk
// writes it with writeBytes().
inline ClipboardItem imageItem(const QString &fileName, const QDateTime &lastUsed,
                        std::optional<QUuid> board = std::nullopt)
{
    return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::image, std::nullopt, std::nullopt,
                         std::nullopt, fileName, 640, 480, std::nullopt, std::nullopt, lastUsed,
                         lastUsed, board, std::nullopt, false,
                         ClipboardItem::makeContentHash(ClipboardItemKind::image, fileName.toUtf8()));
}

inline Pinboard userBoard(const QUuid &id = userBoardID, PinboardColor color = PinboardColor::blue)
{
    // The creation date is fixed, so two calls with the same arguments give equal boards and a
    // test can compare against a fresh one.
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

// A file that can't be opened gives empty bytes, the same as an empty file.
inline QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed open ends only this helper, not the test that called it, though the test is marked as
// failed.
inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Owner, group and other permission bits (Qt's "user" bits repeat the owner's).
inline int modeOf(const QString &path)
{
    // A file of the current user with mode 0600 has the Qt bits 0x6600; the mask leaves 0x6000.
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
        // A failed read counts as an empty list.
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
        // The old store goes first, so that two never work on the same folder at once.
        store.reset();
        store = std::make_unique<ClipboardHistoryStore>(
            ClipboardHistoryStore::Environment{folder(), &defaults, &AppSettings::of(defaults), &scheduler});
        store->setOnLibraryWrite([this] { ++libraryWrites; });
        return *store;
    }
    // Waits for every write and removal the store has queued.
    AppSettings &settings() { return AppSettings::of(defaults); }
    void settle() { store->saveQueue().flush(); }

    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    // Declared after the defaults and the clock it points to, so it is destroyed before them.
    std::unique_ptr<ClipboardHistoryStore> store;
    int libraryWrites = 0;
};

} // namespace

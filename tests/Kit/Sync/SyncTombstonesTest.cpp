/*
 * Runs the stored set of deleted record names against real files in a temporary folder. Tests
 * write through add and remove, then compare either the raw bytes of tombstones.json or the names
 * read back. Damaged, unopenable and missing files are covered as well, and the last test changes
 * one file from two threads.
 */
#include "Kit/Sync/SyncTombstones.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// GoogleTest builds a new fixture for each test, so no names carry over. The Sync subfolder is not
// created here: add has to make it, and tests that call writeFile first need it to exist.
class SyncTombstonesTest : public ::testing::Test
{
protected:
    QString folder() const { return root.filePath(u"Sync"_s); }
    // A file that cannot be opened reads as empty, so compare with non-empty content to prove that
    // something was written.
    QByteArray fileContent() const
    {
        QFile file(folder() + u"/tombstones.json"_s);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeFile(const QByteArray &content)
    {
        QFile file(folder() + u"/tombstones.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QTemporaryDir root;
};

TEST_F(SyncTombstonesTest, AddsNamesAsASortedSet)
{
    const QUuid id = QUuid::fromString(u"{6e0f6b1c-58c4-4e5b-9c0d-1f4a7d2b8e09}"_s);
    EXPECT_EQ(SyncTombstones::itemRecordName(id), u"item.6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E09"_s);
    EXPECT_EQ(SyncTombstones::boardRecordName(id), u"board.6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E09"_s);

    SyncTombstones::add({u"item.B"_s, u"board.A"_s}, folder());
    SyncTombstones::add({u"item.A"_s, u"item.B"_s}, folder());
    EXPECT_EQ(fileContent(), QByteArray(R"(["board.A","item.A","item.B"])"));
    EXPECT_EQ(SyncTombstones::read(folder()), QStringList({u"board.A"_s, u"item.A"_s, u"item.B"_s}));
}

TEST_F(SyncTombstonesTest, EmptyListWritesNothing)
{
    SyncTombstones::add({}, folder());
    EXPECT_FALSE(QFile::exists(folder()));
}

TEST_F(SyncTombstonesTest, UndecodableFileCountsAsEmpty)
{
    // The second text is valid JSON, but its number spoils the whole list: "a" is dropped too, not
    // salvaged.
    for (const QByteArray &content : {QByteArray("not json"), QByteArray(R"(["a", 1])")}) {
        SCOPED_TRACE(content.toStdString());
        QDir().mkpath(folder());
        writeFile(content);
        SyncTombstones::add({u"item.X"_s}, folder());
        EXPECT_EQ(fileContent(), QByteArray(R"(["item.X"])"));
    }
}

// Names already recorded in a file that cannot be read must not be replaced by the new names
// alone. Root reads any file whatever its permissions, so the unreadable file here is a socket,
// which nobody can open.
TEST_F(SyncTombstonesTest, UnreadableFileIsNotReplaced)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString path = folder() + u"/tombstones.json"_s;
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array. Strictly less leaves room for the final NUL, which the
    // zeroed address supplies; a very long temporary path stops the test here.
    ASSERT_LT(std::size_t(name.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    // Binding creates the socket's entry in the folder, and closing the descriptor does not remove
    // it, so the path stays occupied for add.
    const int bound = ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::close(socket);
    ASSERT_EQ(bound, 0);

    SyncTombstones::add({u"item.X"_s}, folder());
    EXPECT_TRUE(QFileInfo::exists(path));
    // Existence alone would also hold after a replacement; a regular file here would mean the
    // socket had been overwritten.
    EXPECT_FALSE(QFileInfo(path).isFile());
}

} // namespace

namespace {

TEST_F(SyncTombstonesTest, RemoveWritesOnlyWhenTheSetChanges)
{
    SyncTombstones::add({u"item.A"_s, u"item.A"_s, u"board.B"_s}, folder());
    EXPECT_EQ(fileContent(), R"(["board.B","item.A"])");
    const QDateTime written = QFileInfo(SyncTombstones::fileURL(folder())).lastModified();

    writeFile(R"(["item.A","board.B","item.A"])");   // duplicates load once
    EXPECT_EQ(SyncTombstones::load(folder()), QSet<QString>({u"item.A"_s, u"board.B"_s}));
    const QByteArray before = fileContent();
    // The file is unsorted and holds a duplicate, so even a rewrite of the same set would show, as
    // ["board.B","item.A"].
    SyncTombstones::remove({u"item.Z"_s}, folder());
    SyncTombstones::remove({}, folder());
    EXPECT_EQ(fileContent(), before);   // untouched
    Q_UNUSED(written);

    SyncTombstones::remove({u"item.A"_s, u"board.B"_s}, folder());
    // Removing the last name leaves an empty list, not a missing file.
    EXPECT_EQ(fileContent(), "[]");
    EXPECT_TRUE(SyncTombstones::load(root.filePath(u"Nowhere"_s)).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root.filePath(u"Nowhere"_s)));
}

// The store adds on its thread while the engine removes on another: neither loses the other's names.
TEST_F(SyncTombstonesTest, ConcurrentAddsAndRemovesLoseNothing)
{
    QStringList removable;
    for (int i = 0; i < 200; ++i)
        removable.append(u"item.R%1"_s.arg(i, 3, 10, QChar(u'0')));
    SyncTombstones::add(removable, folder());
    // Both threads read, change and rewrite one file. Unless each such cycle excludes the other,
    // an add that read the set before a removal would write the removed name back, or a removal
    // would drop a name just added.
    std::thread remover([&] {
        for (const QString &name : std::as_const(removable))
            SyncTombstones::remove({name}, folder());
    });
    QSet<QString> added;
    for (int i = 0; i < 200; ++i) {
        const QString name = u"item.A%1"_s.arg(i, 3, 10, QChar(u'0'));
        SyncTombstones::add({name}, folder());
        added.insert(name);
    }
    // Joining first means all 200 removals are done, so exactly the added names must remain.
    remover.join();
    EXPECT_EQ(SyncTombstones::load(folder()), added);
}

} // namespace

#include "Kit/Support/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A link at the last component is refused when links are not followed, whatever it names; a
// regular file reads the same either way.
TEST(PrivateFilesTest, ReadsWithoutFollowingALinkWhenAsked)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString file = root.filePath(u"file"_s), link = root.filePath(u"link"_s);
    {
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::WriteOnly));
        written.write("content");
    }
    ASSERT_TRUE(QFile::link(file, link));
    using PrivateFiles::Links;
    EXPECT_EQ(PrivateFiles::readRegularFile(file, 100, Links::notFollowed).value(), "content");
    EXPECT_EQ(PrivateFiles::readRegularFile(link, 100, Links::followed).value(), "content");
    const auto refused = PrivateFiles::readRegularFile(link, 100, Links::notFollowed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, PrivateFiles::ReadFailure::Kind::unreadable);
}

// A write swapped in over what was read: it lands only over exactly that, or where nothing was;
// anything else there is left as it is for the caller to read again.
TEST(PrivateFilesTest, ReplacesOnlyWhatWasRead)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = root.filePath(u"settings.json"_s);
    using Outcome = PrivateFiles::Replacement::Outcome;

    EXPECT_EQ(PrivateFiles::replaceIfUnchanged(path, std::nullopt, "first").outcome, Outcome::written);
    EXPECT_EQ(readFile(path), "first");
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(int(st.st_mode & 07777), 0600);

    EXPECT_EQ(PrivateFiles::replaceIfUnchanged(path, QByteArray("first"), "second").outcome, Outcome::written);
    EXPECT_EQ(readFile(path), "second");

    // Changed since the read: the write lands by the exchange, and what it replaced is handed back.
    const auto swapped = PrivateFiles::replaceIfUnchanged(path, QByteArray("first"), "third");
    EXPECT_EQ(swapped.outcome, Outcome::displaced);
    EXPECT_EQ(readFile(path), "third");
    EXPECT_EQ(readFile(swapped.displacedPath), "second");
    ASSERT_TRUE(QFile::remove(swapped.displacedPath));
    // There when nothing was: untouched.
    EXPECT_EQ(PrivateFiles::replaceIfUnchanged(path, std::nullopt, "other").outcome, Outcome::changedBefore);
    EXPECT_EQ(readFile(path), "third");

    // Removed since the read: put in place.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(PrivateFiles::replaceIfUnchanged(path, QByteArray("third"), "fourth").outcome, Outcome::written);
    EXPECT_EQ(readFile(path), "fourth");
    // No temporary file is left behind.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
}

} // namespace

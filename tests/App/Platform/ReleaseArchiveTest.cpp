// Release archives unpacked with libarchive: an ordinary archive lands whole; absolute paths, "..",
// links leading out and special files are refused and nothing lands outside the folder.

#include "App/Platform/ReleaseArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/ReleaseFixture.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using Entry = ReleaseFixture::Entry;

namespace {

TEST(ReleaseArchiveTest, PathRules)
{
    EXPECT_EQ(ReleaseArchive::relativePath(u"./bin/orbelle"_s), u"bin/orbelle"_s);
    EXPECT_EQ(ReleaseArchive::relativePath(u"./"_s), QString());
    EXPECT_EQ(ReleaseArchive::relativePath(u"a//./b"_s), u"a/b"_s);
    EXPECT_FALSE(ReleaseArchive::relativePath(u"/etc/passwd"_s));
    EXPECT_FALSE(ReleaseArchive::relativePath(u"../x"_s));
    EXPECT_FALSE(ReleaseArchive::relativePath(u"a/../../x"_s));
    EXPECT_TRUE(ReleaseArchive::linkStaysInside(u"lib/libo.so"_s, u"libo.so.1"_s));
    EXPECT_TRUE(ReleaseArchive::linkStaysInside(u"bin/o"_s, u"../lib/o"_s));
    EXPECT_FALSE(ReleaseArchive::linkStaysInside(u"o"_s, u"../o"_s));
    EXPECT_FALSE(ReleaseArchive::linkStaysInside(u"bin/o"_s, u"../../o"_s));
    EXPECT_FALSE(ReleaseArchive::linkStaysInside(u"o"_s, u"/usr/bin/o"_s));
}

TEST(ReleaseArchiveTest, UnpacksFilesFoldersAndInsideLinks)
{
    QTemporaryDir folder;
    const QString archive = folder.filePath(u"r.tar.zst"_s);
    ASSERT_TRUE(ReleaseFixture::writeArchive(archive, {
        {u"./"_s, {}, Entry::Type::folder, {}, 0755},
        {u"./orbelle"_s, "#!/bin/sh\n", Entry::Type::file, {}, 04755},
        {u"./lib"_s, {}, Entry::Type::folder, {}, 0755},
        {u"./lib/libo.so.1"_s, "lib", Entry::Type::file, {}, 0644},
        {u"./lib/libo.so"_s, {}, Entry::Type::symlink, u"libo.so.1"_s},
        {u"./lib/copy"_s, {}, Entry::Type::hardlink, u"./lib/libo.so.1"_s},
    }));
    const QString target = folder.filePath(u"out"_s);
    ASSERT_TRUE(QDir().mkpath(target));
    QString error;
    ASSERT_TRUE(ReleaseArchive::unpack(archive, target, &error)) << error.toStdString();
    const QFileInfo executable(target + u"/orbelle"_s);
    EXPECT_TRUE(executable.isExecutable());
    // No set-id bits from an archive.
    EXPECT_EQ(QFile::permissions(executable.filePath()) & QFile::ExeOwner, QFile::ExeOwner);
    EXPECT_EQ(QFileInfo(target + u"/lib/libo.so"_s).symLinkTarget(), target + u"/lib/libo.so.1"_s);
    QFile copy(target + u"/lib/copy"_s);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "lib");
}

TEST(ReleaseArchiveTest, RefusesEntriesThatLeave)
{
    struct Case
    {
        const char *name;
        Entry entry;
    };
    const Case cases[] = {
        {"DotDot", {u"../x"_s, "x"}},
        {"Absolute", {u"/tmp/orbelle-absolute-entry"_s, "x"}},
        {"LinkOut", {u"out"_s, {}, Entry::Type::symlink, u"../../x"_s}},
        {"AbsoluteLink", {u"out"_s, {}, Entry::Type::symlink, u"/etc"_s}},
        {"HardlinkOut", {u"h"_s, {}, Entry::Type::hardlink, u"../x"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString archive = folder.filePath(u"r.tar.zst"_s);
        ASSERT_TRUE(ReleaseFixture::writeArchive(archive, {{u"orbelle"_s, "x"}, c.entry}));
        const QString target = folder.filePath(u"a/out"_s);
        ASSERT_TRUE(QDir().mkpath(target));
        QString error;
        EXPECT_FALSE(ReleaseArchive::unpack(archive, target, &error));
        EXPECT_EQ(error, u"Could not open update package."_s);
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(u"a/x"_s)));
        EXPECT_FALSE(QFileInfo::exists(u"/tmp/orbelle-absolute-entry"_s));
    }
}

// Links that each look harmless by name but lead out together, on disk: refused.
TEST(ReleaseArchiveTest, RefusesLinksThatLeadOutOnDisk)
{
    struct Case
    {
        const char *name;
        QList<Entry> entries;
    };
    const Case cases[] = {
        {"ThroughAnUpLink", {{u"a"_s, {}, Entry::Type::folder, {}, 0755},
                             {u"a/up"_s, {}, Entry::Type::symlink, u".."_s},
                             {u"orbelle"_s, {}, Entry::Type::symlink, u"a/up/../../x"_s}}},
        {"HardLinkToALink", {{u"a/b"_s, {}, Entry::Type::folder, {}, 0755},
                             {u"a/x"_s, "x"},
                             {u"a/b/l"_s, {}, Entry::Type::symlink, u"../x"_s},
                             {u"h"_s, {}, Entry::Type::hardlink, u"a/b/l"_s}}},
        {"LeadsNowhere", {{u"orbelle"_s, "x"}, {u"gone"_s, {}, Entry::Type::symlink, u"missing"_s}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString archive = folder.filePath(u"r.tar.zst"_s);
        ASSERT_TRUE(ReleaseFixture::writeArchive(archive, c.entries));
        const QString target = folder.filePath(u"a/out"_s);
        ASSERT_TRUE(QDir().mkpath(target));
        // What the links lead to outside exists: they are refused for leaving, not for leading nowhere.
        ASSERT_TRUE(QFile(folder.filePath(u"x"_s)).open(QIODevice::WriteOnly));
        ASSERT_TRUE(QFile(folder.filePath(u"a/x"_s)).open(QIODevice::WriteOnly));
        QString error;
        EXPECT_FALSE(ReleaseArchive::unpack(archive, target, &error));
        EXPECT_EQ(error, u"Could not open update package."_s);
    }
}

// Where a path inside a folder leads once its links are followed, by the kernel and by the walk.
TEST(ReleaseArchiveTest, ResolvesBeneathTheFolderOnly)
{
    QTemporaryDir outer;
    const QString top = outer.filePath(u"top"_s);
    ASSERT_TRUE(QDir().mkpath(top + u"/a"_s));
    ASSERT_TRUE(QFile(top + u"/a/file"_s).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile(outer.filePath(u"x"_s)).open(QIODevice::WriteOnly));
    const std::pair<const char *, const char *> links[] = {
        {"a/up", ".."}, {"a/self", "."}, {"loop1", "loop2"}, {"loop2", "loop1"}, {"abs", "/etc"},
        {"out", "a/up/../../x"}, {"in", "a/up/a/file"}, {"dangling", "nothing"}, {"notAFolder", "a/file/x"},
        {"folderLink", "a"},
    };
    for (const auto &[name, target] : links)
        ASSERT_EQ(::symlink(target, QFile::encodeName(top + u'/' + QLatin1String(name)).constData()), 0) << name;
    const std::pair<const char *, bool> cases[] = {
        {"a/file", true}, {"a/up", true}, {"a/self", true}, {"in", true}, {"folderLink/file", true},
        {"a/up/a/up/a/file", true}, {"out", false}, {"abs", false}, {"loop1", false}, {"dangling", false},
        {"notAFolder", false}, {"../x", false}, {"a/../../x", false}, {"a/up/../x", false},
    };
    for (const auto &[path, inside] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ReleaseArchive::resolvesBeneath(top, QLatin1String(path)), inside);
        EXPECT_EQ(ReleaseArchive::walkBeneath(top, QLatin1String(path)), inside);
    }
    QString offender;
    EXPECT_FALSE(ReleaseArchive::linksStayBeneath(top, &offender));
    EXPECT_FALSE(offender.isEmpty());
}

TEST(ReleaseArchiveTest, DamagedArchiveFails)
{
    QTemporaryDir folder;
    const QString archive = folder.filePath(u"r.tar.zst"_s);
    ASSERT_TRUE(ReleaseFixture::writeArchive(archive, {{u"orbelle"_s, QByteArray(100000, 'o')}}));
    QFile file(archive);
    ASSERT_TRUE(file.resize(file.size() / 2));
    QString error;
    EXPECT_FALSE(ReleaseArchive::unpack(archive, folder.path(), &error));
    EXPECT_EQ(error, u"Could not open update package."_s);
}

} // namespace

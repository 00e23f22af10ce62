#include "App/Platform/x11/XdgAutostartLoginItem.h"
#include "App/Shell/AppIcon.h"
#include "App/Shell/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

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

struct stat lstatOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

// The app's three files in the desktop's shared folders (the icon, the desktop entry, the autostart
// entry), each with something planted at its path beforehand: whatever it is, nothing is written
// through it. A link or a pipe is replaced by the app's own file; a folder is left alone and the
// write reports the failure.
TEST(OwnFilesInSharedFoldersTest, NothingPlantedAtTheirPathsIsWrittenThrough)
{
    const QString program = u"/opt/orbelle"_s;
    struct Writer
    {
        const char *name;
        std::function<QString(const QString &root)> path;
        std::function<bool(const QString &root)> write;
        QByteArray expected;
    };
    const Writer writers[] = {
        {"Icon", [](const QString &root) { return DesktopEntry::iconPath(root + u"/data"_s); },
         [&](const QString &root) {
             return DesktopEntry::install(root + u"/data"_s, root + u"/config"_s, program);
         },
         AppIcon::svg()},
        {"DesktopEntry",
         [](const QString &root) -> QString { return root + u"/data/applications/orbelle.desktop"_s; },
         [&](const QString &root) {
             return DesktopEntry::install(root + u"/data"_s, root + u"/config"_s, program);
         },
         DesktopEntry::contents(program).toUtf8()},
        {"AutostartEntry",
         [&](const QString &root) {
             return XdgAutostartLoginItem(root + u"/config/autostart"_s, program).entryPath();
         },
         [&](const QString &root) {
             XdgAutostartLoginItem item(root + u"/config/autostart"_s, program);
             return item.registerItem();
         },
         XdgAutostartLoginItem::entryContents(program)},
    };
    // What each case plants at the path, pointing into the user's own folder where it is a link.
    enum class Expect { replaced, leftAlone };
    struct Plant
    {
        const char *name;
        std::function<void(const QString &path, const QString &user)> make;
        Expect expect;
    };
    const Plant plants[] = {
        {"LinkToAFileOfTheUsers",
         [](const QString &path, const QString &user) {
             ASSERT_TRUE(QFile::link(user + u"/.bashrc"_s, path));
         },
         Expect::replaced},
        {"DanglingLink",
         [](const QString &path, const QString &user) {
             ASSERT_TRUE(QFile::link(user + u"/planted.desktop"_s, path));
         },
         Expect::replaced},
        {"LinkToAFolder",
         [](const QString &path, const QString &user) {
             ASSERT_TRUE(QFile::link(user + u"/folder"_s, path));
         },
         Expect::replaced},
        {"Fifo",
         [](const QString &path, const QString &) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         },
         Expect::replaced},
        {"Folder",
         [](const QString &path, const QString &) {
             ASSERT_TRUE(QDir().mkpath(path + u"/inside"_s));
         },
         Expect::leftAlone},
    };
    for (const Writer &writer : writers) {
        for (const Plant &plant : plants) {
            SCOPED_TRACE(std::string(writer.name) + "/" + plant.name);
            QTemporaryDir root;
            ASSERT_TRUE(root.isValid());
            const QString user = root.filePath(u"home"_s);
            ASSERT_TRUE(QDir().mkpath(user + u"/folder"_s));
            {
                QFile bashrc(user + u"/.bashrc"_s);
                ASSERT_TRUE(bashrc.open(QIODevice::WriteOnly));
                bashrc.write("export SECRET=1\n");
            }
            ASSERT_EQ(::chmod(QFile::encodeName(user + u"/.bashrc"_s).constData(), 0600), 0);
            const QString path = writer.path(root.path());
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            plant.make(path, user);

            const bool written = writer.write(root.path());

            // The user's things are as they were.
            EXPECT_EQ(readFile(user + u"/.bashrc"_s), "export SECRET=1\n");
            EXPECT_EQ(int(lstatOf(user + u"/.bashrc"_s).st_mode & 07777), 0600);
            EXPECT_FALSE(QFileInfo::exists(user + u"/planted.desktop"_s));
            EXPECT_TRUE(QDir(user + u"/folder"_s).isEmpty());
            const struct stat after = lstatOf(path);
            if (plant.expect == Expect::replaced) {
                EXPECT_TRUE(written);
                EXPECT_TRUE(S_ISREG(after.st_mode));
                EXPECT_EQ(int(after.st_mode & 07777), 0644);
                EXPECT_EQ(readFile(path), writer.expected);
            } else {
                EXPECT_FALSE(written);
                EXPECT_TRUE(S_ISDIR(after.st_mode));
                EXPECT_EQ(QDir(path).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                          QStringList{u"inside"_s});
            }
            // Nothing of the write is left beside it.
            EXPECT_EQ(QDir(QFileInfo(path).path())
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                      QStringList{QFileInfo(path).fileName()});
        }
    }
}

// A link at the autostart entry's path is not the app's entry, whatever it names: the switch shows
// launch at login off until the app writes its own.
TEST(OwnFilesInSharedFoldersTest, ALinkAtTheAutostartPathIsNoEntry)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    XdgAutostartLoginItem item(root.filePath(u"autostart"_s), u"/opt/orbelle"_s);
    ASSERT_TRUE(QDir().mkpath(root.filePath(u"autostart"_s)));
    QFile elsewhere(root.filePath(u"elsewhere.desktop"_s));
    ASSERT_TRUE(elsewhere.open(QIODevice::WriteOnly));
    elsewhere.write(XdgAutostartLoginItem::entryContents(u"/opt/orbelle"_s));
    elsewhere.close();
    ASSERT_TRUE(QFile::link(elsewhere.fileName(), item.entryPath()));
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.registerItem());
    EXPECT_TRUE(item.isEnabled());
    EXPECT_FALSE(QFileInfo(item.entryPath()).isSymLink());
}

// The user's "mimeapps.list" is theirs to keep where they like: a link there is followed, and the
// handler's line lands in the file it names.
TEST(OwnFilesInSharedFoldersTest, ALinkAtMimeappsListStaysTheUsersChoice)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString config = root.filePath(u"config"_s), dotfiles = root.filePath(u"dotfiles"_s);
    ASSERT_TRUE(QDir().mkpath(config));
    ASSERT_TRUE(QDir().mkpath(dotfiles));
    QFile list(dotfiles + u"/mimeapps.list"_s);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\ntext/html=browser.desktop\n");
    list.close();
    ASSERT_TRUE(QFile::link(list.fileName(), config + u"/mimeapps.list"_s));
    ASSERT_TRUE(DesktopEntry::install(root.filePath(u"data"_s), config, u"/opt/orbelle"_s));
    EXPECT_TRUE(QFileInfo(config + u"/mimeapps.list"_s).isSymLink());
    EXPECT_EQ(readFile(list.fileName()),
              "[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/orbelle=orbelle.desktop\n");
}

} // namespace

/*
 * Checks starting the app at login, from the autostart entry on disk up to the calls that switch
 * it. LaunchAtLogin looks at a login item's state and asks it to change only when needed, passing
 * on the text of a failure. The XDG item keeps that state in a desktop entry file, so its tests
 * work in a temporary folder and read the file, its modes and its Exec line. The fake item counts
 * requests and fails on demand, which shows the switching logic without any files.
 */
#include "App/Shell/LaunchAtLogin.h"

#include "App/Platform/fake/FakeLoginItem.h"
#include "App/Platform/x11/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// What a desktop does with an Exec value: the string escapes first, then the quoting rules.
QStringList parseExec(const QString &value)
{
    // The two passes can't be merged or swapped: four backslashes in the file become two here and
    // a single one in the quoting pass.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            unescaped += next == u'n' ? u'\n' : next == u't' ? u'\t' : next == u'r' ? u'\r'
                       : next == u's' ? u' ' : next;
        } else {
            unescaped += value[i];
        }
    }
    QStringList arguments;
    QString current;
    // Records that the argument had quotes, so that an empty pair of quotes still counts as an
    // argument while a run of blanks adds none.
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            // Inside quotes a backslash gives the next character literally, so an escaped quote
            // does not end the quoted part.
            if (c == u'\\' && i + 1 < unescaped.size())
                current += unescaped[++i];
            else if (c == u'"')
                quoted = false;
            else
                current += c;
        } else if (c == u'"') {
            quoted = any = true;
        } else if (c == u' ') {
            if (any || !current.isEmpty())
                arguments.append(current);
            current.clear();
            any = false;
        } else if (c == u'%' && i + 1 < unescaped.size() && unescaped[i + 1] == u'%') {
            // Two percent signs stand for one, as a single one would start a field code.
            current += c;
            ++i;
        } else {
            current += c;
        }
    }
    // No blank follows the last argument, so it is added here.
    if (any || !current.isEmpty())
        arguments.append(current);
    return arguments;
}

TEST(XdgAutostartLoginItemTest, ExecLineSurvivesTheDesktopsParsing)
{
    // The expected texts carry C++ escaping on top of the entry's own. For the dollar sign the
    // file holds two backslashes and the sign; the first pass leaves one backslash, the second the
    // bare sign.
    const struct
    {
        const char *name;
        QString path;
        QString exec;
    } cases[] = {
        {"Plain", u"/usr/bin/orbelle"_s, u"/usr/bin/orbelle"_s},
        {"Space", u"/home/a b/orbelle"_s, u"\"/home/a b/orbelle\""_s},
        {"QuoteDollarBacktick", u"/opt/\"x\"$HOME`id`/orbelle"_s,
         u"\"/opt/\\\\\"x\\\\\"\\\\$HOME\\\\`id\\\\`/orbelle\""_s},
        {"Backslash", u"/opt/a\\b/orbelle"_s, u"\"/opt/a\\\\\\\\b/orbelle\""_s},
        {"Percent", u"/opt/100%/orbelle"_s, u"/opt/100%%/orbelle"_s},
        {"Newline", u"/opt/a\nb/orbelle"_s, u"\"/opt/a\\nb/orbelle\""_s},
        {"Semicolon", u"/opt/a;rm -rf ~/orbelle"_s, u"\"/opt/a;rm -rf ~/orbelle\""_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString exec = XdgAutostartLoginItem::execValue({c.path});
        EXPECT_EQ(exec, c.exec);
        // One argument equal to the path: a blank or a semicolon must neither split it nor begin a
        // second command.
        EXPECT_EQ(parseExec(exec), QStringList{c.path});
        // A raw line end would cut the Exec line short and turn the rest of the path into a line
        // of its own.
        EXPECT_FALSE(exec.contains(u'\n'));
    }
}

TEST(XdgAutostartLoginItemTest, EnablesAndDisablesThroughTheAutostartEntry)
{
    // Neither config nor autostart exists yet; enabling has to create both.
    QTemporaryDir home;
    const QString folder = home.filePath(u"config/autostart"_s);
    XdgAutostartLoginItem item(folder, u"/opt/my apps/orbelle"_s);
    EXPECT_FALSE(item.isEnabled());

    QString error;
    ASSERT_TRUE(LaunchAtLogin::enable(item, &error)) << error.toStdString();
    EXPECT_TRUE(item.isEnabled());
    QFile entry(item.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray contents = entry.readAll();
    EXPECT_TRUE(contents.contains("\nExec=\"/opt/my apps/orbelle\"\n"));
    entry.close();

    // The desktop's startup-application settings switch an entry off in place.
    for (const QByteArray &off : {QByteArray("Hidden=true\n"), QByteArray("X-GNOME-Autostart-enabled=false\n")}) {
        // Opening for writing alone empties the file, so each round starts from fresh contents.
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        // The line that switches the entry on is taken out first, so the file never says both on
        // and off.
        entry.write(XdgAutostartLoginItem::entryContents(u"/opt/orbelle"_s).replace("X-GNOME-Autostart-enabled=true\n", "") + off);
        entry.close();
        EXPECT_FALSE(item.isEnabled()) << off.constData();
        EXPECT_TRUE(LaunchAtLogin::disable(item)); // not enabled: nothing to do
        // An entry that is switched off already counts as disabled, so disable reports success
        // without deleting it.
        EXPECT_TRUE(QFile::exists(item.entryPath()));
        // Finding the file there is not enough: enable has to undo the switch inside it.
        ASSERT_TRUE(LaunchAtLogin::enable(item));
        EXPECT_TRUE(item.isEnabled());
    }

    ASSERT_TRUE(LaunchAtLogin::disable(item, &error)) << error.toStdString();
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(QFile::exists(item.entryPath()));
}

// What runs at login is never open to others' writes, whatever the umask.
TEST(XdgAutostartLoginItemTest, EntryModesAreSetUnderALooseUmask)
{
    QTemporaryDir home;
    const QString folder = home.filePath(u"config/autostart"_s);
    XdgAutostartLoginItem item(folder, u"/usr/bin/orbelle"_s);
    // With no umask to clear bits, a file or folder made with the usual open modes would show up
    // as 0666 or 0777.
    const mode_t saved = ::umask(0);
    // The umask belongs to the whole process. The guard puts it back even when a failed ASSERT
    // leaves the test early.
    const auto restore = qScopeGuard([saved] { ::umask(saved); });
    ASSERT_TRUE(LaunchAtLogin::enable(item));
    const auto modeOf = [](const QString &path) {
        struct stat info = {};
        // Gives -1 for a path that can't be read, which equals no expected mode. The mask also
        // keeps the set-id and sticky bits, so a stray one fails the comparison.
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    EXPECT_EQ(modeOf(home.filePath(u"config"_s)), 0755);
    EXPECT_EQ(modeOf(folder), 0755);
    EXPECT_EQ(modeOf(item.entryPath()), 0644);
}

TEST(XdgAutostartLoginItemTest, AnUnwritableFolderIsAnError)
{
    QTemporaryDir home;
    // A file where the autostart folder should be.
    QFile blocker(home.filePath(u"autostart"_s));
    // A file in the folder's place blocks the item even for root, whom a missing write permission
    // would not stop.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    XdgAutostartLoginItem item(home.filePath(u"autostart"_s), u"/usr/bin/orbelle"_s);
    QString error;
    EXPECT_FALSE(LaunchAtLogin::enable(item, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(item.isEnabled());
}

TEST(LaunchAtLoginTest, ChangesOnlyWhatIsNotSoAlreadyAndReturnsFailures)
{
    FakeLoginItem item;
    // Sets the state directly, without counting as a registration, so a count of 0 below means
    // that enable made no request.
    item.setEnabled(true);
    EXPECT_TRUE(LaunchAtLogin::enable(item));
    EXPECT_EQ(item.registerCount(), 0);
    item.setEnabled(false);
    EXPECT_TRUE(LaunchAtLogin::disable(item));
    EXPECT_EQ(item.unregisterCount(), 0);

    item.setFailure(u"not allowed"_s);
    QString error;
    EXPECT_FALSE(LaunchAtLogin::enable(item, &error));
    EXPECT_EQ(error, u"not allowed"_s);
    // A refused change leaves the state as it was; the same holds for the refused disable at the
    // end.
    EXPECT_FALSE(item.isEnabled());
    item.setFailure({});
    EXPECT_TRUE(LaunchAtLogin::enable(item));
    // Set only after the item is enabled, so that disable has something to change and reaches the
    // failure. The new text must replace the one left in error from before.
    item.setFailure(u"busy"_s);
    EXPECT_FALSE(LaunchAtLogin::disable(item, &error));
    EXPECT_EQ(error, u"busy"_s);
    EXPECT_TRUE(item.isEnabled());
}

} // namespace

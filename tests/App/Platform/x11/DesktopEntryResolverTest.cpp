/*
 * Writes small desktop entries into temporary folders and checks what is read back from them: a
 * window's app and whether it is a terminal, the menus' app list, an icon, and the app of a
 * process. Windows go through DesktopEntryResolver; icons, menu lists and processes go through
 * XdgAppCatalog. Both take their folders in order of precedence, the user's before the system's.
 * The password manager tests also tie the resolver's identifiers to SensitiveContentDetector's
 * list. Entries have to be on disk before a lookup reads them, and the environment, which the
 * whole process shares, is changed through a guard that restores it.
 */
#include "App/Platform/x11/DesktopEntryResolver.h"
#include "App/Platform/x11/XdgAppCatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Kit/Model/SensitiveContentDetector.h"
#include "tests/support/TestPrinters.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// One desktop entry to put on disk before a lookup. The path is relative to the chosen folder and
// may hold a subfolder, which becomes part of the entry's id.
struct EntryFile
{
    int folder; // 0: the user's folder, 1: the system's
    QString path;
    QString content;
};

// One row of the window table: the entries on disk, the two names a window reports, and the app
// they should lead to. An empty file list tests the fallbacks.
struct ResolveCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores, as GoogleTest demands.
    const char *name;
    QList<EntryFile> files;
    // Instance and class are both plain strings and are passed to resolve() in this order;
    // swapping them in a row would still compile.
    QString instance;
    QString windowClass;
    // The entry's id where one matches, else the window class, else the instance when the class is
    // empty. For a password manager it is the ignored list's identifier instead, whose case can
    // differ from the file's: org.keepassxc.KeePassXC.desktop gives org.keepassxc.keepassxc.
    QString expectedIdentifier;
    // Comes from the entry even where the identifier was replaced: keepass2.desktop is recorded as
    // org.keepassxc.keepassxc but is still called KeePass.
    QString expectedName;
};

// GoogleTest finds this overload by the argument's type and uses it wherever it prints a
// parameter, so a failure shows the row's name instead of a dump of the struct.
void PrintTo(const ResolveCase &c, std::ostream *os)
{
    *os << c.name;
}

// The header ends with a line break and leaves its group open, so the body's first keys belong to
// [Desktop Entry]. A body may then start another group, as the row with a Desktop Action does.
QString entry(const QString &body)
{
    return u"[Desktop Entry]\nType=Application\nExec=true\n"_s + body;
}

// Gives each row its own pair of folders, filled before the test body runs.
class DesktopEntryResolveTest : public ::testing::TestWithParam<ResolveCase>
{
protected:
    // The ASSERT macros return from this function on failure, and GoogleTest then skips the test
    // body, so no row is judged against half-written folders.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (const EntryFile &file : GetParam().files) {
            const QString path = folders().at(file.folder) + u'/' + file.path;
            // Creates the parent of the file and not just the applications folder, because a row
            // may use a path such as kde/konsole.desktop.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            // Declared inside the loop so that its destructor closes and flushes each file before
            // the resolver reads it.
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(file.content.toUtf8());
        }
    }

    // The positions are the values of EntryFile::folder, and their order is also the precedence
    // the resolver gets: an entry in folder 0 hides one with the same id in folder 1.
    QStringList folders() const
    {
        return {root.filePath(u"home/applications"_s), root.filePath(u"system/applications"_s)};
    }

    // Deletes the whole tree when the fixture is destroyed, which happens after each row.
    QTemporaryDir root;
};

TEST_P(DesktopEntryResolveTest, NamesTheWindowsApp)
{
    // A fixed German locale keeps the result independent of the machine. Name[de]=Datei\sManager
    // is then chosen over Name=Files and read as "Datei Manager", while entries without a German
    // name fall back to Name.
    DesktopEntryResolver resolver(folders(), QLocale(u"de_DE"_s));
    const RunningApplication app = resolver.resolve(GetParam().instance, GetParam().windowClass);
    EXPECT_EQ(app.bundleIdentifier, GetParam().expectedIdentifier);
    EXPECT_EQ(app.localizedName, GetParam().expectedName);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, DesktopEntryResolveTest,
    ::testing::Values(
        ResolveCase{"StartupWMClassAnyCase",
                    {{1, u"org.example.Editor.desktop"_s, entry(u"Name=Editor\nStartupWMClass=editor-main\n"_s)}},
                    u"main"_s, u"EDITOR-MAIN"_s, u"org.example.Editor"_s, u"Editor"_s},
        ResolveCase{"FileNameMatchesClass",
                    {{1, u"gimp.desktop"_s, entry(u"Name=GNU Image Manipulation Program\n"_s)}},
                    u"gimp-2.10"_s, u"Gimp"_s, u"gimp"_s, u"GNU Image Manipulation Program"_s},
        ResolveCase{"FileNameMatchesInstance",
                    {{1, u"foot.desktop"_s, entry(u"Name=Foot\n"_s)}},
                    u"foot"_s, u"Terminal"_s, u"foot"_s, u"Foot"_s},
        ResolveCase{"StartupWMClassBeatsFileName",
                    {{1, u"navigator.desktop"_s, entry(u"Name=Wrong\n"_s)},
                     {1, u"org.mozilla.firefox.desktop"_s, entry(u"Name=Firefox\nStartupWMClass=firefox\n"_s)}},
                    u"Navigator"_s, u"firefox"_s, u"org.mozilla.firefox"_s, u"Firefox"_s},
        ResolveCase{"UserEntryHidesSystemEntry",
                    {{0, u"tool.desktop"_s, entry(u"Name=My Tool\n"_s)},
                     {1, u"tool.desktop"_s, entry(u"Name=Tool\n"_s)}},
                    u"tool"_s, u"Tool"_s, u"tool"_s, u"My Tool"_s},
        ResolveCase{"DeletedEntryHidesSystemEntry",
                    {{0, u"tool.desktop"_s, entry(u"Name=Tool\nHidden=true\n"_s)},
                     {1, u"tool.desktop"_s, entry(u"Name=Tool\n"_s)}},
                    u"tool"_s, u"ToolClass"_s, u"ToolClass"_s, u"ToolClass"_s},
        ResolveCase{"SubfolderJoinedWithDash",
                    {{1, u"kde/konsole.desktop"_s, entry(u"Name=Konsole\nStartupWMClass=konsole\n"_s)}},
                    u"konsole"_s, u"konsole"_s, u"kde-konsole"_s, u"Konsole"_s},
        ResolveCase{"LinkEntryIgnored",
                    {{1, u"docs.desktop"_s, u"[Desktop Entry]\nType=Link\nName=Docs\nURL=https://a.example\n"_s}},
                    u"docs"_s, u"Docs"_s, u"Docs"_s, u"Docs"_s},
        ResolveCase{"KeysOfOtherGroupsIgnored",
                    {{1, u"app.desktop"_s, entry(u"Name=App\n[Desktop Action new]\nName=New Window\n"_s)}},
                    u"app"_s, u"App"_s, u"app"_s, u"App"_s},
        ResolveCase{"LocalisedNameEscapesRead",
                    {{1, u"files.desktop"_s, entry(u"Name=Files\nName[de]=Datei\\sManager\n"_s)}},
                    u"files"_s, u"Files"_s, u"files"_s, u"Datei Manager"_s},
        ResolveCase{"NoEntryFallsBackToClass", {}, u"xterm"_s, u"XTerm"_s, u"XTerm"_s, u"XTerm"_s},
        ResolveCase{"InstanceOnly", {}, u"lonely"_s, QString(), u"lonely"_s, u"lonely"_s},
        ResolveCase{"PasswordManagerEntry",
                    {{1, u"org.keepassxc.KeePassXC.desktop"_s, entry(u"Name=KeePassXC\nStartupWMClass=keepassxc\n"_s)}},
                    u"keepassxc"_s, u"KeePassXC"_s, u"org.keepassxc.keepassxc"_s, u"KeePassXC"_s},
        ResolveCase{"PasswordManagerFlatpakEntry",
                    {{1, u"com.bitwarden.desktop.desktop"_s, entry(u"Name=Bitwarden\nStartupWMClass=Bitwarden\n"_s)}},
                    u"bitwarden"_s, u"Bitwarden"_s, u"com.bitwarden.desktop"_s, u"Bitwarden"_s},
        ResolveCase{"PasswordManagerWithoutEntry", {}, u"1password"_s, u"1Password"_s,
                    u"com.1password.1password"_s, u"1Password"_s},
        ResolveCase{"KeyStoreKeepsItsEntrysName",
                    {{1, u"org.gnome.seahorse.Application.desktop"_s,
                      entry(u"Name=Passwords and Keys\nName[de]=Passw\u00f6rter und Schl\u00fcssel\n"_s)}},
                    u"seahorse"_s, u"Seahorse"_s, u"org.gnome.seahorse.Application"_s,
                    u"Passw\u00f6rter und Schl\u00fcssel"_s},
        // Several Linux apps share one identifier of the list; each keeps its own name.
        ResolveCase{"KeePassFamilyKeepsItsEntrysName",
                    {{1, u"keepass2.desktop"_s, entry(u"Name=KeePass\nStartupWMClass=KeePass2\n"_s)}},
                    u"KeePass.exe"_s, u"KeePass2"_s, u"org.keepassxc.keepassxc"_s, u"KeePass"_s}),
    [](const auto &info) { return std::string(info.param.name); });

// Checks the mapping in both directions and against the detector's own list, so that a renamed
// identifier on either side shows up here.
TEST(DesktopEntryPasswordManagers, MapToTheIgnoredListsIdentifiers)
{
    const QStringList known = SensitiveContentDetector::passwordManagerBundleIDs();
    // The managers in common use on Linux desktops, by desktop-entry id or window class, any case.
    const struct
    {
        // What a desktop offers: an entry's id or a window class. Several may share one
        // identifier, as KeePass2, KeeWeb and Secrets do.
        QString identity;
        QString identifier;
    } cases[] = {
        {u"org.keepassxc.KeePassXC"_s, u"org.keepassxc.keepassxc"_s},
        {u"keepassxc"_s, u"org.keepassxc.keepassxc"_s},
        {u"KeePass2"_s, u"org.keepassxc.keepassxc"_s},
        {u"net.keeweb.KeeWeb"_s, u"org.keepassxc.keepassxc"_s},
        {u"KeeWeb"_s, u"org.keepassxc.keepassxc"_s},
        {u"org.gnome.World.Secrets"_s, u"org.keepassxc.keepassxc"_s},
        {u"1Password"_s, u"com.1password.1password"_s},
        {u"bitwarden"_s, u"com.bitwarden.desktop"_s},
        {u"com.bitwarden.desktop"_s, u"com.bitwarden.desktop"_s},
        {u"Enpass"_s, u"in.sinew.Enpass-Desktop"_s},
        {u"QtPass"_s, u"org.qtpass.qtpass"_s},
        {u"org.gnome.seahorse.Application"_s, u"org.gnome.seahorse.Application"_s},
        {u"seahorse"_s, u"org.gnome.seahorse.Application"_s},
        {u"org.kde.kwalletmanager5"_s, u"org.kde.kwalletmanager5"_s},
        {u"kwalletmanager"_s, u"org.kde.kwalletmanager5"_s},
        {u"lastpass"_s, u"com.lastpass.LastPass"_s},
        {u"dashlane"_s, u"com.dashlane.dashlanephonefinal"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.identity.toStdString());
        const QString identifier = DesktopEntryResolver::passwordManagerIdentifier(c.identity);
        EXPECT_EQ(identifier, c.identifier);
        // The resolver's table and the detector's list are separate. An identifier absent from the
        // list would not match it, however well the app was recognised.
        EXPECT_TRUE(known.contains(identifier));
        // The way back yields identities in lower case and contains() compares exactly, hence
        // toLower(): KeePass2 is looked for as keepass2.
        EXPECT_TRUE(DesktopEntryResolver::passwordManagerIdentities(identifier).contains(c.identity.toLower()));
    }
    // An ordinary app gives an empty result in both directions, which is how a caller tells that
    // it is no password manager.
    EXPECT_TRUE(DesktopEntryResolver::passwordManagerIdentifier(u"org.gnome.TextEditor"_s).isEmpty());
    EXPECT_TRUE(DesktopEntryResolver::passwordManagerIdentities(u"org.gnome.TextEditor"_s).isEmpty());
}

// A password manager's items and ignored-list row carry the list's identifier: its icon is the one
// of the installed app that records it.
TEST(DesktopEntryPasswordManagers, IconOfTheInstalledAppThatRecordsTheIdentifier)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString applications = root.filePath(u"applications"_s);
    ASSERT_TRUE(QDir().mkpath(applications));
    // One solid colour survives scaling, so the pixel tested later has a known value although the
    // icon is asked for at 32 pixels and stored at 48.
    QImage picture(48, 48, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    const QString iconPath = root.filePath(u"seahorse.png"_s);
    ASSERT_TRUE(picture.save(iconPath));
    QFile out(applications + u"/org.gnome.seahorse.Application.desktop"_s);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The icon is given as an absolute path, so the lookup does not depend on an icon theme
    // installed on the machine.
    out.write(entry(u"Name=Passwords and Keys\nIcon="_s + iconPath + u'\n').toUtf8());
    // The file object lives until the test ends, so without this close the entry could still sit
    // in its buffer when the catalog reads the folder.
    out.close();

    const XdgAppCatalog catalog({applications}, {});
    // By its own identifier, and by the one earlier versions recorded (old items, saved lists).
    for (const QString &identifier : {u"org.gnome.seahorse.Application"_s, u"com.apple.keychainaccess"_s}) {
        SCOPED_TRACE(identifier.toStdString());
        const QImage icon = catalog.appIcon(identifier, 32);
        // Stops here on a null image, since reading a pixel from one would give an invalid colour
        // and hide the real cause.
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.pixelColor(16, 16), QColor(Qt::red));
    }
    EXPECT_TRUE(catalog.appIcon(u"com.lastpass.LastPass"_s, 32).isNull());   // not installed
}

// The apps the settings offer to ignore: the menus' entries, each under the identifier a copy made
// in it records (a password manager's from the ignored list), the entry's own id for its icon.
TEST(DesktopEntryMenuList, ListsTheMenusAppsUnderTheirSourceIdentifiers)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QStringList folders{root.filePath(u"home"_s), root.filePath(u"system"_s)};
    // Nine files leave three apps. The user's copy renames Text Editor to My Editor, and the
    // user's hidden gone.desktop removes the system's. NoDisplay, the Link type and a missing Name
    // drop helper, site and nameless. KeePassXC and vendor/tool remain.
    const QList<EntryFile> files{
        {1, u"org.gnome.TextEditor.desktop"_s, entry(u"Name=Text Editor\n"_s)},
        {1, u"org.keepassxc.KeePassXC.desktop"_s, entry(u"Name=KeePassXC\n"_s)},
        {1, u"vendor/tool.desktop"_s, entry(u"Name=Tool\n"_s)},
        {1, u"helper.desktop"_s, entry(u"Name=Helper\nNoDisplay=true\n"_s)},
        {1, u"gone.desktop"_s, entry(u"Name=Gone\n"_s)},
        {0, u"gone.desktop"_s, entry(u"Name=Gone\nHidden=true\n"_s)},
        {1, u"site.desktop"_s, u"[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n"_s},
        {0, u"org.gnome.TextEditor.desktop"_s, entry(u"Name=My Editor\n"_s)},
        {1, u"nameless.desktop"_s, entry(QString())},
    };
    for (const EntryFile &file : files) {
        const QString path = folders.at(file.folder) + u'/' + file.path;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file.content.toUtf8());
    }
    const XdgAppCatalog catalog(folders, {});
    QList<AppCatalog::Application> apps = catalog.applications();
    // The test makes no demand on the catalog's order. Sorting by name gives KeePassXC, My Editor,
    // Tool, the order of the expected list; the names are distinct, so the result is unambiguous.
    std::sort(apps.begin(), apps.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    // Each row holds identifier, name and icon id. The first and last differ for KeePassXC alone,
    // where the identifier comes from the ignored list and the icon id keeps the entry's own
    // spelling.
    const QList<AppCatalog::Application> expected{
        {u"org.keepassxc.keepassxc"_s, u"KeePassXC"_s, u"org.keepassxc.KeePassXC"_s},
        {u"org.gnome.TextEditor"_s, u"My Editor"_s, u"org.gnome.TextEditor"_s},
        {u"vendor-tool"_s, u"Tool"_s, u"vendor-tool"_s},
    };
    // An assertion and not an expectation, because the loop below indexes both lists by the size
    // of one.
    ASSERT_EQ(apps.size(), expected.size());
    for (qsizetype i = 0; i < apps.size(); ++i) {
        EXPECT_EQ(apps.at(i).identifier, expected.at(i).identifier);
        EXPECT_EQ(apps.at(i).name, expected.at(i).name);
        EXPECT_EQ(apps.at(i).iconID, expected.at(i).iconID);
    }
}

// --- The XDG folders -----------------------------------------------------------------------------

// Sets environment variables for one test and puts the old values back, whatever the test did.
class EnvironmentGuard
{
public:
    // Saves before it writes; the other way round, the destructor would restore the test's own
    // value.
    void set(const char *name, const QByteArray &value)
    {
        remember(name);
        qputenv(name, value);
    }
    void unset(const char *name)
    {
        remember(name);
        qunsetenv(name);
    }
    // Runs on an early return from a failed assertion too. A variable that was not set before is
    // removed again and not left empty, since programs can treat the two differently.
    ~EnvironmentGuard()
    {
        for (const auto &[name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

private:
    // Keeps the value from before the first change and ignores later calls for the same name. If a
    // test sets HOME twice, the destructor still restores the value from before the first.
    void remember(const char *name)
    {
        for (const auto &saved : m_saved) {
            // Compares the text, because equal literals need not share an address.
            if (qstrcmp(saved.first, name) == 0)
                return;
        }
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name)
                                       ? std::optional<QByteArray>(qgetenv(name))
                                       : std::nullopt);
    }
    // The names are kept as pointers and not copied, so callers must pass strings that outlive the
    // guard, such as literals. An empty optional means the variable was not set, which is distinct
    // from set but empty.
    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};

// Tests of the folder list itself. GoogleTest builds a new fixture for each test, so the old
// environment is back before the next one starts.
class DesktopEntryFoldersTest : public ::testing::Test
{
protected:
    // The defaults lie below the home folder, so a fixed HOME makes the expected paths the same on
    // any machine.
    void SetUp() override { env.set("HOME", "/home/tester"); }
    EnvironmentGuard env;
};

TEST_F(DesktopEntryFoldersTest, FollowXdgDataFolders)
{
    env.set("XDG_DATA_HOME", "/data/home");
    // Holds an empty part and a repeated folder on purpose. The empty part between the two colons
    // adds nothing, and the second /data/a is dropped while the first keeps its place ahead of
    // /data/b.
    env.set("XDG_DATA_DIRS", "/data/a::/data/b:/data/a");
    EXPECT_EQ(DesktopEntryResolver::standardApplicationFolders(),
              (QStringList{u"/data/home/applications"_s, u"/data/a/applications"_s,
                           u"/data/b/applications"_s}));
}

TEST_F(DesktopEntryFoldersTest, DefaultsWhenUnset)
{
    // The variables are removed and not merely emptied, so the test does not depend on what the
    // desktop session exported.
    env.unset("XDG_DATA_HOME");
    env.unset("XDG_DATA_DIRS");
    EXPECT_EQ(DesktopEntryResolver::standardApplicationFolders(),
              (QStringList{u"/home/tester/.local/share/applications"_s,
                           u"/usr/local/share/applications"_s, u"/usr/share/applications"_s}));
}

TEST_F(DesktopEntryFoldersTest, DefaultResolverReadsTheEnvironmentsFolders)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir().mkpath(data.filePath(u"share/applications"_s)));
    QFile file(data.filePath(u"share/applications/org.example.Probe.desktop"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Probe\nStartupWMClass=ProbeWindow\n");
    file.close();
    // Points at a folder that was not created: a missing user folder must not keep the system's
    // entry from being found.
    env.set("XDG_DATA_HOME", data.filePath(u"empty"_s).toUtf8());
    env.set("XDG_DATA_DIRS", data.filePath(u"share"_s).toUtf8());

    // Built without arguments and after both variables are set, so the temporary folders are the
    // ones it has to find through the environment.
    DesktopEntryResolver resolver;
    const RunningApplication app = resolver.resolve(u"probe"_s, u"ProbeWindow"_s);
    EXPECT_EQ(app.bundleIdentifier, u"org.example.Probe"_s);
    EXPECT_EQ(app.localizedName, u"Probe"_s);
}

} // namespace

namespace {

// Paste is Ctrl+Shift+V in a terminal: told by the entry's category, else by a known window class.
// --- The app of a process ------------------------------------------------------------------------

TEST(DesktopEntryExecTest, SplitsTheCommandIntoWords)
{
    // Quotes keep blanks inside a word and are themselves removed, runs of blanks and tabs
    // separate words, and a backslash inside quotes yields the next character: \$HOME becomes the
    // plain text $HOME, with no expansion.
    const struct
    {
        QString exec;
        // No value means the command cannot be split, as with an unclosed quote. An empty command
        // is valid and gives an empty list, so the two must stay distinct.
        std::optional<QStringList> words;
    } cases[] = {
        {u"editor %F"_s, QStringList{u"editor"_s, u"%F"_s}},
        {u"\"/opt/My App/run\" --new  %u"_s, QStringList{u"/opt/My App/run"_s, u"--new"_s, u"%u"_s}},
        {u"sh -c \"echo \\\"hi\\\" \\$HOME\""_s, QStringList{u"sh"_s, u"-c"_s, u"echo \"hi\" $HOME"_s}},
        {u"a\tb"_s, QStringList{u"a"_s, u"b"_s}},
        {u"unclosed \"quote"_s, std::nullopt},
        {QString(), QStringList()},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.exec.toStdString());
        EXPECT_EQ(DesktopEntryResolver::execWords(row.exec), row.words);
    }
}

// A caller is named by the menu entry whose command runs its executable with the command's own
// leading words; an interpreter or a shell running something else is no app.
TEST(DesktopEntryExecTest, TellsTheAppOfAProcess)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString bin = root.filePath(u"bin"_s);
    ASSERT_TRUE(QDir().mkpath(bin));
    for (const QString &name : {u"browser"_s, u"tool"_s, u"python3"_s, u"my app"_s, u"plain"_s}) {
        QFile program(bin + u'/' + name);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
        program.close();
        // A lookup in PATH accepts a file only if it is executable, and a newly created file
        // normally is not.
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The entry names the link while the process is known by the target's path, so a match
    // requires the link to be resolved.
    ASSERT_TRUE(QFile::link(bin + u"/browser"_s, bin + u"/browser-link"_s));
    EnvironmentGuard env;
    // The test's folder comes first, so bare words such as tool and python3 lead to these files
    // even where the system has its own python3.
    env.set("PATH", bin.toLocal8Bit() + ":/usr/bin:/bin");

    const QString apps = root.filePath(u"applications"_s);
    ASSERT_TRUE(QDir().mkpath(apps));
    // Writes its own header instead of using entry(), which already holds an Exec line. The file
    // closes when the lambda returns, before the catalog is built.
    const auto write = [&](const QString &file, const QString &name, const QString &exec) {
        QFile out(apps + u'/' + file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write((u"[Desktop Entry]\nType=Application\nName="_s + name + u"\nExec="_s + exec + u'\n').toUtf8());
    };
    write(u"browser.desktop"_s, u"Browser"_s, bin + u"/browser-link --new-window %u"_s);
    // The program is not the first word here: env and its two assignments have to be passed over
    // before tool is looked up in PATH.
    write(u"tool.desktop"_s, u"Tool"_s, u"env LANG=C GDK_BACKEND=x11 tool %f"_s);
    write(u"script.desktop"_s, u"Script"_s, u"python3 /opt/script/run.py"_s);
    write(u"spaced.desktop"_s, u"Spaced"_s, u"\""_s + bin + u"/my app\" %F"_s);
    // The opening quote has no partner, so the command yields no words and the entry must match no
    // process.
    write(u"broken.desktop"_s, u"Broken"_s, u"\""_s + bin + u"/plain"_s);
    const XdgAppCatalog catalog({apps}, {});

    // Canonical paths are used because the temporary folder may itself lie behind a link, and a
    // comparison with the unresolved path would then fail.
    const QString browser = QFileInfo(bin + u"/browser"_s).canonicalFilePath();
    const QString python = QFileInfo(bin + u"/python3"_s).canonicalFilePath();
    const struct
    {
        const char *name;
        QString executable;
        // Includes the program's own name as its first word; the words after it are compared with
        // the entry's. For python3, /opt/script/run.py leads to Script, while /home/u/other.py
        // leads to nothing.
        QStringList commandLine;
        QString expected;   // the app's name; empty: none
    } cases[] = {
        {"ThroughALinkWithItsOwnWord", browser, {u"browser-link"_s, u"--new-window"_s, u"https://a.example"_s},
         u"Browser"_s},
        {"WithoutTheCommandsWord", browser, {u"browser"_s}, {}},
        {"FoundInPathPastEnv", QFileInfo(bin + u"/tool"_s).canonicalFilePath(), {u"tool"_s, u"a.txt"_s}, u"Tool"_s},
        {"AnInterpretersScript", python, {u"python3"_s, u"/opt/script/run.py"_s}, u"Script"_s},
        {"TheInterpreterRunningAnother", python, {u"python3"_s, u"/home/u/other.py"_s}, {}},
        {"APathWithABlank", QFileInfo(bin + u"/my app"_s).canonicalFilePath(), {bin + u"/my app"_s}, u"Spaced"_s},
        {"AnEntryWithAnUnclosedQuote", QFileInfo(bin + u"/plain"_s).canonicalFilePath(), {u"plain"_s}, {}},
        {"NoEntry", u"/usr/bin/env"_s, {u"env"_s}, {}},
        {"NothingKnown", QString(), {}, {}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const std::optional<AppCatalog::Application> app = catalog.applicationOfProcess(row.executable, row.commandLine);
        // Turns "no app" into an empty string so that one comparison serves both kinds of row; the
        // entries here all have a name, so the two cannot be confused.
        EXPECT_EQ(app ? app->name : QString(), row.expected);
    }
    // Runs tool without a file, though its entry ends in %f: such a placeholder stands for
    // optional arguments and is not a word the process must have. The identifier is the entry's
    // file name without its suffix.
    const auto tool = catalog.applicationOfProcess(QFileInfo(bin + u"/tool"_s).canonicalFilePath(), {u"tool"_s});
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->identifier, u"tool"_s);
}

TEST(DesktopEntryTerminalTest, TerminalsByCategoryOrWindowClass)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(u"applications"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    // The file is closed when the lambda returns, so both entries are complete on disk before the
    // resolver below looks for them.
    const auto write = [&](const QString &name, const QString &body) {
        QFile out(folder + u'/' + name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(entry(body).toUtf8());
    };
    write(u"org.example.Shell.desktop"_s, u"Name=Shell\nStartupWMClass=ShellWindow\nCategories=System;TerminalEmulator;\n"_s);
    write(u"org.example.Notes.desktop"_s, u"Name=Notes\nStartupWMClass=NotesWindow\nCategories=Utility;TextEditor;\n"_s);

    const struct
    {
        // The kitty row leaves the class empty, so the instance alone has to be enough to
        // recognise a terminal.
        QString instance, windowClass;
        bool terminal;
    } cases[] = {
        {u"shell"_s, u"ShellWindow"_s, true},       // by its entry's category
        {u"notes"_s, u"NotesWindow"_s, false},
        {u"xterm"_s, u"XTerm"_s, true},             // no entry: a well-known class
        {u"alacritty"_s, u"Alacritty"_s, true},
        {u"kitty"_s, u""_s, true},
        {u"firefox"_s, u"firefox"_s, false},
    };
    // Given just the temporary folder, so entries installed on the machine cannot decide a row.
    // The last four windows therefore have no entry, and firefox shows that this alone does not
    // make a window a terminal.
    DesktopEntryResolver resolver({folder});
    for (const auto &c : cases)
        EXPECT_EQ(resolver.resolve(c.instance, c.windowClass).isTerminalEmulator, c.terminal) << c.windowClass.toStdString();
}

} // namespace

/*
 * Turns a window's class and instance into an application by reading .desktop files, and maps
 * password managers onto shared identifiers. resolve() does the whole job: findEntry() walks the
 * folders through visitEntryFiles() and parses each file with readEntry(), then the
 * password-manager and terminal tables have their say. menuEntries() takes the same walk, while
 * entryWithID() goes straight to a file name. Only resolve() stores its answers; the other lookups
 * read the disk again at each call.
 */
#include "App/Platform/x11/DesktopEntryResolver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <functional>
#include <utility>

#include "Kit/Model/SensitiveContentDetector.h"

namespace {

// The password managers in common use on Linux desktops, each with the names Linux knows it by
// (desktop-entry ids, native and Flatpak, and window classes; lower case), mapped onto an
// identifier of SensitiveContentDetector's list so that the default ignored list covers them:
// - the apps of that list as Linux knows them;
// - the managers that keep KeePass databases (KeePass 2, KeeWeb, GNOME Secrets) onto KeePassXC's;
// - the desktops' key stores (Seahorse, KWalletManager) and QtPass, the desktop face of the
//   standard Unix password store, onto their own desktop-entry ids.
// The name an item shows stays the one of the app's own desktop entry.
struct LinuxPasswordManager
{
    // Must be written in lower case: passwordManagerKnownAs() lowers the name it is given and then
    // compares exactly, so a capital letter here would never match.
    QStringList identities;
    // Handed out as written, capitals included. Several managers may share one: keepass2 and
    // keeweb both give org.keepassxc.keepassxc.
    QString identifier;
};

const QList<LinuxPasswordManager> &passwordManagers()
{
    const QString keePassXC = QStringLiteral("org.keepassxc.keepassxc");
    // Built once and never changed, so the pointers passwordManagerKnownAs() returns into this
    // list stay valid.
    static const QList<LinuxPasswordManager> managers{
        {{QStringLiteral("org.keepassxc.keepassxc"), QStringLiteral("keepassxc")}, keePassXC},
        {{QStringLiteral("keepass2"), QStringLiteral("keepass"), QStringLiteral("keepass.exe")}, keePassXC},
        {{QStringLiteral("keeweb"), QStringLiteral("net.keeweb.keeweb")}, keePassXC},
        {{QStringLiteral("org.gnome.world.secrets"), QStringLiteral("org.gnome.passwordsafe"),
          QStringLiteral("gnome-passwordsafe"), QStringLiteral("secrets")},
         keePassXC},
        {{QStringLiteral("1password")}, QStringLiteral("com.1password.1password")},
        {{QStringLiteral("bitwarden"), QStringLiteral("com.bitwarden.desktop")},
         QStringLiteral("com.bitwarden.desktop")},
        {{QStringLiteral("enpass"), QStringLiteral("in.sinew.enpass-desktop")},
         QStringLiteral("in.sinew.Enpass-Desktop")},
        {{QStringLiteral("qtpass"), QStringLiteral("org.qtpass.qtpass")}, QStringLiteral("org.qtpass.qtpass")},
        {{QStringLiteral("org.gnome.seahorse.application"), QStringLiteral("seahorse")},
         QStringLiteral("org.gnome.seahorse.Application")},
        {{QStringLiteral("org.kde.kwalletmanager5"), QStringLiteral("org.kde.kwalletmanager"),
          QStringLiteral("kwalletmanager5"), QStringLiteral("kwalletmanager")},
         QStringLiteral("org.kde.kwalletmanager5")},
        {{QStringLiteral("lastpass")}, QStringLiteral("com.lastpass.LastPass")},
        {{QStringLiteral("dashlane")}, QStringLiteral("com.dashlane.dashlanephonefinal")},
    };
    return managers;
}

const LinuxPasswordManager *passwordManagerKnownAs(const QString &identity)
{
    const QString lower = identity.toLower();
    for (const LinuxPasswordManager &manager : passwordManagers()) {
        if (manager.identities.contains(lower))
            return &manager;
    }
    return nullptr;
}

QString unescapeValue(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        switch (value.at(++i).unicode()) {
        case 's': out.append(u' '); break;
        case 'n': out.append(u'\n'); break;
        case 't': out.append(u'\t'); break;
        case 'r': out.append(u'\r'); break;
        default: out.append(value.at(i)); break;
        }
    }
    return out;
}

// The keys of the [Desktop Entry] group that matter here, or none for an entry that is hidden
// (deleted by the user) or not an application.
std::optional<DesktopEntryResolver::Entry> readEntry(const QString &path, const QString &id,
                                                     const QLocale &locale)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QString fullLocale = locale.name();                 // "de_DE"
    const QString language = fullLocale.section(u'_', 0, 0);  // "de"
    QString name, fullLocaleName, languageName, wmClass, type, icon;
    QStringList categories, exec;
    bool noDisplay = false;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // The main group is complete at the next header. Reading on would let a group such as
            // [Desktop Action new-window] overwrite Name, Icon and Exec with its own.
            if (inMainGroup)
                break;
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // No '=' gives -1 and an empty key gives 0; neither line holds a setting, so both are
        // passed over.
        if (eq <= 0)
            continue;
        // Key and value are views into `line`, which lasts for one pass of the loop, so whatever
        // is kept below is copied out of them.
        const QStringView key = QStringView(line).left(eq).trimmed();
        const QStringView value = QStringView(line).mid(eq + 1).trimmed();
        if (key == u"Name")
            name = unescapeValue(value);
        else if (key == QString(u"Name[" + fullLocale + u']'))
            fullLocaleName = unescapeValue(value);
        else if (key == QString(u"Name[" + language + u']'))
            languageName = unescapeValue(value);
        else if (key == u"StartupWMClass")
            wmClass = unescapeValue(value);
        else if (key == u"Icon")
            icon = unescapeValue(value);
        else if (key == u"Exec")
            exec = DesktopEntryResolver::execWords(unescapeValue(value)).value_or(QStringList());
        else if (key == u"Type")
            type = value.toString();
        else if (key == u"Categories")
            categories = value.toString().split(u';', Qt::SkipEmptyParts);
        else if (key == u"NoDisplay")
            noDisplay = value == u"true";
        else if (key == u"Hidden" && value == u"true")
            return std::nullopt;
    }
    // Checked after the loop because Type may stand anywhere in the group. An entry that names no
    // Type is accepted as an application.
    if (!type.isEmpty() && type != u"Application")
        return std::nullopt;
    // The most specific name wins: under de_DE, Name[de_DE] comes before Name[de], and that before
    // plain Name. A translation that is present but empty counts as absent. The result is empty
    // when the entry has no name at all, which callers must allow for.
    QString shown = !fullLocaleName.isEmpty() ? fullLocaleName
                    : !languageName.isEmpty() ? languageName
                                              : name;
    return DesktopEntryResolver::Entry{id, shown, wmClass, categories, icon, noDisplay, exec};
}

// Every entry file of `folders` in order of precedence and, within a folder, of path (a stable
// choice when two entries claim the same class): `visit` gets its path and id and ends the walk by
// returning false. An id seen in an earlier folder hides the same id in later ones.
void visitEntryFiles(const QStringList &folders,
                     const std::function<bool(const QString &path, const QString &id)> &visit)
{
    QSet<QString> seenIds;
    for (const QString &folder : folders) {
        const QDir root(folder);
        if (!root.exists())
            continue;
        QStringList files;
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext())
            files.append(it.next());
        // QDirIterator promises no order, so without the sort the entry chosen between two
        // candidates could differ from one machine to the next.
        files.sort();
        for (const QString &path : std::as_const(files)) {
            // Builds the id from the path below the folder: kde/konsole.desktop loses its suffix
            // and becomes kde-konsole.
            QString id = root.relativeFilePath(path);
            id.chop(int(sizeof(".desktop") - 1));
            id.replace(u'/', u'-');
            if (seenIds.contains(id))
                continue;
            // Marked before the visit, so a file that readEntry() turns down, for instance with
            // Hidden=true, still blocks its id in later folders. The same holds inside one folder:
            // a-b.desktop and a/b.desktop both give a-b, and the first in sort order is taken.
            seenIds.insert(id);
            if (!visit(path, id))
                return;
        }
    }
}

} // namespace

DesktopEntryResolver::DesktopEntryResolver(QStringList applicationFolders, QLocale locale)
    : m_folders(std::move(applicationFolders))
    , m_locale(std::move(locale))
{
}

QStringList DesktopEntryResolver::standardApplicationFolders()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A variable that is set but empty counts as unset, here and for XDG_DATA_DIRS below.
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + u"/.local/share";
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList folders{dataHome + u"/applications"};
    for (const QString &dir : dataDirs.split(u':', Qt::SkipEmptyParts)) {
        const QString folder = dir + u"/applications";
        // A folder listed twice keeps its first place, and with it the higher precedence, and is
        // not scanned again.
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

std::optional<DesktopEntryResolver::Entry>
DesktopEntryResolver::findEntry(const QString &instance, const QString &windowClass) const
{
    QStringList names;
    // The class and the instance count alike in the search: the position of a file in the walk
    // decides, not which of the two names it matches.
    for (const QString &name : {windowClass, instance}) {
        if (!name.isEmpty())
            names.append(name);
    }
    // A window without any name can match nothing, so the folders are not read for it.
    if (names.isEmpty())
        return std::nullopt;
    const auto matches = [&names](const QString &value) {
        for (const QString &name : names) {
            if (value.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };

    std::optional<Entry> byId;
    std::optional<Entry> byClass;
    visitEntryFiles(m_folders, [&](const QString &path, const QString &id) {
        std::optional<Entry> entry = readEntry(path, id, m_locale);
        if (!entry)
            return true;
        // A StartupWMClass match is final and ends the walk. An id match is only remembered,
        // because a file further on may still claim the class and would then be preferred.
        if (!entry->startupWMClass.isEmpty() && matches(entry->startupWMClass)) {
            byClass = std::move(entry);
            return false;
        }
        // Keeps the first id match, which is the one from the folder of highest precedence.
        if (!byId && matches(id))
            byId = std::move(entry);
        return true;
    });
    return byClass ? byClass : byId;
}

QList<DesktopEntryResolver::Entry> DesktopEntryResolver::menuEntries() const
{
    QList<Entry> entries;
    visitEntryFiles(m_folders, [&](const QString &path, const QString &id) {
        std::optional<Entry> entry = readEntry(path, id, m_locale);
        // Hidden and non-application entries have already come back as none from readEntry(). An
        // entry without a name is dropped here, having nothing to show in a menu.
        if (entry && !entry->noDisplay && !entry->name.isEmpty())
            entries.append(std::move(*entry));
        return true;
    });
    // The walk is ordered by folder and then path, so ids from several folders still have to be
    // merged. Each id was visited once at most, so there are no ties to settle.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.id < b.id; });
    return entries;
}

QString DesktopEntryResolver::sourceIdentifier(const Entry &entry)
{
    // The id is tried first; the window class then catches a password manager whose file name is
    // not in the table. Empty values are skipped.
    for (const QString &identity : {entry.id, entry.startupWMClass}) {
        if (identity.isEmpty())
            continue;
        if (const QString identifier = passwordManagerIdentifier(identity); !identifier.isEmpty())
            return identifier;
    }
    return entry.id;
}

std::optional<DesktopEntryResolver::Entry> DesktopEntryResolver::entryWithID(const QString &id) const
{
    // An id is a file name: nothing that could leave the folder.
    if (id.isEmpty() || id.contains(u'/') || id.startsWith(u'.'))
        return std::nullopt;
    for (const QString &folder : m_folders) {
        const QString path = folder + u'/' + id + u".desktop";
        if (QFileInfo(path).isFile())
            return readEntry(path, id, m_locale);   // hidden here hides it everywhere
    }
    return std::nullopt;
}

RunningApplication DesktopEntryResolver::resolve(const QString &instance, const QString &windowClass)
{
    // The pair is compared exactly, so the same names in another case get a cache entry of their
    // own. Windows that match no desktop entry are cached too, which spares a new folder scan each
    // time they are seen.
    const std::pair<QString, QString> key{instance, windowClass};
    if (const auto cached = m_cache.constFind(key); cached != m_cache.cend())
        return cached.value();

    RunningApplication app;
    QStringList identities;
    std::optional<Entry> entry = findEntry(instance, windowClass);
    if (entry)
        identities.append(entry->id);
    // The entry's id goes first, then the window's own names, so a manager is recognised by its
    // installed entry even if its window class is not in the table.
    identities << windowClass << instance;
    const LinuxPasswordManager *manager = nullptr;
    for (const QString &identity : std::as_const(identities)) {
        // The assignment is intended: `manager` keeps the first match and ends the loop, and is
        // null again after each name that is unknown.
        if (!identity.isEmpty() && (manager = passwordManagerKnownAs(identity)))
            break;
    }
    // A password manager whose window names no entry is still named by its installed entry.
    for (qsizetype i = 0; manager && !entry && i < manager->identities.size(); ++i)
        entry = findEntry(manager->identities.at(i), manager->identities.at(i));
    // Stands in for whatever no entry supplies. A window of class "KeePass2" with no matching
    // entry gets the identifier org.keepassxc.keepassxc from the table, while its name stays
    // "KeePass2". If class and instance are both empty, so are the identifier and the name.
    const QString fallback = windowClass.isEmpty() ? instance : windowClass;
    app.bundleIdentifier = manager ? manager->identifier : entry ? entry->id : fallback;
    app.localizedName = entry && !entry->name.isEmpty() ? entry->name : fallback;
    app.isTerminalEmulator = (entry && entry->categories.contains(u"TerminalEmulator"))
        || isKnownTerminalWindowClass(windowClass) || isKnownTerminalWindowClass(instance);
    m_cache.insert(key, app);
    return app;
}

std::optional<QStringList> DesktopEntryResolver::execWords(const QString &exec)
{
    QStringList words;
    QString word;
    // Tracked apart from the text of the word, because a quote starts a word without adding a
    // character: "" in the command line yields an empty word instead of vanishing.
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == u'"') {
                // Closing a quote does not end the word; only a blank does. So a"b c"d comes out
                // as the single word ab cd.
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size()
                       && QStringView(u"\"`$\\").contains(exec.at(i + 1))) {
                // readEntry() has run unescapeValue() over the value by now, so the file needs one
                // more level of backslashes: "\\$" there arrives here as "\$" and gives $. Before
                // other characters, and outside quotes, a backslash is kept as it is.
                word.append(exec.at(++i));
            } else {
                word.append(c);
            }
        } else if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord)
                words.append(std::exchange(word, QString()));
            inWord = false;
        } else {
            inWord = true;
            if (c == u'"')
                quoted = true;
            else
                word.append(c);
        }
    }
    // readEntry() turns this none into an empty word list and keeps the rest of the entry.
    if (quoted)
        return std::nullopt;
    // The last word has no blank after it to store it in the loop.
    if (inWord)
        words.append(word);
    return words;
}

bool DesktopEntryResolver::isKnownTerminalWindowClass(const QString &name)
{
    // Names here must be in lower case, since the lookup lowers the one it is asked about.
    static const QSet<QString> classes{
        QStringLiteral("xterm"),          QStringLiteral("uxterm"),
        QStringLiteral("urxvt"),          QStringLiteral("rxvt"),
        QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"),
        QStringLiteral("org.gnome.terminal"), QStringLiteral("org.gnome.console"),
        QStringLiteral("kgx"),            QStringLiteral("konsole"),
        QStringLiteral("org.kde.konsole"), QStringLiteral("xfce4-terminal"),
        QStringLiteral("mate-terminal"),  QStringLiteral("lxterminal"),
        QStringLiteral("qterminal"),      QStringLiteral("terminator"),
        QStringLiteral("tilix"),          QStringLiteral("com.gexperts.tilix"),
        QStringLiteral("alacritty"),      QStringLiteral("kitty"),
        QStringLiteral("foot"),           QStringLiteral("wezterm"),
        QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("st"),
        QStringLiteral("st-256color"),    QStringLiteral("terminology"),
        QStringLiteral("sakura"),         QStringLiteral("guake"),
        QStringLiteral("tilda"),          QStringLiteral("yakuake"),
        QStringLiteral("cool-retro-term"), QStringLiteral("deepin-terminal"),
        QStringLiteral("eterm"),          QStringLiteral("aterm"),
        QStringLiteral("ptyxis"),         QStringLiteral("org.gnome.ptyxis"),
        QStringLiteral("blackbox"),       QStringLiteral("com.raggesilver.blackbox"),
        QStringLiteral("contour"),        QStringLiteral("rio"),
    };
    return !name.isEmpty() && classes.contains(name.toLower());
}

QString DesktopEntryResolver::passwordManagerIdentifier(const QString &linuxIdentity)
{
    const LinuxPasswordManager *manager = passwordManagerKnownAs(linuxIdentity);
    return manager ? manager->identifier : QString();
}

QStringList DesktopEntryResolver::passwordManagerIdentities(const QString &identifier)
{
    // A former identifier (still in old items and saved lists) stands for the apps it was given to.
    const QStringList identifiers = SensitiveContentDetector::formerPasswordManagerIdentifiers().value(
        identifier, QStringList{identifier});
    // Managers that share an identifier all contribute, in table order: for
    // org.keepassxc.keepassxc the names of KeePassXC come first, then those of KeePass, KeeWeb and
    // Secrets. Identifiers are compared with regard to case, unlike the names
    // passwordManagerIdentifier() takes.
    QStringList identities;
    for (const LinuxPasswordManager &manager : passwordManagers()) {
        if (identifiers.contains(manager.identifier))
            identities += manager.identities;
    }
    return identities;
}

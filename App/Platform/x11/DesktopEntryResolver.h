#pragma once

#include "App/Platform/Workspace.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The application a window belongs to, told from its WM_CLASS through the installed desktop entries
// (the XDG application folders). Plain file work: needs no display.
class DesktopEntryResolver
{
public:
    struct Entry
    {
        QString id;             // file name without ".desktop"; subfolders joined with "-"
        QString name;           // Name, localised when the entry has the locale's
        QString startupWMClass;
        QStringList categories;
        QString icon;           // Icon: a theme icon name or an absolute path; empty when none
        bool noDisplay = false; // NoDisplay: left out of the desktop's menus
        QStringList exec;       // Exec: the command line split into its words, quotes removed
    };

    // `applicationFolders` in order of precedence (an id found in an earlier folder hides the
    // same id in later ones).
    explicit DesktopEntryResolver(QStringList applicationFolders = standardApplicationFolders(),
                                  QLocale locale = QLocale::system());

    // $XDG_DATA_HOME/applications (default ~/.local/share), then each of $XDG_DATA_DIRS
    // (default /usr/local/share:/usr/share) with /applications.
    static QStringList standardApplicationFolders();

    // The entry of a window's app: one whose StartupWMClass equals the window's class or instance,
    // else one whose id does, compared without regard to case.
    std::optional<Entry> findEntry(const QString &instance, const QString &windowClass) const;

    // The entry whose id is exactly `id`, as the desktop looks it up: the file "<id>.desktop" in the
    // first folder that has one (no scan of the folders).
    std::optional<Entry> entryWithID(const QString &id) const;

    // Every application entry of the folders that the desktop's menus list (hidden, NoDisplay and
    // non-application entries left out; an id in an earlier folder hides the same id in later ones),
    // in order of id. Reads every entry: call it off the main thread.
    QList<Entry> menuEntries() const;

    // The identifier a copy made in the entry's app records as its source (as resolve gives it):
    // the password-manager identifier for a password manager, else the entry's id.
    static QString sourceIdentifier(const Entry &entry);

    // The app of a window with this WM_CLASS: the desktop entry's id and name, else the class for
    // both. A password manager gets the identifier of SensitiveContentDetector's list and the name
    // of its installed desktop entry (found by the names Linux knows it by when the window's class
    // names none). A terminal emulator (its entry's category, else a well-known window class) is
    // marked as one. Results are
    // kept per WM_CLASS for the life of the resolver, so entries installed later are seen by a new
    // resolver only.
    RunningApplication resolve(const QString &instance, const QString &windowClass);

    // The words of an Exec value: split at blanks outside double quotes; inside them \", \`, \$
    // and \\ stand for the character. None for a value with an unclosed quote.
    static std::optional<QStringList> execWords(const QString &exec);

    // A terminal emulator by its window class or instance (any case), for windows whose app has no
    // desktop entry in the TerminalEmulator category.
    static bool isKnownTerminalWindowClass(const QString &name);

    // The identifier in SensitiveContentDetector's password-manager list of an app known here by
    // a desktop-entry id or window class (any case); empty for any other app.
    static QString passwordManagerIdentifier(const QString &linuxIdentity);
    // The other way: the desktop-entry ids and window classes of the apps that record
    // `identifier` (for a former identifier, of the apps it stood for), in the order to look for
    // them; empty for an identifier of no password manager.
    static QStringList passwordManagerIdentities(const QString &identifier);

private:
    QStringList m_folders;
    QLocale m_locale;
    QHash<std::pair<QString, QString>, RunningApplication> m_cache;
};

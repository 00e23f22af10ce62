#pragma once

#include "App/Platform/AppCatalog.h"
#include "App/Platform/x11/DesktopEntryResolver.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

// Apps from the installed desktop entries (found by id, else by StartupWMClass or a case-blind
// id), icons from the entry's Icon key: an absolute path, or a name looked up in the icon theme,
// the themes it inherits, "hicolor" and the pixmaps folder. PNG, XPM and SVG icons are read.
class XdgAppCatalog final : public AppCatalog
{
public:
    // `iconFolders`: the bases of the icon themes, in precedence order; `themeName`: the desktop's
    // icon theme (empty: "hicolor" alone).
    XdgAppCatalog(QStringList applicationFolders = DesktopEntryResolver::standardApplicationFolders(),
                  QStringList iconFolders = standardIconFolders(), QString themeName = {});

    // ~/.icons, $XDG_DATA_HOME/icons, each of $XDG_DATA_DIRS with /icons, then /usr/share/pixmaps.
    static QStringList standardIconFolders();

    QImage appIcon(const QString &appID, int pixelSize) const override;
    // The menus' entries (DesktopEntryResolver::menuEntries), each under the identifier captures
    // record for it and with its own id as the icon's.
    QList<Application> applications() const override;
    // A menu entry's command matches when its program (found in PATH when it names no folder, links
    // resolved; a leading "env NAME=VALUE..." passed over) is the executable and the words before
    // its first field code ("%u", "%F") begin the process's arguments. The first such entry in
    // order of id. Reads every entry: call it off the main thread.
    std::optional<Application> applicationOfProcess(const QString &executable,
                                                    const QStringList &commandLine) const override;

    // The file of a theme icon, by the icon theme rules: the theme's directories whose size fits
    // `pixelSize` first, then the nearest size; then the inherited themes, "hicolor" and plain
    // files in the folders. Empty when none.
    QString iconPath(const QString &iconName, int pixelSize) const;

    // The icon file decoded and fitted into `pixelSize` (decoding bounded); null on failure.
    static QImage loadIcon(const QString &path, int pixelSize);

private:
    struct ThemeDirectory
    {
        QString path;
        int size = 0, scale = 1, minSize = 0, maxSize = 0, threshold = 2;
        enum class Type { fixed, scalable, threshold } type = Type::threshold;
    };
    struct Theme
    {
        QStringList roots;          // "<base>/<name>" folders that exist
        QList<ThemeDirectory> directories;   // relative to each root
        QStringList inherits;
    };

    const Theme &theme(const QString &name) const;   // m_mutex held

    DesktopEntryResolver m_entries;
    QStringList m_iconFolders;
    QString m_themeName;
    mutable QMutex m_mutex;
    mutable QHash<QString, Theme> m_themes;
};

#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The installed applications, by identifier: the desktop-entry id an item's `sourceBundleID`
// holds (or the window class that stood in for one).
//
// Threads: lookups read files (application folders, icon themes) and decode images, so they are
// made off the main thread. Every method may be called from any thread, also concurrently.
class AppCatalog
{
public:
    // One application the desktop offers to start.
    struct Application
    {
        QString identifier;   // what a copy made in it records as its source app
        QString name;         // as the desktop's menus show it
        QString iconID;       // the identity appIcon knows its icon by

        // Whether this is the app with the desktop-entry id `id`: its identifier or its icon's
        // identity is that id.
        bool isApp(const QString &id) const { return identifier == id || iconID == id; }

        friend bool operator==(const Application &, const Application &) = default;
    };

    virtual ~AppCatalog() = default;

    // The app's icon, fitted into a square of `pixelSize` (aspect kept, centred, transparent
    // around). A null image when no application has this identity or its icon can't be loaded.
    virtual QImage appIcon(const QString &appID, int pixelSize) const = 0;

    // Every application the desktop lists in its menus, in no particular order; an app listed
    // under several entries may appear more than once.
    virtual QList<Application> applications() const = 0;

    // The application a process runs, told from the process's executable (absolute, links
    // resolved) and its command line (program first): the listed app whose command runs that
    // executable with the command's own leading arguments. None when no listed app does (a shell,
    // a script, an interpreter running something else); here, none by default.
    virtual std::optional<Application> applicationOfProcess(const QString &executable,
                                                            const QStringList &commandLine) const
    {
        return std::nullopt;
    }
};

#pragma once

#include <QImage>
#include <QString>

// The installed applications, by identifier: the desktop-entry id an item's `sourceBundleID`
// holds (or the window class that stood in for one).
//
// Threads: lookups read files (application folders, icon themes) and decode images, so they are
// made off the main thread. Every method may be called from any thread, also concurrently.
class AppCatalog
{
public:
    virtual ~AppCatalog() = default;

    // The app's icon, fitted into a square of `pixelSize` (aspect kept, centred, transparent
    // around). A null image when no application has this identity or its icon can't be loaded.
    virtual QImage appIcon(const QString &appID, int pixelSize) const = 0;
};

#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/Pinboard.h"

// What a sync engine needs of the clipboard library: read it, replace it with a merged one, and
// find the file of an image. Nothing here reports a failure.
class CloudSyncLibrary
{
public:
    struct Snapshot
    {
        QList<ClipboardItem> items;
        QList<Pinboard> pinboards;
    };
    // Receives the item list and the board list and may change both in place.
    using Transform = std::function<void(QList<ClipboardItem> &items, QList<Pinboard> &pinboards)>;

    virtual ~CloudSyncLibrary() = default;

    // The library as it is now, never torn. Any thread.
    virtual Snapshot syncSnapshot() const = 0;
    // Runs `transform` against the library and returns once the library has been replaced.
    // Any thread; a caller off the library's own thread blocks until then, so it must not hold
    // anything that thread may wait for.
    virtual void applySyncedLibrary(const Transform &transform) = 0;
    // The absolute path of the image file an item with this `imageFileName` uses; the file need not
    // exist. Empty when the name is not one plain path component: there is no such file. Any thread.
    virtual QString imageURL(const QString &imageFileName) const = 0;
};

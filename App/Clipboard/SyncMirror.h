#pragma once

#include <QList>
#include <QMutex>

#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/Pinboard.h"
#include "Kit/Sync/CloudSyncLibrary.h"

// The copy of the store's two lists that a sync engine reads from its own threads. The store's
// thread sets a list after each change; readers copy both under the lock. Copies share storage, so
// holding the lock costs a reference count, never a deep copy.
class SyncMirror final
{
public:
    void setItems(const QList<ClipboardItem> &items);
    void setPinboards(const QList<Pinboard> &pinboards);
    // Both lists as they were at one moment; any thread.
    CloudSyncLibrary::Snapshot snapshot() const;

private:
    mutable QMutex m_lock;
    QList<ClipboardItem> m_items;
    QList<Pinboard> m_pinboards;
};

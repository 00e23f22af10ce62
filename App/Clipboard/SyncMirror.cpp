#include "App/Clipboard/SyncMirror.h"

#include <QMutexLocker>

void SyncMirror::setItems(const QList<ClipboardItem> &items)
{
    // The old list is released outside the lock: its last reference may free a lot.
    QList<ClipboardItem> old;
    {
        QMutexLocker locker(&m_lock);
        old = std::exchange(m_items, items);
    }
}

void SyncMirror::setPinboards(const QList<Pinboard> &pinboards)
{
    QList<Pinboard> old;
    {
        QMutexLocker locker(&m_lock);
        old = std::exchange(m_pinboards, pinboards);
    }
}

CloudSyncLibrary::Snapshot SyncMirror::snapshot() const
{
    QMutexLocker locker(&m_lock);
    return {m_items, m_pinboards};
}

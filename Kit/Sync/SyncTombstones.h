#pragma once

#include <QString>
#include <QSet>
#include <QStringList>
#include <QUuid>

// Records of deletions a sync engine still has to send: "tombstones.json" in the sync folder, a JSON
// array of record names in ascending order. The store adds names (main thread), the engine removes
// those the server confirmed (its own thread): every read-modify-write cycle on the file runs under
// one process-wide lock, so neither loses the other's change.
namespace SyncTombstones {

// "item." or "board." followed by the upper-case UUID text.
QString itemRecordName(const QUuid &id);
QString boardRecordName(const QUuid &id);

// Adds the names to "tombstones.json" in `folder`, creating the folder when needed, and writes the
// whole set back atomically. Nothing happens for an empty list. A missing or undecodable file counts
// as empty; a failed read, folder creation or write is ignored (the names are then not recorded).
// Synchronous, on the caller's thread.
void add(const QStringList &names, const QString &folder);

// The names recorded in `folder` (empty when there is no readable file).
QStringList read(const QString &folder);
QSet<QString> load(const QString &folder);

// Removes the names; the file is written only when that changed the set.
void remove(const QStringList &names, const QString &folder);

// "tombstones.json" in `folder`.
QString fileURL(const QString &folder);

} // namespace SyncTombstones

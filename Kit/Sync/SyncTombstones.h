#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

// Records of deletions a sync engine still has to send: "tombstones.json" in the sync folder, a JSON
// array of record names in ascending order. Names are only ever added.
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

} // namespace SyncTombstones

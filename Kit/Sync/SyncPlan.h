#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/Pinboard.h"

// The pure planning of the sync engine: fingerprints, what to send, and how fetched changes fold
// into the library. No files, no locks, no logging; any thread.
namespace SyncPlan {

// Whether an item may go to the cloud: file items hold paths on this machine, so never.
inline bool isSyncable(const ClipboardItem &item) { return item.kind() != ClipboardItemKind::file; }

// 64 lower-case hex digits: SHA-256 of the value's JSON form with sorted keys and dates as
// milliseconds since 1970.
QString fingerprint(const ClipboardItem &item);
QString fingerprint(const Pinboard &pinboard);

struct Outgoing
{
    QStringList saves;     // live records the ledger lacks or holds with another fingerprint
    QStringList deletes;   // tombstoned records that are not live
    QStringList evicted;   // ledger entries neither live nor tombstoned: forget, touch no server
    friend bool operator==(const Outgoing &, const Outgoing &) = default;
};

// Every pinboard and every syncable item is live. Local items are fingerprinted in the form the
// server will hand back (SyncPayload::sentForm), so an item sent unchanged is not sent again.
// Each list is sorted ascending. Linear in its inputs.
Outgoing outgoing(const QList<ClipboardItem> &items, const QList<Pinboard> &pinboards,
                  const QHash<QString, QString> &fingerprints, const QSet<QString> &tombstones);

struct Incoming
{
    QList<ClipboardItem> items;
    QList<Pinboard> pinboards;
    QStringList deletions;
};

struct Merge
{
    QList<ClipboardItem> items;
    QList<Pinboard> pinboards;
    QStringList duplicateDeletes;   // records folded into another item, in folding order
    QStringList resend;             // sorted, no duplicates
};

// Deletions first (built-in boards are never deleted; a deleted board's items lose their link),
// then boards (replaced in place or appended), then items (same id: the fetched copy with the
// later use date; same content: folded into the one with the smaller UUID text; else appended).
// Looks items up by id and content hash, so it is linear in the library and the changes.
Merge merge(const Incoming &incoming, const QList<ClipboardItem> &items, const QList<Pinboard> &pinboards);

} // namespace SyncPlan

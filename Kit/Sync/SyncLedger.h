#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include "Kit/Support/Result.h"

// Where one value of a record stands in that record's history; written inside the record's sealed
// value. The counter is one more than the newest the writer had seen of the record, so it orders
// the writes of every device; the modification time (the writer's clock, ms since 1970 UTC) only
// breaks a tie. A value written before records carried a version counts as the oldest (0, 0).
struct SyncVersion
{
    qint64 counter = 0;
    qint64 modifiedAt = 0;
    bool deleted = false;

    // Later in the record's history: a higher counter, or the same counter written later. A tie
    // is not newer, whatever the values say.
    bool isNewerThan(const SyncVersion &other) const
    {
        return counter != other.counter ? counter > other.counter : modifiedAt > other.modifiedAt;
    }
    friend bool operator==(const SyncVersion &, const SyncVersion &) = default;
};

// What the engine knows the server holds, by record name: the fingerprint of each record as last
// sent or fetched, its archived system fields (opaque here), and whether the sync zone exists.
// `agreedFields` keeps, per record, a short digest of each member of the record's payload as last
// agreed with the server, so a conflicting save can tell which fields changed on this device.
// `versions` keeps, per record, the newest version this device has seen of it (written, fetched or
// refused for being a deletion's), so the server cannot hand back an older value, or a value older
// than the record's deletion. Stored as "ledger.json".
struct SyncLedger
{
    using FieldDigests = QHash<QString, QString>;   // payload member name -> digest

    QHash<QString, QString> fingerprints;
    QHash<QString, QByteArray> systemFields;
    bool zoneReady = false;
    QHash<QString, FieldDigests> agreedFields;
    // Records that could not be sent (too large), with the fingerprint of the version that failed:
    // not tried again until the item changes.
    QHash<QString, QString> unsendable;
    QHash<QString, SyncVersion> versions;

    // Forgets everything about one record but the version of its deletion, which still keeps
    // older values of it from coming back.
    void forget(const QString &recordName);

    // Whether a value of the record in this version may be taken: the ledger knows no version of
    // the record, or this one is newer than the newest it knows.
    bool accepts(const QString &recordName, const SyncVersion &version) const;
    // Keeps `version` when it is newer than the newest known (or none is known); a version without
    // a counter (a value written before versions) is not kept.
    void noteVersion(const QString &recordName, const SyncVersion &version);
    // The version of this device's next write of the record, at `now` (ms since 1970 UTC).
    SyncVersion nextVersion(const QString &recordName, qint64 now, bool deleted) const;
    // A reset that keeps the versions: the records' history is not the server's to erase.
    void resetKeepingVersions();

    // Compact JSON: every member always written; byte values as Base64.
    QByteArray toJson() const;
    // Absent or null members read as empty (false); any member of the wrong type, or a document
    // that is not an object, fails as a whole. Unknown members are ignored.
    static Result<SyncLedger, QString> fromJson(const QByteArray &json);

    friend bool operator==(const SyncLedger &, const SyncLedger &) = default;
};

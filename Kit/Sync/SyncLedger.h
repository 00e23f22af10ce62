#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include "Kit/Support/Result.h"

// What the engine knows the server holds, by record name: the fingerprint of each record as last
// sent or fetched, its archived system fields (opaque here), and whether the sync zone exists.
// `agreedFields` keeps, per record, a short digest of each member of the record's payload as last
// agreed with the server, so a conflicting save can tell which fields changed on this device.
// Stored as "ledger.json".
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

    // Forgets everything about one record.
    void forget(const QString &recordName);

    // Compact JSON: every member always written; byte values as Base64.
    QByteArray toJson() const;
    // Absent or null members read as empty (false); any member of the wrong type, or a document
    // that is not an object, fails as a whole. Unknown members are ignored.
    static Result<SyncLedger, QString> fromJson(const QByteArray &json);

    friend bool operator==(const SyncLedger &, const SyncLedger &) = default;
};

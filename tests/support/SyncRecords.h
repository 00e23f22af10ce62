#pragma once

#include <QList>

#include <optional>

#include "App/Platform/CloudDatabase.h"
#include "Kit/Sync/SyncPayload.h"

// What the server holds, read as a device reads it: the version of a record's sealed value, and how
// many records hold a value rather than a deletion.
namespace SyncRecords {

inline std::optional<SyncVersion> versionOf(const Cloud::Record &record)
{
    const std::optional<QByteArray> payload = record.encryptedValue(QStringLiteral("payload"));
    if (!payload)
        return std::nullopt;
    const auto wrapped = SyncPayload::unwrap(record.id().recordName, *payload);
    return wrapped ? std::optional(wrapped->version) : std::nullopt;
}

inline bool isDeletion(const Cloud::Record &record)
{
    const std::optional<SyncVersion> version = versionOf(record);
    return version && version->deleted;
}

inline int valueCount(const QList<Cloud::Record> &records)
{
    int count = 0;
    for (const Cloud::Record &record : records) {
        if (versionOf(record) && !isDeletion(record))
            ++count;
    }
    return count;
}

} // namespace SyncRecords

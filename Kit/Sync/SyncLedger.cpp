/*
 * Orders the versions of each record and carries the ledger to JSON and back. noteVersion stores a
 * version only if accepts lets it through, and nextVersion counts on from what is stored, so a
 * version that was never noted does not raise the next counter. forget and resetKeepingVersions
 * drop what is known of the server but spare versions: the first only that of a deletion, the
 * second all of them. fromJson reads the members toJson writes and gives back a whole ledger or an
 * error.
 */
#include "Kit/Sync/SyncLedger.h"

#include "Kit/Support/Json.h"

namespace {

using Failure = Result<SyncLedger, QString>;

// Reads an object of strings (or of whatever `read` accepts) into `out`; false on a wrong type.
template <typename Map, typename Read>
bool readMap(const Json::Value &root, const char *member, Map &out, Read read)
{
    const auto found = root.find(member);
    // A member that is absent or null leaves `out` as it was and counts as success.
    if (found == root.end() || found->is_null())
        return true;
    if (!found->is_object())
        return false;
    out.reserve(qsizetype(found->size()));
    for (auto entry = found->begin(); entry != found->end(); ++entry) {
        auto value = read(entry.value());
        // Entries read before the bad one stay in `out`, so after a false the caller has to
        // discard the map.
        if (!value)
            return false;
        out.insert(Json::fromStd(entry.key()), std::move(*value));
    }
    return true;
}

std::optional<QString> readString(const Json::Value &value)
{
    if (!value.is_string())
        return std::nullopt;
    return Json::fromStd(value.get<std::string>());
}

} // namespace

void SyncLedger::forget(const QString &recordName)
{
    fingerprints.remove(recordName);
    systemFields.remove(recordName);
    agreedFields.remove(recordName);
    unsendable.remove(recordName);
    // An unknown record reads as a default version, not deleted, and removing it does nothing. A
    // deletion at counter 4 stays, so a later write of the same record gets 5; starting again at
    // 1, it would lose to the deletion.
    if (!versions.value(recordName).deleted)
        versions.remove(recordName);
}

bool SyncLedger::accepts(const QString &recordName, const SyncVersion &version) const
{
    const auto known = versions.constFind(recordName);
    // With (3, 1000) known, (3, 1001) is accepted, while (3, 1000) and (2, 9000) are refused: the
    // time counts only between equal counters.
    return known == versions.cend() || version.isNewerThan(*known);
}

// The stored version only moves forward, so noting the same or an older one again changes nothing.
void SyncLedger::noteVersion(const QString &recordName, const SyncVersion &version)
{
    // A value written before versions leaves nothing to compare with: the next such value of the
    // record is as old, not older.
    if (version.counter > 0 && accepts(recordName, version))
        versions.insert(recordName, version);
}

SyncVersion SyncLedger::nextVersion(const QString &recordName, qint64 now, bool deleted) const
{
    // An unknown record reads as counter 0, so its first write gets 1, the lowest counter
    // noteVersion keeps. Nothing is stored here: two calls with no noteVersion between them give
    // the same counter.
    return SyncVersion{versions.value(recordName).counter + 1, now, deleted};
}

void SyncLedger::resetKeepingVersions()
{
    // Moved out first, because the assignment below replaces every member, this map included.
    // zoneReady goes back to false with the rest.
    QHash<QString, SyncVersion> kept = std::move(versions);
    *this = SyncLedger();
    versions = std::move(kept);
}

QByteArray SyncLedger::toJson() const
{
    // The maps' keys are unique, so members are appended without a search for each.
    const auto objectOf = [](const auto &map, const auto &convert) {
        // Made an object before anything is added, so an empty map is written as {} and get_ref
        // finds the type it asks for.
        Json::Value object = Json::Value::object();
        object.get_ref<Json::Value::object_t &>().reserve(size_t(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            Json::appendMember(object, Json::toStd(it.key()), convert(it.value()));
        return object;
    };
    const auto text = [](const QString &value) { return Json::Value(Json::toStd(value)); };
    Json::Value root = Json::Value::object();
    root["fingerprints"] = objectOf(fingerprints, text);
    root["systemFields"] = objectOf(systemFields, [](const QByteArray &value) {
        return Json::Value(Json::encodeData(value));
    });
    root["zoneReady"] = zoneReady;
    // Each record's digests are a map too, so the same helper runs once more inside, giving an
    // object of objects.
    root["agreedFields"] = objectOf(agreedFields, [&](const FieldDigests &digests) {
        return objectOf(digests, text);
    });
    root["unsendable"] = objectOf(unsendable, text);
    root["versions"] = objectOf(versions, [](const SyncVersion &version) {
        Json::Value object = Json::Value::object();
        object["counter"] = version.counter;
        object["modifiedAt"] = version.modifiedAt;
        object["deleted"] = version.deleted;
        return object;
    });
    return Json::write(root);
}

Result<SyncLedger, QString> SyncLedger::fromJson(const QByteArray &json)
{
    auto parsed = Json::parse(json);
    if (!parsed)
        return Failure::failure(parsed.error());
    const Json::Value &root = *parsed;
    if (!root.is_object())
        return Failure::failure(QStringLiteral("not an object"));
    // Filled aside and returned only at the end: an error on the way drops it, and the caller
    // never sees a half-read ledger.
    SyncLedger ledger;
    if (!readMap(root, "fingerprints", ledger.fingerprints, readString))
        return Failure::failure(QStringLiteral("fingerprints of the wrong type"));
    const auto readBytes = [](const Json::Value &value) -> std::optional<QByteArray> {
        if (!value.is_string())
            return std::nullopt;
        return Json::decodeData(value.get<std::string>());
    };
    if (!readMap(root, "systemFields", ledger.systemFields, readBytes))
        return Failure::failure(QStringLiteral("system fields of the wrong type"));
    const auto readDigests = [](const Json::Value &value) -> std::optional<FieldDigests> {
        if (!value.is_object())
            return std::nullopt;
        FieldDigests digests;
        for (auto entry = value.begin(); entry != value.end(); ++entry) {
            // One digest that is not a string fails its record, and through readMap the whole
            // ledger.
            if (!entry.value().is_string())
                return std::nullopt;
            digests.insert(Json::fromStd(entry.key()), Json::fromStd(entry.value().get<std::string>()));
        }
        return digests;
    };
    if (!readMap(root, "agreedFields", ledger.agreedFields, readDigests))
        return Failure::failure(QStringLiteral("agreed fields of the wrong type"));
    if (!readMap(root, "unsendable", ledger.unsendable, readString))
        return Failure::failure(QStringLiteral("unsendable of the wrong type"));
    const auto readVersion = [](const Json::Value &value) -> std::optional<SyncVersion> {
        if (!value.is_object())
            return std::nullopt;
        const auto counter = value.find("counter");
        const auto modifiedAt = value.find("modifiedAt");
        const auto deleted = value.find("deleted");
        // No member gets a default here. A missing "deleted" read as false, for example, would let
        // forget drop the version that keeps a deleted record from coming back.
        if (counter == value.end() || !counter->is_number_integer() || modifiedAt == value.end()
            || !modifiedAt->is_number_integer() || deleted == value.end() || !deleted->is_boolean())
            return std::nullopt;
        return SyncVersion{counter->get<qint64>(), modifiedAt->get<qint64>(), deleted->get<bool>()};
    };
    if (!readMap(root, "versions", ledger.versions, readVersion))
        return Failure::failure(QStringLiteral("versions of the wrong type"));
    if (const auto ready = root.find("zoneReady"); ready != root.end() && !ready->is_null()) {
        if (!ready->is_boolean())
            return Failure::failure(QStringLiteral("zoneReady of the wrong type"));
        ledger.zoneReady = ready->get<bool>();
    }
    return ledger;
}

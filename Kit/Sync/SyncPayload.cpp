/*
 * Turns items and boards into JSON payloads and back, and merges two payloads of a record that
 * changed apart. On the way out, forSending encodes an item and drops its rich text if it is too
 * large, and wrap puts the bytes in an envelope with the record's name and version. On the way in,
 * unwrap checks that envelope and hands its value to decodeItem or decodePinboard. fieldDigests
 * records the state both sides agreed on, which resolveConflict needs to tell a local change from
 * a server one.
 */
#include "Kit/Sync/SyncPayload.h"

#include <QCryptographicHash>
#include <set>

#include "Kit/Support/Json.h"
#include "Kit/Support/JsonStreamWriter.h"

namespace {

// Follows from whether the payload has a "pinboardID", so it is neither digested nor merged as a
// field but set again after a merge.
const std::string pinnedMember = "isPinned";

QDateTime wholeSeconds(const QDateTime &date)
{
    // Returned as it is, since an invalid date has no moment to round.
    if (!date.isValid())
        return date;
    const qint64 ms = date.toMSecsSinceEpoch();
    // Taken twice so that it is not negative before 1970 either: -1500 ms gives 500 and rounds
    // down to -2000, where a plain % would give -500 and round up to -1000.
    const qint64 remainder = ((ms % 1000) + 1000) % 1000;
    return QDateTime::fromMSecsSinceEpoch(ms - remainder, Qt::UTC);
}

QString digest(const Json::Value &value)
{
    const QByteArray hash = QCryptographicHash::hash(Json::write(value), QCryptographicHash::Sha256);
    // Eight bytes make 16 hex digits. The hash covers the written JSON, so two values match when
    // they are written alike.
    return QString::fromLatin1(hash.left(8).toHex());
}

std::optional<Json::Value> parseObject(const QByteArray &payload)
{
    auto parsed = Json::parse(payload);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return std::move(parsed).value();
}

} // namespace

namespace SyncPayload {

QByteArray encode(const ClipboardItem &item)
{
    QByteArray out;
    JsonStreamWriter writer(out);
    item.writeJson(writer);
    writer.finish();
    return out;
}

QByteArray encode(const Pinboard &pinboard)
{
    return Json::write(pinboard.toJson());
}

std::optional<ClipboardItem> decodeItem(const QByteArray &payload)
{
    // Broken JSON, a document that is no object and an object the model refuses all end as
    // nullopt.
    const std::optional<Json::Value> object = parseObject(payload);
    if (!object)
        return std::nullopt;
    auto item = ClipboardItem::fromJson(*object);
    if (!item)
        return std::nullopt;
    return std::move(item).value();
}

std::optional<Pinboard> decodePinboard(const QByteArray &payload)
{
    const std::optional<Json::Value> object = parseObject(payload);
    if (!object)
        return std::nullopt;
    auto pinboard = Pinboard::fromJson(*object);
    if (!pinboard)
        return std::nullopt;
    return std::move(pinboard).value();
}

std::optional<ItemPayload> forSending(const ClipboardItem &item)
{
    ItemPayload payload{encode(item), false};
    // A payload of exactly maxItemBytes still goes out whole. The flag in the result tells that
    // the rich text was left out; the caller's item keeps it, as only a copy is changed.
    if (payload.bytes.size() > maxItemBytes && item.rtfData()) {
        ClipboardItem plain = item;
        plain.setRtfData(std::nullopt);
        payload = ItemPayload{encode(plain), true};
    }
    if (payload.bytes.size() > maxItemBytes)
        return std::nullopt;
    return payload;
}

ClipboardItem sentForm(const ClipboardItem &item)
{
    ClipboardItem sent = item;
    sent.setCreatedAt(wholeSeconds(item.createdAt()));
    sent.setLastUsedAt(wholeSeconds(item.lastUsedAt()));
    // Only an item with rich text can shrink; the encoding is the cost of knowing.
    if (item.rtfData() && encode(item).size() > maxItemBytes)
        sent.setRtfData(std::nullopt);
    return sent;
}

Pinboard sentForm(const Pinboard &pinboard)
{
    Pinboard sent = pinboard;
    sent.createdAt = wholeSeconds(pinboard.createdAt);
    return sent;
}

SyncLedger::FieldDigests fieldDigests(const QByteArray &payload)
{
    SyncLedger::FieldDigests digests;
    const std::optional<Json::Value> object = parseObject(payload);
    // An unreadable payload gives no digests, which resolveConflict takes as nothing agreed.
    if (!object)
        return digests;
    for (auto member = object->begin(); member != object->end(); ++member) {
        if (member.key() != pinnedMember)
            digests.insert(Json::fromStd(member.key()), digest(member.value()));
    }
    return digests;
}

QByteArray resolveConflict(const QByteArray &localPayload, const QByteArray &serverPayload,
                           const SyncLedger::FieldDigests &agreed)
{
    const std::optional<Json::Value> local = parseObject(localPayload);
    std::optional<Json::Value> server = parseObject(serverPayload);
    // Without an agreed state there is no telling who changed what, so the local payload wins
    // whole.
    if (!local || !server || agreed.isEmpty())
        return localPayload;

    // Starts from the server's members, so those not changed here keep the server's value. A
    // member changed on both sides ends with the local one.
    Json::Value merged = *server;
    std::set<std::string> members;
    for (auto member = local->begin(); member != local->end(); ++member)
        members.insert(member.key());
    for (auto member = server->begin(); member != server->end(); ++member)
        members.insert(member.key());
    for (const std::string &name : members) {
        if (name == pinnedMember)
            continue;
        const auto localValue = local->find(name);
        const bool localHas = localValue != local->end();
        const QString key = Json::fromStd(name);
        // A member held here has changed if its digest differs from the agreed one or none was
        // agreed. A member missing here was removed here only if it had been agreed; otherwise the
        // server added it, and it stays.
        const bool changedHere = localHas ? agreed.value(key) != digest(*localValue) : agreed.contains(key);
        if (!changedHere)
            continue;
        if (localHas)
            merged[name] = *localValue;
        else
            merged.erase(name);
    }
    // The two sides may disagree: if this device removed "pinboardID" while the server's copy
    // still says pinned, the result must be false. A payload that had the member on neither side
    // does not gain it.
    if (merged.contains(pinnedMember) || local->contains(pinnedMember))
        merged[pinnedMember] = merged.contains("pinboardID");
    return Json::write(merged);
}

QByteArray wrap(const QString &recordName, const SyncVersion &version, const std::optional<QByteArray> &value)
{
    // Written by hand around the value's bytes, so a large item is not parsed again to be wrapped.
    QByteArray out = "{\"format\":" + QByteArray::number(wrappedFormat) + ",\"record\":"
                     + Json::write(Json::Value(Json::toStd(recordName))) + ",\"counter\":"
                     + QByteArray::number(version.counter) + ",\"modifiedAt\":" + QByteArray::number(version.modifiedAt)
                     + ",\"deleted\":" + (version.deleted ? "true" : "false");
    // The bytes go in unchecked and must be one JSON object. A live version needs them, as unwrap
    // refuses it without a value.
    if (!version.deleted && value)
        out += ",\"value\":" + *value;
    out += '}';
    return out;
}

std::optional<Wrapped> unwrap(const QString &recordName, const QByteArray &payload)
{
    const std::optional<Json::Value> object = parseObject(payload);
    if (!object)
        return std::nullopt;
    const auto format = object->find("format");
    // A payload without an envelope dates from before versions: all of it is the value, and its
    // version is (0, 0), older than any counted one.
    if (format == object->end())
        return Wrapped{SyncVersion{}, payload, true};
    if (!format->is_number_integer() || format->get<qint64>() != wrappedFormat)
        return std::nullopt;
    const auto record = object->find("record");
    const auto counter = object->find("counter");
    const auto modifiedAt = object->find("modifiedAt");
    const auto deleted = object->find("deleted");
    // The name inside must match, so a value wrapped for one record is not taken for another.
    if (record == object->end() || !record->is_string() || Json::fromStd(record->get<std::string>()) != recordName)
        return std::nullopt;
    // Counters start at 1 in nextVersion; 0 is left to values without an envelope.
    if (counter == object->end() || !counter->is_number_integer() || counter->get<qint64>() < 1
        || modifiedAt == object->end() || !modifiedAt->is_number_integer() || deleted == object->end()
        || !deleted->is_boolean())
        return std::nullopt;
    Wrapped wrapped{SyncVersion{counter->get<qint64>(), modifiedAt->get<qint64>(), deleted->get<bool>()},
                    std::nullopt, false};
    // A deletion comes back without a value, even if the envelope holds one.
    if (!wrapped.version.deleted) {
        const auto value = object->find("value");
        if (value == object->end() || !value->is_object())
            return std::nullopt;
        wrapped.value = Json::write(*value);
    }
    return wrapped;
}

} // namespace SyncPayload

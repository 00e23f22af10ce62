/*
 * Sorts errors into passing and lasting ones, gives access to a record's values and asset paths by
 * field, and turns a record's server bookkeeping into JSON bytes and back. The two system-field
 * functions are a pair: the reader accepts exactly the members the writer emits, so they have to
 * change together. A decoded record starts without values or assets.
 */
#include "App/Platform/CloudDatabase.h"

#include "Kit/Support/Json.h"

namespace Cloud {

bool Error::isRetryable() const
{
    switch (code) {
    case ErrorCode::networkUnavailable:
    case ErrorCode::networkFailure:
    case ErrorCode::serviceUnavailable:
    case ErrorCode::requestRateLimited:
    case ErrorCode::zoneBusy:
    case ErrorCode::accountTemporarilyUnavailable:
        return true;
    // A code not listed above counts as lasting, so a new ErrorCode is not retried until it is
    // added there.
    default:
        return false;
    }
}

std::optional<QByteArray> Record::encryptedValue(const QString &field) const
{
    const auto found = m_encrypted.constFind(field);
    if (found == m_encrypted.cend())
        return std::nullopt;
    return *found;
}

void Record::setEncryptedValue(const QString &field, std::optional<QByteArray> value)
{
    // An empty array is stored and reads back as an empty array; only a missing optional removes
    // the field.
    if (value)
        m_encrypted.insert(field, std::move(*value));
    else
        m_encrypted.remove(field);
}

std::optional<QString> Record::asset(const QString &field) const
{
    const auto found = m_assets.constFind(field);
    if (found == m_assets.cend())
        return std::nullopt;
    return *found;
}

void Record::setAsset(const QString &field, std::optional<QString> filePath)
{
    if (filePath)
        m_assets.insert(field, std::move(*filePath));
    else
        m_assets.remove(field);
}

QByteArray Record::encodeSystemFields() const
{
    Json::Value object = Json::Value::object();
    object["version"] = 1;
    object["recordType"] = Json::toStd(m_recordType);
    object["zoneName"] = Json::toStd(m_id.zoneName);
    object["recordName"] = Json::toStd(m_id.recordName);
    object["changeTag"] = Json::toStd(m_changeTag);
    object["serverMetadata"] = Json::encodeData(m_serverMetadata);
    return Json::write(object);
}

std::optional<Record> Record::decodeSystemFields(const QByteArray &bytes)
{
    const auto parsed = Json::parse(bytes);
    // Six is the number of members encodeSystemFields writes, so a missing or an extra member is
    // refused.
    if (!parsed || !parsed->is_object() || parsed->size() != 6)
        return std::nullopt;
    const Json::Value &object = *parsed;
    const auto version = object.find("version");
    if (version == object.end() || !version->is_number_integer() || version->get<int>() != 1)
        return std::nullopt;
    const auto text = [&object](const char *member) -> std::optional<QString> {
        const auto found = object.find(member);
        if (found == object.end() || !found->is_string())
            return std::nullopt;
        return Json::fromStd(found->get<std::string>());
    };
    const auto type = text("recordType");
    const auto zone = text("zoneName");
    const auto name = text("recordName");
    const auto tag = text("changeTag");
    const auto metadata = text("serverMetadata");
    // Type, zone and name identify the record and must not be empty. The change tag may be: it is
    // for a record the server has not seen.
    if (!type || !zone || !name || !tag || !metadata || type->isEmpty() || zone->isEmpty() || name->isEmpty())
        return std::nullopt;
    const auto metadataBytes = Json::decodeData(Json::toStd(*metadata));
    if (!metadataBytes)
        return std::nullopt;
    Record record(*type, RecordID{*zone, *name});
    record.setChangeTag(*tag);
    record.setServerMetadata(*metadataBytes);
    return record;
}

} // namespace Cloud

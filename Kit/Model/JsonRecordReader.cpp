/*
 * Reads typed values from a JSON object and records the first problem as an error text instead of
 * throwing. The typed readers go through member(), which finds the key, then check the type and
 * convert. Once an error is set, member() returns null at once, so a caller can read a whole
 * record and check for failure at the end. An absent optional key also gives nullopt, so only the
 * error state tells absence from failure.
 */
#include "Kit/Model/JsonRecordReader.h"

#include <cstdint>
#include <limits>
#include <string_view>

JsonRecordReader::JsonRecordReader(const Json::Value &object) : m_object(object)
{
    if (!m_object.is_object())
        m_error = QStringLiteral("record is not a JSON object");
}

const Json::Value *JsonRecordReader::member(const char *key, Presence presence)
{
    if (failed())
        return nullptr;
    // Searched from where the last one was found, round to it, without making a key string.
    const Json::Value *found = nullptr;
    if (m_object.is_object()) {
        // Viewed as its underlying container, the object can be indexed by position, which the
        // cursor needs.
        const auto &members = static_cast<const Json::Value::object_t::Container &>(
            m_object.get_ref<const Json::Value::object_t &>());
        const std::string_view wanted(key);
        const std::size_t count = members.size();
        for (std::size_t step = 0; step < count; ++step) {
            // With 5 members and the cursor at 3, the order is 3, 4, 0, 1, 2. Keys read in stored
            // order match on the first step. The cursor may equal count after the last member; the
            // remainder wraps it to 0.
            const std::size_t i = (m_cursor + step) % count;
            if (members[i].first == wanted) {
                m_cursor = i + 1;
                found = &members[i].second;
                break;
            }
        }
    }
    // A JSON null counts as absent: an error for a required key, plain nullptr for an optional
    // one.
    if (!found || found->is_null()) {
        if (presence == Presence::required)
            fail(key, "is missing");
        return nullptr;
    }
    return found;
}

const Json::Value *JsonRecordReader::stringMember(const char *key, Presence presence)
{
    const Json::Value *value = member(key, presence);
    if (value && !value->is_string()) {
        fail(key, "is not a string");
        return nullptr;
    }
    return value;
}

void JsonRecordReader::fail(const char *key, const char *problem)
{
    // Later problems must not replace the first one.
    if (!failed())
        m_error = QStringLiteral("key \"%1\" %2").arg(QLatin1StringView(key), QLatin1StringView(problem));
}

std::optional<QString> JsonRecordReader::string(const char *key, Presence presence)
{
    const Json::Value *value = stringMember(key, presence);
    if (!value)
        return std::nullopt;
    return Json::fromStd(value->get_ref<const std::string &>());
}

std::optional<QStringList> JsonRecordReader::stringList(const char *key)
{
    const Json::Value *value = member(key, Presence::optional);
    if (!value)
        return std::nullopt;
    // An empty array passes and gives an empty list, which is distinct from the nullopt of an
    // absent key.
    if (!value->is_array()) {
        fail(key, "is not an array of strings");
        return std::nullopt;
    }
    QStringList list;
    list.reserve(qsizetype(value->size()));
    for (const Json::Value &element : *value) {
        // One element of another type, null included, rejects the whole list.
        if (!element.is_string()) {
            fail(key, "is not an array of strings");
            return std::nullopt;
        }
        list.append(Json::fromStd(element.get_ref<const std::string &>()));
    }
    return list;
}

std::optional<qint64> JsonRecordReader::integer(const char *key)
{
    const Json::Value *value = member(key, Presence::optional);
    if (!value)
        return std::nullopt;
    // Tested first because is_number_integer() is also true for unsigned values, and one above
    // 9223372036854775807 would turn negative in a qint64.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max())) {
            fail(key, "is out of range");
            return std::nullopt;
        }
        return qint64(number);
    }
    // Signed values already fit. A floating-point number fails even when whole, such as 3.0.
    if (value->is_number_integer())
        return value->get<qint64>();
    fail(key, "is not an integer");
    return std::nullopt;
}

std::optional<bool> JsonRecordReader::boolean(const char *key, Presence presence)
{
    const Json::Value *value = member(key, presence);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean()) {
        fail(key, "is not a Boolean");
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<QUuid> JsonRecordReader::uuid(const char *key, Presence presence)
{
    const Json::Value *value = stringMember(key, presence);
    if (!value)
        return std::nullopt;
    std::optional<QUuid> id = Json::decodeUuid(value->get_ref<const std::string &>());
    // An absent key returned earlier, so an empty result here means the string was present but
    // malformed.
    if (!id)
        fail(key, "is not a UUID");
    return id;
}

std::optional<QDateTime> JsonRecordReader::date(const char *key, Presence presence)
{
    const Json::Value *value = stringMember(key, presence);
    if (!value)
        return std::nullopt;
    std::optional<QDateTime> date = Json::decodeDate(value->get_ref<const std::string &>());
    if (!date)
        fail(key, "is not an ISO 8601 date");
    return date;
}

std::optional<QByteArray> JsonRecordReader::data(const char *key)
{
    const Json::Value *value = stringMember(key, Presence::optional);
    if (!value)
        return std::nullopt;
    std::optional<QByteArray> data = Json::decodeData(value->get_ref<const std::string &>());
    if (!data)
        fail(key, "is not Base64 data");
    return data;
}

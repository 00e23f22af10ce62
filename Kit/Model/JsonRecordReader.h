#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

#include "Kit/Model/RawValue.h"
#include "Kit/Support/Json.h"

// Reads the members of one JSON object of a stored record (an item, a board).
// A member that is absent or null counts as absent. The first problem found is kept as a short
// message that names the key and the problem but never the value, since values may be clipboard
// content; after a problem every read gives nothing, and the record must not be built.
class JsonRecordReader
{
public:
    enum class Presence { optional, required };

    explicit JsonRecordReader(const Json::Value &object);

    std::optional<QString> string(const char *key, Presence presence = Presence::optional);
    std::optional<QStringList> stringList(const char *key);
    // A JSON integer within the range of qint64; a number with a fraction or exponent is not one.
    std::optional<qint64> integer(const char *key);
    std::optional<bool> boolean(const char *key, Presence presence = Presence::optional);
    std::optional<QUuid> uuid(const char *key, Presence presence = Presence::optional);
    std::optional<QDateTime> date(const char *key, Presence presence = Presence::optional);
    std::optional<QByteArray> data(const char *key);

    // An enumeration stored by its raw value; an unknown raw value is a failure.
    template <typename E>
    std::optional<E> rawValueOf(const char *key, Presence presence = Presence::optional)
    {
        const Json::Value *value = stringMember(key, presence);
        if (!value)
            return std::nullopt;
        std::optional<E> result = fromRawValue<E>(Json::fromStd(value->get_ref<const std::string &>()));
        if (!result)
            fail(key, "has an unknown value");
        return result;
    }

    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }

private:
    // The member under key when it is present and not null; nullptr otherwise (missing required
    // members and earlier failures included).
    const Json::Value *member(const char *key, Presence presence);
    // The same, also failing when the member is not a JSON string.
    const Json::Value *stringMember(const char *key, Presence presence);
    void fail(const char *key, const char *problem);

    const Json::Value &m_object;
    QString m_error;
    // Where the last member was found: records are read mostly in the order they were written.
    std::size_t m_cursor = 0;
};

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

#include "Kit/Support/Result.h"

// JSON coding shared by the records, the files and the transforms.
// Parsing goes through nlohmann (ordered, exact integers); writing goes through our own writer so
// the layouts stay the ones our files and transforms promise.
namespace Json {

using Value = nlohmann::ordered_json;

struct WriteOptions
{
    bool pretty = false;      // two blanks of indentation, " : " between key and value
    bool sortedKeys = false;  // object keys in ascending order of their UTF-16 code units
};

// Forward slashes are never escaped; non-ASCII text is written as UTF-8.
QByteArray write(const Value &value, WriteOptions options = {});

// Strict RFC 8259 JSON. The error text names the kind of failure, never the input.
Result<Value, QString> parse(const QByteArray &utf8);
Result<Value, QString> parse(const QString &text);
// The same reading for a document whose root is an array, one element at a time: each element is
// built, handed to `element` and dropped, so the whole tree never exists at once. True when the
// document is a valid array (every element was handed over), false when it is valid JSON of
// another kind (nothing was handed over), the error of parse() otherwise (some elements may have
// been handed over before it).
Result<bool, QString> parseElements(const QByteArray &utf8, const std::function<void(Value &&)> &element);
// Whether the text is one strict JSON document, without building it (any nesting depth).
bool isValid(const QString &text);

// Appends a member to an object without looking for one of the same name (an ordered object looks
// linearly, so filling one with thousands of members that way is quadratic). Only for keys known
// to be unique, such as a hash map's.
void appendMember(Value &object, std::string key, Value value);

std::string toStd(const QString &text);
QString fromStd(const std::string &text);

// Dates in the internet ISO 8601 form, UTC, whole seconds: "2024-05-01T09:30:00Z".
// Writing drops fractions of a second; reading accepts only this form.
std::string encodeDate(const QDateTime &date);
std::optional<QDateTime> decodeDate(const std::string &text);

// Byte buffers as standard Base64 text.
std::string encodeData(const QByteArray &data);
std::optional<QByteArray> decodeData(const std::string &text);

// UUIDs in canonical upper-case hyphenated form.
std::string encodeUuid(const QUuid &id);
std::optional<QUuid> decodeUuid(const std::string &text);

// The platform's "distant past": midnight UTC, 1 January of year 1.
QDateTime distantPast();

} // namespace Json

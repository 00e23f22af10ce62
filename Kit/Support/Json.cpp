#include "Kit/Support/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QDate>
#include <QTime>

namespace Json {

namespace {

// Nesting the reader accepts. The input is outside data, and deeper values would make every
// recursive walk over them (the writer, comparisons) a stack risk.
constexpr int maxDepth = 512;

// Sorted keys are ordered by their UTF-16 code units, the order the files and transforms promise.
// UTF-8 byte order matches that except for supplementary characters, which UTF-16 puts before
// U+E000 to U+FFFF: compare decoded scalars with those lifted above every supplementary one.
char32_t nextScalar(std::string_view text, std::size_t &i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (extra > 0 && i + extra >= text.size()) {
        ++i; // truncated sequence: order it by its lead byte alone
        return lead;
    }
    char32_t c = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    for (int k = 1; k <= extra; ++k)
        c = (c << 6) | (byte(i + k) & 0x3F);
    i += 1 + extra;
    return c;
}

char32_t utf16OrderKey(char32_t c)
{
    return (c >= 0xE000 && c <= 0xFFFF) ? c + 0x200000 : c;
}

bool keyLess(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t ca = utf16OrderKey(nextScalar(a, i));
        const char32_t cb = utf16OrderKey(nextScalar(b, j));
        if (ca != cb)
            return ca < cb;
    }
    return i >= a.size() && j < b.size();
}

class Writer
{
public:
    explicit Writer(WriteOptions options) : m_options(options) {}

    void value(const Value &v, int level)
    {
        switch (v.type()) {
        case Value::value_t::object:
            object(v, level);
            break;
        case Value::value_t::array:
            array(v, level);
            break;
        case Value::value_t::string:
            string(v.get_ref<const std::string &>());
            break;
        case Value::value_t::boolean:
            m_out += v.get<bool>() ? "true" : "false";
            break;
        case Value::value_t::number_integer:
            m_out += std::to_string(v.get<std::int64_t>());
            break;
        case Value::value_t::number_unsigned:
            m_out += std::to_string(v.get<std::uint64_t>());
            break;
        case Value::value_t::number_float:
            number(v.get<double>());
            break;
        case Value::value_t::binary:
        case Value::value_t::discarded:
        case Value::value_t::null:
            m_out += "null";
            break;
        }
    }

    std::string take() { return std::move(m_out); }

private:
    void newline(int level)
    {
        if (!m_options.pretty)
            return;
        m_out += '\n';
        m_out.append(static_cast<std::size_t>(level) * 2, ' ');
    }

    void object(const Value &v, int level)
    {
        if (v.empty()) {
            m_out += "{}";
            return;
        }
        std::vector<Value::const_iterator> members;
        members.reserve(v.size());
        for (auto it = v.cbegin(); it != v.cend(); ++it)
            members.push_back(it);
        if (m_options.sortedKeys) {
            std::stable_sort(members.begin(), members.end(), [](const auto &a, const auto &b) {
                return keyLess(a.key(), b.key());
            });
        }
        m_out += '{';
        bool first = true;
        for (const auto &it : members) {
            if (!first)
                m_out += ',';
            first = false;
            newline(level + 1);
            string(it.key());
            m_out += m_options.pretty ? " : " : ":";
            value(it.value(), level + 1);
        }
        newline(level);
        m_out += '}';
    }

    void array(const Value &v, int level)
    {
        if (v.empty()) {
            m_out += "[]";
            return;
        }
        m_out += '[';
        bool first = true;
        for (const auto &element : v) {
            if (!first)
                m_out += ',';
            first = false;
            newline(level + 1);
            value(element, level + 1);
        }
        newline(level);
        m_out += ']';
    }

    void string(const std::string &s)
    {
        static constexpr char hex[] = "0123456789abcdef";
        m_out += '"';
        for (const char ch : s) {
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"': m_out += "\\\""; break;
            case '\\': m_out += "\\\\"; break;
            case '\n': m_out += "\\n"; break;
            case '\r': m_out += "\\r"; break;
            case '\t': m_out += "\\t"; break;
            case '\b': m_out += "\\b"; break;
            case '\f': m_out += "\\f"; break;
            default:
                if (c < 0x20) {
                    m_out += "\\u00";
                    m_out += hex[c >> 4];
                    m_out += hex[c & 0xF];
                } else {
                    m_out += ch;
                }
            }
        }
        m_out += '"';
    }

    void number(double d)
    {
        // JSON has no spelling for these; a value built in code is the only way to get here.
        if (!std::isfinite(d)) {
            m_out += "null";
            return;
        }
        // The shortest digits that read back as the same double, in plain notation for the
        // magnitudes people write that way and with an exponent beyond them.
        const double magnitude = std::fabs(d);
        const bool plain = magnitude == 0 || (magnitude >= 1e-7 && magnitude < 1e21);
        char buffer[64];
        const auto result = plain
            ? std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed)
            : std::to_chars(buffer, buffer + sizeof buffer, d);
        m_out.append(buffer, result.ptr);
    }

    WriteOptions m_options;
    std::string m_out;
};

// Counts brackets outside strings so that absurd nesting is refused before any value is built.
bool nestsTooDeep(const QByteArray &utf8)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : utf8) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > maxDepth)
                return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

// Builds the document from the parser's events as nlohmann's own reader does (member order kept; a
// repeated key keeps its first place and takes its last value), except that a key is looked up in
// an index once an object has grown: ordered_json compares a new key with every member before it,
// so reading an object of n members took n * n / 2 comparisons.
class DocumentBuilder
{
public:
    explicit DocumentBuilder(Value &root) : m_root(root) {}

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(Value::number_integer_t value) { return place(value); }
    bool number_unsigned(Value::number_unsigned_t value) { return place(value); }
    bool number_float(Value::number_float_t value, const Value::string_t &) { return place(value); }
    bool string(Value::string_t &value) { return place(std::move(value)); }
    bool binary(Value::binary_t &value) { return place(Value::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Value::object()); }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Value::string_t &key)
    {
        Container &container = m_open.back();
        Members &members = *container.value->get_ptr<Value::object_t *>();
        std::size_t position = members.size();
        if (container.index) {
            position = container.index->try_emplace(key, members.size()).first->second;
        } else {
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (members[i].first == key) {
                    position = i;
                    break;
                }
            }
            if (members.size() >= indexedFrom) {
                container.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
                for (std::size_t i = 0; i < members.size(); ++i)
                    container.index->emplace(members[i].first, i);
                container.index->emplace(key, members.size());
            }
        }
        if (position == members.size())
            members.emplace_back(std::move(key), nullptr);
        m_member = &members[position].second;
        return true;
    }

    bool parse_error(std::size_t byte, const std::string &, const nlohmann::detail::exception &)
    {
        m_errorByte = byte;
        return false;
    }

    std::size_t errorByte() const { return m_errorByte; }

private:
    // The members as the plain list they are stored in, so that appending skips the key search.
    using Members = Value::object_t::Container;
    static constexpr std::size_t indexedFrom = 16;

    struct Container
    {
        Value *value;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };

    // Puts a value where the next one goes: the root, the end of the open array or the member
    // whose key came last. Containers under construction never move: only the innermost one grows.
    Value *put(Value value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Value &container = *m_open.back().value;
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        *m_member = std::move(value);
        return m_member;
    }

    bool place(Value value)
    {
        put(std::move(value));
        return true;
    }

    bool open(Value container)
    {
        m_open.push_back({put(std::move(container)), nullptr});
        return true;
    }

    bool close()
    {
        m_open.pop_back();
        return true;
    }

    Value &m_root;
    std::vector<Container> m_open;
    Value *m_member = nullptr;
    std::size_t m_errorByte = 0;
};

bool isDigits(std::string_view text, std::size_t from, std::size_t count, int &out)
{
    int v = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    out = v;
    return true;
}

} // namespace

QByteArray write(const Value &value, WriteOptions options)
{
    Writer writer(options);
    writer.value(value, 0);
    const std::string out = writer.take();
    return QByteArray(out.data(), qsizetype(out.size()));
}

Result<Value, QString> parse(const QByteArray &utf8)
{
    if (nestsTooDeep(utf8))
        return Result<Value, QString>::failure(QStringLiteral("nesting too deep"));
    try {
        // nlohmann checks the UTF-8 of every string; bytes outside strings must be JSON tokens.
        Value document;
        DocumentBuilder builder(document);
        if (!Value::sax_parse(utf8.cbegin(), utf8.cend(), &builder)) {
            return Result<Value, QString>::failure(
                QStringLiteral("syntax error at byte %1").arg(qulonglong(builder.errorByte())));
        }
        return document;
    } catch (const Value::exception &) {
        return Result<Value, QString>::failure(QStringLiteral("invalid JSON"));
    }
}

Result<Value, QString> parse(const QString &text)
{
    return parse(text.toUtf8());
}

bool isValid(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The acceptor keeps its nesting on a heap stack, so depth costs no recursion here.
    return Value::accept(utf8.cbegin(), utf8.cend());
}

std::string toStd(const QString &text)
{
    return text.toStdString();
}

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

std::string encodeDate(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", day.year(), day.month(), day.day(),
                             time.hour(), time.minute(), time.second())
        .toStdString();
}

std::optional<QDateTime> decodeDate(const std::string &text)
{
    // Exactly yyyy-MM-ddTHH:mm:ssZ.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!isDigits(text, 0, 4, year) || !isDigits(text, 5, 2, month) || !isDigits(text, 8, 2, day)
        || !isDigits(text, 11, 2, hour) || !isDigits(text, 14, 2, minute)
        || !isDigits(text, 17, 2, second))
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

std::string encodeData(const QByteArray &data)
{
    return data.toBase64().toStdString();
}

std::optional<QByteArray> decodeData(const std::string &text)
{
    // Standard alphabet, padded to a multiple of four, nothing else (no blanks, no line breaks).
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const char c = text[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '+' || c == '/';
        if (!ok)
            return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::string encodeUuid(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::optional<QUuid> decodeUuid(const std::string &text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return std::nullopt;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(QLatin1String(text.data(), qsizetype(text.size())));
}

QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace Json

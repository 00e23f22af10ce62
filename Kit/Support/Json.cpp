#include "Kit/Support/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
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
        return Value::parse(utf8.cbegin(), utf8.cend());
    } catch (const Value::parse_error &error) {
        return Result<Value, QString>::failure(
            QStringLiteral("syntax error at byte %1").arg(qulonglong(error.byte)));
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

#include "Kit/Support/Json.h"

#include "Kit/Support/JsonText.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <cmath>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

    void string(const std::string &s) { appendJsonString(m_out, s); }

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

// Builds the document from the parser's events as nlohmann's own reader does (member order kept; a
// repeated key keeps its first place and takes its last value), except that a key is looked up in
// an index once an object has grown: ordered_json compares a new key with every member before it,
// so reading an object of n members took n * n / 2 comparisons.
class DocumentBuilder
{
public:
    explicit DocumentBuilder(Value &root) : m_root(&root) {}

    // Builds the next document into root, with what was learnt about sizes so far.
    void restart(Value &root)
    {
        m_root = &root;
        m_open.clear();
        m_member = nullptr;
    }

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(Value::number_integer_t value) { return place(value); }
    bool number_unsigned(Value::number_unsigned_t value) { return place(value); }
    bool number_float(Value::number_float_t value, const Value::string_t &) { return place(value); }
    bool string(Value::string_t &value) { return place(std::move(value)); }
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

private:
    // The members as the plain list they are stored in, so that appending skips the key search.
    using Members = Value::object_t::Container;
    static constexpr std::size_t indexedFrom = 16;
    static constexpr std::size_t maxReserved = 64;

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
            *m_root = std::move(value);
            return m_root;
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
        Value *placed = put(std::move(container));
        // Members are stored as pairs with a constant key, which a growing list copies, values and
        // all: make room at once for as many as the last object at this depth had (records of a
        // list are alike).
        const std::size_t depth = m_open.size();
        if (placed->is_object() && depth < m_lastObjectSizes.size())
            placed->get_ptr<Value::object_t *>()->reserve(m_lastObjectSizes[depth]);
        m_open.push_back({placed, nullptr});
        return true;
    }

    bool close()
    {
        const Value &closed = *m_open.back().value;
        m_open.pop_back();
        if (closed.is_object()) {
            const std::size_t depth = m_open.size();
            if (depth >= m_lastObjectSizes.size())
                m_lastObjectSizes.resize(depth + 1, 0);
            m_lastObjectSizes[depth] = std::min<std::size_t>(closed.size(), maxReserved);
        }
        return true;
    }

    Value *m_root;
    std::vector<Container> m_open;
    Value *m_member = nullptr;
    std::vector<std::size_t> m_lastObjectSizes;
};

// Strict RFC 8259 reader that drives the builder with the events nlohmann's reader gives, with the
// same rules (UTF-8 checked inside strings, surrogate escapes paired, integers exact when they fit,
// a leading UTF-8 byte order mark skipped, numbers out of a double's range refused), but scanning
// runs of plain string bytes at once: nlohmann's lexer copies every byte twice, one at a time, and
// was most of the cost of loading a large history.
class Reader
{
public:
    Reader(const char *begin, const char *end) : m_begin(begin), m_p(begin), m_end(end)
    {
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
    }

    enum class Outcome { ok, syntax, tooDeep, notArray };

    Outcome read(DocumentBuilder &builder)
    {
        m_builder = &builder;
        if (!value(0))
            return m_outcome;
        return end();
    }

    // A root array, one element at a time; notArray (having read nothing) when the root is not one.
    Outcome readElements(const std::function<void(Value &&)> &element)
    {
        skipBlank();
        if (m_p == m_end || *m_p != '[')
            return Outcome::notArray;
        ++m_p;
        skipBlank();
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
            return end();
        }
        Value built;
        DocumentBuilder builder(built);
        m_builder = &builder;
        for (;;) {
            built = Value();
            builder.restart(built);
            if (!value(1))
                return m_outcome;
            element(std::move(built));
            skipBlank();
            if (m_p == m_end)
                return fail();
            if (*m_p == ']') {
                ++m_p;
                return end();
            }
            if (*m_p != ',')
                return fail();
            ++m_p;
        }
    }

    std::size_t errorByte() const { return m_errorByte; }

private:
    Outcome end()
    {
        skipBlank();
        return m_p == m_end ? Outcome::ok : fail();
    }

    Outcome fail()
    {
        m_errorByte = std::size_t(m_p - m_begin) + 1;
        m_outcome = Outcome::syntax;
        return m_outcome;
    }

    bool failed()
    {
        fail();
        return false;
    }

    void skipBlank()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool literal(std::string_view word)
    {
        if (std::size_t(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
            return failed();
        m_p += word.size();
        return true;
    }

    bool value(int depth)
    {
        skipBlank();
        if (m_p == m_end)
            return failed();
        switch (*m_p) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(depth + 1);
        case '"': {
            std::string text;
            return string(text) && m_builder->string(text);
        }
        case 't':
            return literal("true") && m_builder->boolean(true);
        case 'f':
            return literal("false") && m_builder->boolean(false);
        case 'n':
            return literal("null") && m_builder->null();
        default:
            return number();
        }
    }

    bool enter(int depth)
    {
        if (depth <= maxDepth)
            return true;
        m_outcome = Outcome::tooDeep;
        return false;
    }

    bool object(int depth)
    {
        if (!enter(depth))
            return false;
        ++m_p;
        m_builder->start_object(std::size_t(-1));
        skipBlank();
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
            return m_builder->end_object();
        }
        std::string key;
        for (;;) {
            skipBlank();
            if (m_p == m_end || *m_p != '"')
                return failed();
            key.clear();
            if (!string(key))
                return false;
            m_builder->key(key);
            skipBlank();
            if (m_p == m_end || *m_p != ':')
                return failed();
            ++m_p;
            if (!value(depth))
                return false;
            skipBlank();
            if (m_p == m_end)
                return failed();
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p != '}')
                return failed();
            ++m_p;
            return m_builder->end_object();
        }
    }

    bool array(int depth)
    {
        if (!enter(depth))
            return false;
        ++m_p;
        m_builder->start_array(std::size_t(-1));
        skipBlank();
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
            return m_builder->end_array();
        }
        for (;;) {
            if (!value(depth))
                return false;
            skipBlank();
            if (m_p == m_end)
                return failed();
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p != ']')
                return failed();
            ++m_p;
            return m_builder->end_array();
        }
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u", at m_p.
    bool codeUnit(char32_t &unit)
    {
        if (m_end - m_p < 4)
            return failed();
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(m_p[i]);
            if (digit < 0)
                return failed();
            unit = (unit << 4) | char32_t(digit);
        }
        m_p += 4;
        return true;
    }

    static void appendUtf8(std::string &out, char32_t c)
    {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

    bool escape(std::string &out)
    {
        ++m_p; // the backslash
        if (m_p == m_end)
            return failed();
        const char c = *m_p++;
        switch (c) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: --m_p; return failed();
        }
        char32_t unit = 0;
        if (!codeUnit(unit))
            return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return failed();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                return failed();
            m_p += 2;
            char32_t low = 0;
            if (!codeUnit(low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return failed();
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, unit);
        return true;
    }

    // One well-formed UTF-8 sequence of two to four bytes at m_p (Unicode's table of well-formed
    // byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF).
    bool multibyte()
    {
        const auto at = [&](std::ptrdiff_t k) { return static_cast<unsigned char>(m_p[k]); };
        const unsigned char lead = at(0);
        std::ptrdiff_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return failed();
        }
        if (m_end - m_p < length)
            return failed();
        if (at(1) < low || at(1) > high)
            return failed();
        for (std::ptrdiff_t k = 2; k < length; ++k) {
            if (at(k) < 0x80 || at(k) > 0xBF)
                return failed();
        }
        m_p += length;
        return true;
    }

    // Moves past printable ASCII other than the quote and the backslash, sixteen bytes at a time
    // (a signed comparison with 0x20 catches control characters and bytes from 0x80 at once).
    void skipPlainAscii()
    {
#ifdef __SSE2__
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        while (m_end - m_p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_p));
            const __m128i stop = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                _mm_cmplt_epi8(bytes, space));
            const int mask = _mm_movemask_epi8(stop);
            if (mask != 0) {
                m_p += __builtin_ctz(unsigned(mask));
                return;
            }
            m_p += 16;
        }
#endif
    }

    // The string whose opening quote is at m_p, appended to out.
    bool string(std::string &out)
    {
        ++m_p;
        for (;;) {
            const char *run = m_p;
            // Plain bytes: printable ASCII other than the quote and the backslash, and
            // well-formed multi-byte sequences. Control characters must be escaped.
            for (;;) {
                skipPlainAscii();
                while (m_p != m_end) {
                    const auto c = static_cast<unsigned char>(*m_p);
                    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80)
                        break;
                    ++m_p;
                }
                if (m_p == m_end || static_cast<unsigned char>(*m_p) < 0x80)
                    break;
                if (!multibyte())
                    return false;
            }
            out.append(run, m_p);
            if (m_p == m_end)
                return failed();
            const char c = *m_p;
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c != '\\')
                return failed(); // a raw control character
            if (!escape(out))
                return false;
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool number()
    {
        const char *start = m_p;
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            return failed();
        if (*m_p == '0')
            ++m_p;
        else
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        bool integral = true;
        if (m_p != m_end && *m_p == '.') {
            integral = false;
            ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return failed();
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            integral = false;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return failed();
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        if (integral) {
            // Exact when it fits; a value too large for 64 bits is read as a double instead.
            if (negative) {
                Value::number_integer_t v = 0;
                const auto r = std::from_chars(start, m_p, v);
                if (r.ec == std::errc() && r.ptr == m_p)
                    return m_builder->number_integer(v);
            } else {
                Value::number_unsigned_t v = 0;
                const auto r = std::from_chars(start, m_p, v);
                if (r.ec == std::errc() && r.ptr == m_p)
                    return m_builder->number_unsigned(v);
            }
        }
        // strtod with the "C" locale, as nlohmann reads, whatever locale the application set:
        // values that underflow read as the nearest double, those that overflow are refused.
        const std::string token(start, m_p);
        const double v = strtod_l(token.c_str(), nullptr, cLocale());
        if (!std::isfinite(v)) {
            m_p = start;
            return failed();
        }
        static const std::string noText;
        return m_builder->number_float(v, noText);
    }

    static locale_t cLocale()
    {
        static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        return locale;
    }

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    DocumentBuilder *m_builder = nullptr;
    Outcome m_outcome = Outcome::syntax;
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

namespace {

QString readError(Reader::Outcome outcome, const Reader &reader)
{
    if (outcome == Reader::Outcome::tooDeep)
        return QStringLiteral("nesting too deep");
    return QStringLiteral("syntax error at byte %1").arg(qulonglong(reader.errorByte()));
}

} // namespace

Result<Value, QString> parse(const QByteArray &utf8)
{
    Value document;
    DocumentBuilder builder(document);
    Reader reader(utf8.constData(), utf8.constData() + utf8.size());
    const Reader::Outcome outcome = reader.read(builder);
    if (outcome == Reader::Outcome::ok)
        return document;
    return Result<Value, QString>::failure(readError(outcome, reader));
}

Result<bool, QString> parseElements(const QByteArray &utf8, const std::function<void(Value &&)> &element)
{
    Reader reader(utf8.constData(), utf8.constData() + utf8.size());
    const Reader::Outcome outcome = reader.readElements(element);
    if (outcome == Reader::Outcome::ok)
        return true;
    if (outcome != Reader::Outcome::notArray)
        return Result<bool, QString>::failure(readError(outcome, reader));
    // Not an array: whether it is valid JSON at all decides what the caller is told.
    auto whole = parse(utf8);
    if (!whole)
        return Result<bool, QString>::failure(whole.error());
    return false;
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

void appendMember(Value &object, std::string key, Value value)
{
    auto &members = static_cast<Value::object_t::Container &>(object.get_ref<Value::object_t &>());
    members.emplace_back(std::move(key), std::move(value));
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

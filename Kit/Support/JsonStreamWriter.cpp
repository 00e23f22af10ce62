/*
 * Builds compact JSON text piece by piece in m_buffer and hands it to a sink in chunks, so a large
 * document need not be held whole. Callers make the calls in document order: a container is begun,
 * filled and ended, and in an object key() comes before its value. m_afterValue is the only
 * structural state: a finished value sets it, and the next key, value or opening bracket turns it
 * into a comma. Nothing checks nesting. finish() must come last, since it passes on the remaining
 * bytes and reports whether the sink ever refused any.
 */
#include "Kit/Support/JsonStreamWriter.h"

#include <charconv>

#include "Kit/Support/Json.h"

namespace {

// What each ASCII byte becomes inside a JSON string: 0 for itself, else the escape's letter ('u'
// for the \u00XX form). The same escapes as Json::write.
constexpr auto escapes = [] {
    struct Table
    {
        char letter[128] = {};
    } table;
    // This loop runs first so that the short forms below, such as \n and \t, replace the 'u' it
    // sets.
    for (int c = 0; c < 0x20; ++c)
        table.letter[c] = 'u';
    table.letter[int('"')] = '"';
    table.letter[int('\\')] = '\\';
    table.letter[int('\n')] = 'n';
    table.letter[int('\r')] = 'r';
    table.letter[int('\t')] = 't';
    table.letter[int('\b')] = 'b';
    table.letter[int('\f')] = 'f';
    return table;
}();

// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's civil_from_days).
void civilFromDays(qint64 days, qint64 &year, int &month, int &day)
{
    // Counts from 1 March of year 0 instead, so the leap day falls at the end of a year. Day 0
    // becomes 719468: era 4, day of era 135080, year of era 369, day of year 306, month index 10,
    // which gives 1 January 1970.
    days += 719468;
    // An era is 400 years, or 146097 days. The offset for negative days makes the division round
    // down, keeping dayOfEra within 0 to 146096.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// Fills the field from the right, padding with zeros, then moves out past it. The value must not
// be negative, and digits beyond the width are dropped.
void appendDigits(char *&out, qint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    out += width;
}

// Rounds down where plain division rounds towards zero: -1 ms gives second -1, then day -1 and
// second of day 86399, so 1969-12-31T23:59:59Z.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

} // namespace

JsonStreamWriter::JsonStreamWriter(Sink sink, qsizetype chunkSize)
    : m_sink(std::move(sink))
    , m_chunkSize(chunkSize)
{
    m_buffer.reserve(size_t(chunkSize) + 256);
}

// Keeps a reference to out, which must outlive the writer's use; it holds the full text only after
// finish().
JsonStreamWriter::JsonStreamWriter(QByteArray &out)
    : JsonStreamWriter([&out](const char *data, qsizetype size) {
          out.append(data, size);
          return true;
      })
{
}

void JsonStreamWriter::separate()
{
    if (m_afterValue)
        m_buffer += ',';
    // Cleared so that the value after a key, or the first item in a container, gets no comma.
    m_afterValue = false;
}

void JsonStreamWriter::beginObject()
{
    separate();
    m_buffer += '{';
}

void JsonStreamWriter::endObject()
{
    m_buffer += '}';
    m_afterValue = true;
    flushIfFull();
}

void JsonStreamWriter::beginArray()
{
    separate();
    m_buffer += '[';
}

void JsonStreamWriter::endArray()
{
    m_buffer += ']';
    m_afterValue = true;
    flushIfFull();
}

void JsonStreamWriter::key(std::string_view name)
{
    separate();
    m_buffer += '"';
    // The name is copied without escaping, so it must already be valid inside a JSON string.
    m_buffer.append(name);
    m_buffer += "\":";
}

void JsonStreamWriter::string(QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    separate();
    m_buffer += '"';
    const char16_t *chars = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        // A run of plain ASCII goes in at once.
        qsizetype run = i;
        while (run < size && chars[run] < 0x80 && escapes.letter[chars[run]] == 0)
            ++run;
        if (run > i) {
            const size_t at = m_buffer.size();
            m_buffer.resize(at + size_t(run - i));
            char *out = m_buffer.data() + at;
            for (qsizetype k = i; k < run; ++k)
                *out++ = char(chars[k]);
            // The size check follows ASCII runs only, so a chunk can end inside a string but never
            // inside an escape or a multi-byte character.
            i = run;
            // A long text is handed on piece by piece rather than held whole.
            if (qsizetype(m_buffer.size()) >= m_chunkSize)
                flush();
            continue;
        }
        const char16_t c = chars[i++];
        if (c < 0x80) {
            const char letter = escapes.letter[c];
            m_buffer += '\\';
            if (letter == 'u') {
                m_buffer += "u00";
                m_buffer += hex[c >> 4];
                m_buffer += hex[c & 0xF];
            } else {
                m_buffer += letter;
            }
        } else if (c < 0x800) {
            m_buffer += char(0xC0 | (c >> 6));
            m_buffer += char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF && i < size && chars[i] >= 0xDC00 && chars[i] <= 0xDFFF) {
            // Joins a surrogate pair and consumes its second half: D83D DE00 gives U+1F600,
            // written as F0 9F 98 80.
            const char32_t scalar = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(chars[i++]) - 0xDC00);
            m_buffer += char(0xF0 | (scalar >> 18));
            m_buffer += char(0x80 | ((scalar >> 12) & 0x3F));
            m_buffer += char(0x80 | ((scalar >> 6) & 0x3F));
            m_buffer += char(0x80 | (scalar & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone surrogate: QString::toUtf8 writes a question mark, and so do we.
            m_buffer += '?';
        } else {
            m_buffer += char(0xE0 | (c >> 12));
            m_buffer += char(0x80 | ((c >> 6) & 0x3F));
            m_buffer += char(0x80 | (c & 0x3F));
        }
    }
    m_buffer += '"';
    m_afterValue = true;
    flushIfFull();
}

void JsonStreamWriter::integer(qint64 value)
{
    separate();
    // The longest qint64 takes 20 characters, so the conversion always fits.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    m_buffer.append(digits, result.ptr);
    m_afterValue = true;
}

void JsonStreamWriter::boolean(bool value)
{
    separate();
    raw(value ? "true" : "false");
    m_afterValue = true;
}

void JsonStreamWriter::date(const QDateTime &date)
{
    // An invalid date becomes an empty string, keeping the key's value present.
    if (!date.isValid()) {
        separate();
        raw("\"\"");
        m_afterValue = true;
        return;
    }
    // Milliseconds since the epoch are in UTC whatever the date's time zone, so no conversion is
    // needed.
    const qint64 seconds = floorDiv(date.toMSecsSinceEpoch(), 1000);
    const qint64 days = floorDiv(seconds, 86400);
    const qint64 secondOfDay = seconds - days * 86400;
    qint64 year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    if (year < 1 || year > 9999) {
        // Four digits cover every date people copy; the rare rest takes the general path.
        separate();
        m_buffer += '"';
        m_buffer += Json::encodeDate(date);
        m_buffer += '"';
        m_afterValue = true;
        return;
    }
    separate();
    // Twenty characters of date and two quotes.
    char text[22];
    char *out = text;
    *out++ = '"';
    appendDigits(out, year, 4);
    *out++ = '-';
    appendDigits(out, month, 2);
    *out++ = '-';
    appendDigits(out, day, 2);
    *out++ = 'T';
    appendDigits(out, secondOfDay / 3600, 2);
    *out++ = ':';
    appendDigits(out, secondOfDay / 60 % 60, 2);
    *out++ = ':';
    appendDigits(out, secondOfDay % 60, 2);
    *out++ = 'Z';
    *out++ = '"';
    m_buffer.append(text, out);
    m_afterValue = true;
}

void JsonStreamWriter::uuid(const QUuid &id)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    separate();
    // The canonical byte order: data1 and data2, data3 big-endian, then data4.
    uchar bytes[16];
    for (int i = 0; i < 4; ++i)
        bytes[i] = uchar(id.data1 >> (24 - 8 * i));
    bytes[4] = uchar(id.data2 >> 8);
    bytes[5] = uchar(id.data2);
    bytes[6] = uchar(id.data3 >> 8);
    bytes[7] = uchar(id.data3);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = id.data4[i];
    char text[38];
    char *out = text;
    *out++ = '"';
    for (int i = 0; i < 16; ++i) {
        // Hyphens before these bytes give the 8-4-4-4-12 grouping: 36 characters, 38 with the
        // quotes.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = '-';
        *out++ = hex[bytes[i] >> 4];
        *out++ = hex[bytes[i] & 0xF];
    }
    *out++ = '"';
    m_buffer.append(text, out);
    m_afterValue = true;
}

void JsonStreamWriter::data(const QByteArray &bytes)
{
    separate();
    m_buffer += '"';
    // The Base64 alphabet has nothing JSON must escape. The encoded text is built whole before any
    // of it is flushed.
    const QByteArray base64 = bytes.toBase64();
    m_buffer.append(base64.constData(), size_t(base64.size()));
    m_buffer += '"';
    m_afterValue = true;
    flushIfFull();
}

void JsonStreamWriter::flushIfFull()
{
    if (qsizetype(m_buffer.size()) >= m_chunkSize)
        flush();
}

void JsonStreamWriter::flush()
{
    if (m_buffer.empty())
        return;
    // After one refusal the sink is not called again, yet the buffer is still emptied, so writing
    // can go on without piling up memory until finish() returns false.
    if (!m_failed && !m_sink(m_buffer.data(), qsizetype(m_buffer.size())))
        m_failed = true;
    m_buffer.clear();
}

bool JsonStreamWriter::finish()
{
    flush();
    return !m_failed;
}

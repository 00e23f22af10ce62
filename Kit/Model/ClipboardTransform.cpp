#include "Kit/Model/ClipboardTransform.h"

#include <limits>

#include <QByteArray>
#include <QChar>
#include <QHashFunctions>
#include <QStringDecoder>

#include <unicode/ustring.h>

#include "Kit/Support/Json.h"
#include "Kit/Support/Text.h"

namespace {

// Above this many UTF-8 bytes a text is not examined for transforms at all.
constexpr qsizetype applicableByteLimit = 200000;
// Base64 Encode refuses texts of more user-perceived characters than this.
constexpr qsizetype base64EncodeCharacterLimit = 1000000;

bool isLoneSurrogateAt(QStringView text, qsizetype i)
{
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit))
        return i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode());
    if (QChar::isLowSurrogate(unit))
        return i == 0 || !QChar::isHighSurrogate(text[i - 1].unicode());
    return false;
}

// True when the text's UTF-8 form is longer than `limit` bytes; counts without converting and
// stops as soon as the answer is known. A lone surrogate counts as the three bytes of U+FFFD.
bool utf8LengthExceeds(QStringView text, qsizetype limit)
{
    const qsizetype units = text.size();
    if (units > limit)
        return true;   // every UTF-16 unit takes at least one byte
    if (units <= limit / 3)
        return false;  // and at most three
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < units
                   && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
        if (bytes > limit)
            return true;
    }
    return false;
}

// The text's UTF-8 bytes. Qt writes a lone surrogate as "?", which would turn a broken character
// into a real question mark (and URL Encode into "%3F"); U+FFFD keeps it visibly broken.
QByteArray utf8Bytes(const QString &text)
{
    qsizetype firstLone = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isSurrogate() && isLoneSurrogateAt(text, i)) {
            firstLone = i;
            break;
        }
    }
    if (firstLone < 0)
        return text.toUtf8();

    QString repaired = text;
    for (qsizetype i = firstLone; i < repaired.size(); ++i) {
        if (repaired[i].isSurrogate() && isLoneSurrogateAt(text, i))
            repaired[i] = QChar::ReplacementCharacter;
    }
    return repaired.toUtf8();
}

// Strict UTF-8: truncated, overlong and surrogate sequences fail. A byte order mark is kept as
// a character, so decoded bytes are never silently shortened.
std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isAsciiHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Base64 or base64url text to bytes: "-" and "_" read as "+" and "/", missing padding added,
// then strict standard Base64 (white space, stray "=" or any other character fails).
std::optional<QByteArray> decodeBase64Url(QStringView text)
{
    const qsizetype remainder = text.size() % 4;
    if (remainder == 1)
        return std::nullopt;
    const qsizetype padding = remainder == 0 ? 0 : 4 - remainder;
    QByteArray encoded(text.size() + padding, '=');
    char *out = encoded.data();
    for (QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 0x80)
            return std::nullopt;
        *out++ = unit == u'-' ? '+' : unit == u'_' ? '/' : char(unit);
    }

    auto decoded = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

// Tab, line feed and carriage return are the only control or format characters a decoded text
// may hold; anything else means the bytes were binary data.
bool containsForbiddenControl(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if ((c >= 0x20 && c < 0x7F) || c == U'\t' || c == U'\n' || c == U'\r')
            continue;
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

// The parsed JSON value of a text that starts (after white space) with a brace or bracket.
std::optional<Json::Value> parseJsonContainer(const QString &text)
{
    // Look at the first significant character before copying anything: most texts stop here.
    // White space and newlines all lie in the BMP, so scanning UTF-16 units is enough.
    qsizetype first = 0;
    while (first < text.size() && Text::isWhitespaceOrNewline(text[first].unicode()))
        ++first;
    if (first == text.size() || (text[first] != u'{' && text[first] != u'['))
        return std::nullopt;

    auto parsed = Json::parse(Text::trimmedWhitespaceAndNewlines(text));
    if (!parsed)
        return std::nullopt;
    return std::move(parsed).value();
}

enum class JsonStyle { pretty, compact };

std::optional<QString> writeJson(const std::optional<Json::Value> &value, JsonStyle style)
{
    if (!value)
        return std::nullopt;
    Json::WriteOptions options;
    options.pretty = style == JsonStyle::pretty;
    options.sortedKeys = style == JsonStyle::pretty;
    return QString::fromUtf8(Json::write(*value, options));
}

std::optional<QString> decodeJwt(const QString &text)
{
    const QString trimmed = Text::trimmedWhitespaceAndNewlines(text);
    if (trimmed.count(u'.') != 2)
        return std::nullopt;
    const QList<QStringView> pieces = QStringView(trimmed).split(u'.', Qt::KeepEmptyParts);

    Json::Value result = Json::Value::object();
    const char *const names[] = {"header", "payload"};
    for (int i = 0; i < 2; ++i) {
        const std::optional<QByteArray> bytes = decodeBase64Url(pieces[i]);
        if (!bytes)
            return std::nullopt;
        auto parsed = Json::parse(*bytes);
        if (!parsed || !(parsed->is_object() || parsed->is_array()))
            return std::nullopt;
        result[names[i]] = std::move(parsed).value();
    }
    // The signature (third piece) is neither checked nor shown.
    return writeJson(result, JsonStyle::pretty);
}

std::optional<QString> base64Encode(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // A text of at most the limit in UTF-16 units cannot hold more grapheme clusters than that.
    if (text.size() > base64EncodeCharacterLimit
        && Text::hasMoreGraphemesThan(text, base64EncodeCharacterLimit))
        return std::nullopt;
    return QString::fromLatin1(utf8Bytes(text).toBase64());
}

std::optional<QString> base64Decode(const QString &text)
{
    static const Text::Regex base64Shape(QStringLiteral("^[A-Za-z0-9+/_\\-]+={0,2}$"));

    const QString trimmed = Text::trimmedWhitespaceAndNewlines(text);
    // Anything that passes the shape check is ASCII, so UTF-16 units are characters here.
    if (trimmed.size() < 8 || !base64Shape.search(trimmed))
        return std::nullopt;
    const std::optional<QByteArray> bytes = decodeBase64Url(trimmed);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    std::optional<QString> decoded = decodeUtf8(*bytes);
    if (!decoded || containsForbiddenControl(*decoded))
        return std::nullopt;
    return decoded;
}

// Characters of a URL query that keep their meaning inside a query value stay as they are.
bool isUrlEncodeAllowed(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '\'': case '(': case ')':
    case '*': case ',': case ';': case ':': case '@':
        return true;
    default:
        return false;
    }
}

std::optional<QString> urlEncode(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    static constexpr char16_t hexDigits[] = u"0123456789ABCDEF";
    const QByteArray bytes = utf8Bytes(text);
    // Written straight into the result: a byte-by-byte append costs more than the encoding.
    QString encoded(bytes.size() * 3, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(encoded.data());
    for (char byte : bytes) {
        if (isUrlEncodeAllowed(byte)) {
            *out++ = char16_t(byte);
        } else {
            const auto value = static_cast<unsigned char>(byte);
            *out++ = u'%';
            *out++ = hexDigits[value >> 4];
            *out++ = hexDigits[value & 0xF];
        }
    }
    encoded.truncate(out - reinterpret_cast<const char16_t *>(encoded.constData()));
    return encoded;
}

std::optional<QString> urlDecode(const QString &text)
{
    if (!text.contains(u'%'))
        return std::nullopt;
    const QByteArray bytes = utf8Bytes(text);
    QByteArray decoded;
    decoded.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '%') {
            decoded.append(c);
            continue;
        }
        if (i + 2 >= bytes.size() || !isAsciiHexDigit(bytes[i + 1]) || !isAsciiHexDigit(bytes[i + 2]))
            return std::nullopt;
        decoded.append(char(hexValue(bytes[i + 1]) << 4 | hexValue(bytes[i + 2])));
        i += 2;
    }
    return decodeUtf8(decoded);
}

std::optional<QString> trimWhitespace(const QString &text)
{
    // Each newline scalar ends a line on its own, so CR LF leaves an empty line between.
    // Trailing white space of a line is what "\s+$" matches: ICU's \s is the White_Space
    // property, the same class as white space and newlines. Done by hand because a regular
    // expression backtracks quadratically over a long run of blanks that is not at the end.
    // Newlines and white space all lie in the BMP, so scanning UTF-16 units is enough.
    QString joined;
    joined.reserve(text.size());
    const qsizetype size = text.size();
    qsizetype lineStart = 0;
    const auto endsLine = [&text](qsizetype i) {
        const char16_t unit = text[i].unicode();
        // Every newline scalar is a control character or at least U+0085.
        return (unit < 0x20 || unit >= 0x85) && Text::isNewline(unit);
    };
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size && !endsLine(i))
            continue;
        qsizetype lineEnd = i;
        while (lineEnd > lineStart && Text::isWhitespaceOrNewline(text[lineEnd - 1].unicode()))
            --lineEnd;
        joined.append(QStringView(text).sliced(lineStart, lineEnd - lineStart));
        if (i < size)
            joined.append(u'\n');
        lineStart = i + 1;
    }
    return Text::trimmedWhitespaceAndNewlines(joined);
}

// Full Unicode case mapping in the root locale: "ß" upper-cases to "SS", a final sigma
// lower-cases to "ς", and the user's language never changes the result.
std::optional<QString> mapCase(const QString &text, bool upper)
{
    const auto convert = upper ? u_strToUpper : u_strToLower;
    if (text.isEmpty())
        return text;
    if (text.size() > std::numeric_limits<int32_t>::max() / 4)
        return upper ? text.toUpper() : text.toLower();   // beyond ICU's 32-bit lengths

    const auto *source = reinterpret_cast<const UChar *>(text.constData());
    const auto sourceLength = static_cast<int32_t>(text.size());
    QString mapped(text.size(), Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = convert(reinterpret_cast<UChar *>(mapped.data()), int32_t(mapped.size()),
                             source, sourceLength, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        mapped.resize(length);
        status = U_ZERO_ERROR;
        length = convert(reinterpret_cast<UChar *>(mapped.data()), int32_t(mapped.size()),
                         source, sourceLength, "", &status);
    }
    if (U_FAILURE(status))
        return upper ? text.toUpper() : text.toLower();
    mapped.resize(length);
    return mapped;
}

bool isOffered(const std::optional<QString> &result, const QString &text)
{
    return result && !Text::canonicallyEqual(*result, text);
}

} // namespace

QString rawValue(ClipboardTransform transform)
{
    switch (transform) {
    case ClipboardTransform::formatJSON: return QStringLiteral("formatJSON");
    case ClipboardTransform::minifyJSON: return QStringLiteral("minifyJSON");
    case ClipboardTransform::decodeJWT: return QStringLiteral("decodeJWT");
    case ClipboardTransform::base64Encode: return QStringLiteral("base64Encode");
    case ClipboardTransform::base64Decode: return QStringLiteral("base64Decode");
    case ClipboardTransform::urlEncode: return QStringLiteral("urlEncode");
    case ClipboardTransform::urlDecode: return QStringLiteral("urlDecode");
    case ClipboardTransform::trimWhitespace: return QStringLiteral("trimWhitespace");
    case ClipboardTransform::uppercase: return QStringLiteral("uppercase");
    case ClipboardTransform::lowercase: return QStringLiteral("lowercase");
    }
    Q_UNREACHABLE();
    return {};
}

QString title(ClipboardTransform transform)
{
    switch (transform) {
    case ClipboardTransform::formatJSON: return QStringLiteral("Format JSON");
    case ClipboardTransform::minifyJSON: return QStringLiteral("Minify JSON");
    case ClipboardTransform::decodeJWT: return QStringLiteral("Decode JWT");
    case ClipboardTransform::base64Encode: return QStringLiteral("Base64 Encode");
    case ClipboardTransform::base64Decode: return QStringLiteral("Base64 Decode");
    case ClipboardTransform::urlEncode: return QStringLiteral("URL Encode");
    case ClipboardTransform::urlDecode: return QStringLiteral("URL Decode");
    case ClipboardTransform::trimWhitespace: return QStringLiteral("Trim Whitespace");
    case ClipboardTransform::uppercase: return QStringLiteral("UPPERCASE");
    case ClipboardTransform::lowercase: return QStringLiteral("lowercase");
    }
    Q_UNREACHABLE();
    return {};
}

QString systemImage(ClipboardTransform transform)
{
    switch (transform) {
    case ClipboardTransform::formatJSON: return QStringLiteral("curlybraces");
    case ClipboardTransform::minifyJSON: return QStringLiteral("arrow.down.right.and.arrow.up.left");
    case ClipboardTransform::decodeJWT: return QStringLiteral("key.viewfinder");
    case ClipboardTransform::base64Encode:
    case ClipboardTransform::base64Decode: return QStringLiteral("number");
    case ClipboardTransform::urlEncode:
    case ClipboardTransform::urlDecode: return QStringLiteral("link");
    case ClipboardTransform::trimWhitespace: return QStringLiteral("scissors");
    case ClipboardTransform::uppercase:
    case ClipboardTransform::lowercase: return QStringLiteral("textformat");
    }
    Q_UNREACHABLE();
    return {};
}

const QList<ClipboardTransform> &allClipboardTransforms()
{
    static const QList<ClipboardTransform> transforms = {
        ClipboardTransform::formatJSON,   ClipboardTransform::minifyJSON,
        ClipboardTransform::decodeJWT,    ClipboardTransform::base64Encode,
        ClipboardTransform::base64Decode, ClipboardTransform::urlEncode,
        ClipboardTransform::urlDecode,    ClipboardTransform::trimWhitespace,
        ClipboardTransform::uppercase,    ClipboardTransform::lowercase,
    };
    return transforms;
}

template <>
std::optional<ClipboardTransform> fromRawValue<ClipboardTransform>(QStringView raw)
{
    for (ClipboardTransform transform : allClipboardTransforms()) {
        if (raw == rawValue(transform))
            return transform;
    }
    return std::nullopt;
}

// Each case has exactly one raw value, so hashing the case is hashing the raw value.
size_t qHash(ClipboardTransform transform, size_t seed) noexcept
{
    return ::qHash(static_cast<int>(transform), seed);
}

std::optional<QString> apply(ClipboardTransform transform, const QString &text)
{
    switch (transform) {
    case ClipboardTransform::formatJSON: return writeJson(parseJsonContainer(text), JsonStyle::pretty);
    case ClipboardTransform::minifyJSON: return writeJson(parseJsonContainer(text), JsonStyle::compact);
    case ClipboardTransform::decodeJWT: return decodeJwt(text);
    case ClipboardTransform::base64Encode: return base64Encode(text);
    case ClipboardTransform::base64Decode: return base64Decode(text);
    case ClipboardTransform::urlEncode: return urlEncode(text);
    case ClipboardTransform::urlDecode: return urlDecode(text);
    case ClipboardTransform::trimWhitespace: return trimWhitespace(text);
    case ClipboardTransform::uppercase: return mapCase(text, true);
    case ClipboardTransform::lowercase: return mapCase(text, false);
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

QList<ClipboardTransform> applicableTransforms(const QString &text)
{
    QList<ClipboardTransform> offered;
    if (utf8LengthExceeds(text, applicableByteLimit))
        return offered;

    // Format and Minify read the same document: parse it once for both.
    const std::optional<Json::Value> json = parseJsonContainer(text);
    for (ClipboardTransform transform : allClipboardTransforms()) {
        std::optional<QString> result;
        if (transform == ClipboardTransform::formatJSON)
            result = writeJson(json, JsonStyle::pretty);
        else if (transform == ClipboardTransform::minifyJSON)
            result = writeJson(json, JsonStyle::compact);
        else
            result = apply(transform, text);
        if (isOffered(result, text))
            offered.append(transform);
    }
    return offered;
}

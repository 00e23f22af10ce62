#include "Kit/Model/ClipboardContentClassifier.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include <locale.h>
#include <stdlib.h>
#include <unicode/uchar.h>

#include <QByteArray>
#include <QList>
#include <QStringDecoder>
#include <QUrl>

#include "Kit/Support/Json.h"
#include "Kit/Support/Text.h"

using namespace Qt::StringLiterals;

namespace ClipboardContentClassifier {

namespace {

// Matched as prefixes of the trimmed line, case-sensitive; the trailing blanks are part of them.
constexpr std::array<QStringView, 37> shellCommandPrefixes = {
    u"git ", u"npm ", u"npx ", u"pnpm ", u"yarn ", u"bun ", u"brew ", u"cd ", u"ls ", u"cat ",
    u"curl ", u"docker ", u"kubectl ", u"python ", u"python3 ", u"pip ", u"pip3 ", u"swift ",
    u"xcodebuild ", u"cargo ", u"go ", u"make ", u"sudo ", u"ssh ", u"export ", u"claude ",
    u"codex ", u"mkdir ", u"rm ", u"mv ", u"cp ", u"chmod ", u"echo ", u"uv ", u"node ",
    u"deno ", u"gh ",
};

constexpr std::array<QStringView, 55> codeLinePrefixes = {
    u"func ", u"let ", u"var ", u"const ", u"def ", u"class ", u"struct ", u"enum ",
    u"import ", u"from ", u"return ", u"if (", u"if ", u"for (", u"for ", u"while ",
    u"switch ", u"case ", u"public ", u"private ", u"protocol ", u"extension ", u"interface ",
    u"type ", u"fn ", u"pub ", u"use ", u"package ", u"#include", u"#import", u"@",
    u"async ", u"await ", u"export ", u"SELECT ", u"select ", u"INSERT ", u"UPDATE ",
    u"DELETE ", u"CREATE ", u"<?php", u"<div", u"<span", u"</", u"//", u"/*", u"* ", u"# ",
    u"elif ", u"else", u"try ", u"catch", u"guard ", u"fun ", u"val ",
};

constexpr QStringView codeLineEndings = u";{})([],";

constexpr std::array<QStringView, 4> codeOperators = {u"=>", u"->", u"::", u"=="};   // two characters each

constexpr std::array<QStringView, 5> linkSchemes = {u"http", u"https", u"ftp", u"mailto", u"file"};

// The patterns of the code and address rules, compiled once for the process.
struct Patterns
{
    Text::Regex declaration{uR"(^(const|let|var|import|def|func|fn|return)\s)"_s};
    Text::Regex call{uR"(^[A-Za-z_][A-Za-z0-9_\.]*\([^)]*\)\s*;?$)"_s};
    Text::Regex assignment{uR"(^[A-Za-z_][A-Za-z0-9_\.]*\s*[:+\-*/]?=\s*\S)"_s};
    Text::Regex quotedKey{uR"(^\"[^\"]+\"\s*:)"_s};
    Text::Regex emailAddress{
        uR"(^[A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(\.[A-Za-z0-9\-]+)*\.[A-Za-z]{2,}$)"_s};
};

const Patterns &patterns()
{
    static const Patterns compiled;
    return compiled;
}

// The regular expressions read a QString; this one borrows the view's characters. The view's
// characters must outlive the returned string.
QString borrowed(QStringView text)
{
    return QString::fromRawData(text.data(), text.size());
}

// White space is Zs and the tab; all of them are in the BMP, so code units are enough.
bool isWhitespace(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == u' ' || u == u'\t';
    return Text::isWhitespace(u);
}

QStringView trimmedWhitespace(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhitespace(text.at(begin)))
        ++begin;
    while (end > begin && isWhitespace(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

// Calls `visit` with each line of the text that is not empty or white space alone, until `visit`
// returns false.
template <typename Visit>
void forEachNonBlankLine(QStringView text, Visit visit)
{
    Text::forEachLine(text, [&](QStringView line) {
        return trimmedWhitespace(line).isEmpty() || visit(line);
    });
}

// For each ASCII character, the prefixes of the table that start with it, as bits: the tests
// run for every line of a long text.
template <std::size_t N>
constexpr std::array<std::uint64_t, 128>
prefixesByFirstCharacter(const std::array<QStringView, N> &prefixes)
{
    static_assert(N <= 64);
    std::array<std::uint64_t, 128> table{};
    for (std::size_t i = 0; i < N; ++i)
        table[prefixes[i].front().unicode()] |= std::uint64_t(1) << i;
    return table;
}

template <std::size_t N>
bool startsWithAny(QStringView text, const std::array<QStringView, N> &prefixes,
                   const std::array<std::uint64_t, 128> &byFirstCharacter)
{
    if (text.isEmpty() || text.front().unicode() >= 128)
        return false;
    for (std::uint64_t bits = byFirstCharacter[text.front().unicode()]; bits != 0; bits &= bits - 1) {
        if (text.startsWith(prefixes[std::countr_zero(bits)]))
            return true;
    }
    return false;
}

bool startsWithShellCommandPrefix(QStringView text)
{
    static constexpr auto table = prefixesByFirstCharacter(shellCommandPrefixes);
    return startsWithAny(text, shellCommandPrefixes, table);
}

bool startsWithCodeLinePrefix(QStringView text)
{
    static constexpr auto table = prefixesByFirstCharacter(codeLinePrefixes);
    return startsWithAny(text, codeLinePrefixes, table);
}

bool containsCodeOperator(QStringView text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        for (QStringView op : codeOperators) {
            if (text.at(i) == op.at(0) && text.at(i + 1) == op.at(1))
                return true;
        }
    }
    return false;
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isAsciiHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The text lower-cased by ASCII rules starts with the ASCII lower-case `prefix`. No other
// character lower-cases to an ASCII letter of the prefixes used here.
bool startsWithAsciiLowered(QStringView text, QStringView prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char16_t c = text.at(i).unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + (u'a' - u'A'));
        if (c != prefix.at(i).unicode())
            return false;
    }
    return true;
}

// What \s matches in the patterns: the White_Space property.
bool isPatternSpace(QChar c)
{
    return u_isUWhiteSpace(c.unicode());
}

bool isIdentifierCharacter(QChar c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_' || c == u'.';
}

// The assignment pattern below, checked by hand: the search runs for every line of a long text,
// and the pattern is searched only on lines that pass this.
bool mayBeAssignment(QStringView line)
{
    if (line.isEmpty() || (!isAsciiLetter(line.front()) && line.front() != u'_'))
        return false;
    qsizetype i = 1;
    while (i < line.size() && isIdentifierCharacter(line.at(i)))
        ++i;
    while (i < line.size() && isPatternSpace(line.at(i)))
        ++i;
    if (i < line.size() && QStringView(u":+-*/").contains(line.at(i)))
        ++i;
    if (i >= line.size() || line.at(i) != u'=')
        return false;
    for (++i; i < line.size(); ++i) {
        if (!isPatternSpace(line.at(i)))
            return true;
    }
    return false;
}

// The quoted-key pattern below, checked by hand for the same reason.
bool mayBeQuotedKey(QStringView line)
{
    if (line.size() < 4 || line.front() != u'"')
        return false;
    const qsizetype close = line.indexOf(u'"', 1);
    if (close < 2)
        return false;
    qsizetype i = close + 1;
    while (i < line.size() && isPatternSpace(line.at(i)))
        ++i;
    return i < line.size() && line.at(i) == u':';
}

bool isShellCommandLine(QStringView line)
{
    QStringView trimmed = trimmedWhitespace(line);
    if (trimmed.startsWith(u"$ "))
        return true;
    if (trimmed.startsWith(u"> "))
        trimmed = trimmed.sliced(2);
    return startsWithShellCommandPrefix(trimmed);
}

bool isSingleCodeLine(QStringView line)
{
    const QStringView trimmed = trimmedWhitespace(line);
    // Four code units can still be fewer than four characters (combining marks, surrogates).
    if (trimmed.size() < 4)
        return false;
    const QString text = borrowed(trimmed);
    if (!Text::hasMoreGraphemesThan(text, 3))
        return false;

    if ((trimmed.startsWith(u'{') && trimmed.endsWith(u'}'))
        || (trimmed.startsWith(u'[') && trimmed.endsWith(u']'))) {
        // It starts with a brace or bracket, so a valid document has an object or array on top.
        return Json::isValid(text);
    }
    if (trimmed.endsWith(u';') && trimmed.contains(u'('))
        return true;
    const Patterns &p = patterns();
    if (p.declaration.search(text))
        return true;
    // The call pattern needs an identifier character first and a closing parenthesis.
    return trimmed.contains(u')') && p.call.search(text);
}

bool isCodeStatementLine(QStringView line)
{
    const QStringView trimmed = trimmedWhitespace(line);
    if (startsWithCodeLinePrefix(trimmed))
        return true;
    if (!trimmed.isEmpty() && codeLineEndings.contains(trimmed.back()))
        return true;
    if (containsCodeOperator(trimmed))
        return true;
    const Patterns &p = patterns();
    if (mayBeAssignment(trimmed) && p.assignment.search(borrowed(trimmed)))
        return true;
    if (mayBeQuotedKey(trimmed) && p.quotedKey.search(borrowed(trimmed)))
        return true;
    return line.startsWith(u"    ") || line.startsWith(u'\t');
}

// Reads the whole piece as a real number the way the C library does in the "C" locale: signs,
// fractions and exponents, no leading blanks, nothing after the number. Infinities and NaN read
// too, and fail every range check of the callers.
std::optional<double> readNumber(QStringView piece)
{
    if (piece.isEmpty())
        return std::nullopt;
    std::string ascii;
    ascii.reserve(size_t(piece.size()));
    for (QChar c : piece) {
        // Only ASCII can be part of a number; a NUL would end the C string early.
        if (c.unicode() == 0 || c.unicode() > 0x7F)
            return std::nullopt;
        ascii.push_back(char(c.unicode()));
    }
    // strtod skips leading white space on its own; here that is not allowed.
    if (std::string_view(" \t\n\v\f\r").find(ascii.front()) != std::string_view::npos)
        return std::nullopt;

    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (!cLocale)
        return std::nullopt;
    char *end = nullptr;
    const double value = strtod_l(ascii.c_str(), &end, cLocale);
    if (end != ascii.c_str() + ascii.size())
        return std::nullopt;
    return value;
}

bool inRange(double value, double low, double high)
{
    return value >= low && value <= high;   // false for NaN
}

std::optional<Color> parseFunctionalColor(const QString &text)
{
    // Cheap checks on the text as received before lower-casing it: only ASCII letters lower-case
    // to "r", "g" and "b", and nothing lower-cases to ")".
    if (!startsWithAsciiLowered(text, u"rgb") || !text.endsWith(u')'))
        return std::nullopt;
    const QString lowered = text.toLower();
    const qsizetype open = lowered.indexOf(u'(');
    if (open < 0)
        return std::nullopt;
    const QStringView name = QStringView(lowered).first(open);
    if (name != u"rgb" && name != u"rgba")
        return std::nullopt;
    const qsizetype close = lowered.size() - 1;
    if (close < open + 1)
        return std::nullopt;

    QString inner = lowered.sliced(open + 1, close - open - 1);
    inner.replace(u'/', u',');
    QList<QStringView> pieces;
    for (QStringView commaPiece : QStringView(inner).split(u',', Qt::SkipEmptyParts)) {
        for (QStringView piece : commaPiece.split(u' ', Qt::SkipEmptyParts)) {
            piece = trimmedWhitespace(piece);
            if (!piece.isEmpty())
                pieces.append(piece);
        }
        if (pieces.size() > 4)
            return std::nullopt;
    }
    if (pieces.size() != 3 && pieces.size() != 4)
        return std::nullopt;

    double rgb[3];
    for (int i = 0; i < 3; ++i) {
        const std::optional<double> value = readNumber(pieces.at(i));
        if (!value || !inRange(*value, 0, 255))
            return std::nullopt;
        rgb[i] = *value / 255;
    }

    double alpha = 1;
    if (pieces.size() == 4) {
        const QStringView piece = pieces.at(3);
        const std::optional<double> percent =
            piece.endsWith(u'%') ? readNumber(piece.chopped(1)) : std::nullopt;
        if (percent && inRange(*percent, 0, 100)) {
            alpha = *percent / 100;
        } else {
            const std::optional<double> value = readNumber(piece);
            if (!value || !inRange(*value, 0, 1))
                return std::nullopt;
            alpha = *value;
        }
    }
    return Color{rgb[0], rgb[1], rgb[2], alpha};
}

// Percent escapes decoded as UTF-8; nothing when an escape is malformed or the bytes are not
// UTF-8.
std::optional<QString> percentDecoded(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8.at(i) != '%')
            continue;
        if (i + 2 >= utf8.size() || !isAsciiHexDigit(char16_t(utf8.at(i + 1)))
            || !isAsciiHexDigit(char16_t(utf8.at(i + 2))))
            return std::nullopt;
        i += 2;
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(utf8);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace

ClipboardItemKind classify(const QString &text)
{
    const QString trimmed = Text::trimmedWhitespaceAndNewlines(text);
    if (isURL(trimmed))
        return ClipboardItemKind::url;
    if (parseColor(trimmed))
        return ClipboardItemKind::color;
    if (looksLikeCode(text))
        return ClipboardItemKind::code;
    return ClipboardItemKind::text;
}

bool isURL(const QString &text)
{
    if (text.isEmpty())
        return false;
    // The scheme is what comes before the first colon. Looking at it first spares parsing
    // texts that could never be links, which are most texts.
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0)
        return false;
    const QStringView candidate = QStringView(text).first(colon);
    bool accepted = false;
    for (QStringView scheme : linkSchemes)
        accepted = accepted || candidate.compare(scheme, Qt::CaseInsensitive) == 0;
    if (!accepted)
        return false;
    if (Text::containsWhiteSpaceProperty(text))
        return false;

    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty() || !std::count(linkSchemes.begin(), linkSchemes.end(), scheme))
        return false;
    if (scheme == u"mailto")
        return true;
    if (!url.host().isEmpty())
        return true;
    return scheme == u"file";
}

std::optional<Color> parseColor(const QString &text)
{
    if (const std::optional<Color> hex = parseHexColor(text))
        return hex;
    return parseFunctionalColor(text);
}

std::optional<Color> parseHexColor(const QString &text)
{
    if (!text.startsWith(u'#'))
        return std::nullopt;
    const QStringView digits = QStringView(text).sliced(1);
    if (digits.size() != 3 && digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    for (QChar c : digits) {
        if (!isAsciiHexDigit(c.unicode()))
            return std::nullopt;
    }
    QString expanded;
    if (digits.size() == 3) {
        for (QChar c : digits)
            expanded.append(c).append(c);
    } else {
        expanded = digits.toString();
    }
    if (expanded.size() == 6)
        expanded.append(u"FF");

    const auto byte = [&](int index) {
        return double(expanded.sliced(index * 2, 2).toUInt(nullptr, 16)) / 255;
    };
    return Color{byte(0), byte(1), byte(2), byte(3)};
}

bool looksLikeCode(const QString &text)
{
    qsizetype n = 0;
    QStringView only;
    forEachNonBlankLine(text, [&](QStringView line) {
        only = line;
        ++n;
        return true;
    });
    if (n == 0)
        return false;
    if (n == 1)
        return isShellCommandLine(only) || isSingleCodeLine(only);

    // At least two statement lines and at least 40 % of all lines. The count stops as soon as
    // the answer is certain either way.
    const auto enough = [n](qsizetype count) {
        return count >= 2 && double(count) / double(n) >= 0.4;
    };
    qsizetype c = 0;
    qsizetype seen = 0;
    bool answer = false;
    forEachNonBlankLine(text, [&](QStringView line) {
        ++seen;
        if (isCodeStatementLine(line)) {
            ++c;
            if (enough(c)) {
                answer = true;
                return false;
            }
        }
        return enough(c + (n - seen));   // still reachable
    });
    return answer;
}

std::optional<QString> emailAddress(const QString &text)
{
    QString candidate = Text::trimmedWhitespaceAndNewlines(text);
    if (startsWithAsciiLowered(candidate, u"mailto:")) {
        candidate = candidate.sliced(7);
        const qsizetype query = candidate.indexOf(u'?');
        if (query >= 0)
            candidate.truncate(query);
        if (std::optional<QString> decoded = percentDecoded(candidate))
            candidate = std::move(*decoded);
    }
    // The pattern admits ASCII only, so code units count the characters of any match.
    if (candidate.size() > 254 || !patterns().emailAddress.search(candidate))
        return std::nullopt;
    return candidate;
}

bool isShellCommand(const QString &line)
{
    return isShellCommandLine(line);
}

bool isCodeLine(const QString &line)
{
    return isSingleCodeLine(line);
}

bool isCodeStatement(const QString &line)
{
    return isCodeStatementLine(line);
}

} // namespace ClipboardContentClassifier

/*
 * Turns the raw bytes of a web page into a title, a preview image URL and an icon URL. The charset
 * is picked from the undecoded bytes, the whole page is decoded once, and then the text is walked
 * from one '<' to the next, each tag being read by a small tokenizer. Candidates are gathered in
 * local variables and ranked only after the walk, so the order of tags in the page does not decide
 * between kinds of source. The position only moves forward, and nothing is kept between calls
 * except a constant entity table.
 */
#include "App/Platform/LinkPageParser.h"

#include <QHash>
#include <QStringList>

#include <unicode/ucnv.h>

#include <algorithm>
#include <memory>

namespace LinkPageParser {

namespace {

// Serves both a Content-Type header value and a whole raw <meta ...> tag. The name is searched in
// a lower-case copy but cut from the original, which works because lowering a byte array keeps its
// length. For example, `text/html; charset="utf-8"` gives `utf-8`.
QByteArray charsetIn(const QByteArray &value)
{
    const QByteArray lower = value.toLower();
    const qsizetype at = lower.indexOf("charset");
    if (at < 0)
        return {};
    // Seven is the length of "charset"; only blanks may stand between it and the '='.
    qsizetype i = at + 7;
    while (i < value.size() && (value.at(i) == ' ' || value.at(i) == '\t'))
        ++i;
    if (i >= value.size() || value.at(i) != '=')
        return {};
    ++i;
    // Skips an opening quote, as in `<meta charset="utf-8">`. In the http-equiv form no quote
    // follows the '=', and the quote that closes the content attribute ends the value below.
    while (i < value.size() && (value.at(i) == ' ' || value.at(i) == '"' || value.at(i) == '\''))
        ++i;
    // '>' and '/' end the value too, because the input may be a tag such as `<meta
    // charset=utf-8/>`.
    qsizetype end = i;
    while (end < value.size() && value.at(end) != ';' && value.at(end) != '"' && value.at(end) != '\''
           && value.at(end) != ' ' && value.at(end) != '>' && value.at(end) != '/')
        ++end;
    return value.mid(i, end - i).trimmed();
}

struct Tag
{
    QString name;   // lower case; "/name" for an end tag
    QHash<QString, QString> attributes;   // names lower case, values with entities decoded
    qsizetype end = 0;                    // offset after '>'
};

// What is found at a '<'. A tag that the text ends inside (no '>', or a quoted value never
// closed) swallows the rest of the page, as in a browser: nothing after it can be a tag, so the
// reading stops there instead of trying again at every later '<', which would look at the same
// bytes once per '<' of the page.
struct TagRead
{
    enum class Result { tag, notATag, unterminated };
    Result result = Result::notATag;
    Tag tag;
};

// The tag starting at `text[start] == '<'`. Looks at each character once.
TagRead readTag(const QString &text, qsizetype start)
{
    qsizetype i = start + 1;
    const qsizetype n = text.size();
    TagRead read;
    Tag &tag = read.tag;
    if (i < n && text.at(i) == u'/') {
        tag.name = QStringLiteral("/");
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < n && (text.at(i).isLetterOrNumber() || text.at(i) == u'-' || text.at(i) == u':'))
        ++i;
    // No name after '<' or '</', as in "a < b" or "<!DOCTYPE": this is plain text, and the caller
    // moves on by one character.
    if (i == nameStart)
        return read;
    // From here every return reports an unterminated tag unless the closing '>' is reached, which
    // is the one place that changes the result.
    read.result = TagRead::Result::unterminated;
    tag.name += text.mid(nameStart, i - nameStart).toLower();
    // Only these tags' attributes are read; the others' are stepped over by the same rules,
    // without copying them.
    const bool keepAttributes = tag.name == u"meta" || tag.name == u"link" || tag.name == u"base";
    while (i < n) {
        // A '/' counts as a blank between attributes, so `<meta ... />` ends like `<meta ...>`.
        while (i < n && (text.at(i).isSpace() || text.at(i) == u'/'))
            ++i;
        if (i >= n)
            return read;
        if (text.at(i) == u'>') {
            tag.end = i + 1;
            read.result = TagRead::Result::tag;
            return read;
        }
        const qsizetype attrStart = i;
        while (i < n && !text.at(i).isSpace() && text.at(i) != u'=' && text.at(i) != u'>' && text.at(i) != u'/')
            ++i;
        const qsizetype nameEnd = i;
        while (i < n && text.at(i).isSpace())
            ++i;
        // An attribute without '=' keeps this empty range and is stored with an empty value.
        qsizetype valueStart = i;
        qsizetype valueEnd = i;
        if (i < n && text.at(i) == u'=') {
            ++i;
            while (i < n && text.at(i).isSpace())
                ++i;
            // A quoted value is jumped over as a whole, so a '>' inside it, as in `content="a >
            // b"`, does not end the tag.
            if (i < n && (text.at(i) == u'"' || text.at(i) == u'\'')) {
                const QChar quote = text.at(i);
                const qsizetype close = text.indexOf(quote, i + 1);
                if (close < 0)
                    return read;
                valueStart = i + 1;
                valueEnd = close;
                i = close + 1;
            } else {
                valueStart = i;
                // Unlike a name, an unquoted value may contain '/', so `href=/img/a.png` stays
                // whole.
                while (i < n && !text.at(i).isSpace() && text.at(i) != u'>')
                    ++i;
                valueEnd = i;
            }
        }
        // A value without a name, as in `="x"`, is stepped over and dropped. When a name is
        // repeated, the first value is kept.
        if (keepAttributes && nameEnd > attrStart) {
            const QString name = text.mid(attrStart, nameEnd - attrStart).toLower();
            if (!tag.attributes.contains(name))
                tag.attributes.insert(name, decodeEntities(QStringView(text).sliced(valueStart, valueEnd - valueStart)));
        }
        if (i == attrStart)
            ++i;   // a stray character: step over it
    }
    return read;
}

// Makes a reference from the page absolute, or returns an empty URL when there is none. The early
// return matters: resolving an empty reference gives the base itself, so a page without an image
// would otherwise name its own address as the image.
QUrl resolved(const QUrl &base, const QString &reference)
{
    const QString trimmed = reference.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url = base.resolved(QUrl(trimmed));
    return url.isValid() ? url : QUrl();
}

} // namespace

QByteArray declaredCharset(const QByteArray &bytes, const QByteArray &contentType)
{
    if (QByteArray fromHeader = charsetIn(contentType); !fromHeader.isEmpty())
        return fromHeader;
    // The marks are tested before the search for a tag because in UTF-16 every ASCII letter is
    // paired with a zero byte, so "<meta" would not be found.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return "UTF-8";
    if (bytes.startsWith("\xFF\xFE"))
        return "UTF-16LE";
    if (bytes.startsWith("\xFE\xFF"))
        return "UTF-16BE";
    // The page's own declaration, read from its ASCII-compatible bytes.
    const QByteArray lower = bytes.toLower();
    qsizetype at = 0;
    // Offsets found in the lower-case copy are used on the original bytes. Each round restarts at
    // the '>' just found, so the search moves forward past meta tags that declare no charset.
    while ((at = lower.indexOf("<meta", at)) >= 0) {
        const qsizetype close = lower.indexOf('>', at);
        if (close < 0)
            break;
        const QByteArray tag = bytes.mid(at, close - at + 1);
        if (QByteArray charset = charsetIn(tag); !charset.isEmpty())
            return charset;
        at = close;
    }
    return {};
}

QString decode(const QByteArray &bytes, const QByteArray &charset)
{
    const QByteArray name = charset.isEmpty() ? QByteArray("UTF-8") : charset;
    // UTF-8 is handled without ICU, and its byte order mark is dropped so that it does not become
    // the first character of the text.
    if (name.compare("utf-8", Qt::CaseInsensitive) == 0 || name.compare("utf8", Qt::CaseInsensitive) == 0)
        return QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes);
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(name.constData(), &status);
    // A name ICU does not know is no error for the caller: the page is read as UTF-8 instead.
    if (U_FAILURE(status) || !converter)
        return QString::fromUtf8(bytes);
    // Closes the converter on every way out below, including the fallback.
    const std::unique_ptr<UConverter, void (*)(UConverter *)> owner(converter, ucnv_close);
    // At most two UTF-16 units per byte, plus room for the terminator.
    QString out(bytes.size() * 2 + 1, Qt::Uninitialized);
    const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar *>(out.data()), int32_t(out.size()),
                                         bytes.constData(), int32_t(bytes.size()), &status);
    // ICU's warnings do not count as failure here; only real errors, such as a buffer that is too
    // small, lead to the fallback.
    if (U_FAILURE(status))
        return QString::fromUtf8(bytes);
    out.truncate(length);
    // The UTF-16LE and UTF-16BE converters pass the mark through as a character: the bytes FF FE
    // 41 00 first give U+FEFF and 'A', and only 'A' is returned.
    if (out.startsWith(QChar(0xFEFF)))
        out.remove(0, 1);
    return out;
}

QString decodeEntities(QStringView text)
{
    // "&" plus the longest name or number read, up to its ';'.
    constexpr qsizetype maxReferenceLength = 12;
    if (!text.contains(u'&'))
        return text.toString();
    // Built once, on first use, and only read afterwards; C++ makes that first initialization safe
    // across threads. Lookup is case-sensitive, so "&AMP;" stays as it is.
    static const QHash<QString, QString> named{
        {QStringLiteral("amp"), QStringLiteral("&")},     {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},      {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},    {QStringLiteral("nbsp"), QStringLiteral("\u00A0")},
        {QStringLiteral("mdash"), QStringLiteral("\u2014")}, {QStringLiteral("ndash"), QStringLiteral("\u2013")},
        {QStringLiteral("hellip"), QStringLiteral("\u2026")}, {QStringLiteral("lsquo"), QStringLiteral("\u2018")},
        {QStringLiteral("rsquo"), QStringLiteral("\u2019")}, {QStringLiteral("ldquo"), QStringLiteral("\u201C")},
        {QStringLiteral("rdquo"), QStringLiteral("\u201D")}, {QStringLiteral("copy"), QStringLiteral("\u00A9")},
        {QStringLiteral("reg"), QStringLiteral("\u00AE")},  {QStringLiteral("trade"), QStringLiteral("\u2122")},
        {QStringLiteral("middot"), QStringLiteral("\u00B7")}, {QStringLiteral("laquo"), QStringLiteral("\u00AB")},
        {QStringLiteral("raquo"), QStringLiteral("\u00BB")},
    };
    QString out;
    // A reference is never shorter than what it stands for, so the result fits in the text's size.
    out.resize(text.size());
    // Characters are written through this pointer without bounds checks. That relies on the output
    // never outgrowing the input, so a new table entry must not be longer than its own reference.
    QChar *write = out.data();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c != u'&') {
            *write++ = c;
            ++i;
            continue;
        }
        // A reference is short: look for its end only within reach, so a run of '&' without any
        // ';' costs one short look each, not a search to the end of the text.
        qsizetype semicolon = -1;
        // An '&' that is not followed by '#' or a letter, as in "a & b", starts no reference and
        // is not searched at all.
        const bool referenceStart = i + 1 < n && (text.at(i + 1) == u'#' || text.at(i + 1).isLetter());
        for (qsizetype j = i + 1; referenceStart && j < std::min(n, i + maxReferenceLength + 1); ++j) {
            if (text.at(j) == u';') {
                semicolon = j;
                break;
            }
        }
        std::optional<QString> replacement;
        if (semicolon > i + 1) {
            const QStringView name = text.sliced(i + 1, semicolon - i - 1);
            if (name.startsWith(u'#')) {
                bool ok = false;
                // "&#xE9;" leaves "E9", read in base 16 as 233; "&#233;" reaches the same number
                // in base 10.
                const uint code = name.startsWith(u"#x", Qt::CaseInsensitive) ? name.sliced(2).toUInt(&ok, 16)
                                                                             : name.sliced(1).toUInt(&ok, 10);
                // Zero, numbers beyond Unicode and lone surrogates are refused, and the reference
                // then stays in the text as written.
                if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                    const char32_t point = code;
                    // A code above U+FFFF gives two UTF-16 units, still fewer than the characters
                    // of its reference.
                    replacement = QString::fromUcs4(&point, 1);
                }
            } else if (const auto found = named.constFind(name.toString()); found != named.cend()) {
                replacement = found.value();
            }
        }
        // Without a replacement only the '&' is copied; what follows it is read as ordinary text,
        // so "&foo;" comes out unchanged.
        if (!replacement) {
            *write++ = c;
            ++i;
            continue;
        }
        for (const QChar unit : std::as_const(*replacement))
            *write++ = unit;
        // Reading resumes after the ';', so a replacement is not decoded again: "&amp;lt;" gives
        // "&lt;", not "<".
        i = semicolon + 1;
    }
    out.truncate(write - out.constData());
    return out;
}

Head parse(const QByteArray &bytes, const QByteArray &contentType, const QUrl &pageURL)
{
    const QString text = decode(bytes, declaredCharset(bytes, contentType));
    Head head;
    QUrl base = pageURL;
    // Optional, so that a title that is absent differs from one that is present but empty. The
    // images and icons below use emptiness instead, which lets a later non-empty tag fill them.
    std::optional<QString> ogTitle, twitterTitle, titleElement;
    QString ogImage, twitterImage, touchIcon, icon;
    qsizetype i = 0;
    while ((i = text.indexOf(u'<', i)) >= 0) {
        // Skipped as a whole, so tags that are commented out are not read. A comment that is never
        // closed ends the reading.
        if (QStringView(text).sliced(i).startsWith(u"<!--")) {
            const qsizetype close = text.indexOf(u"-->", i + 4);
            if (close < 0)
                break;
            i = close + 3;
            continue;
        }
        const TagRead read = readTag(text, i);
        if (read.result == TagRead::Result::unterminated)
            break;
        if (read.result == TagRead::Result::notATag) {
            ++i;
            continue;
        }
        const Tag *tag = &read.tag;
        i = tag->end;
        const QString &name = tag->name;
        // Metadata placed after this point is not looked at.
        if (name == u"/head" || name == u"body")
            break;
        // Script and style text may hold '<' or whole tags in strings, so it is jumped over. The
        // position is left on the end tag, which the next round reads and ignores.
        if (name == u"script" || name == u"style") {
            const qsizetype close = text.indexOf(u"</" + name, i, Qt::CaseInsensitive);
            if (close < 0)
                break;
            i = close;
            continue;
        }
        // The title's content is text, not markup, so a '<' inside it belongs to the title.
        // Without an end tag the rest of the page is taken.
        if (name == u"title" && !titleElement) {
            const qsizetype close = text.indexOf(u"</title", i, Qt::CaseInsensitive);
            titleElement = decodeEntities(QStringView(text).sliced(i, (close < 0 ? text.size() : close) - i));
            if (close < 0)
                break;
            i = close;
            continue;
        }
        // Resolved against the page's own URL, not against an earlier base.
        if (name == u"base" && tag->attributes.contains(QStringLiteral("href"))) {
            const QUrl url = resolved(pageURL, tag->attributes.value(QStringLiteral("href")));
            if (url.isValid())
                base = url;
            continue;
        }
        if (name == u"meta") {
            // Both attributes are accepted as the key, "property" first, for Open Graph and
            // Twitter tags alike.
            const QString key = (tag->attributes.value(QStringLiteral("property")).isEmpty()
                                     ? tag->attributes.value(QStringLiteral("name"))
                                     : tag->attributes.value(QStringLiteral("property")))
                                    .toLower();
            const QString content = tag->attributes.value(QStringLiteral("content"));
            if (key == u"og:title" && !ogTitle)
                ogTitle = content;
            else if (key == u"twitter:title" && !twitterTitle)
                twitterTitle = content;
            else if ((key == u"og:image" || key == u"og:image:secure_url" || key == u"og:image:url")
                     && ogImage.isEmpty())
                ogImage = content;
            else if ((key == u"twitter:image" || key == u"twitter:image:src") && twitterImage.isEmpty())
                twitterImage = content;
            continue;
        }
        if (name == u"link") {
            // A list of words compared whole: "shortcut icon" contains "icon", while
            // "apple-touch-icon" does not.
            const QStringList rel =
                tag->attributes.value(QStringLiteral("rel")).toLower().split(u' ', Qt::SkipEmptyParts);
            const QString href = tag->attributes.value(QStringLiteral("href"));
            if (href.isEmpty())
                continue;
            if ((rel.contains(u"apple-touch-icon") || rel.contains(u"apple-touch-icon-precomposed"))
                && touchIcon.isEmpty())
                touchIcon = href;
            else if (rel.contains(u"icon") && icon.isEmpty())
                icon = href;
        }
    }
    head.title = ogTitle ? ogTitle : twitterTitle ? twitterTitle : titleElement;
    // References are resolved only now, so a base applies to tags that came before it as well.
    head.imageURL = resolved(base, ogImage.isEmpty() ? twitterImage : ogImage);
    head.iconURL = resolved(base, touchIcon.isEmpty() ? icon : touchIcon);
    return head;
}

} // namespace LinkPageParser

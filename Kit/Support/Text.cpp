#include "Kit/Support/Text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace Text {

namespace {

// The code point at `i`, advancing `i` past it; a lone surrogate stands for itself.
char32_t nextCodePoint(const QString &text, qsizetype &i)
{
    const char16_t high = text.at(i).unicode();
    if (QChar::isHighSurrogate(high) && i + 1 < text.size()) {
        const char16_t low = text.at(i + 1).unicode();
        if (QChar::isLowSurrogate(low)) {
            i += 2;
            return QChar::surrogateToUcs4(high, low);
        }
    }
    ++i;
    return high;
}

// The code point that ends just before `end`, moving `end` back over it.
char32_t previousCodePoint(const QString &text, qsizetype &end)
{
    const char16_t low = text.at(end - 1).unicode();
    if (QChar::isLowSurrogate(low) && end - 2 >= 0) {
        const char16_t high = text.at(end - 2).unicode();
        if (QChar::isHighSurrogate(high)) {
            end -= 2;
            return QChar::surrogateToUcs4(high, low);
        }
    }
    --end;
    return low;
}

template <typename Predicate>
QString trimmed(const QString &text, Predicate inClass)
{
    qsizetype begin = 0;
    while (begin < text.size()) {
        qsizetype next = begin;
        if (!inClass(nextCodePoint(text, next)))
            break;
        begin = next;
    }
    qsizetype end = text.size();
    while (end > begin) {
        qsizetype previous = end;
        if (!inClass(previousCodePoint(text, previous)))
            break;
        end = previous;
    }
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

const UChar *utf16(const QString &text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

// A character break iterator over the text, without copying it. Creating one loads the break
// rules, so each thread keeps one and points it at the text of the current call. The text must
// outlive the use of the returned iterator.
icu::BreakIterator *graphemes(const QString &text)
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    if (!iterator)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    UText *ut = utext_openUChars(nullptr, utf16(text), text.size(), &status);
    if (U_FAILURE(status))
        return nullptr;
    iterator->setText(ut, status); // keeps a shallow clone of `ut`, not the characters
    utext_close(ut);
    return U_SUCCESS(status) ? iterator.get() : nullptr;
}

// True when every code unit is below U+0300 (where no character joins its neighbour but CR LF).
// Conservative: the units are OR-ed four at a time, so a mixture such as U+0100 and U+0200 also
// answers false and takes the slow path.
bool allBelowCombiningMarks(QStringView text)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    quint64 bits = 0;
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 word;
        std::memcpy(&word, units + i, sizeof word);
        bits |= word;
    }
    quint16 rest = 0;
    for (; i < n; ++i)
        rest |= units[i];
    const quint16 merged = quint16(bits) | quint16(bits >> 16) | quint16(bits >> 32) | quint16(bits >> 48) | rest;
    return merged < 0x300;
}

// The offset after the first `count` grapheme clusters (the text's length when it has fewer).
qsizetype graphemeBoundary(const QString &text, qsizetype count)
{
    if (count <= 0)
        return 0;
    // Below U+0300 every character is a cluster of its own, CR LF aside: such text is cut by
    // code units, as long as the character after the boundary does not join the last cluster.
    if (const QStringView head = QStringView(text).left(count + 1);
        allBelowCombiningMarks(head) && !head.contains(u'\r'))
        return std::min(count, text.size());
    {
        const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
        const qsizetype size = text.size();
        qsizetype i = 0;
        qsizetype clusters = 0;
        bool simple = true;
        while (i < size && clusters < count) {
            if (units[i] >= 0x300) {
                simple = false;
                break;
            }
            i += (units[i] == u'\r' && i + 1 < size && units[i + 1] == u'\n') ? 2 : 1;
            ++clusters;
        }
        if (simple && (i >= size || units[i] < 0x300))
            return i;
    }
    icu::BreakIterator *it = graphemes(text);
    if (!it)
        return std::min(count, text.size());
    it->first();
    int32_t position = 0;
    for (qsizetype n = 0; n < count; ++n) {
        const int32_t next = it->next();
        if (next == icu::BreakIterator::DONE)
            return text.size();
        position = next;
    }
    return position;
}

} // namespace

bool isWhitespace(char32_t c)
{
    return c == 0x09 || u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(char32_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    const auto type = u_charType(UChar32(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isNewline(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

QString trimmedWhitespace(const QString &text)
{
    return trimmed(text, isWhitespace);
}

QString trimmedWhitespaceAndNewlines(const QString &text)
{
    return trimmed(text, isWhitespaceOrNewline);
}

QStringList splitLines(const QString &text, EmptyLines empties)
{
    QStringList lines;
    forEachLine(text, [&](QStringView line) {
        if (!line.isEmpty() || empties == EmptyLines::keep)
            lines.append(line.toString());
        return true;
    });
    return lines;
}

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // Below U+0300 no character joins its neighbour except CR before LF: such text (most text
    // copied in Western languages) is counted without the break rules, many times faster.
    const qsizetype n = text.size();
    qsizetype count = n;
    if (allBelowCombiningMarks(QStringView(text))) {
        if (!text.contains(u'\r'))
            return count;
        const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
        for (qsizetype i = 0; i + 1 < n; ++i)
            count -= qsizetype(units[i] == u'\r') & qsizetype(units[i + 1] == u'\n');
        return count;
    }
    icu::BreakIterator *it = graphemes(text);
    if (!it)
        return text.size();
    count = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

bool hasMoreGraphemesThan(const QString &text, qsizetype limit)
{
    if (limit < 0)
        return true;
    // A cluster takes at least one code unit.
    if (text.size() <= limit)
        return false;
    return graphemeBoundary(text, limit) < text.size();
}

QString leftGraphemes(const QString &text, qsizetype count)
{
    const qsizetype end = graphemeBoundary(text, count);
    return end >= text.size() ? text : text.left(end);
}

bool containsWhiteSpaceProperty(const QString &text)
{
    for (qsizetype i = 0; i < text.size();) {
        if (u_isUWhiteSpace(UChar32(nextCodePoint(text, i))))
            return true;
    }
    return false;
}

bool canonicallyEqual(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

struct Regex::Private
{
    ~Private() { delete spare.load(); }

    // Matchers cost more to build than a short search takes; one is kept for reuse. A search takes
    // it (or builds its own when another thread holds it) and puts it back when done.
    std::unique_ptr<icu::RegexMatcher> takeMatcher(const icu::UnicodeString &input, UErrorCode &status)
    {
        std::unique_ptr<icu::RegexMatcher> matcher(spare.exchange(nullptr));
        if (matcher) {
            matcher->reset(input);
            return matcher;
        }
        return std::unique_ptr<icu::RegexMatcher>(pattern->matcher(input, status));
    }

    void returnMatcher(std::unique_ptr<icu::RegexMatcher> matcher)
    {
        icu::RegexMatcher *expected = nullptr;
        if (spare.compare_exchange_strong(expected, matcher.get()))
            matcher.release();
    }

    std::unique_ptr<icu::RegexPattern> pattern;
    std::atomic<icu::RegexMatcher *> spare{nullptr};
};

Regex::Regex(const QString &pattern, int options) : d(std::make_unique<Private>())
{
    uint32_t flags = 0;
    if (options & caseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const icu::UnicodeString source(utf16(pattern), int32_t(pattern.size()));
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_SUCCESS(status))
        d->pattern = std::move(compiled);
}

Regex::~Regex() = default;
Regex::Regex(Regex &&) noexcept = default;
Regex &Regex::operator=(Regex &&) noexcept = default;

bool Regex::isValid() const
{
    return d && d->pattern;
}

bool Regex::search(const QString &text) const
{
    if (!isValid())
        return false;
    // A read-only alias of the caller's characters: no copy. A matcher is used by one search at a
    // time, so concurrent searches share only the compiled pattern.
    const icu::UnicodeString input(false, utf16(text), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher = d->takeMatcher(input, status);
    if (U_FAILURE(status) || !matcher)
        return false;
    const bool found = matcher->find(status);
    d->returnMatcher(std::move(matcher));
    return U_SUCCESS(status) && found;
}

QString Regex::replaceAll(const QString &text, const QString &replacement) const
{
    if (!isValid())
        return text;
    const icu::UnicodeString input(false, utf16(text), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(d->pattern->matcher(input, status));
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString replaced = matcher->replaceAll(
        icu::UnicodeString(utf16(replacement), int32_t(replacement.size())), status);
    if (U_FAILURE(status))
        return text;
    return QString(reinterpret_cast<const QChar *>(replaced.getBuffer()), replaced.length());
}

} // namespace Text

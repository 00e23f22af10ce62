#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>

// Text rules shared by the records and the classifiers. Every class here is fixed, never the
// user's locale.
namespace Text {

// White space: Unicode Zs and the tab, no line breaks.
bool isWhitespace(char32_t c);
// White space and newlines: Zs, Zl, Zp, U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c);
// Newline scalars: U+000A to U+000D, U+0085, U+2028, U+2029.
bool isNewline(char32_t c);

QString trimmedWhitespace(const QString &text);
QString trimmedWhitespaceAndNewlines(const QString &text);

// Calls `visit` with each line of the text, as a view into it, until `visit` returns false: the
// text is split at newline characters, a CR LF pair being one break, and empty lines are visited
// too. Every newline scalar is a grapheme cluster of its own except CR LF, which is one cluster,
// so a scan by code units finds the same breaks as a walk over the clusters; all newline scalars
// are in the BMP.
template <typename Visit>
void forEachLine(QStringView text, Visit visit)
{
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        // Most characters lie between the two groups of newline scalars: decided here, inline.
        if ((c > 0x0D && c < 0x85) || !isNewline(c))
            continue;
        if (!visit(text.sliced(start, i - start)))
            return;
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    visit(text.sliced(start));
}

// Splits at newline characters; a CR LF pair is one break.
enum class EmptyLines { keep, drop };
QStringList splitLines(const QString &text, EmptyLines empties);

// Counting and cutting by user-perceived characters (grapheme clusters).
qsizetype graphemeCount(const QString &text);
// True when the text has more than `limit` grapheme clusters; stops counting past the limit.
bool hasMoreGraphemesThan(const QString &text, qsizetype limit);
QString leftGraphemes(const QString &text, qsizetype count);

// Any character with the Unicode White_Space property.
bool containsWhiteSpaceProperty(const QString &text);

// Unicode canonical equivalence.
bool canonicallyEqual(const QString &a, const QString &b);

// An ICU regular expression, compiled once and searched without copying the text.
// Case-sensitive and without multi-line mode unless asked. Thread-safe for concurrent searches.
class Regex
{
public:
    enum Option { none = 0, caseInsensitive = 1 };
    explicit Regex(const QString &pattern, int options = none);
    ~Regex();
    Regex(Regex &&) noexcept;
    Regex &operator=(Regex &&) noexcept;

    bool isValid() const;
    // True when the pattern is found anywhere in the text (invalid pattern: false).
    bool search(const QString &text) const;
    QString replaceAll(const QString &text, const QString &replacement) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Text

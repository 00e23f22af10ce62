/*
 * Fixes how text is classified, trimmed, split, counted and searched, by tables of small inputs
 * with their exact results. Character classes, line breaks and user-perceived characters are
 * checked on Unicode edge cases where simple handling of UTF-16 code units would go wrong. The
 * long inputs check limits and searches far from the start of a text, and one compiled expression
 * is shared by several threads.
 */
#include "Kit/Support/Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// Characters above U+FFFF become surrogate pairs in the QString, so one element of the input can
// take two code units.
QString ucs4(std::u32string_view text)
{
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

TEST(TextClassTest, ClassesAreFixed)
{
    // In the rows below the middle flag is the union of the other two, and no character is both
    // whitespace and newline. A new row should keep to that.
    struct Row { char32_t c; bool whitespace; bool whitespaceOrNewline; bool newline; };
    const Row rows[] = {
        {U' ', true, true, false},
        {U'\t', true, true, false},
        {U'\n', false, true, true},
        {U'\v', false, true, true},
        {U'\f', false, true, true},
        {U'\r', false, true, true},
        {0x85, false, true, true},
        {0xA0, true, true, false},   // no-break space: Zs
        {0x1680, true, true, false},
        {0x202F, true, true, false},
        {0x3000, true, true, false}, // ideographic space: Zs
        {0x2028, false, true, true}, // Zl
        {0x2029, false, true, true}, // Zp
        {0x200B, false, false, false}, // zero-width space is Cf
        {0x1C, false, false, false},   // information separators stay outside every class
        {U'a', false, false, false},
        {0x1F600, false, false, false},
    };
    for (const auto &row : rows) {
        // The cast makes the stream print the code point as a number, which the hex flag then
        // formats.
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint32_t(row.c));
        EXPECT_EQ(Text::isWhitespace(row.c), row.whitespace);
        EXPECT_EQ(Text::isWhitespaceOrNewline(row.c), row.whitespaceOrNewline);
        EXPECT_EQ(Text::isNewline(row.c), row.newline);
    }
}

TEST(TextTrimTest, TrimsEachClassFromBothEnds)
{
    struct Row { const char *name; QString text; QString whitespace; QString whitespaceAndNewlines; };
    // Trimming stops at the first character outside its class. In the Newlines row the plain trim
    // therefore changes nothing: the outer line breaks shield the blanks behind them, which go
    // just when newlines are trimmed as well.
    const Row rows[] = {
        {"Empty", u""_s, u""_s, u""_s},
        {"Blanks", u" \t a b \u3000"_s, u"a b"_s, u"a b"_s},
        {"NoBreakSpace", u"\u00A0x\u00A0"_s, u"x"_s, u"x"_s},
        {"Newlines", u"\n a \r\n"_s, u"\n a \r\n"_s, u"a"_s},
        {"LineSeparator", u"\u2028 x\u0085"_s, u"\u2028 x\u0085"_s, u"x"_s},
        {"OnlyBlanks", u" \t\u3000"_s, u""_s, u""_s},
        {"ZeroWidthSpaceKept", u"\u200Bx "_s, u"\u200Bx"_s, u"\u200Bx"_s},
        {"SurrogatePairAtEnds", ucs4(U"\U0001F600 x \U0001F600"), ucs4(U"\U0001F600 x \U0001F600"),
         ucs4(U"\U0001F600 x \U0001F600")},
        {"SurrogatePairInside", ucs4(U" \U0001F600 "), ucs4(U"\U0001F600"), ucs4(U"\U0001F600")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Text::trimmedWhitespace(row.text), row.whitespace);
        EXPECT_EQ(Text::trimmedWhitespaceAndNewlines(row.text), row.whitespaceAndNewlines);
    }
}

TEST(TextSplitTest, SplitsAtNewlineCharacters)
{
    struct Row { const char *name; QString text; QStringList keep; QStringList drop; };
    // When empty lines are kept, a text with n breaks gives n + 1 pieces, so empty text gives one
    // empty piece and a lone CR LF gives two. Dropping removes pieces of zero length and nothing
    // else; a line of blanks stays.
    const Row rows[] = {
        {"Empty", u""_s, {u""_s}, {}},
        {"NoBreak", u"abc"_s, {u"abc"_s}, {u"abc"_s}},
        {"CrLfIsOneBreak", u"a\r\nb"_s, {u"a"_s, u"b"_s}, {u"a"_s, u"b"_s}},
        {"LoneCr", u"a\rb"_s, {u"a"_s, u"b"_s}, {u"a"_s, u"b"_s}},
        {"LfCrIsTwoBreaks", u"a\n\rb"_s, {u"a"_s, u""_s, u"b"_s}, {u"a"_s, u"b"_s}},
        {"EveryNewlineScalar", u"a\u2028b\u2029c\u0085d\ve\ff\ng"_s,
         {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s},
         {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s}},
        {"EmptyPieces", u"\na\n\nb\n"_s, {u""_s, u"a"_s, u""_s, u"b"_s, u""_s}, {u"a"_s, u"b"_s}},
        {"OnlyCrLf", u"\r\n"_s, {u""_s, u""_s}, {}},
        {"BlanksAreNotEmpty", u" \n\t"_s, {u" "_s, u"\t"_s}, {u" "_s, u"\t"_s}},
        {"CombiningMarkAfterBreak", u"a\n\u0301b"_s, {u"a"_s, u"\u0301b"_s}, {u"a"_s, u"\u0301b"_s}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Text::splitLines(row.text, Text::EmptyLines::keep), row.keep);
        EXPECT_EQ(Text::splitLines(row.text, Text::EmptyLines::drop), row.drop);
    }
}

struct GraphemeRow { const char *name; QString text; qsizetype count; };

// Counts are of grapheme clusters, not code points. Regional indicators pair up from the left, so
// four of them are two flags; the family is three emoji held together by zero-width joiners; CR LF
// is one cluster but LF CR is two.
const GraphemeRow graphemeRows[] = {
    {"Empty", u""_s, 0},
    {"Ascii", u"abc"_s, 3},
    {"CombiningMark", u"e\u0301x"_s, 2},
    {"Flag", ucs4(U"\U0001F1E9\U0001F1EA"), 1},
    {"TwoFlags", ucs4(U"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"), 2},
    {"EmojiWithSkinToneAndMark", ucs4(U"\U0001F44D\U0001F3FD\u0301"), 1},
    {"ZwjFamily", ucs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1},
    {"CrLf", u"\r\n"_s, 1},
    {"LfCr", u"\n\r"_s, 2},
    {"Hangul", u"\u1100\u1161\u11A8"_s, 1},
};

TEST(TextGraphemeTest, CountsUserPerceivedCharacters)
{
    for (const auto &row : graphemeRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Text::graphemeCount(row.text), row.count);
        EXPECT_FALSE(Text::hasMoreGraphemesThan(row.text, row.count));
        // For the empty text the limit here is -1, so a negative limit must count as exceeded even
        // when there is nothing to count.
        EXPECT_TRUE(Text::hasMoreGraphemesThan(row.text, row.count - 1));
        // A limit equal to the count must return the text whole, last cluster included.
        EXPECT_EQ(Text::leftGraphemes(row.text, row.count), row.text);
    }
}

TEST(TextGraphemeTest, CutsWholeClusters)
{
    // A flag takes four code units, so the cuts below fall after 4 and 8 units; a cut by units or
    // code points would leave half a flag.
    const QString flags = ucs4(U"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7x");
    EXPECT_EQ(Text::leftGraphemes(flags, 1), ucs4(U"\U0001F1E9\U0001F1EA"));
    EXPECT_EQ(Text::leftGraphemes(flags, 2), ucs4(U"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"));
    EXPECT_EQ(Text::leftGraphemes(u"e\u0301e\u0301"_s, 1), u"e\u0301"_s);
    EXPECT_EQ(Text::leftGraphemes(u"abc"_s, 0), u""_s);
    EXPECT_EQ(Text::leftGraphemes(u"abc"_s, 10), u"abc"_s);
}

TEST(TextGraphemeTest, LongTextsAreCheckedAgainstTheLimit)
{
    const QString longText = u"e\u0301"_s.repeated(500000); // 1,000,000 code units
    EXPECT_TRUE(Text::hasMoreGraphemesThan(longText, 200));
    // The limit equals the count, so the answer is no although the text has twice as many code
    // units as the limit.
    EXPECT_FALSE(Text::hasMoreGraphemesThan(longText, 500000));
    // 200 clusters of a letter and its accent are 400 code units.
    EXPECT_EQ(Text::leftGraphemes(longText, 200).size(), 400);
}

TEST(TextPropertyTest, WhiteSpaceProperty)
{
    // This property takes in blanks and line breaks alike, but not the zero-width space.
    EXPECT_TRUE(Text::containsWhiteSpaceProperty(u"a b"_s));
    EXPECT_TRUE(Text::containsWhiteSpaceProperty(u"a\u00A0b"_s));
    EXPECT_TRUE(Text::containsWhiteSpaceProperty(u"a\u2028"_s));
    EXPECT_TRUE(Text::containsWhiteSpaceProperty(u"\u0085"_s));
    EXPECT_FALSE(Text::containsWhiteSpaceProperty(u"a\u200Bb"_s));
    EXPECT_FALSE(Text::containsWhiteSpaceProperty(ucs4(U"https://a.example/\U0001F600")));
    EXPECT_FALSE(Text::containsWhiteSpaceProperty(u""_s));
}

TEST(TextPropertyTest, CanonicalEquivalence)
{
    EXPECT_TRUE(Text::canonicallyEqual(u"caf\u00E9"_s, u"cafe\u0301"_s));
    EXPECT_TRUE(Text::canonicallyEqual(u"\u212B"_s, u"\u00C5"_s)); // angstrom sign and A with ring
    EXPECT_FALSE(Text::canonicallyEqual(u"caf\u00E9"_s, u"cafe"_s));
    EXPECT_FALSE(Text::canonicallyEqual(u"\uFB01"_s, u"fi"_s)); // only compatibility-equal
}

TEST(TextRegexTest, Searches)
{
    struct Row { const char *name; const char *pattern; int options; QString text; bool found; };
    // Without the multi-line option, ^ and $ do not match at the line break inside a text. In the
    // WordBoundary row the 16 characters after AKIA are right and the end is clean, so the x in
    // front is the one thing that prevents a match.
    const Row rows[] = {
        {"Found", "b+c", Text::Regex::none, u"abbbc"_s, true},
        {"CaseSensitive", "Key", Text::Regex::none, u"key"_s, false},
        {"CaseInsensitive", "Key", Text::Regex::caseInsensitive, u"a KEY"_s, true},
        {"NoMultiLineStart", "^b", Text::Regex::none, u"a\nb"_s, false},
        {"NoMultiLineEnd", "a$", Text::Regex::none, u"a\nb"_s, false},
        {"WordBoundary", "\\bAKIA[0-9A-Z]{16}\\b", Text::Regex::none, u"xAKIAABCDEFGHIJKLMNOP"_s, false},
        {"SurrogatePairIsOneCharacter", "^.$", Text::Regex::none, ucs4(U"\U0001F600"), true},
        {"EmptyText", "^$", Text::Regex::none, u""_s, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Text::Regex regex(QString::fromUtf8(row.pattern), row.options);
        ASSERT_TRUE(regex.isValid());
        EXPECT_EQ(regex.search(row.text), row.found);
    }
}

TEST(TextRegexTest, InvalidPatternFindsNothing)
{
    const Text::Regex regex(u"(a"_s);
    EXPECT_FALSE(regex.isValid());
    EXPECT_FALSE(regex.search(u"(a"_s));
    // With an invalid pattern the text comes back unchanged, so callers that skip isValid() lose
    // nothing.
    EXPECT_EQ(regex.replaceAll(u"(a"_s, u"b"_s), u"(a"_s);
}

TEST(TextRegexTest, ReplacesAllMatches)
{
    // The anchor limits the match to the run of blanks at the end; the blank between a and b
    // stays.
    EXPECT_EQ(Text::Regex(u"\\s+$"_s).replaceAll(u"a b \t"_s, u""_s), u"a b"_s);
    // $1 and $2 in the replacement stand for the captured groups and are filled in anew for each
    // match.
    EXPECT_EQ(Text::Regex(u"(\\w+)@(\\w+)"_s).replaceAll(u"x@y, z@w"_s, u"$2 at $1"_s),
              u"y at x, w at z"_s);
    EXPECT_EQ(Text::Regex(u"q"_s).replaceAll(u"abc"_s, u"z"_s), u"abc"_s);
}

TEST(TextRegexTest, MovedRegexKeepsItsPattern)
{
    Text::Regex first(u"x"_s);
    // Just the target of a move is used afterwards; nothing here relies on the state of the
    // source.
    Text::Regex second(std::move(first));
    EXPECT_TRUE(second.search(u"axb"_s));
    Text::Regex third(u"y"_s);
    third = std::move(second);
    EXPECT_TRUE(third.search(u"x"_s));
    EXPECT_FALSE(third.search(u"y"_s));
}

TEST(TextRegexTest, SearchesLongTextsFromSeveralThreads)
{
    // One const object is searched by four threads at once, so a search must not keep its match
    // state in the shared object without protection.
    const Text::Regex regex(u"needle[0-9]{2}"_s);
    const QString hay = QString(1000000, u'a');
    // The match lies at the very end, so a search that gives up early on a long text would miss
    // it.
    const QString withNeedle = hay + u"needle42"_s;
    std::vector<std::thread> threads;
    std::atomic<int> found = 0;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 3; ++i)
                found += int(regex.search(withNeedle)) + int(regex.search(hay));
        });
    }
    // Joining comes before the count is read, and before the texts and the expression captured by
    // reference are destroyed. Destroying a thread that was not joined would also end the program.
    for (auto &thread : threads)
        thread.join();
    // Four threads with three rounds each, and one hit per round, since the text without the
    // needle adds nothing.
    EXPECT_EQ(found, 12);
}

} // namespace

/*
 * Checks how copied text is sorted into kinds, and the finer rules beneath that: what counts as a
 * code statement, a code line, a colour and an email address. Tables of named rows feed
 * parameterised tests, many of them pairs on either side of a limit. The hand-written assignment
 * and quoted-key checks are also compared with regular expressions on thousands of generated
 * lines. The tests share no state, so they can run in any order.
 */
#include "Kit/Model/ClipboardContentClassifier.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>

#include <QRandomGenerator>

#include "Kit/Support/Text.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
namespace Classifier = ClipboardContentClassifier;

namespace {

// Names each test after its row. Google Test accepts only letters, digits and underscores here,
// and the names within one suite must differ.
template <typename Row>
std::string rowName(const testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

struct KindCase
{
    const char *name;
    QString text;
    ClipboardItemKind kind;
};

// Google Test finds this through the row's namespace. Without it a failing row would be printed as
// raw bytes.
void PrintTo(const KindCase &row, std::ostream *os) { *os << row.name; }

class ClassifyTest : public testing::TestWithParam<KindCase> {};

TEST_P(ClassifyTest, GivesKind)
{
    // Comparing the raw strings makes a failure show the names of the two kinds.
    EXPECT_EQ(rawValue(Classifier::classify(GetParam().text)), rawValue(GetParam().kind));
}

// Blanks around a link are trimmed, but one inside makes it text. Web links need a host, while
// mailto and file links do without, and a scheme outside the accepted ones is text even with a
// host.
INSTANTIATE_TEST_SUITE_P(Links, ClassifyTest, testing::Values(
    KindCase{"TrimmedBeforeTesting", u"  https://example.com/a?b=c \n"_s, ClipboardItemKind::url},
    KindCase{"BlankInsideIsNoLink", u"https://exa mple.com"_s, ClipboardItemKind::text},
    KindCase{"MailtoNeedsNoHost", u"mailto:someone@example.com"_s, ClipboardItemKind::url},
    KindCase{"HttpWithoutHost", u"http:relative/path"_s, ClipboardItemKind::text},
    KindCase{"FileWithEmptyHost", u"file:///tmp/x"_s, ClipboardItemKind::url},
    KindCase{"FtpWithHost", u"ftp://files.example.com/a.txt"_s, ClipboardItemKind::url},
    KindCase{"SshIsNotAccepted", u"ssh://host.example.com"_s, ClipboardItemKind::text},
    KindCase{"SchemeInAnyCase", u"HTTPS://Example.com"_s, ClipboardItemKind::url},
    KindCase{"NoScheme", u"example.com"_s, ClipboardItemKind::text}),
    rowName<KindCase>);

// Three hex digits make a colour, four or five do not. A blank before the parenthesis spoils the
// functional form, and that text is no call either, so it ends as text.
INSTANTIATE_TEST_SUITE_P(Colours, ClassifyTest, testing::Values(
    KindCase{"ThreeHexDigits", u"#abc"_s, ClipboardItemKind::color},
    KindCase{"FourHexDigits", u"#abcd"_s, ClipboardItemKind::text},
    KindCase{"FiveHexDigits", u"#abcde"_s, ClipboardItemKind::text},
    KindCase{"FunctionalTrimmed", u"\trgb(255, 0, 128)\n"_s, ClipboardItemKind::color},
    KindCase{"BlankBeforeParenthesis", u"rgb (1, 2, 3)"_s, ClipboardItemKind::text},
    // Not a colour, but written like a call.
    KindCase{"Hsl", u"hsl(120, 50%, 50%)"_s, ClipboardItemKind::code}),
    rowName<KindCase>);

// A known command prefix is enough by itself and is matched with its case. Braces count only if
// the text parses as JSON, and "let" needs a name after it.
INSTANTIATE_TEST_SUITE_P(SingleLines, ClassifyTest, testing::Values(
    KindCase{"ShellPrefix", u"npm install"_s, ClipboardItemKind::code},
    KindCase{"DollarPrompt", u"$ any words at all"_s, ClipboardItemKind::code},
    KindCase{"QuotedPrompt", u"> git status"_s, ClipboardItemKind::code},
    KindCase{"PrefixesAreCaseSensitive", u"Git status"_s, ClipboardItemKind::text},
    KindCase{"JsonOneLiner", u"{\"a\": 1}"_s, ClipboardItemKind::code},
    KindCase{"BracesThatAreNotJson", u"{not json at all}"_s, ClipboardItemKind::text},
    KindCase{"LetAndName", u"let x"_s, ClipboardItemKind::code},
    KindCase{"BareLet", u"let"_s, ClipboardItemKind::text},
    KindCase{"Call", u"foo.bar(1, 2);"_s, ClipboardItemKind::code},
    KindCase{"Prose", u"Meet me at noon."_s, ClipboardItemKind::text}),
    rowName<KindCase>);

// Code needs at least two statements, so one of two lines is not enough, and also a large enough
// share: 2 of 5 (40%) passes, 2 of 6 (33%) does not. BlankLinesDoNotCount has 2 statements in 4
// filled lines; with its three blank lines counted it would be 2 of 7 and fall to text.
INSTANTIATE_TEST_SUITE_P(SeveralLines, ClassifyTest, testing::Values(
    KindCase{"OneStatementIsNotEnough", u"Some prose here\nfoo();"_s, ClipboardItemKind::text},
    KindCase{"TwoOfFive", u"one\nx = 1\ntwo\ny = 2\nthree"_s, ClipboardItemKind::code},
    KindCase{"TwoOfSix", u"one\nx = 1\ntwo\ny = 2\nthree\nfour"_s, ClipboardItemKind::text},
    KindCase{"BlankLinesDoNotCount", u"x = 1\n \t\n\u3000\ny = 2\r\n\r\nprose\u2028more"_s,
             ClipboardItemKind::code},
    KindCase{"OnlyBlankLines", u" \n\t\n\r\n\u3000"_s, ClipboardItemKind::text},
    KindCase{"Empty", u""_s, ClipboardItemKind::text}),
    rowName<KindCase>);

// Shared by the statement and code line suites, whose rules differ although both answer yes or no
// for one line.
struct LineCase
{
    const char *name;
    QString line;
    bool expected;
};

void PrintTo(const LineCase &row, std::ostream *os) { *os << row.name; }

class CodeStatementTest : public testing::TestWithParam<LineCase> {};

TEST_P(CodeStatementTest, RecognisesStatement)
{
    EXPECT_EQ(Classifier::isCodeStatement(GetParam().line), GetParam().expected);
}

// Prefixes are looked for after the leading blanks, and the blank that follows "#" belongs to the
// prefix. Indentation is judged on the untrimmed line: a tab or four blanks make even prose a
// statement, three do not.
INSTANTIATE_TEST_SUITE_P(Lines, CodeStatementTest, testing::Values(
    LineCase{"Prefix", u"  # heading"_s, true},
    LineCase{"PrefixNeedsItsBlank", u"#hashtag"_s, false},
    LineCase{"Ending", u"} else {"_s, true},
    LineCase{"Operator", u"a -> b"_s, true},
    LineCase{"Assignment", u"total += n"_s, true},
    LineCase{"AssignmentWithoutValue", u"x ="_s, false},
    LineCase{"TwoWordsBeforeEquals", u"x y = 1"_s, false},
    LineCase{"QuotedKey", u"\"name\" : \"value\""_s, true},
    LineCase{"EmptyQuotedKey", u"\"\": 1"_s, false},
    LineCase{"FourBlanks", u"    indented prose"_s, true},
    LineCase{"Tab", u"\tindented prose"_s, true},
    LineCase{"ThreeBlanks", u"   prose"_s, false},
    LineCase{"Prose", u"plain words"_s, false}),
    rowName<LineCase>);

// The assignment and quoted-key rules are checked by hand before their patterns are searched;
// on lines that only those two rules can make statements, the answer must be the patterns' own.
TEST(CodeStatementPatternTest, AgreesWithThePatterns)
{
    // One name, at most one operator character before the equals sign, and a value after it. So
    // "total += n" matches, while "x =" lacks the value and "x y = 1" has a blank in the name.
    const Text::Regex assignment(uR"(^[A-Za-z_][A-Za-z0-9_\.]*\s*[:+\-*/]?=\s*\S)"_s);
    // At least one character is needed between the quotes, so an empty key does not match.
    const Text::Regex quotedKey(uR"(^\"[^\"]+\"\s*:)"_s);
    ASSERT_TRUE(assignment.isValid() && quotedKey.isValid());

    // No code line prefix, ending or operator can be made from these.
    const QStringView firsts[] = {u"a", u"Z", u"_", u"\"", u"1", u"."};
    // The odd blanks are here because hand-written checks and patterns may class them differently:
    // no-break space, vertical tab and next line, and the zero-width space, which is not white
    // space at all.
    const QStringView rest[] = {u"a", u"Z", u"_", u"1", u".", u"\"", u":", u"+", u"-", u"*", u"/",
                                u"=", u" ", u"\t", u"\u00A0", u"\u000B", u"\u0085", u"\u200B"};
    // A fixed seed gives the same lines on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    int statements = 0;
    for (int round = 0; round < 20000; ++round) {
        QString line = firsts[random.bounded(int(std::size(firsts)))].toString();
        // Adds none to seven pieces, so a line is one to eight characters long.
        for (int i = random.bounded(8); i > 0; --i)
            line += rest[random.bounded(int(std::size(rest)))];
        // These sequences can still arise from the pieces and would make a line code under another
        // rule, so the two patterns could not predict the answer.
        if (line.contains(u"==") || line.contains(u"->") || line.contains(u"::")
            || line.contains(u"=>") || line.contains(u"* ") || line.contains(u"/*"))
            continue;
        // The patterns are anchored at the start and so need the trimmed line, while the
        // classifier is given the raw one and must trim for itself.
        const QString trimmed = Text::trimmedWhitespace(line);
        const bool expected = assignment.search(trimmed) || quotedKey.search(trimmed);
        statements += expected;
        ASSERT_EQ(Classifier::isCodeStatement(line), expected) << line.toStdString();
    }
    // Guards against agreement on nothing: enough of the generated lines must really be
    // statements.
    EXPECT_GT(statements, 500);
}

class CodeLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(CodeLineTest, RecognisesCodeLine)
{
    EXPECT_EQ(Classifier::isCodeLine(GetParam().line), GetParam().expected);
}

// JSON is accepted only when it parses and is long enough once trimmed. Length is counted in
// characters as a reader sees them: a parenthesis with a combining accent is one, so that row has
// four code units but only three characters and is refused.
INSTANTIATE_TEST_SUITE_P(Lines, CodeLineTest, testing::Values(
    LineCase{"CallWithoutSemicolon", u"print(x)"_s, true},
    LineCase{"SemicolonAndParenthesis", u"x = f(y) + 1;"_s, true},
    LineCase{"Declaration", u"  return\tvalue"_s, true},
    LineCase{"JsonArray", u"[1, 2, {\"a\": null}]"_s, true},
    LineCase{"BracketsThatAreNotJson", u"[see above]"_s, false},
    LineCase{"TooShortForJson", u" {} "_s, false},
    LineCase{"FourCodeUnitsThreeCharacters", u"(\u0301);"_s, false},
    LineCase{"TextAfterCall", u"call(me) maybe"_s, false}),
    rowName<LineCase>);

struct ColorCase
{
    const char *name;
    QString text;
    // Unset means that the text must be refused, not read as some default colour.
    std::optional<Classifier::Color> color;
};

void PrintTo(const ColorCase &row, std::ostream *os) { *os << row.name; }

class ParseColorTest : public testing::TestWithParam<ColorCase> {};

TEST_P(ParseColorTest, ParsesComponents)
{
    const std::optional<Classifier::Color> color = Classifier::parseColor(GetParam().text);
    // Both sides must agree on whether there is a colour before either is dereferenced below.
    ASSERT_EQ(color.has_value(), GetParam().color.has_value());
    if (!color)
        return;
    // This comparison allows a few units in the last place, so the parser may round its division
    // differently.
    EXPECT_DOUBLE_EQ(color->red, GetParam().color->red);
    EXPECT_DOUBLE_EQ(color->green, GetParam().color->green);
    EXPECT_DOUBLE_EQ(color->blue, GetParam().color->blue);
    EXPECT_DOUBLE_EQ(color->alpha, GetParam().color->alpha);
}

// Maps a component of 0 to 255 onto the 0 to 1 scale of the parsed colour: 255 gives 1 and 128
// about 0.502.
constexpr double byte(int value) { return value / 255.0; }

// In the short form each digit is doubled: "a0F" is read as AA, 00, FF, or 170, 0 and 255. With
// eight digits the last pair is the alpha, so 80 gives 128/255. Full-width digits are refused
// although Unicode counts them as digits.
INSTANTIATE_TEST_SUITE_P(Hex, ParseColorTest, testing::Values(
    ColorCase{"SixDigits", u"#FF8000"_s, Classifier::Color{1, byte(128), 0, 1}},
    ColorCase{"ThreeDigitsDoubled", u"#a0F"_s, Classifier::Color{byte(0xAA), 0, 1, 1}},
    ColorCase{"EightDigitsCarryAlpha", u"#11223380"_s,
              Classifier::Color{byte(0x11), byte(0x22), byte(0x33), byte(0x80)}},
    ColorCase{"NonHexDigit", u"#12345g"_s, std::nullopt},
    ColorCase{"FullWidthDigits", u"#\uFF11\uFF12\uFF13"_s, std::nullopt},
    ColorCase{"HashAlone", u"#"_s, std::nullopt}),
    rowName<ColorCase>);

// Components may be real numbers, so 127.5 gives 0.5 and 1e2 gives 100/255. Values out of range
// are refused, not clamped, and so are "inf" and "nan", which many number parsers accept. A
// percent sign is allowed for the alpha alone. A no-break space around a number is trimmed, but a
// newline is not.
INSTANTIATE_TEST_SUITE_P(Functional, ParseColorTest, testing::Values(
    ColorCase{"Commas", u"rgb(255, 0, 128)"_s, Classifier::Color{1, 0, byte(128), 1}},
    ColorCase{"BlanksAnyCase", u"RGB(127.5 0 1e2)"_s, Classifier::Color{127.5 / 255, 0, 100.0 / 255, 1}},
    ColorCase{"RgbaWithThree", u"rgba(0,0,0)"_s, Classifier::Color{0, 0, 0, 1}},
    ColorCase{"RgbaRealAlpha", u"rgba(0, 0, 0, 0.25)"_s, Classifier::Color{0, 0, 0, 0.25}},
    ColorCase{"PercentAlpha", u"rgb(0, 0, 0, 50%)"_s, Classifier::Color{0, 0, 0, 0.5}},
    ColorCase{"SlashBeforeAlpha", u"rgb(0 0 255 / 50%)"_s, Classifier::Color{0, 0, 1, 0.5}},
    ColorCase{"SignedNumber", u"rgb(+1, -0, 0)"_s, Classifier::Color{byte(1), 0, 0, 1}},
    ColorCase{"NoBreakSpaceTrimmed", u"rgb(\u00A01, 2, 3)"_s, Classifier::Color{byte(1), byte(2), byte(3), 1}},
    ColorCase{"AlphaAboveOne", u"rgba(0, 0, 0, 1.5)"_s, std::nullopt},
    ColorCase{"PercentAboveHundred", u"rgba(0, 0, 0, 150%)"_s, std::nullopt},
    ColorCase{"RedAbove255", u"rgb(256, 0, 0)"_s, std::nullopt},
    ColorCase{"PercentRed", u"rgb(50%, 0, 0)"_s, std::nullopt},
    ColorCase{"TrailingCharacters", u"rgb(1px, 2, 3)"_s, std::nullopt},
    ColorCase{"LeadingNewline", u"rgb(\n1, 2, 3)"_s, std::nullopt},
    ColorCase{"Infinity", u"rgb(0, 0, 0, inf)"_s, std::nullopt},
    ColorCase{"NotANumber", u"rgb(nan, 0, 0)"_s, std::nullopt},
    ColorCase{"TwoComponents", u"rgb(1, 2)"_s, std::nullopt},
    ColorCase{"FiveComponents", u"rgb(1, 2, 3, 0.5, 1)"_s, std::nullopt},
    ColorCase{"OtherName", u"rgbx(1, 2, 3)"_s, std::nullopt},
    ColorCase{"Hsl", u"hsl(120, 50%, 50%)"_s, std::nullopt},
    ColorCase{"Unclosed", u"rgb(1, 2, 3"_s, std::nullopt}),
    rowName<ColorCase>);

TEST(EmailAddressTest, FindsAddress)
{
    // 63 characters is the longest label that DNS allows.
    const QString label = QString(63, u'b');
    // 64 + 1 + 2 * (63 + 1) + 58 + 3 = 254 characters.
    const QString longest = QString(64, u'a') + u'@' + label + u'.' + label + u'.'
        + QString(58, u'c') + u".io"_s;
    // The two rows at the limit mean something only if this sum is exact. One more character in
    // front makes the whole 255 long and the part before the at sign 65.
    ASSERT_EQ(longest.size(), 254);

    struct Row { const char *name; QString text; std::optional<QString> address; };
    // A mailto link loses its scheme and query, and its escapes are decoded, so %40 becomes the at
    // sign. If an escape is malformed or the bytes are not UTF-8, the text is kept as written and
    // the percent sign passes as part of the name.
    const Row rows[] = {
        {"Plain", u" someone.else+tag@mail.example.co.uk \n"_s, u"someone.else+tag@mail.example.co.uk"_s},
        {"MailtoDecodedWithoutQuery", u"mailto:someone%40example.com?subject=Hi%20there"_s,
         u"someone@example.com"_s},
        {"MailtoInAnyCase", u"MAILTO:a@example.org"_s, u"a@example.org"_s},
        {"InvalidEscapeKeptUndecoded", u"mailto:a%zzb@example.com"_s, u"a%zzb@example.com"_s},
        {"EscapeOfNoUtf8KeptUndecoded", u"mailto:a%FFb@example.com"_s, u"a%FFb@example.com"_s},
        {"NoDotInHost", u"name@localhost"_s, std::nullopt},
        {"OneLetterTopLabel", u"name@example.c"_s, std::nullopt},
        {"WithinProse", u"write to a@example.com"_s, std::nullopt},
        {"Longest", longest, longest},
        {"OneTooLong", u"x"_s + longest, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Classifier::emailAddress(row.text), row.address);
    }
}

} // namespace

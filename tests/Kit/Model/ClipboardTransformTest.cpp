/*
 * Checks the text transforms for a clipboard entry: their names, their results and which ones are
 * offered. Five suites send their rows through one parameterised test that calls apply() and
 * compares the outcome with an optional string, where nullopt means the input is refused. A second
 * parameterised test compares the list from applicableTransforms(), order included, and a last
 * plain test finds the size at which that list becomes empty. The cases share no mutable state, so
 * they may run in any order.
 */
#include "Kit/Model/ClipboardTransform.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QString>

#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using T = ClipboardTransform;

TEST(ClipboardTransformCatalogue, NamesSymbolsAndOrder)
{
    const QList<T> all = allClipboardTransforms();
    // Ends the test on a wrong count, because first() and last() below must not be called on an
    // empty list.
    ASSERT_EQ(all.size(), 10);
    EXPECT_EQ(all.first(), T::formatJSON);
    EXPECT_EQ(all.last(), T::lowercase);

    struct Row { T transform; QString raw, title, symbol; };
    const Row rows[] = {
        {T::minifyJSON, u"minifyJSON"_s, u"Minify JSON"_s, u"arrow.down.right.and.arrow.up.left"_s},
        {T::decodeJWT, u"decodeJWT"_s, u"Decode JWT"_s, u"key.viewfinder"_s},
        {T::base64Decode, u"base64Decode"_s, u"Base64 Decode"_s, u"number"_s},
        {T::urlEncode, u"urlEncode"_s, u"URL Encode"_s, u"link"_s},
        {T::uppercase, u"uppercase"_s, u"UPPERCASE"_s, u"textformat"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.raw.toStdString());
        EXPECT_EQ(rawValue(row.transform), row.raw);
        EXPECT_EQ(title(row.transform), row.title);
        EXPECT_EQ(systemImage(row.transform), row.symbol);
    }

    for (T transform : all)
        EXPECT_EQ(fromRawValue<T>(rawValue(transform)), transform);
    EXPECT_EQ(fromRawValue<T>(u"FormatJSON"), std::nullopt);
    EXPECT_EQ(fromRawValue<T>(u""), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Single transforms

struct ApplyCase
{
    // The lambda given to each suite turns this into the last part of the test's name, so it must
    // be unique within the suite and free of blanks and punctuation.
    const char *name;
    T transform;
    QString input;
    std::optional<QString> expected;
};

class ClipboardTransformApplyTest : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ClipboardTransformApplyTest, GivesExpectedText)
{
    EXPECT_EQ(apply(GetParam().transform, GetParam().input), GetParam().expected);
}

// A high surrogate with no low one after it has no UTF-8 form. The encoders must put U+FFFD in its
// place, bytes EF BF BD, hence a%EF%BF%BDb in the URL suite.
const QString loneSurrogate = u"a"_s + QChar(0xD800) + u"b"_s;

// Formatting sorts keys at each depth and puts a blank on both sides of the colon, while minifying
// leaves b ahead of a. Neither escapes the slash. Quoted text alone is valid JSON but is refused,
// as is [1] [2], where a second value follows the first.
INSTANTIATE_TEST_SUITE_P(Json, ClipboardTransformApplyTest, ::testing::Values(
    ApplyCase{"FormatSortsKeysAtEveryLevel", T::formatJSON,
              u"{\"b\":[1,{\"d\":null,\"c\":\"x/y\"}],\"a\":\"\u00e9\"}"_s,
              u"{\n  \"a\" : \"\u00e9\",\n  \"b\" : [\n    1,\n    {\n      \"c\" : \"x/y\",\n"
              u"      \"d\" : null\n    }\n  ]\n}"_s},
    ApplyCase{"FormatTrimsAroundArray", T::formatJSON, u" \n[true]\t"_s, u"[\n  true\n]"_s},
    ApplyCase{"FormatNeedsBraceOrBracket", T::formatJSON, u"\"text\""_s, std::nullopt},
    ApplyCase{"FormatRejectsBrokenJson", T::formatJSON, u"{\"a\":}"_s, std::nullopt},
    ApplyCase{"FormatRejectsTrailingText", T::formatJSON, u"[1] [2]"_s, std::nullopt},
    ApplyCase{"MinifyKeepsKeyOrder", T::minifyJSON, u"{ \"b\" : 1,\n  \"a\" : [ 1, \"/\" ] }"_s,
              u"{\"b\":1,\"a\":[1,\"/\"]}"_s},
    ApplyCase{"MinifyOfEmpty", T::minifyJSON, u""_s, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// A token needs exactly three pieces split by dots, though the third may be blank. Outer blanks
// are trimmed, but a blank or = inside a piece is refused. The payload may be an object or an
// array, not a lone value. The piece e30xx has 5 characters; 5 mod 4 leaves one, whose 6 bits
// cannot fill a byte.
INSTANTIATE_TEST_SUITE_P(Jwt, ClipboardTransformApplyTest, ::testing::Values(
    ApplyCase{"HeaderFirstKeysSorted", T::decodeJWT,
              u"  eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhL2IiLCJuYW1lIjoiw5xuw68iLCJuIjpb"
              u"MSx7InoiOnRydWUsInkiOm51bGx9XX0.sig\n"_s,
              u"{\n  \"header\" : {\n    \"alg\" : \"HS256\",\n    \"typ\" : \"JWT\"\n  },\n"
              u"  \"payload\" : {\n    \"n\" : [\n      1,\n      {\n        \"y\" : null,\n"
              u"        \"z\" : true\n      }\n    ],\n    \"name\" : \"\u00dcn\u00ef\",\n"
              u"    \"sub\" : \"a/b\"\n  }\n}"_s},
    ApplyCase{"EmptySignature", T::decodeJWT, u"eyJhIjoxfQ.WzFd."_s,
              u"{\n  \"header\" : {\n    \"a\" : 1\n  },\n  \"payload\" : [\n    1\n  ]\n}"_s},
    ApplyCase{"PayloadNotJson", T::decodeJWT, u"e30.Imp1c3QgdGV4dCI.sig"_s, std::nullopt},
    ApplyCase{"PayloadScalar", T::decodeJWT, u"e30.NDI.sig"_s, std::nullopt},
    ApplyCase{"TwoPieces", T::decodeJWT, u"e30.e30"_s, std::nullopt},
    ApplyCase{"FourPieces", T::decodeJWT, u"e30.e30.sig.x"_s, std::nullopt},
    ApplyCase{"BlankInsidePiece", T::decodeJWT, u"e30.e 30.sig"_s, std::nullopt},
    ApplyCase{"PaddingInsidePiece", T::decodeJWT, u"e30.e3=0.sig"_s, std::nullopt},
    ApplyCase{"LengthLeavesOne", T::decodeJWT, u"e30.e30xx.sig"_s, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// Decoding has a lower bound on length: eight characters pass and seven do not. Nine fail for
// another reason, since 9 mod 4 leaves one character, less than a byte. Padding may be left out,
// as in the ten-character row. The decoded bytes must be valid UTF-8 without NUL or format
// characters, while tab, line feed and carriage return pass.
INSTANTIATE_TEST_SUITE_P(Base64, ClipboardTransformApplyTest, ::testing::Values(
    ApplyCase{"EncodeUtf8", T::base64Encode, u"h\u00e9llo"_s, u"aMOpbGxv"_s},
    ApplyCase{"EncodeEmpty", T::base64Encode, u""_s, std::nullopt},
    ApplyCase{"EncodeLoneSurrogateAsReplacement", T::base64Encode, loneSurrogate, u"Ye+/vWI="_s},
    ApplyCase{"DecodeEightCharacters", T::base64Decode, u" YWJjZGVm\n"_s, u"abcdef"_s},
    ApplyCase{"DecodeSevenCharacters", T::base64Decode, u"YWJjZGU"_s, std::nullopt},
    ApplyCase{"DecodeUrlAlphabetWithoutPadding", T::base64Decode, u"Pz4_Pj8-Pw"_s, u"?>?>?>?"_s},
    ApplyCase{"DecodeKeepsTabAndNewlines", T::base64Decode, u"YQliCmMN"_s, u"a\tb\nc\r"_s},
    ApplyCase{"DecodeLengthLeavesOne", T::base64Decode, u"YWJjZGVmZ"_s, std::nullopt},
    ApplyCase{"DecodeNulBytes", T::base64Decode, u"AAAAAAAA"_s, std::nullopt},
    ApplyCase{"DecodeFormatCharacter", T::base64Decode, u"YeKAi2JjZGVm"_s, std::nullopt},
    ApplyCase{"DecodeInvalidUtf8", T::base64Decode, u"gICAgICA"_s, std::nullopt},
    ApplyCase{"DecodeBlankInside", T::base64Decode, u"YWJj ZGVm"_s, std::nullopt},
    ApplyCase{"DecodePaddingInside", T::base64Decode, u"YQ==YWJj"_s, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// Encoding writes uppercase hex; decoding takes either case. A space becomes %20 and a plus %2B,
// but decoding leaves a bare plus alone. Text without a percent sign is refused, not returned
// unchanged, and one bad escape refuses the whole input.
INSTANTIATE_TEST_SUITE_P(Url, ClipboardTransformApplyTest, ::testing::Values(
    ApplyCase{"EncodeReservedAndUtf8", T::urlEncode, u"a/b?c=d&e f+#\u00fc"_s,
              u"a%2Fb%3Fc%3Dd%26e%20f%2B%23%C3%BC"_s},
    ApplyCase{"EncodeKeepsAllowedSet", T::urlEncode, u"-._~!$'()*,;:@"_s, u"-._~!$'()*,;:@"_s},
    ApplyCase{"EncodeLoneSurrogateAsReplacement", T::urlEncode, loneSurrogate, u"a%EF%BF%BDb"_s},
    ApplyCase{"EncodeEmpty", T::urlEncode, u""_s, std::nullopt},
    ApplyCase{"DecodeKeepsPlus", T::urlDecode, u"a%20b+c%c3%bc%E2%82%AC"_s, u"a b+c\u00fc\u20ac"_s},
    ApplyCase{"DecodeWithoutPercent", T::urlDecode, u"a+b"_s, std::nullopt},
    ApplyCase{"DecodeShortEscape", T::urlDecode, u"abc%4"_s, std::nullopt},
    ApplyCase{"DecodeNonHexEscape", T::urlDecode, u"%zz"_s, std::nullopt},
    ApplyCase{"DecodeInvalidUtf8", T::urlDecode, u"%FF%41"_s, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// Each line loses its trailing blanks and the whole text those at both ends, so the two spaces
// before a go but the four before b stay. CR and LF each become a line feed, so a pair gives two.
// Case changes may alter the length: the sharp s takes six characters to the seven of STRASSE.
INSTANTIATE_TEST_SUITE_P(TrimAndCase, ClipboardTransformApplyTest, ::testing::Values(
    ApplyCase{"TrimTrailingBlanksKeepIndentation", T::trimWhitespace,
              u"  a  \n    b\t\u00a0\n\n"_s, u"a\n    b"_s},
    ApplyCase{"TrimCarriageReturnLineFeed", T::trimWhitespace, u"a \r\nb\r\nc"_s, u"a\n\nb\n\nc"_s},
    ApplyCase{"TrimOtherNewlines", T::trimWhitespace, u"a\u2028b \u0085c\u000bd"_s,
              u"a\nb\nc\nd"_s},
    ApplyCase{"TrimEmpty", T::trimWhitespace, u""_s, u""_s},
    ApplyCase{"UppercaseSharpS", T::uppercase, u"stra\u00dfe"_s, u"STRASSE"_s},
    ApplyCase{"LowercaseFinalSigma", T::lowercase, u"\u039f\u0394\u039f\u03a3"_s,
              u"\u03bf\u03b4\u03bf\u03c2"_s},
    ApplyCase{"LowercaseDottedCapitalI", T::lowercase, u"\u0130"_s, u"i\u0307"_s}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// What is offered

struct ApplicableCase
{
    const char *name;
    QString text;
    QList<T> expected;
};

class ClipboardTransformApplicableTest : public ::testing::TestWithParam<ApplicableCase> {};

TEST_P(ClipboardTransformApplicableTest, OffersTransformsThatChangeTheText)
{
    EXPECT_EQ(applicableTransforms(GetParam().text), GetParam().expected);
}

// A transform is offered only if it accepts the text and changes it, so compact JSON lacks
// minifyJSON and sorted pretty JSON lacks formatJSON. HELLO lacks base64Decode because its 5
// characters are under the eight needed.
INSTANTIATE_TEST_SUITE_P(Texts, ClipboardTransformApplicableTest, ::testing::Values(
    ApplicableCase{"Empty", u""_s, {}},
    ApplicableCase{"CompactJson", u"{\"a\":[true,null],\"b\":1}"_s,
                   {T::formatJSON, T::base64Encode, T::urlEncode, T::uppercase}},
    ApplicableCase{"SortedPrettyJson", u"{\n  \"a\" : [\n    true,\n    null\n  ],\n  \"b\" : 1\n}"_s,
                   {T::minifyJSON, T::base64Encode, T::urlEncode, T::uppercase}},
    ApplicableCase{"Base64Text", u"YWJjZGVm"_s,
                   {T::base64Encode, T::base64Decode, T::uppercase, T::lowercase}},
    ApplicableCase{"UpperCaseWord", u"HELLO"_s, {T::base64Encode, T::lowercase}},
    ApplicableCase{"PercentEncoded", u"a%20b"_s,
                   {T::base64Encode, T::urlEncode, T::urlDecode, T::uppercase}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ClipboardTransformLimit, ExaminesUpTo200000Utf8Bytes)
{
    // Each row comes to 200000 bytes: 200000 x 1, 100000 x 2 and 50000 x 4.
    struct Row { const char *name; QString piece; qsizetype times; };
    // One-, two- and four-byte characters, so the limit is counted in UTF-8 bytes, not in UTF-16.
    const Row rows[] = {
        {"Ascii", u"a"_s, 200000},
        {"TwoByte", u"\u00e9"_s, 100000},
        {"FourByte", u"\U0001F600"_s, 50000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString atLimit = row.piece.repeated(row.times);
        // base64Encode is a usable probe for all three rows, since its output always differs from
        // a non-empty text; uppercase would leave the emoji unchanged.
        EXPECT_TRUE(applicableTransforms(atLimit).contains(T::base64Encode));
        const QString overLimit = atLimit + u"a";
        EXPECT_TRUE(applicableTransforms(overLimit).isEmpty());
        // Direct application ignores the listing limit.
        EXPECT_TRUE(apply(T::base64Encode, overLimit).has_value());
    }
}

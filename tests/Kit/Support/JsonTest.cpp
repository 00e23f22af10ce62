/*
 * Holds the JSON helpers to exact bytes when writing and to the behaviour of nlohmann's parser
 * when reading. Writer tests parse their input with the library, so a fault in the project's own
 * reader cannot hide one in the writer. Reader tests go the other way: Json::parse and the library
 * get the same bytes and must agree on acceptance, values and member order, over chosen edge cases
 * and over randomly damaged text. Nesting depth is where the two may differ, as Json::parse has a
 * limit of its own. The last tests fix the strict text forms of dates, binary data and UUIDs.
 */
#include "Kit/Support/Json.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <optional>

#include "tests/support/TestPrinters.h"

namespace {

// One layout case. Both texts are C strings, so a row cannot hold a raw NUL byte; a NUL has to be
// written as a JSON escape.
struct WriteCase
{
    const char *name;
    const char *input; // parsed with member order kept
    Json::WriteOptions options;
    const char *expected;
};

// Has no state of its own and just carries the parameter. The instantiated cases run as
// Layouts/JsonWriteTest, which is why plain tests below can use the name JsonWriteTest as well.
class JsonWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(JsonWriteTest, WritesLayout)
{
    const auto &row = GetParam();
    const auto value = Json::Value::parse(row.input);
    EXPECT_EQ(Json::write(value, row.options), QByteArray(row.expected));
}

// The default options: no blanks, and members in the order they were added. The other three differ
// from it just in the flags they set.
constexpr Json::WriteOptions compact{};
constexpr Json::WriteOptions pretty{.pretty = true};
constexpr Json::WriteOptions sorted{.sortedKeys = true};
constexpr Json::WriteOptions prettySorted{.pretty = true, .sortedKeys = true};

// Expected texts are compared byte for byte. Integers stay exact beyond what a double holds:
// 9007199254740993 is 2^53 + 1. Doubles are written in full up to 1e20 and down to -2.5e-7, with
// an exponent from 1e21 and from -2.5e-8, and a whole double loses its fraction, so 1.0 becomes 1.
// Slashes, U+007F and U+2028 are left unescaped.
INSTANTIATE_TEST_SUITE_P(Layouts, JsonWriteTest, ::testing::Values(
    WriteCase{"Compact", R"({ "a" : [1, {"b": "x/y"}], "c": null })", compact,
              R"({"a":[1,{"b":"x/y"}],"c":null})"},
    WriteCase{"Pretty", R"({"a":[1,{"b":"x/y"}]})", pretty,
              "{\n  \"a\" : [\n    1,\n    {\n      \"b\" : \"x/y\"\n    }\n  ]\n}"},
    WriteCase{"PrettyEmptyContainers", R"({"a":{},"b":[],"c":[true,false]})", pretty,
              "{\n  \"a\" : {},\n  \"b\" : [],\n  \"c\" : [\n    true,\n    false\n  ]\n}"},
    WriteCase{"PrettyScalarTopLevel", R"("x")", pretty, R"("x")"},
    WriteCase{"KeysKeptInOrder", R"({"b":1,"a":{"d":2,"c":3}})", compact,
              R"({"b":1,"a":{"d":2,"c":3}})"},
    WriteCase{"KeysSortedAtEveryLevel", R"({"b":1,"a":[{"d":2,"c":3}],"B":0})", sorted,
              R"({"B":0,"a":[{"c":3,"d":2}],"b":1})"},
    WriteCase{"SortedPretty", R"({"z":{"y":1,"x":2}})", prettySorted,
              "{\n  \"z\" : {\n    \"x\" : 2,\n    \"y\" : 1\n  }\n}"},
    // UTF-16 puts a supplementary character (a surrogate pair) before U+FF01; UTF-8 would not.
    WriteCase{"SortedByUtf16Units", "{\"\xEF\xBC\x81\":1,\"\xF0\x9F\x98\x80\":2,\"\xC3\xA9\":3,\"z\":4}",
              sorted, "{\"z\":4,\"\xC3\xA9\":3,\"\xF0\x9F\x98\x80\":2,\"\xEF\xBC\x81\":1}"},
    WriteCase{"SortedPrefixFirst", R"({"ab":1,"a":2,"":3})", sorted, R"({"":3,"a":2,"ab":1})"},
    WriteCase{"Escapes", R"(["q\"b\\ \n\r\t\b\f\u0001\u001f\u007f / \u00e9 \u2028"])", compact,
              "[\"q\\\"b\\\\ \\n\\r\\t\\b\\f\\u0001\\u001f\x7f / \xC3\xA9 \xE2\x80\xA8\"]"},
    WriteCase{"Integers", R"([0,-3,9007199254740993,18446744073709551615,-9223372036854775808])",
              compact, R"([0,-3,9007199254740993,18446744073709551615,-9223372036854775808])"},
    WriteCase{"Floats", R"([1.5,0.1,1e30,-2.5e-7,-2.5e-8,1.0,100000.0,1e20,1e21,5e-324])", compact,
              R"([1.5,0.1,1e+30,-0.00000025,-2.5e-08,1,100000,100000000000000000000,1e+21,5e-324])"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JsonWriteTest, WrittenValuesReadBackUnchanged)
{
    // The string mixes a quote, a backslash, a NUL escape and a surrogate pair, and the numbers
    // include the largest finite double, so lost digits or a wrong escape would show in the
    // comparison.
    const auto value = Json::Value::parse(
        R"({"s":"a\"\\\n\u0000\u00e9\ud83d\ude00/","n":[1,-2,0.1,1e-300,1.7976931348623157e308],"o":{},"b":false})");
    for (const auto options : {compact, pretty, sorted, prettySorted}) {
        const auto back = Json::parse(Json::write(value, options));
        ASSERT_TRUE(back.ok()) << back.error().toStdString();
        // Compared without regard to member order: the sorted layouts reorder members.
        EXPECT_EQ(nlohmann::json(back.value()), nlohmann::json(value));
    }
}

TEST(JsonWriteTest, NonFiniteNumbersAreNull)
{
    // The braces build an array of two numbers. JSON has no notation for NaN or infinity, so the
    // writer must put something else in their place to keep the output readable.
    const Json::Value value = {std::nan(""), HUGE_VAL};
    EXPECT_EQ(Json::write(value), QByteArray("[null,null]"));
}

// The input is a QByteArray rather than a C string because some rows are built at run time, up to
// several hundred thousand bytes long.
struct ParseErrorCase
{
    const char *name;
    QByteArray input;
};

class JsonParseErrorTest : public ::testing::TestWithParam<ParseErrorCase> {};

TEST_P(JsonParseErrorTest, Fails)
{
    // Checks that there is a message but not its wording, so messages can be reworded freely.
    const auto result = Json::parse(GetParam().input);
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.error().isEmpty());
}

// DeepButClosed is well-formed, so the nesting limit is the sole reason to refuse its 513 levels.
// The two unclosed deep rows must come back as errors too, without exhausting the stack. Among the
// UTF-8 rows, C0 AF is an overlong form of the slash and ED A0 80 encodes the surrogate U+D800.
INSTANTIATE_TEST_SUITE_P(Inputs, JsonParseErrorTest, ::testing::Values(
    ParseErrorCase{"Empty", ""},
    ParseErrorCase{"Blank", "  \n"},
    ParseErrorCase{"Truncated", R"({"a":[1,2)"},
    ParseErrorCase{"TruncatedString", R"(["abc)"},
    ParseErrorCase{"TrailingComma", "[1,]"},
    ParseErrorCase{"SingleQuotes", "{'a':1}"},
    ParseErrorCase{"Comment", "[1] // note"},
    ParseErrorCase{"TrailingGarbage", "[1] x"},
    ParseErrorCase{"TwoValues", "{} {}"},
    ParseErrorCase{"LeadingZero", "[01]"},
    ParseErrorCase{"NaN", "[NaN]"},
    ParseErrorCase{"RawControlInString", "[\"a\nb\"]"},
    ParseErrorCase{"InvalidUtf8Byte", "[\"a\xFF\"]"},
    ParseErrorCase{"OverlongUtf8", "[\"\xC0\xAF\"]"},
    ParseErrorCase{"EncodedSurrogate", "[\"\xED\xA0\x80\"]"},
    ParseErrorCase{"TruncatedUtf8", "[\"\xE2\x82\"]"},
    ParseErrorCase{"Utf8OutsideString", "[1,\xC3\xA9]"},
    ParseErrorCase{"LoneSurrogateEscape", R"(["\ud800"])"},
    ParseErrorCase{"DeepArrays", QByteArray(100000, '[')},
    ParseErrorCase{"DeepObjects", QByteArray("{\"a\":").repeated(100000)},
    ParseErrorCase{"DeepButClosed", QByteArray(513, '[') + QByteArray(513, ']')}),
    [](const auto &info) { return std::string(info.param.name); });

// The reader builds documents itself so that an object of many members stays linear to read;
// what it builds must be what nlohmann's own reader builds: member order kept, a repeated key
// keeping its first place and its last value.
TEST(JsonParseTest, BuildsWhatTheLibraryBuilds)
{
    QByteArray wide = "{";
    // The keys run from k0 to k1999 and then start again at k0, so 2000 members remain: k0 keeps
    // first place with the value 2000, and k1999 stays last with 1999.
    for (int i = 0; i < 3000; ++i) {   // the last thousand repeat keys
        wide += i ? "," : "";
        wide += "\"k" + QByteArray::number(i % 2000) + "\":" + QByteArray::number(i);
    }
    wide += "}";
    const QByteArray documents[] = {
        R"({"b":1,"a":{"d":[],"c":{}},"e":[1,"x",null,true,2.5,-3,18446744073709551615]})",
        R"({"a":1,"b":2,"a":{"x":1},"a":3})",
        R"([{"a":1,"a":[1,{"b":2,"b":[]}]},[],{}])",
        R"("scalar")",
        "[]",
        wide,
    };
    for (const QByteArray &document : documents) {
        // The wide document would flood a failure message, so the trace is cut to 80 bytes.
        SCOPED_TRACE(document.left(80).toStdString());
        const auto parsed = Json::parse(document);
        ASSERT_TRUE(parsed.ok()) << parsed.error().toStdString();
        const Json::Value expected = Json::Value::parse(document.cbegin(), document.cend());
        EXPECT_EQ(parsed.value(), expected);
        // Equality treats 1 and 1.0 as the same number, while the dumped texts differ, so this
        // second check catches a number read as the wrong type.
        EXPECT_EQ(parsed->dump(), expected.dump());
    }
}

namespace {

// Same values of the same JSON types (an exact integer must not come back as a double).
bool sameTree(const Json::Value &a, const Json::Value &b)
{
    // The library has separate types for signed, unsigned and floating numbers, so this is where
    // an integer read as a double is caught. The equal sizes also let the loops below walk both
    // values without running past the end of the second.
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    if (a.is_object()) {
        // Members are compared in step, so the same members in another order count as a
        // difference.
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            if (i.key() != j.key() || !sameTree(i.value(), j.value()))
                return false;
        }
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameTree(a[i], b[i]))
                return false;
        }
        return true;
    }
    // Leaves are compared by their text because that tells -0.0 from 0.0, which compare as equal
    // numbers.
    return a.dump() == b.dump();
}

// Turns the library's exceptions into an empty result, so that acceptance can be compared with
// Json::parse as a plain yes or no.
std::optional<Json::Value> libraryParse(const QByteArray &document)
{
    try {
        return Json::Value::parse(document.cbegin(), document.cend());
    } catch (const Json::Value::exception &) {
        // The base class is caught because refusals come in more than one type: a number such as
        // 1e309 raises an out-of-range error, not a parse error.
        return std::nullopt;
    }
}

} // namespace

// The reader has a lexer of its own; it must accept exactly what nlohmann accepts and read the
// same values: numbers at the edges of their types, escapes, UTF-8 at the edges of well-formed.
TEST(JsonParseTest, ReadsAndRefusesWhatTheLibraryDoes)
{
    // No outcome is noted here, since the library decides it. Several entries come in pairs around
    // a limit: 9223372036854775807 is the last signed 64-bit integer, and 18446744073709551616 is
    // one past the last unsigned one. The byte order mark is tried whole, cut short and after a
    // blank.
    const QByteArray documents[] = {
        "0", "-0", "-0.0", "1E2", "1e+2", "2.5e-3", "1e-400", "-1e-400", "4.9e-324", "1e308",
        "1e309", "-1e309", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
        "-9223372036854775809", "18446744073709551615", "18446744073709551616", "1.", ".5", "-",
        "+1", "01", "-01", "1e", "1e+", "0x10", "1.5e3.2", " \t\r\n[ ]\n", "[1 2]", "{\"a\" 1}",
        "{\"a\":}", "{,}", "[,1]", "{\"a\":1,}", "tru", "nul", "falsey", "[true,false,null]",
        R"("\"\\\/\b\f\n\r\t")", R"("\u0041\u00e9\u20AC\uD83D\uDE00")", R"("\u0000")",
        R"("\uDE00")", R"("\uD83D")", R"("\uD83Dx")", R"("\uD83D\u0041")", R"("\u12")",
        R"("\u12G4")", R"("\x")", "\"\x7F\"", "\"\xC2\x80\"", "\"\xDF\xBF\"", "\"\xE0\x9F\xBF\"",
        "\"\xE0\xA0\x80\"", "\"\xED\x9F\xBF\"", "\"\xEE\x80\x80\"", "\"\xF0\x8F\xBF\xBF\"",
        "\"\xF0\x90\x80\x80\"", "\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"",
        "\"\xC1\xBF\"", "\"\x80\"", "\"\xE2\x82\xAC\xAC\"", "\"a\tb\"", "\xEF\xBB\xBF[1]",
        "\xEF\xBB[1]", " \xEF\xBB\xBF[1]", "[\"a\"]]", "{\"a\":{\"b\":[]}}}", "\"\"", "[\"\\",
    };
    for (const QByteArray &document : documents) {
        SCOPED_TRACE(document.toStdString());
        const auto ours = Json::parse(document);
        const auto theirs = libraryParse(document);
        // Must stop the test on a mismatch: the lines below take the value of both results, which
        // exist just when both readers accepted the text.
        ASSERT_EQ(ours.ok(), theirs.has_value());
        if (theirs) {
            EXPECT_TRUE(sameTree(ours.value(), *theirs)) << ours->dump() << " vs " << theirs->dump();
        }
    }
}

// Random damage to a document with every kind of token: after each edit both readers must agree.
TEST(JsonParseTest, AgreesWithTheLibraryOnDamagedDocuments)
{
    // The raw non-ASCII characters matter as much as the escapes: they let a single-byte edit cut
    // a UTF-8 sequence in two.
    const QByteArray seed = R"({"id":"4F1C","n":[0,-12,3.25e-2,18446744073709551615,1e5],)"
                            R"("s":"caf\u00e9 \"q\" \\ \/ \ud83d\ude00 é€😀","b":[true,false,null],)"
                            R"("o":{"k":{},"l":[[]]}})";
    // Structural characters, letters from the literals and escapes, digits, control characters,
    // and lead and continuation bytes of UTF-8, so that an edit often gives something nearly
    // valid.
    const char pieces[] = "{}[]:,\"\\u0123456789eE.+-tfnlrsaxDEF\x01\x7F\x80\xBF\xC3\xE2\xED\xF0\xF4 \n";
    quint32 state = 12345;
    // A linear congruential generator on unsigned arithmetic, which wraps without undefined
    // behaviour and gives the same edits on every platform. The low eight bits are dropped because
    // they repeat after short periods.
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int round = 0; round < 4000; ++round) {
        QByteArray document = seed;
        for (int edit = 0, edits = 1 + int(next() % 3); edit < edits; ++edit) {
            // At most three bytes are removed from a much longer seed, so the size is never zero
            // here. The position is below the size, so an insertion goes before an existing byte
            // and not after the last one.
            const qsizetype at = qsizetype(next() % quint32(document.size()));
            // The subtraction leaves out the terminating NUL of the array.
            const char piece = pieces[next() % (sizeof pieces - 1)];
            switch (next() % 3) {
            case 0: document.remove(at, 1); break;
            case 1: document.insert(at, piece); break;
            default: document[at] = piece; break;
            }
        }
        const auto ours = Json::parse(document);
        const auto theirs = libraryParse(document);
        ASSERT_EQ(ours.ok(), theirs.has_value()) << document.toStdString();
        if (theirs) {
            ASSERT_TRUE(sameTree(ours.value(), *theirs)) << document.toStdString();
        }
    }
}

TEST(JsonParseTest, AcceptsNestingUpToTheLimit)
{
    // The deepest nesting accepted; the DeepButClosed row above refuses one level more.
    const auto result = Json::parse(QByteArray(512, '[') + QByteArray(512, ']'));
    EXPECT_TRUE(result.ok());
}

TEST(JsonParseTest, ValidityCheckNeedsNoDepthLimit)
{
    // A true answer speaks of syntax alone: Json::parse would refuse this text for its depth. The
    // next check shows that the brackets must still be closed.
    EXPECT_TRUE(Json::isValid(QString(100000, u'[') + QString(100000, u']')));
    EXPECT_FALSE(Json::isValid(QString(100000, u'[')));
    EXPECT_TRUE(Json::isValid(u"{\"a\" : [1, 2.5, null]}"_qs));
    EXPECT_FALSE(Json::isValid(u"{a:1}"_qs));
}

TEST(JsonParseTest, BracketsInsideStringsDoNotCountAsNesting)
{
    // The string holds 2000 brackets, an escaped quote and a brace, hence the 2002 bytes below. A
    // depth count that took the escaped quote for the end of the string would go wrong at the
    // brace.
    const auto result = Json::parse("[\"" + QByteArray(2000, '[') + "\\\"{\"]");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->at(0).get<std::string>().size(), 2002u);
}

TEST(JsonParseTest, ErrorNeverQuotesTheInput)
{
    // The comma is missing right after the secret value, where a message that quotes the last
    // token, as the library's own do, would reveal it.
    const auto result = Json::parse(QByteArray(R"({"password":"hunter2" "x"})"));
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.error().contains(u"hunter2"));
    EXPECT_FALSE(result.error().contains(u"password"));
}

TEST(JsonParseTest, KeepsMemberOrderAndExactIntegers)
{
    const auto result = Json::parse(QString::fromUtf8(R"({"z":9007199254740993,"a":"é😀"})"));
    ASSERT_TRUE(result.ok());
    const auto &object = result.value();
    EXPECT_EQ(object.begin().key(), "z");
    // A double would round this number to 9007199254740992, so the check fails if the integer
    // passes through one.
    EXPECT_EQ(object["z"].get<std::int64_t>(), 9007199254740993LL);
    EXPECT_EQ(Json::fromStd(object["a"].get<std::string>()), QString::fromUtf8("é😀"));
}

TEST(JsonDateTest, WritesUtcWholeSeconds)
{
    // The fraction is cut off, not rounded: 999 milliseconds would otherwise give 09:30:01.
    const QDateTime withFraction(QDate(2024, 5, 1), QTime(9, 30, 0, 999), QTimeZone::utc());
    EXPECT_EQ(Json::encodeDate(withFraction), "2024-05-01T09:30:00Z");

    // Two hours east of UTC, so 01:15:07 on New Year's Day falls on the previous day, month and
    // year.
    const QDateTime eastOfUtc(QDate(2024, 1, 1), QTime(1, 15, 7), QTimeZone(2 * 3600));
    EXPECT_EQ(Json::encodeDate(eastOfUtc), "2023-12-31T23:15:07Z");
}

TEST(JsonDateTest, ReadsBackWhatItWrites)
{
    const QDateTime date(QDate(2024, 2, 29), QTime(23, 59, 59, 500), QTimeZone::utc());
    const auto back = Json::decodeDate(Json::encodeDate(date));
    ASSERT_TRUE(back.has_value());
    // The half second is lost in writing, so the date comes back 500 milliseconds earlier.
    EXPECT_EQ(*back, date.addMSecs(-500));
    EXPECT_EQ(back->timeSpec(), Qt::UTC);
}

TEST(JsonDateTest, DistantPastRoundTrips)
{
    EXPECT_EQ(Json::encodeDate(Json::distantPast()), "0001-01-01T00:00:00Z");
    EXPECT_EQ(Json::decodeDate("0001-01-01T00:00:00Z"), Json::distantPast());
    EXPECT_LT(Json::distantPast(), QDateTime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc()));
}

TEST(JsonDateTest, RejectsOtherForms)
{
    // Some entries have the wrong shape, others the right shape but no such date or time, such as
    // 30 February, hour 24 or second 60. +024 is four characters long and converts to a number, so
    // it shows that the year must consist of digits.
    for (const char *text : {"", "2024-05-01T09:30:00.000Z", "2024-05-01T09:30:00+00:00",
                             "2024-05-01T09:30:00", "2024-05-01 09:30:00Z", "2024-05-01t09:30:00Z",
                             "2024-05-01T09:30:00z", "2024-5-01T09:30:00Z", "24-05-01T09:30:00Z",
                             " 2024-05-01T09:30:00Z", "2024-02-30T00:00:00Z", "2024-13-01T00:00:00Z",
                             "2024-05-01T24:00:00Z", "2024-05-01T09:60:00Z", "2024-05-01T09:30:60Z",
                             "0000-01-01T00:00:00Z", "+024-05-01T09:30:00Z", "2024-05-01", "1714555800"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Json::decodeDate(text).has_value());
    }
}

TEST(JsonDataTest, EncodesStandardBase64)
{
    EXPECT_EQ(Json::encodeData(QByteArray()), "");
    EXPECT_EQ(Json::encodeData("hello"), "aGVsbG8=");
    // The bits of FB FF split into 62, 63 and 60, which gives both characters that differ in the
    // URL alphabet. The length is passed so that the array does not depend on a terminator.
    EXPECT_EQ(Json::encodeData(QByteArray("\xFB\xFF", 2)), "+/8=");
}

TEST(JsonDataTest, DecodesOnlyPaddedStandardBase64)
{
    // An empty optional means refused. Empty text is different: it decodes to a present value of
    // no bytes.
    struct Row { const char *text; std::optional<QByteArray> bytes; };
    const Row rows[] = {
        {"", QByteArray()},
        {"aGVsbG8=", QByteArray("hello")},
        {"aGk=", QByteArray("hi")},
        {"aGVsbG8h", QByteArray("hello!")},
        {"+/8=", QByteArray("\xFB\xFF", 2)},
        {"aGVsbG8", std::nullopt},    // padding missing
        {"aGVs bG8=", std::nullopt},  // blank
        {"aGVsbG8=\n", std::nullopt}, // line break
        {"_-8=", std::nullopt},       // base64url alphabet
        {"aGV=sbG8", std::nullopt},   // padding inside
        {"a===", std::nullopt},
        {"====", std::nullopt},
        {"aGVsbG8*", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Json::decodeData(row.text), row.bytes);
    }
}

TEST(JsonUuidTest, WritesUpperCaseHyphenated)
{
    const QUuid id = QUuid::fromString(u"{6e0f6b1c-58c4-4e5b-9c0d-1f4a7d2b8e01}");
    EXPECT_EQ(Json::encodeUuid(id), "6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E01");
}

TEST(JsonUuidTest, ReadsOnlyTheHyphenatedForm)
{
    const QUuid id = QUuid::fromString(u"6e0f6b1c-58c4-4e5b-9c0d-1f4a7d2b8e01");
    EXPECT_EQ(Json::decodeUuid("6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E01"), id);
    EXPECT_EQ(Json::decodeUuid("6e0f6b1c-58c4-4e5b-9c0D-1f4a7d2b8e01"), id);
    // The entry with 9C0D1-F4A7 has the usual 36 characters but one hyphen a place too late, so
    // checking the length alone would not refuse it.
    for (const char *text : {"", "{6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E01}",
                             "6E0F6B1C58C44E5B9C0D1F4A7D2B8E01", "6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E0G",
                             "6E0F6B1C-58C4-4E5B-9C0D1-F4A7D2B8E01", " 6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E01",
                             "urn:uuid:6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E01"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Json::decodeUuid(text).has_value());
    }
}

} // namespace

/*
 * Pins down a clipboard item's behaviour: its JSON form, the content hash, the title and search
 * text derived from it, its line count and its equality. Small builders make a sparse item, one
 * with every field set, and the smallest JSON object that decodes; the tests alter copies of
 * these, so none depends on another. Items go out through toJson and come back through fromJson,
 * which reports an error for a bad object. The exact strings and key order here are the stored
 * format, so changing them affects files already written.
 */
#include "Kit/Model/ClipboardItem.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "Kit/Model/Pinboard.h"
#include "Kit/Support/Json.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

using Json::Value;

// Parsed from the text form without braces, the same form that the JSON carries.
const QUuid kItemID = QUuid::fromString(u"3F2504E0-4F89-11D3-9A0C-0305E82C3301");
const QUuid kBoardID = QUuid::fromString(u"A1B2C3D4-0000-4000-8000-00000000BEEF");
const QDateTime kCreated(QDate(2024, 5, 1), QTime(9, 30, 0), Qt::UTC);
// Later than the creation date, so a last-used date that was read can be told from one that fell
// back to it.
const QDateTime kUsed(QDate(2024, 5, 2), QTime(18, 0, 5), Qt::UTC);

// Absent and empty text are different states, and callers choose: nullopt for no text, QString()
// for text that is present but empty.
ClipboardItem textItem(std::optional<QString> text)
{
    // The arguments go by position. The last-used date is left empty here and so takes the
    // creation date, and the trailing concealed flag and recognised text are left to their
    // defaults.
    return ClipboardItem(kItemID, ClipboardItemKind::text, std::move(text), {}, {}, {}, {}, {}, {},
                         {}, kCreated, {}, {}, {}, false, QStringLiteral("hash"));
}

// Every field set, the dates with fractions of a second that the file does not keep.
ClipboardItem fullItem()
{
    // Values that a careless format would damage: quotes, an emoji and a slash in the text, a
    // width beyond 32 bits, a negative height, and RTF bytes with a zero inside. That zero is why
    // the length 8 is given; without it the array would end after "1".
    return ClipboardItem(kItemID, ClipboardItemKind::code, QStringLiteral("let x = \"é 🙂\"/"),
                         QByteArray("{\\rtf1\0\xff", 8), QStringList{u"/tmp/a b.txt"_s, u"/tmp/ü"_s},
                         QStringLiteral("3F2504E0.png"), qint64(1) << 40, -7,
                         QStringLiteral("org.example.editor"), QStringLiteral("Editor"),
                         kCreated.addMSecs(250), kUsed.addMSecs(999), kBoardID,
                         QStringLiteral("Title"), true, QStringLiteral("0123abcd"), true,
                         QStringLiteral("recognised"));
}

// The smallest object that decodes: the four required keys.
Value minimalObject()
{
    // A list made up of pairs that start with a string becomes a JSON object in this library, not
    // an array of arrays.
    return Value{{"id", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
                 {"kind", "text"},
                 {"createdAt", "2024-05-01T09:30:00Z"},
                 {"contentHash", "hash"}};
}

// For objects that must decode. A failure is recorded with its message and a plain item is
// returned, since a fatal assertion cannot be used in a function that returns a value.
ClipboardItem decode(const Value &object)
{
    auto result = ClipboardItem::fromJson(object);
    EXPECT_TRUE(result.ok()) << result.error().toStdString();
    return result.ok() ? result.value() : textItem(std::nullopt);
}

// Gives the keys in the order the object holds them. That is the order of insertion only because
// the value type keeps it; the library's default object type would sort them.
std::vector<std::string> keysOf(const Value &object)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items())
        keys.push_back(key);
    return keys;
}

} // namespace

TEST(ClipboardItemKindTest, RawValuesTitlesAndSymbols)
{
    // Raw values are what the file stores, while titles and symbols are for display. They can
    // differ, as with "url" and "Link".
    struct Row { ClipboardItemKind kind; const char *raw, *title, *symbol; };
    const Row rows[] = {
        {ClipboardItemKind::text, "text", "Text", "text.alignleft"},
        {ClipboardItemKind::code, "code", "Code", "chevron.left.forwardslash.chevron.right"},
        {ClipboardItemKind::url, "url", "Link", "link"},
        {ClipboardItemKind::color, "color", "Color", "paintpalette.fill"},
        {ClipboardItemKind::image, "image", "Image", "photo"},
        {ClipboardItemKind::file, "file", "File", "doc"},
    };
    // Collects the kinds in row order, so the list of all kinds must match this table in content
    // and order. A new kind fails the test until it gets a row.
    QList<ClipboardItemKind> declared;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.raw);
        declared.append(row.kind);
        EXPECT_EQ(rawValue(row.kind), QString::fromLatin1(row.raw));
        EXPECT_EQ(title(row.kind), QString::fromLatin1(row.title));
        EXPECT_EQ(systemImage(row.kind), QString::fromLatin1(row.symbol));
        // The way back from the raw value must reach the same kind.
        EXPECT_EQ(fromRawValue<ClipboardItemKind>(QString::fromLatin1(row.raw)), row.kind);
    }
    EXPECT_EQ(allClipboardItemKinds(), declared);
    // Raw values are matched with their case, and a title does not stand in for one.
    EXPECT_EQ(fromRawValue<ClipboardItemKind>(u"Text"), std::nullopt);
    EXPECT_EQ(fromRawValue<ClipboardItemKind>(u"link"), std::nullopt);
}

TEST(ClipboardItemTest, ContentHashIsSha256OfKindThenContent)
{
    struct Row { ClipboardItemKind kind; QByteArray content; const char *hash; };
    // The kind goes into the digest, so "abc" as text and "abc" as an image differ and are not
    // taken for the same content. The digests are written out as constants because stored items
    // carry them: a change in the recipe would leave old hashes unlike new ones.
    const Row rows[] = {
        {ClipboardItemKind::text, "abc", "079c78de91949fcda96e4e0c8427e71e4dc90fe78da365a3340a247df7053ff8"},
        {ClipboardItemKind::text, "", "982d9e3eb996f559e633f4d194def3761d909f5a3b647d1a851fead67c32c9d1"},
        {ClipboardItemKind::text, u"été"_s.toUtf8(), "66f87580213037a6d9a8073614fce5f8e0ff7f36d933b0de7bfb85d73d033c4b"},
        {ClipboardItemKind::image, "abc", "014d0d6c0f2f0410488f24902cecea3fa1ca3b269ccea61cde4553ef0a377e0f"},
        {ClipboardItemKind::file, "/tmp/a.txt\n/tmp/b.txt", "97b12269ad03b65bbebad3287906ebf66cfa5c5ca3c24b889df355f06c21d344"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.hash);
        EXPECT_EQ(ClipboardItem::makeContentHash(row.kind, row.content), QString::fromLatin1(row.hash));
    }
}

TEST(ClipboardItemTest, LegacyIsPinnedFillsOnlyAMissingBoard)
{
    struct Row { const char *name; Value pinboardID; Value isPinned; std::optional<QUuid> expected; };
    const std::string board = Json::encodeUuid(kBoardID);
    // The old flag is consulted only when there is no board. A board wins over both true and
    // false, and with one present even a flag of the wrong type is ignored instead of failing the
    // decode.
    const Row rows[] = {
        {"pinned without board goes to Favorites", Value(), true, Pinboard::favoritesID()},
        {"unpinned without board", Value(), false, std::nullopt},
        {"neither key", Value(), Value(), std::nullopt},
        {"board with isPinned false keeps board", board, false, kBoardID},
        {"board with isPinned true keeps board", board, true, kBoardID},
        {"board with isPinned of wrong type keeps board", board, "yes", kBoardID},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Value object = minimalObject();
        // A null value reads as absent, so the null rows also cover explicit nulls.
        object["pinboardID"] = row.pinboardID;
        object["isPinned"] = row.isPinned;
        // The helper also expects the decode to succeed, so the row with the flag of the wrong
        // type checks that too.
        EXPECT_EQ(decode(object).pinboardID(), row.expected);
    }
}

TEST(ClipboardItemTest, WritesKeysInFieldOrderWithComputedIsPinned)
{
    const std::string full = fullItem().toJson().dump();
    // Compares the whole string, so order, escaping and number form are all fixed: the quotes are
    // escaped, the slash and the non-ASCII characters are not. The .999 of the last-used date is
    // cut off, giving 05 seconds, not rounded up to 06. The pinned flag at the end is derived from
    // the board.
    EXPECT_EQ(full,
              R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","kind":"code",)"
              R"("text":"let x = \"é 🙂\"/","rtfData":"e1xydGYxAP8=",)"
              R"("filePaths":["/tmp/a b.txt","/tmp/ü"],"imageFileName":"3F2504E0.png",)"
              R"("imagePixelWidth":1099511627776,"imagePixelHeight":-7,)"
              R"("sourceBundleID":"org.example.editor","sourceAppName":"Editor",)"
              R"("createdAt":"2024-05-01T09:30:00Z","lastUsedAt":"2024-05-02T18:00:05Z",)"
              R"("pinboardID":"A1B2C3D4-0000-4000-8000-00000000BEEF","customTitle":"Title",)"
              R"("isManual":true,"contentHash":"0123abcd","isConcealed":true,)"
              R"("recognizedText":"recognised","isPinned":true})");

    // Unpinned, not concealed, not manual: "isConcealed" is left out, "isManual" and
    // "isPinned" are still written, and "lastUsedAt" is written although it equals createdAt.
    const Value minimal = textItem(std::nullopt).toJson();
    // Absent optional fields leave no key at all, not a null.
    EXPECT_EQ(keysOf(minimal), (std::vector<std::string>{"id", "kind", "createdAt", "lastUsedAt",
                                                         "isManual", "contentHash", "isPinned"}));
    EXPECT_EQ(minimal["isManual"], false);
    EXPECT_EQ(minimal["isPinned"], false);
    EXPECT_EQ(minimal["lastUsedAt"], "2024-05-01T09:30:00Z");
}

TEST(ClipboardItemTest, RoundTripKeepsEverythingButFractionsOfSeconds)
{
    const ClipboardItem original = fullItem();
    ClipboardItem expected = original;
    // Both dates are set back to whole seconds, the one difference the file is allowed to make.
    expected.setCreatedAt(kCreated);
    expected.setLastUsedAt(kUsed);

    // Through the file's bytes, as the history file does.
    const auto parsed = Json::parse(Json::write(original.toJson()));
    ASSERT_TRUE(parsed.ok()) << parsed.error().toStdString();
    const ClipboardItem decoded = decode(parsed.value());
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(decoded.id(), kItemID);

    // Defaults read back as written: not concealed, not manual, absent optionals stay absent.
    const ClipboardItem plain = textItem(QString());
    // The text here is present but empty and must not come back as absent.
    EXPECT_EQ(decode(plain.toJson()), plain);
}

TEST(ClipboardItemTest, LastUsedAtDefaultsToCreatedAt)
{
    EXPECT_EQ(textItem(u"x"_s).lastUsedAt(), kCreated);
    EXPECT_EQ(decode(minimalObject()).lastUsedAt(), kCreated);
    // For this optional key an explicit null reads like a missing one. For a required key such as
    // the id it is an error.
    Value withNull = minimalObject();
    withNull["lastUsedAt"] = nullptr;
    EXPECT_EQ(decode(withNull).lastUsedAt(), kCreated);
    Value withDate = minimalObject();
    withDate["lastUsedAt"] = "2024-05-02T18:00:05Z";
    EXPECT_EQ(decode(withDate).lastUsedAt(), kUsed);
}

TEST(ClipboardItemTest, ReadsKeysInAnyOrderAndIgnoresUnknownOnes)
{
    // The id is in lower case and still equals the constant, and the object under the unknown key
    // is skipped without an error.
    const Value object = Value::parse(R"({"contentHash":"hash","future":{"a":1},"isManual":true,)"
                                      R"("createdAt":"2024-05-01T09:30:00Z","kind":"url",)"
                                      R"("id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301"})");
    const ClipboardItem item = decode(object);
    EXPECT_EQ(item.id(), kItemID);
    EXPECT_EQ(item.kind(), ClipboardItemKind::url);
    EXPECT_TRUE(item.isManual());
    EXPECT_FALSE(item.isConcealed());
}

TEST(ClipboardItemTest, DecodeFailuresNameTheKeyButNeverTheValue)
{
    struct Row { const char *key; Value value; bool erase; };
    // Rows that erase drop a required key; the others put a wrong value in its place. Numbers are
    // not converted: 480.0 is refused for a height although it is whole, and so is "640" as a
    // string. 1 << 63 is 9223372036854775808, one more than a signed 64-bit integer holds, and
    // must fail instead of wrapping to a negative number.
    const Row rows[] = {
        {"id", {}, true},
        {"kind", {}, true},
        {"createdAt", {}, true},
        {"contentHash", {}, true},
        {"id", nullptr, false},
        {"contentHash", nullptr, false},
        {"id", "secret-not-a-uuid", false},
        {"id", 42, false},
        {"kind", "secret-kind", false},
        {"kind", 1, false},
        {"createdAt", "2024-05-01 09:30:00", false},
        {"createdAt", 1714555800, false},
        {"lastUsedAt", "yesterday-secret", false},
        {"pinboardID", "secret-board", false},
        {"text", 12, false},
        {"rtfData", "%%secret%%", false},
        {"filePaths", "/tmp/secret", false},
        {"filePaths", Value::array({"/tmp/a", 3}), false},
        {"imagePixelWidth", 12.5, false},
        {"imagePixelWidth", "640", false},
        {"imagePixelHeight", 480.0, false},
        {"imagePixelHeight", Value(std::uint64_t(1) << 63), false},
        {"isManual", "true", false},
        {"isConcealed", 1, false},
        {"customTitle", false, false},
        {"recognizedText", Value::array(), false},
        {"contentHash", Value::object(), false},
    };
    for (const Row &row : rows) {
        Value object = minimalObject();
        if (row.erase)
            object.erase(row.key);
        else
            object[row.key] = row.value;
        SCOPED_TRACE(object.dump());
        const auto result = ClipboardItem::fromJson(object);
        ASSERT_FALSE(result.ok());
        // The key is looked for with its quotes, so a mention of the word elsewhere in the message
        // would not pass.
        EXPECT_TRUE(result.error().contains(u'"' + QLatin1StringView(row.key) + u'"'))
            << result.error().toStdString();
        // Many of the wrong values contain this word as a marker. Finding it means that the value
        // was copied into the message, and with it what a user had on the clipboard could reach
        // wherever errors are shown.
        EXPECT_FALSE(result.error().contains(u"secret")) << result.error().toStdString();
    }
    // The whole must be an object; an array is refused even when its one element would decode.
    EXPECT_FALSE(ClipboardItem::fromJson(Value::array({minimalObject()})).ok());
}

TEST(ClipboardItemTest, DisplayTitle)
{
    // Builds a file item with the given paths; an absent list and an empty one are separate cases.
    auto files = [](std::optional<QStringList> paths) {
        return ClipboardItem(kItemID, ClipboardItemKind::file, {}, {}, std::move(paths), {}, {}, {},
                             {}, {}, kCreated, {}, {}, {}, false, {});
    };
    // Either size can be left out, since the title shows the measures only when both are known.
    auto image = [](std::optional<qint64> width, std::optional<qint64> height) {
        return ClipboardItem(kItemID, ClipboardItemKind::image, {}, {}, {}, u"x.png"_s, width,
                             height, {}, {}, kCreated, {}, {}, {}, false, {});
    };
    // Goes through the setter with the title as given, so any trimming seen is done when the title
    // is shown.
    auto titled = [](std::optional<QString> custom, QString text) {
        ClipboardItem item = textItem(std::move(text));
        item.setCustomTitle(std::move(custom));
        return item;
    };
    auto code = [](QString text) {
        ClipboardItem item = textItem(std::move(text));
        item.setKind(ClipboardItemKind::code);
        return item;
    };
    const QString longLine(300, u'a');
    QString accented;   // e + combining acute: two code units, one character
    // 250 such characters take 500 code units. A cut at 200 characters therefore keeps 400 units,
    // which is the expected left(400); a cut by units would keep only 100 characters.
    for (int i = 0; i < 250; ++i)
        accented += u"e\u0301";

    struct Row { const char *name; ClipboardItem item; QString expected; };
    // A custom title wins once trimmed, unless nothing is left of it. Otherwise text gives its
    // first line that is not blank, files give the first name and the number of the others, so
    // three paths show as "a.txt +2", and an image gives its size. Absent or blank text gives an
    // empty title, while a file item without paths still shows "File".
    const Row rows[] = {
        {"no file paths", files(std::nullopt), u"File"_s},
        {"empty file list", files(QStringList()), u"File"_s},
        {"one file", files(QStringList{u"/home/me/report.pdf"_s}), u"report.pdf"_s},
        {"three files", files(QStringList{u"/tmp/a.txt"_s, u"/tmp/b.txt"_s, u"/tmp/c.txt"_s}), u"a.txt +2"_s},
        {"folder with trailing slash", files(QStringList{u"/home/me/Folder/"_s}), u"Folder"_s},
        {"image with both sizes", image(1920, 1080), u"Image 1920\u00D71080"_s},
        {"image with width only", image(1920, std::nullopt), u"Image"_s},
        {"image with height only", image(std::nullopt, 1080), u"Image"_s},
        {"absent text", textItem(std::nullopt), QString()},
        {"only blank lines", textItem(u"\n  \n\t\r\n\u3000\u2028"_s), QString()},
        {"first non-blank line trimmed of blanks", textItem(u"\r\n \t\n\u00A0 Hello  world \t\nnext"_s), u"Hello  world"_s},
        {"paragraph separator splits", textItem(u"one\u2029two"_s), u"one"_s},
        {"code follows the text rule", code(u"\n  func f() {\n}"_s), u"func f() {"_s},
        {"cut to 200 characters", textItem(longLine), QString(200, u'a')},
        {"cut counts graphemes, not code units", textItem(accented), accented.left(400)},
        {"custom title trimmed", titled(u" \n Mine \t"_s, u"text"_s), u"Mine"_s},
        {"custom title of blanks falls back", titled(u" \t\n\u2028 "_s, u"  body"_s), u"body"_s},
        {"empty custom title falls back", titled(QString(), u"body"_s), u"body"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.item.displayTitle(), row.expected);
    }
}

TEST(ClipboardItemTest, LineCount)
{
    struct Row { const char *name; std::optional<QString> text; qsizetype expected; };
    // The count is the number of breaks plus one, so empty text has one line and "a" with a line
    // feed has two; only absent text gives 0. CR LF is a single break but LF CR is two, which
    // makes three lines. The row of other newline characters holds five breaks and so six lines.
    const Row rows[] = {
        {"absent", std::nullopt, 0},
        {"empty", u""_s, 1},
        {"one line", u"abc"_s, 1},
        {"CR LF is one break", u"a\r\nb"_s, 2},
        {"trailing line feed", u"a\n"_s, 2},
        {"LF CR is two breaks", u"a\n\rb"_s, 3},
        {"lone CR at the end", u"a\r"_s, 2},
        {"only breaks", u"\n\n"_s, 3},
        {"other newline characters", u"a\u000Bb\u000Cc\u0085d\u2028e\u2029f"_s, 6},
        {"tab is no break", u"a\tb"_s, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(textItem(row.text).lineCount(), row.expected);
    }
}

TEST(ClipboardItemTest, SearchTextJoinsPresentValuesInOrder)
{
    ClipboardItem item = textItem(u"body"_s);
    item.setCustomTitle(u"Title"_s);
    item.setSourceAppName(u"Editor"_s);
    item.setFilePaths(QStringList{u"/a b"_s, u"/c"_s});
    item.setRecognizedText(u"ocr"_s);
    // The order is custom title, text, app name, file paths, recognised text, joined by single
    // blanks.
    EXPECT_EQ(item.searchText(), u"Title body Editor /a b /c ocr"_s);

    // Absent values drop out; empty ones keep their place, so blanks meet.
    ClipboardItem sparse = textItem(QString());
    sparse.setCustomTitle(QString());
    sparse.setFilePaths(QStringList{u"/x"_s});
    sparse.setRecognizedText(QString());
    // The parts are empty title, empty text, "/x" and empty recognised text: two blanks stand
    // before the path and one after it. The app name is absent and adds nothing.
    EXPECT_EQ(sparse.searchText(), u"  /x "_s);
    EXPECT_EQ(textItem(std::nullopt).searchText(), QString());
}

TEST(ClipboardItemTest, EqualityCoversEveryField)
{
    const ClipboardItem base = fullItem();
    ClipboardItem sameInstant = base;
    // The same moment written in a zone five hours ahead. Dates are equal by instant, not by how
    // they are expressed.
    sameInstant.setCreatedAt(base.createdAt().toTimeZone(QTimeZone(3600 * 5)));
    EXPECT_EQ(sameInstant, base);

    // Each entry changes one field of the full item and nothing else, so an entry that still
    // compares equal names the field left out of the comparison. The last-used date moves by a
    // single millisecond, finer than the file keeps, so equality in memory is stricter than a
    // round trip. A new field needs an entry here.
    const std::pair<const char *, std::function<void(ClipboardItem &)>> changes[] = {
        {"kind", [](ClipboardItem &i) { i.setKind(ClipboardItemKind::text); }},
        {"text", [](ClipboardItem &i) { i.setText(std::nullopt); }},
        {"rtfData", [](ClipboardItem &i) { i.setRtfData(QByteArray()); }},
        {"filePaths", [](ClipboardItem &i) { i.setFilePaths(i.filePaths()->mid(1)); }},
        {"imageFileName", [](ClipboardItem &i) { i.setImageFileName(std::nullopt); }},
        {"imagePixelWidth", [](ClipboardItem &i) { i.setImagePixelWidth(1); }},
        {"imagePixelHeight", [](ClipboardItem &i) { i.setImagePixelHeight(std::nullopt); }},
        {"sourceBundleID", [](ClipboardItem &i) { i.setSourceBundleID(u"other"_s); }},
        {"sourceAppName", [](ClipboardItem &i) { i.setSourceAppName(std::nullopt); }},
        {"createdAt", [](ClipboardItem &i) { i.setCreatedAt(i.createdAt().addSecs(1)); }},
        {"lastUsedAt", [](ClipboardItem &i) { i.setLastUsedAt(i.lastUsedAt().addMSecs(1)); }},
        {"pinboardID", [](ClipboardItem &i) { i.setPinboardID(std::nullopt); }},
        {"customTitle", [](ClipboardItem &i) { i.setCustomTitle(QString()); }},
        {"isManual", [](ClipboardItem &i) { i.setManual(false); }},
        {"contentHash", [](ClipboardItem &i) { i.setContentHash(u"other"_s); }},
        {"isConcealed", [](ClipboardItem &i) { i.setConcealed(false); }},
        {"recognizedText", [](ClipboardItem &i) { i.setRecognizedText(std::nullopt); }},
    };
    for (const auto &[field, change] : changes) {
        SCOPED_TRACE(field);
        // A fresh copy each time keeps one change from hiding the effect of the next.
        ClipboardItem changed = base;
        change(changed);
        EXPECT_NE(changed, base);
    }
    // The id is varied through the constructor, with everything else copied from the base, so two
    // items with equal content but different ids must differ.
    ClipboardItem otherID(QUuid::createUuid(), base.kind(), base.text(), base.rtfData(), base.filePaths(),
                          base.imageFileName(), base.imagePixelWidth(), base.imagePixelHeight(),
                          base.sourceBundleID(), base.sourceAppName(), base.createdAt(), base.lastUsedAt(),
                          base.pinboardID(), base.customTitle(), base.isManual(), base.contentHash(),
                          base.isConcealed(), base.recognizedText());
    EXPECT_NE(otherID, base);
}

/*
 * Pins down what ClipboardCapture makes of a clipboard's formats: a capture with kind, content and
 * hash, or a reason for skipping. One table of clipboards feeds two parameterized tests: the first
 * compares the outcome with the row, the second checks that the read plan's rule asks for each
 * tracked type that a later reading needs. Separate tests cover secrets that are kept, the default
 * limits, the number of reads and captures made from plain text. The fake pasteboard counts reads
 * per type, which is what the tests about reading rest on.
 */
#include "App/Clipboard/ClipboardCapture.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "App/Platform/Pasteboard.h"
#include "App/Platform/fake/FakePasteboard.h"
#include "Kit/Model/ClipboardItem.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

// gtest finds this printer by argument-dependent lookup, so it stands at global scope and not in
// the unnamed namespace below. Failures then show the reason's raw value.
void PrintTo(ClipboardSkipReason reason, std::ostream *os)
{
    *os << rawValue(reason).toStdString();
}

namespace {

using Formats = QMap<QString, QByteArray>;

// 4 + 36 = 40 units, which fits the small text limit of 48, so a row with this text gets as far as
// the secret rule. With " and more" added it has 49 and is too large first.
const QString githubToken = u"ghp_"_s + QString(36, u'a');
// 13 bytes, of which the rows take the first 8, just within the small image limit, or the first 9,
// one over it. The first 8 are only the PNG signature: the rows expect the bytes back unchanged,
// not a decodable picture.
const QByteArray pngBytes = QByteArrayLiteral("\x89PNG\r\n\x1a\nimage");
// The literal macro takes its length from the array, so the zero byte inside is kept. A QByteArray
// built from a plain char pointer would stop there, after 3 bytes.
const QByteArray tiffBytes = QByteArrayLiteral("II*\0tiff-image");
const QString ignoredApp = u"org.keepassxc.keepassxc"_s;

// Small limits, so that the rules' edges fit in a table: text 48 units, image 8 bytes, RTF 4 bytes.
const ClipboardCaptureLimits smallLimits{48, 8, 4};

// One clipboard and its expected outcome. The defaults let a row name only what matters to it;
// designated initializers must follow the order of these fields, so moving a field means
// reordering the rows.
struct ReadCase
{
    // Becomes the end of the gtest test name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    Formats formats;
    // Without a value the source app is unknown, and the ignored list cannot match it.
    std::optional<QString> source = std::nullopt;
    // No row changes this; reading with secrets allowed is covered by SecretsAreKeptWhenNotSkipped
    // and by the second pass of ReadingAheadCoversEveryReading.
    bool skipSecrets = true;
    // Either a skip reason, or what the capture must hold.
    std::optional<ClipboardSkipReason> skip = std::nullopt;
    // This and the expected contents below are compared only when `skip` is empty.
    ClipboardItemKind kind = ClipboardItemKind::text;
    // Kept exactly, white space included. For files it is the decoded paths joined by line feeds,
    // and for an image it stays empty, even if a link was offered with it.
    std::optional<QString> text = std::nullopt;
    // An extra to text, never a reason to skip: the 4 bytes of "{\rt" are kept, while the 5 of
    // "{\rtf" are dropped and the text is still captured. Code loses its rich text even within the
    // limit.
    std::optional<QByteArray> rtf = std::nullopt;
    std::optional<QStringList> paths = std::nullopt;
    std::optional<QByteArray> image = std::nullopt;
    // Offered, but over the pasteboard's read limit: never read.
    QSet<QString> overLimit = {};
};

class ClipboardCaptureReadTest : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ClipboardCaptureReadTest, FollowsTheRulesInOrder)
{
    const ReadCase &c = GetParam();
    FakePasteboard pasteboard;
    // The types in overLimit are offered as well, but have no bytes to read.
    pasteboard.simulateCopy(c.formats, c.overLimit);

    const ClipboardCaptureOutcome outcome = ClipboardCapture::read(
        pasteboard, c.source, c.skipSecrets, {ignoredApp}, smallLimits);

    if (c.skip) {
        EXPECT_EQ(outcome.skipReason(), c.skip);
        return;
    }
    // The message is evaluated only on failure, when there is a skip reason to dereference.
    ASSERT_TRUE(outcome.isCaptured()) << rawValue(*outcome.skipReason()).toStdString();
    const ClipboardCapture &capture = outcome.capture();
    EXPECT_EQ(capture.kind, c.kind);
    EXPECT_EQ(capture.text, c.text);
    EXPECT_EQ(capture.rtfData, c.rtf);
    EXPECT_EQ(capture.filePaths, c.paths);
    EXPECT_EQ(capture.imageData, c.image);
    // Textual kinds hash as text, files as file, images over their bytes.
    const ClipboardItemKind hashKind = c.kind == ClipboardItemKind::image || c.kind == ClipboardItemKind::file
        ? c.kind : ClipboardItemKind::text;
    // A row that expects a capture must therefore set either image or text, since dereferencing an
    // empty text is undefined. Rich text has no part in the hash.
    const QByteArray hashed = c.image ? *c.image : c.text->toUtf8();
    EXPECT_EQ(capture.contentHash, ClipboardItem::makeContentHash(hashKind, hashed));
}

// Short names for the rows below. Two differ from the constants they refer to: uriList is fileURL,
// and marker is orbelleInternal.
const QString &string = PasteboardType::string;
const QString &rtf = PasteboardType::rtf;
const QString &png = PasteboardType::png;
const QString &tiff = PasteboardType::tiff;
const QString &uriList = PasteboardType::fileURL;
const QString &marker = PasteboardType::orbelleInternal;
const QString &concealedType = PasteboardType::concealed;

// The pasteboard reads ahead of time what the read plan's rule asks for; every later reading of
// the content, whatever its source app and secret setting, must find what it needs among that.
TEST_P(ClipboardCaptureReadTest, ReadingAheadCoversEveryReading)
{
    const ReadCase &c = GetParam();
    FakePasteboard pasteboard;
    pasteboard.simulateCopy(c.formats, c.overLimit);
    // The row's own types plus a fixed list, so that reads of types that are not offered, or are
    // over the limit, are noticed too. Duplicates do no harm, as the results go into a set.
    QStringList known = c.formats.keys();
    known << string << PasteboardType::stringUtf8 << rtf << png << tiff << uriList
          << PasteboardType::kdePasswordManagerHint;

    const PasteboardReadPlan plan = ClipboardCapture::readPlan(smallLimits);
    // Runs the rule straight on the fake, just to learn from the counters which types it asks for.
    plan.rule(pasteboard);
    QSet<QString> readAhead;
    for (const QString &type : known) {
        if (pasteboard.readsOf(type) > 0)
            readAhead.insert(type);
    }
    // Both settings are tried whatever the row says, because the rule is not told which one will
    // apply later.
    for (const bool skipSecrets : {true, false}) {
        // Starts the counts afresh, so that a failure belongs to the reading that follows.
        pasteboard.resetReads();
        // The outcome does not matter here, only the reads it took. The check goes one way: the
        // rule may read more than this reading needs, but not less.
        ClipboardCapture::read(pasteboard, c.source, skipSecrets, {ignoredApp}, smallLimits);
        for (const QString &type : known) {
            if (pasteboard.readsOf(type) > 0) {
                EXPECT_TRUE(readAhead.contains(type)) << type.toStdString() << " was not read ahead";
            }
        }
    }
}

// The rows fix the order of the rules: own write, concealed, ignored app, files, then text against
// image, with size checked before secrets. Lengths are UTF-16 units, so 47 letters and an emoji
// make 49 and exceed 48. File lists are exempt from the text limit: a path of 5 + 60 = 65 units is
// captured. An image wins over a link, but not over a word; at 9 bytes it is too large, so the
// link is used after all and must still pass the secret rule.
INSTANTIATE_TEST_SUITE_P(Pasteboards, ClipboardCaptureReadTest, ::testing::Values(
    ReadCase{.name = "NothingOffered", .formats = {}, .skip = ClipboardSkipReason::empty},
    ReadCase{.name = "OnlyBookkeepingTargets", .formats = {{u"TARGETS"_s, {}}, {u"TIMESTAMP"_s, {}}},
             .skip = ClipboardSkipReason::empty},
    ReadCase{.name = "OurOwnWrite", .formats = {{marker, {}}, {string, "hi"}},
             .skip = ClipboardSkipReason::internalWrite},
    ReadCase{.name = "OurOwnWriteBeforeConcealed",
             .formats = {{marker, {}}, {concealedType, {}}, {string, "hi"}},
             .skip = ClipboardSkipReason::internalWrite},
    ReadCase{.name = "ConcealedMarker", .formats = {{concealedType, {}}, {string, "hunter2"}},
             .skip = ClipboardSkipReason::concealed},
    ReadCase{.name = "TransientMarker",
             .formats = {{PasteboardType::transient, {}}, {string, "hunter2"}},
             .skip = ClipboardSkipReason::concealed},
    ReadCase{.name = "PasswordManagerHint",
             .formats = {{PasteboardType::kdePasswordManagerHint, "secret"}, {string, "hunter2"}},
             .skip = ClipboardSkipReason::concealed},
    ReadCase{.name = "ConcealedBeforeIgnoredApp", .formats = {{concealedType, {}}, {string, "hi"}},
             .source = ignoredApp, .skip = ClipboardSkipReason::concealed},
    ReadCase{.name = "IgnoredApp", .formats = {{string, "hi"}}, .source = ignoredApp,
             .skip = ClipboardSkipReason::ignoredApp},
    ReadCase{.name = "IgnoredAppBeforeFiles", .formats = {{uriList, "file:///tmp/a\r\n"}},
             .source = ignoredApp, .skip = ClipboardSkipReason::ignoredApp},
    ReadCase{.name = "OtherApp", .formats = {{string, "hi"}}, .source = u"org.gnome.gedit"_s,
             .text = u"hi"_s},
    ReadCase{.name = "FilesWinOverText",
             .formats = {{uriList, "file:///tmp/a%20b.txt\r\nfile:///home/u/c\r\n"}, {string, "a b.txt"}},
             .kind = ClipboardItemKind::file, .text = u"/tmp/a b.txt\n/home/u/c"_s,
             .paths = QStringList{u"/tmp/a b.txt"_s, u"/home/u/c"_s}},
    ReadCase{.name = "FilesOverTheTextLimit",
             .formats = {{uriList, QByteArray("file:///tmp/" + QByteArray(60, 'f') + "\r\n")}},
             .kind = ClipboardItemKind::file, .text = u"/tmp/"_s + QString(60, u'f'),
             .paths = QStringList{u"/tmp/"_s + QString(60, u'f')}},
    ReadCase{.name = "WebLinkListIsNoFileList",
             .formats = {{uriList, "https://a.io\r\n"}, {string, "https://a.io"}},
             .kind = ClipboardItemKind::url, .text = u"https://a.io"_s},
    ReadCase{.name = "LinkWithImageIsTheImage", .formats = {{string, " https://a.io "}, {png, pngBytes.first(8)}},
             .kind = ClipboardItemKind::image, .image = pngBytes.first(8)},
    ReadCase{.name = "WordWithImageIsTheWord", .formats = {{string, "hello"}, {png, pngBytes.first(8)}},
             .text = u"hello"_s},
    ReadCase{.name = "LinkWithUnreadableImageIsTheLink", .formats = {{string, "https://a.io"}, {png, {}}},
             .kind = ClipboardItemKind::url, .text = u"https://a.io"_s},
    ReadCase{.name = "LinkWithOversizedImageIsTheLink",
             .formats = {{string, "https://a.io"}, {png, pngBytes.first(9)}},
             .kind = ClipboardItemKind::url, .text = u"https://a.io"_s},
    ReadCase{.name = "SecretLinkWithOversizedImageIsSkipped",
             .formats = {{string, QByteArray("https://a.io/?k=sk-" + QByteArray(20, 'x'))},
                         {png, pngBytes.first(9)}},
             .skip = ClipboardSkipReason::secret},
    ReadCase{.name = "BlankText", .formats = {{string, " \n\t\r\n"}}, .skip = ClipboardSkipReason::empty},
    ReadCase{.name = "BlankTextWithImage", .formats = {{string, "  "}, {png, pngBytes.first(8)}},
             .kind = ClipboardItemKind::image, .image = pngBytes.first(8)},
    ReadCase{.name = "WhiteSpaceIsKept", .formats = {{string, "  hi \n"}}, .text = u"  hi \n"_s},
    ReadCase{.name = "TextAtTheLimit", .formats = {{string, QByteArray(48, 'a')}}, .text = QString(48, u'a')},
    ReadCase{.name = "TextOverTheLimit", .formats = {{string, QByteArray(49, 'a')}},
             .skip = ClipboardSkipReason::tooLarge},
    ReadCase{.name = "EmojiCountsAsTwoUnits",
             .formats = {{string, QByteArray(QByteArray(47, 'a') + "\xF0\x9F\x98\x80")}},
             .skip = ClipboardSkipReason::tooLarge},
    ReadCase{.name = "SecretSkipped", .formats = {{string, githubToken.toUtf8()}},
             .skip = ClipboardSkipReason::secret},
    ReadCase{.name = "TooLargeBeforeSecret",
             .formats = {{string, QByteArray(githubToken.toUtf8() + " and more")}},
             .skip = ClipboardSkipReason::tooLarge},
    ReadCase{.name = "RichTextWithinLimit", .formats = {{string, "hi"}, {rtf, "{\\rt"}},
             .text = u"hi"_s, .rtf = QByteArray("{\\rt")},
    ReadCase{.name = "RichTextOverLimit", .formats = {{string, "hi"}, {rtf, "{\\rtf"}}, .text = u"hi"_s},
    ReadCase{.name = "CodeNeverKeepsRichText", .formats = {{string, "x = f(1);"}, {rtf, "{\\rt"}},
             .kind = ClipboardItemKind::code, .text = u"x = f(1);"_s},
    ReadCase{.name = "OnlyRichText", .formats = {{rtf, "{\\rt"}}, .skip = ClipboardSkipReason::empty},
    ReadCase{.name = "PNGBeforeTIFF", .formats = {{tiff, tiffBytes.first(8)}, {png, pngBytes.first(8)}},
             .kind = ClipboardItemKind::image, .image = pngBytes.first(8)},
    ReadCase{.name = "TIFFWhenPNGIsMissing", .formats = {{tiff, tiffBytes.first(8)}, {png, {}}},
             .kind = ClipboardItemKind::image, .image = tiffBytes.first(8)},
    ReadCase{.name = "ImageAtTheLimit", .formats = {{png, pngBytes.first(8)}},
             .kind = ClipboardItemKind::image, .image = pngBytes.first(8)},
    ReadCase{.name = "ImageOverTheLimit", .formats = {{png, pngBytes.first(9)}},
             .skip = ClipboardSkipReason::tooLarge},
    ReadCase{.name = "ListedImageWithoutData", .formats = {{png, {}}}, .skip = ClipboardSkipReason::empty},
    // Types the pasteboard found over its read limit and did not read.
    ReadCase{.name = "TextOverTheReadLimit", .formats = {}, .skip = ClipboardSkipReason::tooLarge,
             .overLimit = {string}},
    ReadCase{.name = "TextOverTheReadLimitIsNoLinkBeforeAnImage", .formats = {{png, pngBytes.first(8)}},
             .skip = ClipboardSkipReason::tooLarge, .overLimit = {string}},
    ReadCase{.name = "PNGOverTheReadLimitIsNotReplacedByTIFF", .formats = {{tiff, tiffBytes.first(8)}},
             .skip = ClipboardSkipReason::tooLarge, .overLimit = {png}},
    ReadCase{.name = "LinkWithImageOverTheReadLimitIsTheLink", .formats = {{string, "https://a.io"}},
             .kind = ClipboardItemKind::url, .text = u"https://a.io"_s, .overLimit = {png}},
    ReadCase{.name = "RichTextOverTheReadLimitIsDropped", .formats = {{string, "hi"}}, .text = u"hi"_s,
             .overLimit = {rtf}},
    ReadCase{.name = "FileListOverTheReadLimitLeavesTheText", .formats = {{string, "a"}},
             .text = u"a"_s, .overLimit = {uriList}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ClipboardCaptureTest, SecretsAreKeptWhenNotSkipped)
{
    FakePasteboard pasteboard;
    pasteboard.simulateCopy({{string, githubToken.toUtf8()}});
    // No limits are passed, so the defaults apply, and the empty list ignores no app.
    const auto outcome = ClipboardCapture::read(pasteboard, std::nullopt, false, {});
    ASSERT_TRUE(outcome.isCaptured());
    EXPECT_EQ(outcome.capture().text, githubToken);
}

// The real limits, at their edges.
TEST(ClipboardCaptureTest, DefaultLimits)
{
    // Sizes below are derived from these fields, so the cases stay on the edges if a default
    // changes; only the names of the text cases speak of a million.
    const ClipboardCaptureLimits limits;
    struct Case
    {
        const char *name;
        Formats formats;
        bool captured;
    };
    const QByteArray rtfAtLimit(limits.maxRTFBytes, 'r');
    // The letters are ASCII, so bytes and text units are equal in number. The images are mere
    // filler, since only their size counts here.
    const Case cases[] = {
        {"TextOfAMillionUnits", {{string, QByteArray(limits.maxTextLength, 'a')}}, true},
        {"TextOfAMillionAndOneUnits", {{string, QByteArray(limits.maxTextLength + 1, 'a')}}, false},
        {"ImageAtTheLimit", {{png, QByteArray(limits.maxImageBytes, 'p')}}, true},
        {"ImageOneByteOver", {{png, QByteArray(limits.maxImageBytes + 1, 'p')}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakePasteboard pasteboard;
        pasteboard.simulateCopy(c.formats);
        const auto outcome = ClipboardCapture::read(pasteboard, std::nullopt, true, {}, limits);
        EXPECT_EQ(outcome.isCaptured(), c.captured);
        // Being skipped is not enough: another reason would mean that the limit was not what
        // stopped it.
        if (!c.captured) {
            EXPECT_EQ(outcome.skipReason(), ClipboardSkipReason::tooLarge);
        }
    }

    // Rich text cannot join the table, because going over its limit still gives a capture, only
    // without rtfData.
    FakePasteboard pasteboard;
    pasteboard.simulateCopy({{string, "hi"}, {rtf, rtfAtLimit}});
    EXPECT_EQ(ClipboardCapture::read(pasteboard, std::nullopt, true, {}, limits).capture().rtfData,
              rtfAtLimit);
    // One byte more than the limit; the new copy replaces the previous one on the same pasteboard.
    pasteboard.simulateCopy({{string, "hi"}, {rtf, rtfAtLimit + 'r'}});
    EXPECT_EQ(ClipboardCapture::read(pasteboard, std::nullopt, true, {}, limits).capture().rtfData,
              std::nullopt);
}

// Every question to the pasteboard is a round trip to the app that copied: only what a rule needs
// is asked for.
TEST(ClipboardCaptureTest, ReadsOnlyWhatTheRulesNeed)
{
    FakePasteboard pasteboard;
    pasteboard.simulateCopy({{marker, {}}, {string, "hi"}, {png, pngBytes}});
    // Resetting after the copy leaves only the reads made by the call below in the counters.
    pasteboard.resetReads();
    ClipboardCapture::read(pasteboard, std::nullopt, true, {});
    // The marker alone settles the outcome, so none of the content is fetched. Counts cannot be
    // negative, so a sum of 0 means 0 for each type.
    EXPECT_EQ(pasteboard.readsOf(string) + pasteboard.readsOf(png) + pasteboard.readsOf(rtf), 0);

    pasteboard.simulateCopy({{string, "hello"}, {png, pngBytes}});
    pasteboard.resetReads();
    ClipboardCapture::read(pasteboard, std::nullopt, true, {});
    // One reading has to serve every rule that looks at the text, from its kind to its hash.
    EXPECT_EQ(pasteboard.readsOf(string), 1);
    EXPECT_EQ(pasteboard.readsOf(png), 0);   // a word wins over the image without reading it
    EXPECT_EQ(pasteboard.readsOf(rtf), 0);   // not offered
    EXPECT_EQ(pasteboard.readsOf(uriList), 0);
}

TEST(ClipboardCaptureTest, TextCaptureOfATransformedText)
{
    const ClipboardCapture capture = ClipboardCapture::fromText(u"https://a.io"_s);
    EXPECT_EQ(capture.kind, ClipboardItemKind::url);
    // The kind is url, but the hash is made as text, just as for a link read from the pasteboard,
    // so the same link gets the same hash either way.
    EXPECT_EQ(capture.contentHash, ClipboardItem::makeContentHash(ClipboardItemKind::text, "https://a.io"));
    EXPECT_EQ(capture.rtfData, std::nullopt);
}

} // namespace

#include "App/Platform/Pasteboard.h"
#include "App/Platform/fake/FakePasteboard.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// --- What types() reports for what an owner offers ---------------------------------------------

struct TypesCase
{
    const char *name;
    QMap<QString, QByteArray> offered;
    QStringList expected;
};

void PrintTo(const TypesCase &c, std::ostream *os)
{
    *os << c.name;
}

class PasteboardTypesTest : public ::testing::TestWithParam<TypesCase>
{
};

TEST_P(PasteboardTypesTest, ReportsContentTypesOnly)
{
    FakePasteboard pasteboard;
    pasteboard.simulateCopy(GetParam().offered);
    EXPECT_EQ(sorted(pasteboard.types()), sorted(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Offers, PasteboardTypesTest,
    ::testing::Values(
        TypesCase{"BookkeepingTargetsDropped",
                  {{u"TARGETS"_s, {}}, {u"MULTIPLE"_s, {}}, {u"TIMESTAMP"_s, {}},
                   {u"SAVE_TARGETS"_s, {}}, {u"text/plain"_s, "a"}},
                  {u"text/plain"_s}},
        TypesCase{"OnlyBookkeepingIsEmpty", {{u"TARGETS"_s, {}}, {u"TIMESTAMP"_s, {}}}, {}},
        TypesCase{"QtImageAliasDropped",
                  {{u"image/png"_s, "png"}, {u"application/x-qt-image"_s, "png"}},
                  {u"image/png"_s}},
        TypesCase{"Utf8CharsetIsString", {{u"text/plain;charset=utf-8"_s, "a"}}, {u"text/plain"_s}},
        TypesCase{"BothStringFormsListedOnce",
                  {{u"text/plain"_s, "a"}, {u"text/plain;charset=utf-8"_s, "a"}},
                  {u"text/plain"_s}},
        TypesCase{"PasswordHintSecretIsConcealed",
                  {{u"x-kde-passwordManagerHint"_s, "secret"}, {u"text/plain"_s, "pw"}},
                  {u"x-kde-passwordManagerHint"_s, u"text/plain"_s,
                   u"org.nspasteboard.ConcealedType"_s}},
        TypesCase{"PasswordHintInAnyCase",
                  {{u"x-kde-passwordmanagerhint"_s, " SeCrEt\n"}, {u"text/plain"_s, "pw"}},
                  {u"x-kde-passwordmanagerhint"_s, u"text/plain"_s,
                   u"org.nspasteboard.ConcealedType"_s}},
        TypesCase{"PasswordHintOtherValueIsNot",
                  {{u"x-kde-passwordManagerHint"_s, "public"}, {u"text/plain"_s, "pw"}},
                  {u"x-kde-passwordManagerHint"_s, u"text/plain"_s}},
        TypesCase{"ConcealedMarkerWithHintListedOnce",
                  {{u"x-kde-passwordManagerHint"_s, "secret"},
                   {u"org.nspasteboard.ConcealedType"_s, {}}},
                  {u"x-kde-passwordManagerHint"_s, u"org.nspasteboard.ConcealedType"_s}},
        TypesCase{"MarkerNamesUnchanged",
                  {{u"com.orbelle.clipboard.internal"_s, {}},
                   {u"org.nspasteboard.TransientType"_s, {}}, {u"image/png"_s, "png"}},
                  {u"com.orbelle.clipboard.internal"_s, u"org.nspasteboard.TransientType"_s,
                   u"image/png"_s}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- File URLs ---------------------------------------------------------------------------------

struct FileURLsCase
{
    const char *name;
    QByteArray uriList;
    QStringList expectedPaths;
};

void PrintTo(const FileURLsCase &c, std::ostream *os)
{
    *os << c.name;
}

class PasteboardFileURLsTest : public ::testing::TestWithParam<FileURLsCase>
{
};

TEST_P(PasteboardFileURLsTest, ReadsOnlyFileURLs)
{
    FakePasteboard pasteboard;
    pasteboard.simulateCopy({{PasteboardType::fileURL, GetParam().uriList},
                             {PasteboardType::string, "text"}});
    QStringList paths;
    for (const QUrl &url : pasteboard.fileURLs())
        paths.append(url.toLocalFile());
    EXPECT_EQ(paths, GetParam().expectedPaths);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PasteboardFileURLsTest,
    ::testing::Values(
        FileURLsCase{"InOrderWithCrLf", "file:///tmp/b\r\nfile:///tmp/a%20c\r\n",
                     {u"/tmp/b"_s, u"/tmp/a c"_s}},
        FileURLsCase{"LineFeedsOnly", "file:///tmp/a\nfile:///tmp/b", {u"/tmp/a"_s, u"/tmp/b"_s}},
        FileURLsCase{"CommentsAndBlankLinesSkipped", "# copied\r\n\r\nfile:///tmp/a\r\n",
                     {u"/tmp/a"_s}},
        FileURLsCase{"WebLinksLeftOut", "https://example.com/\r\nfile:///tmp/a\r\n", {u"/tmp/a"_s}},
        FileURLsCase{"OnlyWebLinksIsNone", "https://example.com/\r\n", {}},
        FileURLsCase{"NotURLsIsNone", "just words\r\n", {}},
        FileURLsCase{"EmptyIsNone", "", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PasteboardFileURLs, EntryRoundTripsAwkwardPaths)
{
    const QStringList paths{u"/tmp/with space/a#b%c.txt"_s, u"/tmp/ünïcödé/日本.png"_s,
                            u"/tmp/semi;colon?.md"_s};
    QList<PasteboardItem> items;
    for (const QString &path : paths)
        items.append({{PasteboardType::fileURL, Pasteboard::fileURLEntry(path)}});

    FakePasteboard pasteboard;
    ASSERT_TRUE(pasteboard.write(items));
    QStringList read;
    for (const QUrl &url : pasteboard.fileURLs())
        read.append(url.toLocalFile());
    EXPECT_EQ(read, paths);
}

// --- Several items become one ------------------------------------------------------------------

struct MergeCase
{
    const char *name;
    QList<PasteboardItem> items;
    PasteboardItem expected;
};

void PrintTo(const MergeCase &c, std::ostream *os)
{
    *os << c.name;
}

class PasteboardMergeTest : public ::testing::TestWithParam<MergeCase>
{
};

TEST_P(PasteboardMergeTest, MergesIntoOneItem)
{
    const PasteboardItem merged = Pasteboard::mergedItem(GetParam().items);
    EXPECT_EQ(merged.keys(), GetParam().expected.keys());
    for (auto it = GetParam().expected.cbegin(); it != GetParam().expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(merged.value(it.key()), it.value());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Items, PasteboardMergeTest,
    ::testing::Values(
        MergeCase{"OneItemUnchanged",
                  {{{u"text/plain"_s, " a "}, {u"text/rtf"_s, "{\\rtf1}"},
                    {u"com.orbelle.clipboard.internal"_s, {}}}},
                  {{u"text/plain"_s, " a "}, {u"text/rtf"_s, "{\\rtf1}"},
                   {u"com.orbelle.clipboard.internal"_s, {}}}},
        MergeCase{"FileItemsOneList",
                  {{{u"text/uri-list"_s, "file:///tmp/a"}, {u"com.orbelle.clipboard.internal"_s, {}}},
                   {{u"text/uri-list"_s, "file:///tmp/b\r\n"}}},
                  {{u"text/uri-list"_s, "file:///tmp/a\r\nfile:///tmp/b\r\n"},
                   {u"com.orbelle.clipboard.internal"_s, {}}}},
        MergeCase{"LinkAsOneLineList", {{{u"text/uri-list"_s, "https://a.example/x"}}},
                  {{u"text/uri-list"_s, "https://a.example/x\r\n"}}},
        MergeCase{"TextsJoinedByLineFeed",
                  {{{u"text/plain"_s, "abc"}}, {{u"text/plain"_s, "/tmp/x"}}},
                  {{u"text/plain"_s, "abc\n/tmp/x"}}},
        MergeCase{"FirstImageWins",
                  {{{u"image/png"_s, "one"}}, {{u"image/png"_s, "two"}, {u"image/tiff"_s, "tiff"}}},
                  {{u"image/png"_s, "one"}, {u"image/tiff"_s, "tiff"}}},
        MergeCase{"NoItems", {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- The fake's contract (what the store's tests rely on) --------------------------------------

class FakePasteboardTest : public ::testing::Test
{
protected:
    FakePasteboard pasteboard;
    QSignalSpy changed{&pasteboard, &Pasteboard::changed};
};

TEST_F(FakePasteboardTest, EachWriteIsOneChangeBeforeReturning)
{
    ASSERT_TRUE(pasteboard.write({{{PasteboardType::string, "a"}, {PasteboardType::orbelleInternal, {}}}}));
    EXPECT_EQ(pasteboard.changeCount(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(sorted(pasteboard.types()),
              sorted({PasteboardType::string, PasteboardType::orbelleInternal}));
    EXPECT_EQ(pasteboard.data(PasteboardType::string), "a");
}

TEST_F(FakePasteboardTest, RefusedOrEmptyWriteChangesNothing)
{
    pasteboard.simulateCopy({{PasteboardType::string, "theirs"}});
    pasteboard.setFailWrites(true);
    EXPECT_FALSE(pasteboard.write({{{PasteboardType::string, "ours"}}}));
    pasteboard.clear();
    pasteboard.setFailWrites(false);
    EXPECT_FALSE(pasteboard.write({}));

    EXPECT_EQ(pasteboard.changeCount(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(pasteboard.data(PasteboardType::string), "theirs");
}

TEST_F(FakePasteboardTest, OwnerExitIsNotACopyButClearIs)
{
    pasteboard.simulateCopy({{PasteboardType::string, "theirs"}});
    pasteboard.simulateOwnerExit();
    EXPECT_TRUE(pasteboard.types().isEmpty());
    EXPECT_EQ(pasteboard.changeCount(), 1);

    pasteboard.simulateCopy({{PasteboardType::string, "again"}});
    pasteboard.clear();
    EXPECT_TRUE(pasteboard.types().isEmpty());
    EXPECT_EQ(pasteboard.changeCount(), 3);
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(FakePasteboardTest, StringReadFallsBackToUtf8CharsetAndIsCounted)
{
    pasteboard.simulateCopy({{PasteboardType::stringUtf8, "h\xc3\xa9llo"}, {PasteboardType::png, "png"}});
    EXPECT_EQ(pasteboard.data(PasteboardType::string), "h\xc3\xa9llo");
    EXPECT_EQ(pasteboard.readsOf(PasteboardType::string), 1);
    EXPECT_EQ(pasteboard.readsOf(PasteboardType::png), 0);
}

} // namespace

/*
 * Checks link previews from the text of a clipboard item to the files on disk. The first tests
 * cover plain rules: which text is a link, which hosts are local, and how keys, image sizes and
 * the JSON index are made. The fixtures then drive a store with a fake source and a fake clock: a
 * fetch stays pending until the source is told to answer, images are handled in the background
 * until waitForDone(), and time passes through advance(). The last fixture adds a clipboard
 * history whose changes lead to pruning.
 */
#include "App/Content/LinkPreviewStore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeLinkMetadataSource.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "Kit/Model/ClipboardItem.h"
#include "tests/App/Clipboard/CaptureStoreFixture.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The item gets a new id at each call, so tests that build a second item for the same text rely on
// previews being found by link and not by id.
ClipboardItem linkItem(const QString &text, bool concealed = false)
{
    return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::url, text, {}, {}, {}, {}, {}, {}, {},
                         QDateTime::currentDateTimeUtc(), {}, {}, {}, false, QString(), concealed);
}

// Encodes in memory, because link metadata carries its images as encoded bytes and not as QImage.
QByteArray pngBytes(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

TEST(LinkPreviewRulesTest, LinksAreHttpOrHttpsWithAPublicHost)
{
    const struct
    {
        const char *name;
        QString text;
        // The text without surrounding blanks, or no value if it is not a link that may be
        // fetched.
        std::optional<QString> key;
    } cases[] = {
        {"Https", u"  https://example.com/a?b=c \n"_s, u"https://example.com/a?b=c"_s},
        {"Http", u"http://example.com"_s, u"http://example.com"_s},
        {"CapitalsKept", u"HTTPS://Example.COM/Path"_s, u"HTTPS://Example.COM/Path"_s},
        {"Ftp", u"ftp://example.com/file"_s, std::nullopt},
        {"Mailto", u"mailto:a@example.com"_s, std::nullopt},
        {"NoURL", u"two words"_s, std::nullopt},
        {"NoScheme", u"example.com/page"_s, std::nullopt},
        {"LocalHost", u"http://localhost:8080/"_s, std::nullopt},
        {"PrivateAddress", u"http://192.168.1.1/admin"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto link = LinkPreviewStore::linkURL(linkItem(c.text));
        EXPECT_EQ(link ? std::optional<QString>(link->key) : std::nullopt, c.key);
    }
    // Only link items have links.
    ClipboardItem text = linkItem(u"https://example.com"_s);
    // The text stays a good link and only the kind changes, so the refusal can come from nothing
    // else.
    text.setKind(ClipboardItemKind::text);
    EXPECT_FALSE(LinkPreviewStore::linkURL(text));
}

TEST(LinkPreviewRulesTest, LocalHostNames)
{
    const struct
    {
        QString host;
        bool local;
    } cases[] = {
        {u"localhost"_s, true},       {u"printer"_s, true},         {u"nas.local"_s, true},
        {u"git.internal"_s, true},    {u"router.lan"_s, true},      {u"10.1.2.3"_s, true},
        {u"127.0.0.1"_s, true},       {u"100.64.0.1"_s, true},      {u"169.254.1.1"_s, true},
        {u"172.16.0.1"_s, true},      {u"172.31.255.255"_s, true},  {u"192.168.1.1"_s, true},
        {u"0.1.2.3"_s, true},         {u"::1"_s, true},             {u"10.example.1.2.3"_s, true},
        {u"8.8.8.8"_s, false},        {u"172.32.0.1"_s, false},     {u"100.63.0.1"_s, false},
        {u"169.253.1.1"_s, false},    {u"192.169.0.1"_s, false},    {u"example.localhost"_s, false},
        {u"+10.1.2.3"_s, true},       {u"fe80::1.2.3"_s, true},     {u"1.2.3"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        EXPECT_EQ(LinkPreviewStore::isLocalHost(c.host), c.local);
    }
}

TEST(LinkPreviewRulesTest, CacheKeysAreTheFirstTwelveDigestBytes)
{
    // Twelve bytes are written as 24 hexadecimal digits. Image file names begin with this key, so
    // a fixed value here guards the names used on disk from one build to the next.
    EXPECT_EQ(LinkPreviewStore::cacheKey(u"https://example.com"_s), u"100680ad546ce6a577f42f52"_s);
}

TEST(LinkPreviewRulesTest, ImagesAreScaledToTheWidthAndNeverEnlarged)
{
    const struct
    {
        QSize from;
        int maxWidth;
        // The height follows the width and is rounded: 1201 by 3 at width 1200 gives 2.998, so 3.
        // An image narrower than the limit, such as 64 at 128, keeps its size.
        QSize to;
    } cases[] = {
        {{2400, 1600}, 1200, {1200, 800}},
        {{2400, 1}, 1200, {1200, 1}},   // 0.5 rounds up
        {{3000, 1}, 1200, {1200, 1}},   // 0.4 rounds to 0, raised to 1
        {{64, 64}, 128, {64, 64}},
        {{1201, 3}, 1200, {1200, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from.width());
        QImage source(c.from, QImage::Format_ARGB32);
        source.fill(Qt::red);
        // The encoding must not affect the size, so both go through the same rows.
        for (auto encoding : {LinkPreviewStore::Encoding::jpeg, LinkPreviewStore::Encoding::png}) {
            const QByteArray data = LinkPreviewStore::scaledImageData(source, encoding, c.maxWidth);
            const QImage decoded = QImage::fromData(data);
            EXPECT_EQ(decoded.size(), c.to);
        }
    }
}

TEST(LinkPreviewRulesTest, IndexDecodingIsAllOrNothing)
{
    const struct
    {
        const char *name;
        QByteArray json;
        // The number of entries read. "NoFetchedAt" has one good entry beside a bad one and still
        // expects 0, since a single bad entry empties the whole result. An unknown field such as
        // "extra" does no harm, and title and file names may be left out, but the time is required
        // and may not have fractions of a second.
        int count;
    } cases[] = {
        {"Full", R"({"https:\/\/a.example\/x":{"title":"A","imageFile":"k-image.jpg","iconFile":"k-icon.png",)"
                 R"("fetchedAt":"2024-05-01T09:00:00Z","extra":1}})",
         1},
        {"TitleOnly", R"({"https://b.example":{"title":"","fetchedAt":"2024-05-01T09:00:00Z"}})", 1},
        {"NoFetchedAt", R"({"https://a.example":{"fetchedAt":"2024-05-01T09:00:00Z"},"https://b.example":{"title":"B"}})", 0},
        {"FractionalSeconds", R"({"https://a.example":{"fetchedAt":"2024-05-01T09:00:00.5Z"}})", 0},
        {"TitleNotString", R"({"https://a.example":{"title":3,"fetchedAt":"2024-05-01T09:00:00Z"}})", 0},
        {"NotAnObject", R"([1,2])", 0},
        {"Broken", R"({"https://a.example":)", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinkPreviewStore::decodeIndex(c.json).size(), c.count);
    }
    // Takes the first row by position, so "Full" has to stay at the top of the table.
    const auto full = LinkPreviewStore::decodeIndex(cases[0].json);
    // The JSON writes the slashes as "\/"; the key is looked up in its plain form.
    const LinkPreview preview = full.value(u"https://a.example/x"_s);
    EXPECT_EQ(preview.title, u"A"_s);
    EXPECT_EQ(preview.imageFile, u"k-image.jpg"_s);
    EXPECT_EQ(preview.iconFile, u"k-icon.png"_s);
    // Written and read back: the same map.
    EXPECT_EQ(LinkPreviewStore::decodeIndex(LinkPreviewStore::encodeIndex(full)), full);
}

class LinkPreviewStoreTest : public ApplicationTest
{
protected:
    void SetUp() override { open(); }

    // Builds a store on the same folder, settings, clock and source. Called again within a test it
    // stands for a restart of the program: what was only in memory is gone, and what is on disk is
    // read back.
    void open()
    {
        // The old store goes before the new one is made, so two stores do not work on the folder
        // at once.
        store.reset();
        LinkPreviewStore::Environment environment;
        environment.directory = dir.filePath(u"LinkPreviews"_s);
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &scheduler;
        environment.source = &source;
        store = std::make_unique<LinkPreviewStore>(environment);
    }

    // Answers the fetches and lets the images be written.
    void answer()
    {
        // In this order, because the images are handed to the background only once the source has
        // answered.
        source.answerAll();
        store->waitForDone();
    }

    QString file(const QString &name) const { return dir.filePath(u"LinkPreviews/"_s + name); }

    QTemporaryDir dir;
    UserDefaults defaults;
    FakeScheduler scheduler;
    FakeLinkMetadataSource source;
    // Declared last, so it is destroyed before the settings, clock and source whose addresses it
    // was given.
    std::unique_ptr<LinkPreviewStore> store;
};

TEST_F(LinkPreviewStoreTest, AFetchIsMadeOnceAndItsImagesAreKept)
{
    const ClipboardItem item = linkItem(u"https://example.com/post"_s);
    // The title has blanks around it and the image is wider than the limit, so the checks below
    // show both being put right before storing.
    source.setAnswer(QUrl(u"https://example.com/post"_s),
                     LinkMetadata{u"  A post \n"_s, pngBytes({2400, 1600}), pngBytes({64, 64})});
    // Tied to this one store, so it has to be read before open() replaces the store.
    QSignalSpy changed(store.get(), &LinkPreviewStore::previewsChanged);

    store->fetchIfNeeded(item);
    store->fetchIfNeeded(item);   // in flight: nothing more
    EXPECT_EQ(source.requests().size(), 1);
    EXPECT_TRUE(store->isInFlight(u"https://example.com/post"_s));
    answer();

    const std::optional<LinkPreview> preview = store->preview(item);
    ASSERT_TRUE(preview);
    // Title, image and icon arrive as one change, not as three.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(preview->title, u"A post"_s);
    const QString stem = LinkPreviewStore::cacheKey(u"https://example.com/post"_s);
    // The large image is stored as JPEG and the icon as PNG, both under the key of the link.
    EXPECT_EQ(preview->imageFile, stem + u"-image.jpg"_s);
    EXPECT_EQ(preview->iconFile, stem + u"-icon.png"_s);
    // 2400 by 1600 is halved to the width of 1200, while the 64 pixel icon is small enough to stay
    // as it is.
    EXPECT_EQ(QImage(file(*preview->imageFile)).size(), QSize(1200, 800));
    EXPECT_EQ(QImage(file(*preview->iconFile)).size(), QSize(64, 64));
    // The fake clock has not moved since the fetch, so the times can be compared exactly.
    EXPECT_EQ(preview->fetchedAt, scheduler.now());

    store->fetchIfNeeded(item);   // cached: nothing more
    EXPECT_EQ(source.requests().size(), 1);

    // Kept across a restart, through "index.json".
    open();
    // The comparison takes in the whole preview, the time of the fetch included.
    EXPECT_EQ(store->preview(item), preview);
    // A concealed item shows nothing, and the setting off hides every preview.
    EXPECT_FALSE(store->preview(linkItem(u"https://example.com/post"_s, true)));
    // The store is not reopened, so the setting has to be looked up at the time of the call.
    defaults.setBoolean(AppSettings::of(defaults).linkPreviews.key(), false);
    EXPECT_FALSE(store->preview(item));
}

TEST_F(LinkPreviewStoreTest, FailuresWaitTenMinutes)
{
    const ClipboardItem item = linkItem(u"https://down.example/"_s);
    store->fetchIfNeeded(item);
    answer();   // no answer in the table: no metadata
    EXPECT_FALSE(store->preview(item));

    // At 599 seconds the call is still ignored and the count stays at 1. One second more makes
    // 600, the full ten minutes, and the next call fetches again.
    scheduler.advance(599s);
    store->fetchIfNeeded(item);
    EXPECT_EQ(source.requests().size(), 1);
    scheduler.advance(1s);
    store->fetchIfNeeded(item);
    EXPECT_EQ(source.requests().size(), 2);
}

TEST_F(LinkPreviewStoreTest, WhatCountsAsAPreview)
{
    const struct
    {
        const char *name;
        LinkMetadata metadata;
        // A title is enough, even a blank one, which is stored as an empty string, and so is an
        // image that can be decoded. An icon alone is not, and bytes that are no image leave a
        // titled preview without one.
        bool kept;
        std::optional<QString> title;
        bool image;
    } cases[] = {
        {"IconOnly", {std::nullopt, {}, pngBytes({16, 16})}, false, std::nullopt, false},
        {"BlankTitle", {u" \n "_s, {}, {}}, true, u""_s, false},
        {"TitleWithUndecodableImage", {u"T"_s, QByteArray("not an image"), {}}, true, u"T"_s, false},
        {"ImageOnly", {std::nullopt, pngBytes({10, 10}), {}}, true, std::nullopt, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new address for each row, because a preview or a failure left by an earlier row would
        // keep the next fetch from starting.
        const QString url = u"https://site.example/"_s + QString::number(++n);
        source.setAnswer(QUrl(url), c.metadata);
        store->fetchIfNeeded(linkItem(url));
        answer();
        const std::optional<LinkPreview> preview = store->preview(linkItem(url));
        // Stops the test on a mismatch, as the checks below depend on whether there is a preview.
        ASSERT_EQ(preview.has_value(), c.kept);
        if (preview) {
            EXPECT_EQ(preview->title, c.title);
            EXPECT_EQ(preview->imageFile.has_value(), c.image);
        }
    }
}

TEST_F(LinkPreviewStoreTest, NothingIsFetchedWhenOffOrConcealed)
{
    // A value of the wrong type leaves previews on, so in the next step only the concealment can
    // hold back the fetch.
    defaults.setString(AppSettings::of(defaults).linkPreviews.key(), u"no"_s);   // not a Boolean: still on
    EXPECT_TRUE(store->isEnabled());
    store->fetchIfNeeded(linkItem(u"https://a.example/"_s, true));
    EXPECT_TRUE(source.requests().isEmpty());
    // Now the other way round: a plain item with the setting off.
    defaults.setBoolean(AppSettings::of(defaults).linkPreviews.key(), false);
    store->fetchIfNeeded(linkItem(u"https://a.example/"_s));
    EXPECT_TRUE(source.requests().isEmpty());
}

TEST_F(LinkPreviewStoreTest, PruningDropsLinksThatLeftTheHistory)
{
    for (const QString &url : {u"https://keep.example/"_s, u"https://drop.example/"_s}) {
        source.setAnswer(QUrl(url), LinkMetadata{u"T"_s, pngBytes({20, 20}), pngBytes({8, 8})});
        store->fetchIfNeeded(linkItem(url));
    }
    // A fetch that ends after its link left the history still stores the preview.
    answer();
    ASSERT_EQ(store->previews().size(), 2);
    // Copied before pruning, since the file names are needed after the entry that holds them is
    // gone.
    const LinkPreview dropped = store->previews().value(u"https://drop.example/"_s);
    ASSERT_TRUE(QFile::exists(file(*dropped.imageFile)));

    // The argument is what remains in the history; links not found in it are dropped.
    store->prune({linkItem(u"https://keep.example/"_s)});
    // Files are removed and the index is written in the background, so the disk is looked at only
    // after this.
    store->waitForDone();
    EXPECT_EQ(store->previews().keys(), QStringList{u"https://keep.example/"_s});
    EXPECT_FALSE(QFile::exists(file(*dropped.imageFile)));
    EXPECT_FALSE(QFile::exists(file(*dropped.iconFile)));
    QFile index(file(u"index.json"_s));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_EQ(LinkPreviewStore::decodeIndex(index.readAll()).keys(), QStringList{u"https://keep.example/"_s});
    index.close();

    // Nothing stale: nothing is written.
    ASSERT_TRUE(QFile::remove(file(u"index.json"_s)));
    store->prune({linkItem(u"https://keep.example/"_s)});
    store->waitForDone();
    EXPECT_FALSE(QFile::exists(file(u"index.json"_s)));
}

TEST_F(LinkPreviewStoreTest, FileNamesFromTheIndexStayInsideTheFolder)
{
    // An index naming files outside its folder (written by hand or damaged).
    const QString outside = dir.filePath(u"precious.txt"_s);
    QFile precious(outside);
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("keep me");
    precious.close();
    // No fetch has been made yet, so the folder is created here before an index is put into it.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"LinkPreviews"_s)));
    QFile index(file(u"index.json"_s));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(R"({"https://x.example/":{"imageFile":"../precious.txt","fetchedAt":"2024-05-01T09:00:00Z"}})");
    index.close();
    // The index was written after SetUp() had opened the store, so only a new store reads it.
    open();
    // The entry does load, so the steps below work on a store that really holds this file name.
    ASSERT_EQ(store->previews().size(), 1);

    EXPECT_FALSE(store->image(u"../precious.txt"_s));
    // An empty history makes the entry stale, and pruning removes the files of stale entries. The
    // entry has to go, while the file outside the folder has to stay.
    store->prune({});
    store->waitForDone();
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(store->previews().isEmpty());
}

TEST_F(LinkPreviewStoreTest, ImagesAreReadOffTheMainThreadAndKeptInMemory)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"LinkPreviews"_s)));
    QImage picture(30, 20, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    // Put straight into the folder, with no index entry: images are looked up by file name alone.
    ASSERT_TRUE(picture.save(file(u"p-image.jpg"_s), "jpeg"));
    QSignalSpy loaded(store.get(), &LinkPreviewStore::imageLoaded);

    // The first call returns nothing and starts the read; imageLoaded tells the caller to ask
    // again.
    EXPECT_FALSE(store->image(u"p-image.jpg"_s));
    store->waitForDone();
    EXPECT_EQ(loaded.count(), 1);
    // With the file gone, the next answer can only come from memory.
    ASSERT_TRUE(QFile::remove(file(u"p-image.jpg"_s)));
    const std::optional<QImage> cached = store->image(u"p-image.jpg"_s);   // from memory now
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->size(), QSize(30, 20));

    // A missing file gives nothing and is tried again at the next call.
    EXPECT_FALSE(store->image(u"gone.jpg"_s));
    store->waitForDone();
    EXPECT_FALSE(store->image(u"gone.jpg"_s));
    // A preview may have no image, so callers can pass its missing file name as it is.
    EXPECT_FALSE(store->image(std::nullopt));
}

} // namespace

namespace {

// The store beside a real history: it prunes 5 quiet seconds after the history changes.
class LinkPreviewPruningTest : public CaptureStoreFixture
{
protected:
    void SetUp() override
    {
        // Has to run first: it prepares the history and the folder that the environment below
        // refers to.
        CaptureStoreFixture::SetUp();
        LinkPreviewStore::Environment environment;
        environment.directory = folder() + u"/LinkPreviews"_s;
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &scheduler;
        environment.source = &source;
        // In this fixture "store" is the clipboard history; the preview store is "previews".
        environment.history = store.get();
        previews = std::make_unique<LinkPreviewStore>(environment);
    }

    FakeLinkMetadataSource source;
    std::unique_ptr<LinkPreviewStore> previews;
};

TEST_F(LinkPreviewPruningTest, FiveQuietSecondsAfterALinkLeavesTheHistory)
{
    const ClipboardItem link = linkItem(u"https://example.org/read"_s);
    store->insert(link);
    source.setAnswer(QUrl(u"https://example.org/read"_s), LinkMetadata{u"Read"_s, pngBytes({40, 30}), {}});
    previews->fetchIfNeeded(link);
    source.answerAll();
    previews->waitForDone();
    // Read while the entry still exists, to check for its file after pruning.
    const std::optional<QString> imageFile = previews->previews().value(u"https://example.org/read"_s).imageFile;
    ASSERT_TRUE(imageFile);

    // A change that keeps the link prunes nothing.
    scheduler.advance(6s);
    EXPECT_EQ(previews->previews().size(), 1);

    store->deleteItem(link);
    // 4.9 seconds are just too short. The 100 milliseconds further down complete the 5 seconds,
    // and only then does the preview go.
    scheduler.advance(4900ms);
    EXPECT_EQ(previews->previews().size(), 1);
    scheduler.advance(100ms);
    // The clock starts the pruning, but the image file is deleted in the background.
    previews->waitForDone();
    EXPECT_TRUE(previews->previews().isEmpty());
    EXPECT_FALSE(QFile::exists(folder() + u"/LinkPreviews/"_s + *imageFile));
}

} // namespace

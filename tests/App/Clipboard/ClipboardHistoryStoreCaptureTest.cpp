// The store's clipboard side: the poll, ingest with de-duplication, image capture on the save
// queue, write-back, thumbnails and opening.

#include "tests/App/Clipboard/CaptureStoreFixture.h"

#include <QImageWriter>

#include <functional>

#include "App/Clipboard/FileBookmarks.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Pasteboard.h"
#include "Kit/Model/Pinboard.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString &plain = PasteboardType::string;
const QString &rtfType = PasteboardType::rtf;
const QString &pngType = PasteboardType::png;
const QString &tiffType = PasteboardType::tiff;
const QString &uriListType = PasteboardType::fileURL;
const QString &markerType = PasteboardType::orbelleInternal;
const QString keepass = u"org.keepassxc.keepassxc"_s;   // on the default ignore list
const QString editor = u"org.example.Editor"_s;

using ClipboardPollTest = CaptureStoreFixture;

// Sequences of copies, app switches and ticks, and how many items they leave.
TEST_F(ClipboardPollTest, TickRules)
{
    struct Case
    {
        const char *name;
        std::function<void()> steps;
        int items;
    };
    const auto pause = [this](bool paused) { settings().paused.set(paused); };
    const auto front = [this](const QString &app) { workspace.setFrontmostApplication(app, app); };
    // A poll cannot tell in which app a copy between two ticks was made. An ignored app in front
    // at the earlier tick or at the later one therefore rules the copy out, which is why both
    // orders of switching give no item. With no app in front there is nothing to ignore and the
    // copy is kept.
    const Case cases[] = {
        {"OrdinaryCopy", [&] { tick(); copyText(u"one"_s); tick(); }, 1},
        {"CopyInIgnoredAppThenSwitchAway",
         [&] { front(keepass); tick(); copyText(u"pw"_s, keepass); front(editor); tick(); }, 0},
        {"CopyThenSwitchToIgnoredApp",
         [&] { tick(); copyText(u"pw"_s, editor); front(keepass); tick(); }, 0},
        {"NoFrontmostApp",
         [&] { copyText(u"one"_s); workspace.setFrontmostApplication(std::nullopt); tick(); }, 1},
        {"CopyWhilePausedIsNotCapturedAfterResuming",
         [&] { pause(true); copyText(u"one"_s); tick(); pause(false); tick(); }, 0},
        {"NextCopyAfterResumingIs",
         [&] { pause(true); copyText(u"one"_s); tick(); pause(false); copyText(u"two"_s); tick(); }, 1},
        {"ContentPresentAtStart",
         [&] { store->stopMonitoring(); copyText(u"old"_s); store->startMonitoring(); tick(); }, 0},
        {"OneChangeIsReadOnce", [&] { copyText(u"one"_s); tick(); tick(); tick(); }, 1},
        {"OurOwnWrite", [&] { copy({{markerType, {}}, {plain, "mine"}}); tick(); }, 0},
        {"StoppedNothingIsRead", [&] { store->stopMonitoring(); copyText(u"one"_s); tick(); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own gives each case an empty library, so the number of items is the
        // number this case captured.
        folderName = QString::fromLatin1(c.name);
        captured.clear();
        // The defaults outlive the store, so a pause set by one case would still be in force in
        // the next.
        defaults.remove(AppSettings::of(defaults).paused.key());
        front(editor);
        // The editor is in front before monitoring starts, so the app in front at the start never
        // rules out a copy by itself. Starting also takes note of what is on the clipboard, so
        // that content is not read as a new copy.
        open().startMonitoring();
        c.steps();
        EXPECT_EQ(store->items().size(), c.items);
        EXPECT_EQ(captured.size(), c.items);
    }
}

TEST_F(ClipboardPollTest, StartingTwiceMakesOneTimer)
{
    QSignalSpy monitoring(store.get(), &ClipboardHistoryStore::monitoringChanged);
    // Compared as a difference, because the scheduler may already hold timers that have nothing to
    // do with polling.
    const int pending = scheduler.pendingCount();
    store->startMonitoring();
    store->startMonitoring();
    EXPECT_TRUE(store->isMonitoring());
    EXPECT_EQ(scheduler.pendingCount(), pending + 1);
    // The second start is silent, and so is the second stop: four calls give two signals.
    EXPECT_EQ(monitoring.size(), 1);
    store->stopMonitoring();
    store->stopMonitoring();
    EXPECT_FALSE(store->isMonitoring());
    EXPECT_EQ(scheduler.pendingCount(), pending);
    EXPECT_EQ(monitoring.size(), 2);
}

// A pasteboard that announces its changes runs the tick on each announcement and needs no timer;
// the tick's rules are the same. A new owner is announced while the copying app is in front, and
// its content once read, by which time the user may have switched apps.
TEST_F(ClipboardPollTest, AnAnnouncingPasteboardTicksOnItsNoticesAlone)
{
    // Set before monitoring starts, because that is when the store either takes a poll timer or
    // relies on the announcements.
    pasteboard.setAnnouncesChanges(true);
    const auto front = [this](const QString &app) { workspace.setFrontmostApplication(app, app); };
    // The tick is queued when a change is announced and does not run inside the announcement.
    // Sending the posted events runs it while the app set just before is still in front.
    const auto settle = [] { QCoreApplication::sendPostedEvents(); };
    // Another app takes the clipboard while `from` is in front; its content arrives once `to` is.
    const auto copyBetween = [&](const QString &text, const QString &from, const QString &to) {
        front(from);
        // The first announcement comes without content and lets the store see which app made the
        // copy. If only the second one counted, a copy from an ignored app would be put down to
        // the app the user switched to.
        pasteboard.simulateNewOwner();
        settle();
        front(to);
        pasteboard.simulateCopy({{plain, text.toUtf8()}});
        settle();
    };
    // The clock does not move in any of these cases, so a capture can only come from an
    // announcement. In the case of the queued tick the announcement comes first and the stop
    // second, so a tick already on its way has to notice that monitoring has ended.
    const struct
    {
        const char *name;
        std::function<void()> steps;
        int items;
    } cases[] = {
        {"OrdinaryCopy", [&] { copyBetween(u"one"_s, editor, editor); }, 1},
        {"CopyInIgnoredAppThenSwitchAway", [&] { copyBetween(u"pw"_s, keepass, editor); }, 0},
        {"CopyThenSwitchToIgnoredApp", [&] { copyBetween(u"pw"_s, editor, keepass); }, 0},
        {"OurOwnWrite", [&] { pasteboard.write({{{markerType, {}}, {plain, "mine"}}}); settle(); }, 0},
        {"StoppedNothingIsRead", [&] { store->stopMonitoring(); copyBetween(u"one"_s, editor, editor); }, 0},
        {"QueuedTickAfterStopping",
         [&] { pasteboard.simulateCopy({{plain, "late"}}); store->stopMonitoring(); settle(); }, 0},
        {"EveryCopyOnce",
         [&] {
             copyBetween(u"one"_s, editor, editor);
             copyBetween(u"two"_s, editor, editor);
             // One more round with nothing new: a tick left over from the second copy would have
             // to leave the count at two.
             settle();
         },
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        folderName = QString::fromLatin1(c.name);
        captured.clear();
        front(editor);
        open();
        // Read after opening and before starting, so timers the store sets up while loading are
        // not taken for a poll timer.
        const int pending = scheduler.pendingCount();
        store->startMonitoring();
        EXPECT_EQ(scheduler.pendingCount(), pending) << "no poll timer";
        c.steps();
        EXPECT_EQ(store->items().size(), c.items);
        EXPECT_EQ(captured.size(), c.items);
        // The pasteboard is shared by the cases, so this store stops listening before the next
        // case makes its copies.
        store->stopMonitoring();
    }
}

TEST_F(ClipboardPollTest, CaptureCarriesTheFrontmostApp)
{
    store->startMonitoring();
    copyText(u"  hello \n"_s, u"org.gnome.TextEditor"_s);
    tick();
    ASSERT_EQ(store->items().size(), 1);
    const ClipboardItem item = store->items().first();
    // The text is kept with its leading blanks and its line break; nothing is trimmed on the way
    // in.
    EXPECT_EQ(item.text(), u"  hello \n"_s);
    EXPECT_EQ(item.sourceBundleID(), u"org.gnome.TextEditor"_s);
    EXPECT_EQ(item.sourceAppName(), u"TextEditor"_s);
    EXPECT_EQ(item.createdAt(), scheduler.now());
    EXPECT_FALSE(item.isConcealed());
}

using ClipboardIngestTest = CaptureStoreFixture;

// Three copies of the same text, ten seconds apart. The first decides the creation time and the
// source app, each later one moves the time of last use, and the rich text comes from the second
// because the item had none until then.
TEST_F(ClipboardIngestTest, SameContentRefreshesTheItem)
{
    store->startMonitoring();
    copyText(u"hello"_s, u"org.example.A"_s);
    tick();
    const QDateTime first = scheduler.now();
    scheduler.advance(10s);
    copy({{plain, "hello"}, {rtfType, "{\\rtf1 hello}"}}, u"org.example.B"_s);
    tick();
    scheduler.advance(10s);
    copy({{plain, "hello"}, {rtfType, "{\\rtf1 other}"}}, u"org.example.B"_s);
    tick();

    ASSERT_EQ(store->items().size(), 1);
    const ClipboardItem item = store->items().first();
    EXPECT_EQ(item.createdAt(), first);
    EXPECT_EQ(item.lastUsedAt(), scheduler.now());
    EXPECT_EQ(item.sourceBundleID(), u"org.example.A"_s);
    EXPECT_EQ(item.rtfData(), QByteArray("{\\rtf1 hello}"));   // gained once, then kept
    // A refresh is announced like a new item, and what is announced is the stored item as it
    // stands after the merge, not the content that was just copied.
    EXPECT_EQ(captured.size(), 3);
    EXPECT_EQ(captured.last(), item);
}

TEST_F(ClipboardIngestTest, LinkOfTheSameCharactersIsADuplicate)
{
    store->ingest(ClipboardCapture::fromText(u"https://a.io"_s), editor, u"Editor"_s, scheduler.now());
    ClipboardCapture asText = ClipboardCapture::fromText(u"https://a.io"_s);
    // Only the kind is changed; the hash stays the one fromText made. The two captures thus differ
    // in kind and agree in hash, and the item keeps the kind it was first stored with.
    asText.kind = ClipboardItemKind::text;
    store->ingest(asText, editor, u"Editor"_s, scheduler.now());
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items().first().kind(), ClipboardItemKind::url);
}

// The copy finds the prompt by its content and does not add a second item. The id, title and board
// stay; what changes is the manual mark, so from then on the item is treated as something the user
// copied.
TEST_F(ClipboardIngestTest, CopyOfAPromptMakesItAHistoryItemInItsBoard)
{
    const auto prompt = store->addManualClip(u"Summarise this"_s, u"Summary"_s, Pinboard::promptsID(),
                                             scheduler.now());
    ASSERT_TRUE(prompt);
    store->ingest(ClipboardCapture::fromText(u"Summarise this"_s), editor, u"Editor"_s, scheduler.now());
    const ClipboardItem item = itemWithID(prompt->id());
    EXPECT_FALSE(item.isManual());
    EXPECT_EQ(item.pinboardID(), Pinboard::promptsID());
    EXPECT_EQ(item.customTitle(), u"Summary"_s);
    EXPECT_EQ(store->items().size(), 1);
}

TEST_F(ClipboardIngestTest, SecretsKeptAreConcealedButFilePathsAreNot)
{
    // The prefix with 36 letters after it has the shape the detector takes for a secret. The same
    // string is used as a file name below, so the two items differ only in kind and in the folder
    // in front.
    const QString token = u"ghp_"_s + QString(36, u'a');
    store->ingest(ClipboardCapture::fromText(token), editor, {}, scheduler.now());
    ClipboardCapture files;
    files.kind = ClipboardItemKind::file;
    files.text = u"/tmp/"_s + token;
    files.filePaths = QStringList{*files.text};
    files.contentHash = ClipboardItem::makeContentHash(ClipboardItemKind::file, files.text->toUtf8());
    store->ingest(files, editor, {}, scheduler.now());
    ASSERT_EQ(store->items().size(), 2);
    EXPECT_TRUE(store->items().at(0).isConcealed());
    EXPECT_FALSE(store->items().at(1).isConcealed());
}

// With a cap of 2, a is used at 0 s, b at 1 s and a again at 2 s. When c arrives at 3 s the oldest
// use is that of b, so b goes although a was added first. The order of the list does not change
// with use: a stays ahead of c.
TEST_F(ClipboardIngestTest, NewItemsObeyTheCapRefreshesRemoveNothing)
{
    settings().maxItems.set(2);
    for (const QString &text : {u"a"_s, u"b"_s}) {
        store->ingest(ClipboardCapture::fromText(text), editor, {}, scheduler.now());
        scheduler.advance(1s);
    }
    store->ingest(ClipboardCapture::fromText(u"a"_s), editor, {}, scheduler.now());   // refresh
    EXPECT_EQ(store->items().size(), 2);
    scheduler.advance(1s);
    store->ingest(ClipboardCapture::fromText(u"c"_s), editor, {}, scheduler.now());
    QStringList texts;
    for (const ClipboardItem &item : store->items())
        texts.append(*item.text());
    EXPECT_EQ(texts, (QStringList{u"a"_s, u"c"_s}));   // b was the least recently used
}

TEST_F(ClipboardIngestTest, CaptureIsSavedAfterTheDebounce)
{
    store->startMonitoring();
    copyText(u"hello"_s);
    tick();
    // By now the debounce has run out and the write is due; the flush makes sure it has been
    // carried out before the file is read.
    scheduler.advance(ClipboardHistoryStorage::saveDelay);
    store->flushPendingSave();
    EXPECT_TRUE(contentOf(folder() + u"/history.json"_s).contains("hello"));
}

using ClipboardImageCaptureTest = CaptureStoreFixture;

TEST_F(ClipboardImageCaptureTest, PNGIsWrittenAsCopiedOnTheSaveQueue)
{
    const QByteArray bytes = pngOf(30, 20);
    store->startMonitoring();
    // The clipboard offers a picture and its address together, as a browser does. A usable picture
    // wins over the link; the test with unusable images covers the other outcome.
    copy({{pngType, bytes}, {plain, "https://example.com/cat.png"}});
    tick();
    EXPECT_TRUE(store->items().isEmpty());   // the item appears once its file is there
    // The file is written on the save queue and the item is added afterwards. Both have to be
    // finished before the list and the folder can be looked at.
    finishImageWrites();

    ASSERT_EQ(store->items().size(), 1);
    const ClipboardItem item = store->items().first();
    EXPECT_EQ(item.kind(), ClipboardItemKind::image);
    EXPECT_EQ(item.imageFileName(), item.id().toString(QUuid::WithoutBraces).toUpper() + u".png"_s);
    EXPECT_EQ(item.imagePixelWidth(), 30);
    EXPECT_EQ(item.imagePixelHeight(), 20);
    // The hash is made from the bytes as they were copied. For a PNG the file holds these same
    // bytes, because it is stored without being encoded again.
    EXPECT_EQ(item.contentHash(), ClipboardItem::makeContentHash(ClipboardItemKind::image, bytes));
    EXPECT_EQ(contentOf(imagePath(*item.imageFileName())), bytes);
    EXPECT_EQ(captured.size(), 1);
}

TEST_F(ClipboardImageCaptureTest, OtherBitmapsAreStoredAsPNG)
{
    // A TIFF where this system reads TIFF; else another bitmap offered under the TIFF type, which
    // takes the same path.
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const bool tiffSupported = QImageWriter::supportedImageFormats().contains("tiff");
    const QByteArray bytes = encoded(image, tiffSupported ? "TIFF" : "BMP");
    store->ingest(ClipboardCapture{ClipboardItemKind::image, {}, {}, {}, bytes,
                                   ClipboardItem::makeContentHash(ClipboardItemKind::image, bytes)},
                  editor, {}, scheduler.now());
    finishImageWrites();
    ASSERT_EQ(store->items().size(), 1);
    const QByteArray file = contentOf(imagePath(*store->items().first().imageFileName()));
    // These four bytes open each PNG file, so this tells a converted file from one stored as it
    // came. The size read back shows that the picture survived the conversion.
    EXPECT_TRUE(file.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(file).size(), QSize(8, 6));

    // Copied again: recognised by the bytes as copied, although the file holds PNG.
    store->ingest(ClipboardCapture{ClipboardItemKind::image, {}, {}, {}, bytes,
                                   ClipboardItem::makeContentHash(ClipboardItemKind::image, bytes)},
                  editor, {}, scheduler.now());
    finishImageWrites();
    EXPECT_EQ(store->items().size(), 1);
}

// At the second copy the list is still empty, so looking through the items finds no duplicate. An
// image whose write is under way has to count as known, or there would be two items and two files.
TEST_F(ClipboardImageCaptureTest, SameImageTwiceBeforeItIsWrittenGivesOneItem)
{
    const QByteArray bytes = pngOf(4, 4);
    store->startMonitoring();
    copy({{pngType, bytes}});
    tick();
    copy({{pngType, bytes}});
    tick();
    finishImageWrites();
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_EQ(QDir(folder() + u"/Images"_s).entryList(QDir::Files).size(), 1);
}

TEST_F(ClipboardImageCaptureTest, UndecodableImageLeavesNothing)
{
    // The data starts with the PNG signature, so a look at the first bytes would accept it. Only
    // decoding shows that there is no picture, and by then neither an item nor a file may be left
    // behind.
    const QByteArray junk = QByteArrayLiteral("\x89PNG\r\n\x1a\nnot really a picture");
    store->ingest(ClipboardCapture{ClipboardItemKind::image, {}, {}, {}, junk,
                                   ClipboardItem::makeContentHash(ClipboardItemKind::image, junk)},
                  editor, {}, scheduler.now());
    finishImageWrites();
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_TRUE(captured.isEmpty());
    EXPECT_TRUE(QDir(folder() + u"/Images"_s).entryList(QDir::Files).isEmpty());
}

TEST_F(ClipboardImageCaptureTest, FailedWriteIsTriedAgainOnTheNextCopy)
{
    const QByteArray bytes = pngOf(4, 4);
    const ClipboardCapture capture{ClipboardItemKind::image, {}, {}, {}, bytes,
                                   ClipboardItem::makeContentHash(ClipboardItemKind::image, bytes)};
    // A plain file under this name keeps the folder from being created, so the image cannot be
    // written.
    writeBytes(folder() + u"/Images"_s, "a file where the folder should be");
    store->ingest(capture, editor, {}, scheduler.now());
    finishImageWrites();
    EXPECT_TRUE(store->items().isEmpty());

    QFile::remove(folder() + u"/Images"_s);
    // The same capture with the same hash. If the failed attempt were still listed as being
    // written, this copy would be dropped as a duplicate and the image could never be stored.
    store->ingest(capture, editor, {}, scheduler.now());
    finishImageWrites();
    EXPECT_EQ(store->items().size(), 1);
}

TEST_F(ClipboardImageCaptureTest, LinkWithAnUnusableImageIsKeptAsTheLink)
{
    const struct
    {
        const char *name;
        QByteArray image;
    } cases[] = {
        {"Missing", {}},
        {"NotAPicture", QByteArrayLiteral("\x89PNG\r\n\x1a\nnot really a picture")},
    };
    store->startMonitoring();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases copy the same link. With the first one still there, the second would only
        // refresh it, and the count of one would prove nothing about the second case.
        store->clearHistory(false);
        // In the first case the image type is offered without any bytes, in the second with bytes
        // that do not decode. Either way the address is the only usable content and must not be
        // lost with the picture.
        copy({{plain, "https://example.com/cat.png"}, {pngType, c.image}});
        tick();
        finishImageWrites();
        ASSERT_EQ(store->items().size(), 1);
        EXPECT_EQ(store->items().first().kind(), ClipboardItemKind::url);
        EXPECT_EQ(store->items().first().text(), u"https://example.com/cat.png"_s);
    }
}

using ClipboardWriteBackTest = CaptureStoreFixture;

// With no paths the item has an empty list and an empty text, not absent ones. The cases with
// files without paths rely on this.
ClipboardItem fileItem(const QStringList &paths)
{
    const QString text = paths.join(u'\n');
    return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::file, text, std::nullopt, paths,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC),
                         QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), std::nullopt,
                         std::nullopt, false, ClipboardItem::makeContentHash(ClipboardItemKind::file, text.toUtf8()));
}

// The hash is made from the file name, so an item can be built without an image on disk. That is
// what the tests with a missing file need. Each call gives a new id, even for the same name.
ClipboardItem capturedImageItem(const QString &fileName)
{
    return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::image, std::nullopt, std::nullopt,
                         std::nullopt, fileName, 4, 4, std::nullopt, std::nullopt,
                         QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC),
                         QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), std::nullopt,
                         std::nullopt, false, ClipboardItem::makeContentHash(ClipboardItemKind::image, fileName.toUtf8()));
}

// What one item puts on the clipboard, by kind and plain-text request.
TEST_F(ClipboardWriteBackTest, OneItem)
{
    const QByteArray imageBytes = pngOf(4, 4);
    ClipboardItem rich = textItem(u"hi"_s);
    rich.setRtfData(QByteArray("{\\rtf1 hi}"));
    // The blanks and the line break around the address are there on purpose: the text goes out
    // exactly as stored, while the URI list holds the trimmed address.
    ClipboardItem link = textItem(u" https://a.io \n"_s, ClipboardItemKind::url);
    link.setRtfData(QByteArray("{\\rtf1 link}"));

    using Formats = QMap<QString, QByteArray>;
    struct Case
    {
        const char *name;
        ClipboardItem item;
        bool plainText;
        Formats expected;   // besides the marker
        QStringList held;   // files handed out
    };
    // Asking for plain text drops the rich text and the URI list, and turns files into their
    // paths, one on each line. An image has no text to fall back on, so it goes out as PNG even
    // then. In a URI list each entry ends with CR and LF, and the blank in a path becomes %20.
    const Case cases[] = {
        {"Text", rich, false, {{plain, "hi"}, {rtfType, "{\\rtf1 hi}"}}, {}},
        {"TextPlain", rich, true, {{plain, "hi"}}, {}},
        {"Link", link, false,
         {{plain, " https://a.io \n"}, {rtfType, "{\\rtf1 link}"}, {uriListType, "https://a.io\r\n"}}, {}},
        {"LinkPlain", link, true, {{plain, " https://a.io \n"}}, {}},
        {"Code", textItem(u"x = 1;"_s, ClipboardItemKind::code), false, {{plain, "x = 1;"}}, {}},
        {"Files", fileItem({u"/tmp/a b"_s, u"/tmp/c"_s}), false,
         {{uriListType, "file:///tmp/a%20b\r\nfile:///tmp/c\r\n"}}, {u"/tmp/a b"_s, u"/tmp/c"_s}},
        {"FilesPlain", fileItem({u"/tmp/a b"_s, u"/tmp/c"_s}), true, {{plain, "/tmp/a b\n/tmp/c"}}, {}},
        {"FileWithoutPaths", fileItem({}), false, {{plain, ""}}, {}},
        {"Image", capturedImageItem(u"A.png"_s), true, {{pngType, imageBytes}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        folderName = QString::fromLatin1(c.name);
        open();
        writeBytes(imagePath(u"A.png"_s), imageBytes);
        store->insert(c.item);
        // An hour passes between inserting and copying, so a time of last use equal to the present
        // one can only come from the copy.
        scheduler.advance(1h);
        const QDateTime before = scheduler.now();
        ASSERT_TRUE(store->copyToPasteboard(c.item, c.plainText));

        QStringList types = pasteboard.types();
        EXPECT_TRUE(types.removeOne(markerType));
        types.removeOne(tiffType);   // present only where this system can write TIFF
        // The order counts here as well: a QMap gives its keys sorted, so the pasteboard's types
        // have to come sorted too.
        EXPECT_EQ(types, c.expected.keys());
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(pasteboard.data(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(fileBookmarks.heldPaths(), c.held);
        // The store has taken note of its own write, so the next tick finds no change that is new
        // to it.
        EXPECT_EQ(store->lastChangeCount(), pasteboard.changeCount());
        EXPECT_EQ(itemWithID(c.item.id()).lastUsedAt(), before);
        // Another app may ask for the files some time after the copy, so access to them is held on
        // for a while. Two minutes later it has to be released.
        scheduler.advance(120s);
        EXPECT_EQ(fileBookmarks.heldCount(), 0);
    }
}

TEST_F(ClipboardWriteBackTest, OurWriteIsNotCapturedAgain)
{
    const ClipboardItem item = textItem(u"hi"_s);
    store->insert(item);
    store->startMonitoring();
    scheduler.advance(1h);
    ASSERT_TRUE(store->copyToPasteboard(item, false));
    // Cleared after the write and before the tick, so that only a capture made by the tick can
    // fill it.
    captured.clear();
    tick();
    EXPECT_TRUE(captured.isEmpty());
    EXPECT_EQ(store->items().size(), 1);
}

// The image file has to be read before the clipboard is touched. Once the clipboard has been
// cleared, a missing file would cost the user what was on it.
TEST_F(ClipboardWriteBackTest, ImageWhoseFileIsGoneLeavesTheClipboardAlone)
{
    copyText(u"the user's"_s);
    const qint64 count = pasteboard.changeCount();
    EXPECT_FALSE(store->copyToPasteboard(capturedImageItem(u"gone.png"_s), false));
    EXPECT_EQ(pasteboard.changeCount(), count);
    EXPECT_EQ(pasteboard.data(plain), "the user's");
}

TEST_F(ClipboardWriteBackTest, RefusedWriteIsAFailure)
{
    const ClipboardItem item = textItem(u"hi"_s);
    store->insert(item);
    // Moves the clock away from the time of the insert, so that a use wrongly recorded by the
    // failed copy would show as the present time.
    scheduler.advance(1h);
    pasteboard.setFailWrites(true);
    EXPECT_FALSE(store->copyToPasteboard(item, false));
    EXPECT_FALSE(store->copyItemsToPasteboard({item, textItem(u"more"_s)}, false));
    EXPECT_NE(itemWithID(item.id()).lastUsedAt(), scheduler.now());
}

// Several items at once.
TEST_F(ClipboardWriteBackTest, SeveralItems)
{
    struct Case
    {
        const char *name;
        QList<ClipboardItem> items;
        std::optional<QMap<QString, QByteArray>> expected;   // none: false, clipboard untouched
    };
    // Files alone go out as a URI list, in the order given and not sorted: b comes before a and c.
    // As soon as another kind is among them, the text of all is joined, which gives abc and /tmp/x
    // on two lines, and the image adds nothing. Where no text and no path is left, the call fails.
    const Case cases[] = {
        {"Nothing", {}, std::nullopt},
        {"TextImageAndFile", {textItem(u"abc"_s), capturedImageItem(u"A.png"_s), fileItem({u"/tmp/x"_s})},
         QMap<QString, QByteArray>{{plain, "abc\n/tmp/x"}}},
        {"TwoImages", {capturedImageItem(u"A.png"_s), capturedImageItem(u"A.png"_s)}, std::nullopt},
        {"TwoFiles", {fileItem({u"/tmp/b"_s}), fileItem({u"/tmp/a"_s, u"/tmp/c"_s})},
         QMap<QString, QByteArray>{{uriListType, "file:///tmp/b\r\nfile:///tmp/a\r\nfile:///tmp/c\r\n"}}},
        {"FilesWithoutPaths", {fileItem({}), fileItem({})}, std::nullopt},
        {"EmptyTexts", {textItem(QString()), textItem(QString())}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        folderName = QString::fromLatin1(c.name);
        open();
        writeBytes(imagePath(u"A.png"_s), pngOf(4, 4));
        for (const ClipboardItem &item : c.items)
            store->insert(item);
        // Something of the user's is on the clipboard before each call, so a failed call can be
        // shown to have left both the content and the change count as they were.
        copyText(u"the user's"_s);
        const qint64 count = pasteboard.changeCount();
        scheduler.advance(1h);

        const bool written = store->copyItemsToPasteboard(c.items, false);
        EXPECT_EQ(written, c.expected.has_value());
        if (!c.expected) {
            EXPECT_EQ(pasteboard.changeCount(), count);
            EXPECT_EQ(pasteboard.data(plain), "the user's");
            continue;
        }
        QStringList types = pasteboard.types();
        EXPECT_TRUE(types.removeOne(markerType));
        EXPECT_EQ(types, c.expected->keys());
        for (auto it = c.expected->cbegin(); it != c.expected->cend(); ++it)
            EXPECT_EQ(pasteboard.data(it.key()), it.value());
        EXPECT_EQ(store->lastChangeCount(), pasteboard.changeCount());
        for (const ClipboardItem &item : c.items)   // several written as one are not marked used
            EXPECT_NE(itemWithID(item.id()).lastUsedAt(), scheduler.now());
    }
}

TEST_F(ClipboardWriteBackTest, CombinedText)
{
    // The image has no text and the third item an empty one; both are skipped without leaving a
    // blank line. When nothing remains the result is none and not an empty string, so a caller can
    // tell that there is nothing to write.
    EXPECT_EQ(ClipboardHistoryStore::combinedText(
                  {textItem(u"abc"_s), capturedImageItem(u"A.png"_s), textItem(QString()), fileItem({u"/a"_s, u"/b"_s})}),
              u"abc\n/a\n/b"_s);
    EXPECT_EQ(ClipboardHistoryStore::combinedText({capturedImageItem(u"A.png"_s)}), std::nullopt);
}

using ClipboardThumbnailTest = CaptureStoreFixture;

// The request never decodes: it answers from the cache or starts a decode on a worker and gives
// none; thumbnailReady tells when to ask again.
TEST_F(ClipboardThumbnailTest, DecodedOnAWorkerCachedBySizeFailuresAreNot)
{
    const ClipboardItem item = capturedImageItem(u"T.png"_s);
    QSignalSpy ready(store.get(), &ClipboardHistoryStore::thumbnailReady);
    // Asks once, waits for the announcement when the answer is none, and then asks again for the
    // cached result. If nothing is announced within two seconds, the result is none.
    const auto made = [&](int size) -> std::optional<QImage> {
        if (const auto cached = store->thumbnail(item, size))
            return cached;
        const qsizetype before = ready.size();
        while (ready.size() == before && ready.wait(2000)) {}
        if (ready.size() == before)
            return std::nullopt;
        EXPECT_EQ(ready.last(), (QVariantList{u"T.png"_s, size}));
        return store->thumbnail(item, size);
    };

    // A failure is not remembered: once the file exists, the same name and size must decode. A
    // cached failure would hide the picture for as long as the store lives.
    EXPECT_EQ(made(420), std::nullopt);   // no file yet: nothing cached
    writeBytes(imagePath(u"T.png"_s), pngOf(800, 400));
    EXPECT_EQ(store->thumbnail(item, 420), std::nullopt) << "never decoded by the caller";
    ASSERT_TRUE(ready.wait(5000));
    // The size asked for bounds the longer side: 800 by 400 becomes 420 by 210, and 60 by 30 for a
    // size of 60. For 1000 the picture keeps its own size.
    EXPECT_EQ(store->thumbnail(item, 420)->size(), QSize(420, 210));
    EXPECT_EQ(made(60)->size(), QSize(60, 30));
    EXPECT_EQ(made(1000)->size(), QSize(800, 400));   // never scaled up

    QFile::remove(imagePath(u"T.png"_s));
    EXPECT_TRUE(store->thumbnail(item, 420));   // from the cache
    // The cache is kept by name and size, so 420 is still answered after the file has gone, while
    // 100 was never made and would need the file.
    EXPECT_EQ(made(100), std::nullopt);
    EXPECT_EQ(store->thumbnail(textItem(u"x"_s), 420), std::nullopt);
}

// Many cards asking at once: each thumbnail decoded once, all delivered, the cache within its bound.
TEST_F(ClipboardThumbnailTest, ManyRequestsAtOnce)
{
    // Ten more than the cache can hold, so some thumbnails must be pushed out while all of them
    // are still delivered.
    const int count = ClipboardMedia::thumbnailCacheSize + 10;
    writeBytes(imagePath(u"M.png"_s), pngOf(40, 20));
    QList<ClipboardItem> items;
    for (int i = 0; i < count; ++i) {
        const QString name = u"M%1.png"_s.arg(i);
        // A copy under its own name for each item: with one shared name the requests would all be
        // for the same thumbnail.
        QFile::copy(imagePath(u"M.png"_s), imagePath(name));
        items.append(capturedImageItem(name));
    }
    QSignalSpy ready(store.get(), &ClipboardHistoryStore::thumbnailReady);
    for (const ClipboardItem &item : items) {
        EXPECT_EQ(store->thumbnail(item, 420), std::nullopt);
        EXPECT_EQ(store->thumbnail(item, 420), std::nullopt);   // in flight: not started twice
    }
    while (ready.size() < count && ready.wait(5000)) {}
    // Two requests were made for each item, so a decode started twice would bring more signals
    // than items.
    EXPECT_EQ(ready.size(), count);
    int cached = 0;
    for (const ClipboardItem &item : items)
        cached += store->thumbnail(item, 420) ? 1 : 0;
    // Exactly the bound, not merely at most: ten of the thumbnails were pushed out and the others
    // must still be there.
    EXPECT_EQ(cached, ClipboardMedia::thumbnailCacheSize);
}

using ClipboardOpenTest = CaptureStoreFixture;

TEST_F(ClipboardOpenTest, OpensLinksOfLinkSchemesAndFilesAsDocuments)
{
    struct Case
    {
        const char *name;
        ClipboardItem item;
        std::optional<QUrl> opened;
    };
    ClipboardItem textless = textItem(QString(), ClipboardItemKind::url);
    // A link with no text at all, as distinct from an empty one; opening it must fail quietly and
    // not read a value that is absent.
    textless.setText(std::nullopt);
    // Only listed schemes are opened, so a script or a command address is refused even though the
    // item is a link. The kind decides as well: the same https address in a text item is not
    // opened. Of several files only the first is.
    const Case cases[] = {
        {"Link", textItem(u" https://a.io/x \n"_s, ClipboardItemKind::url), QUrl(u"https://a.io/x"_s)},
        {"MailLink", textItem(u"mailto:a@b.io"_s, ClipboardItemKind::url), QUrl(u"mailto:a@b.io"_s)},
        {"NoScheme", textItem(u"a.io/x"_s, ClipboardItemKind::url), std::nullopt},
        {"ScriptScheme", textItem(u"javascript:alert(1)"_s, ClipboardItemKind::url), std::nullopt},
        {"CommandScheme", textItem(u"ssh://host"_s, ClipboardItemKind::url), std::nullopt},
        {"LinkWithoutText", textless, std::nullopt},
        {"File", fileItem({u"/tmp/report.pdf"_s, u"/tmp/other"_s}), QUrl::fromLocalFile(u"/tmp/report.pdf"_s)},
        {"FileWithoutPaths", fileItem({}), std::nullopt},
        {"Text", textItem(u"https://a.io"_s), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The workspace adds up over all cases, so each case compares with the numbers it started
        // from. A refusal is heard as exactly one beep, and canOpen has to agree with what open
        // then does.
        const int beeps = workspace.beepCount();
        const qsizetype opened = workspace.openedURLs().size();
        EXPECT_EQ(ClipboardHistoryStore::canOpen(c.item), c.opened.has_value());
        store->open(c.item);
        if (c.opened) {
            ASSERT_EQ(workspace.openedURLs().size(), opened + 1);
            EXPECT_EQ(workspace.openedURLs().last(), *c.opened);
            EXPECT_EQ(workspace.beepCount(), beeps);
        } else {
            EXPECT_EQ(workspace.openedURLs().size(), opened);
            EXPECT_EQ(workspace.beepCount(), beeps + 1);
        }
    }
    // Only the file that was opened is held, not the second path of the same item. The other app
    // needs time to read it, and after 30 s the hold must be gone.
    EXPECT_EQ(fileBookmarks.heldPaths(), QStringList{u"/tmp/report.pdf"_s});
    scheduler.advance(30s);
    EXPECT_EQ(fileBookmarks.heldCount(), 0);
}

} // namespace

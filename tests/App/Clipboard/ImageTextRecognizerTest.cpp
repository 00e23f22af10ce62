/*
 * Checks when images get their text read and what is kept of the outcome. A test adds image items
 * to the store and gives the fake recognizer a result per file path; recognizeIfNeeded() asks for
 * one item and backfill() for a batch. Results either arrive through the event loop, where
 * waitForRecognition() waits for them, or are held until finishPending() so that a test can act
 * while items are in flight. The outcome is read back from the store's item and from the list of
 * requests the fake received.
 */
#include "App/Clipboard/ImageTextRecognizer.h"

#include "tests/App/Clipboard/CaptureStoreFixture.h"

#include <QLoggingCategory>
#include <QMutex>

#include "App/Platform/TextRecognizer.h"

using namespace Qt::StringLiterals;

namespace {

class ImageTextRecognizerTest : public CaptureStoreFixture
{
protected:
    ImageTextRecognizer &ocr() { return *imageText; }

    // An image item whose file exists unless told otherwise.
    ClipboardItem addImage(const QString &name, bool withFile = true)
    {
        if (withFile)
            writeBytes(imagePath(name), "picture");
        ClipboardItem item(QUuid::createUuid(), ClipboardItemKind::image, std::nullopt, std::nullopt,
                           std::nullopt, name, 4, 4, std::nullopt, std::nullopt, scheduler.now(),
                           scheduler.now(), std::nullopt, std::nullopt, false,
                           ClipboardItem::makeContentHash(ClipboardItemKind::image, name.toUtf8()));
        store->insert(item);
        // This copy stays as it was on insertion; a text recognised later shows only in the
        // store's item, which itemWithID() looks up.
        return item;
    }

    void waitForRecognition()
    {
        // The spy starts after the request was made, so call this before the event loop runs
        // again: a result delivered earlier would go unseen and the wait would fail after five
        // seconds.
        QSignalSpy finished(&ocr(), &ImageTextRecognizer::recognitionFinished);
        ASSERT_TRUE(finished.wait(5000));
    }
};

// One recognition per outcome; then a batch shows which are tried again.
TEST_F(ImageTextRecognizerTest, StoresWhatRanAndRetriesWhatCouldNot)
{
    struct Case
    {
        const char *name;
        std::optional<TextRecognitionResult> result;   // none: the file is missing
        // No value means nothing was stored; an empty string records that the image was handled
        // and gave no text, which keeps it out of later batches.
        std::optional<QString> stored;
        bool retried;
    };
    const Case cases[] = {
        {"Recognised", TextRecognitionResult::recognized(u"line one\nline two"_s), u"line one\nline two"_s, false},
        {"NothingFound", TextRecognitionResult::recognized(QString()), QString(), false},
        {"EngineFailure", TextRecognitionResult::failed(u"engine failed"_s), std::nullopt, true},
        {"Undecodable", TextRecognitionResult::undecodable(u"no picture"_s), QString(), false},
        {"MissingFile", std::nullopt, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so the batch at its end meets only that case's image.
        folderName = QString::fromLatin1(c.name);
        open();
        const ClipboardItem item = addImage(u"A.png"_s, c.result.has_value());
        if (c.result)
            recognizer.setResult(imagePath(u"A.png"_s), *c.result);
        const qsizetype requests = recognizer.requests().size();

        ocr().recognizeIfNeeded(item);
        EXPECT_TRUE(ocr().isInFlight(item.id()));
        waitForRecognition();
        EXPECT_FALSE(ocr().isInFlight(item.id()));
        EXPECT_EQ(itemWithID(item.id()).recognizedText(), c.stored);

        ocr().backfill(40);
        // Two requests mean the batch asked again. Only the engine failure does so: it left no
        // text and the file is there, while the missing file also left no text but is passed over.
        EXPECT_EQ(recognizer.requests().size() - requests, c.retried ? 2 : 1);
    }
}

TEST_F(ImageTextRecognizerTest, OneRecognitionPerItemAtATime)
{
    recognizer.setHoldResults(true);
    const ClipboardItem item = addImage(u"A.png"_s);
    recognizer.setResult(imagePath(u"A.png"_s), TextRecognitionResult::recognized(u"hi"_s));
    ocr().recognizeIfNeeded(item);
    ocr().recognizeIfNeeded(item);
    ocr().backfill(40);
    EXPECT_EQ(recognizer.requests().size(), 1);
    recognizer.finishPending();
    EXPECT_EQ(itemWithID(item.id()).recognizedText(), u"hi"_s);
    // Takes the item from the store, since that one now carries "hi"; the text item is no image.
    // Neither leads to a request.
    ocr().recognizeIfNeeded(store->items().first());
    ocr().recognizeIfNeeded(textItem(u"not an image"_s));
    EXPECT_EQ(recognizer.requests().size(), 1);
}

TEST_F(ImageTextRecognizerTest, BatchTakesTheFirstItemsInOrderCountingThoseInFlight)
{
    recognizer.setHoldResults(true);
    addImage(u"missing.png"_s, false);   // passed over without counting: it would only fail
    QList<ClipboardItem> images;
    for (int i = 0; i < 100; ++i)
        images.append(addImage(QStringLiteral("%1.png").arg(i)));
    for (int i = 0; i < 5; ++i)
        ocr().recognizeIfNeeded(images.at(i));

    // The limit covers the five already in flight, so the batch adds 35, images 5 to 39, and the
    // requests run from 0 to 39 without a repeat.
    ocr().backfill(40);
    EXPECT_EQ(ocr().inFlightCount(), 40);
    QStringList expected;
    for (int i = 0; i < 40; ++i)
        expected.append(imagePath(QStringLiteral("%1.png").arg(i)));
    EXPECT_EQ(recognizer.requests(), expected);
}

// Images that can't be decoded are remembered: they don't take every place in the next batch, the
// images behind them get their turn, and the next start does not try them again.
TEST_F(ImageTextRecognizerTest, UndecodableImagesDoNotStarveLaterOnes)
{
    recognizer.setHoldResults(true);
    QList<ClipboardItem> broken;
    for (int i = 0; i < 40; ++i)
        broken.append(addImage(QStringLiteral("broken%1.png").arg(i)));   // the fake can't read them
    const ClipboardItem good = addImage(u"good.png"_s);
    recognizer.setResult(imagePath(u"good.png"_s), TextRecognitionResult::recognized(u"words"_s));

    ocr().backfill(40);
    EXPECT_EQ(recognizer.requests().size(), 40);
    recognizer.finishPending();
    EXPECT_TRUE(ocr().isUndecodable(broken.first().id()));
    EXPECT_EQ(itemWithID(broken.first().id()).recognizedText(), QString());

    ocr().backfill(40);
    // This copy dates from before the first batch and has no text, so it is the remembered failure
    // that stops a second request.
    ocr().recognizeIfNeeded(broken.first());
    EXPECT_EQ(recognizer.requests().mid(40), QStringList{imagePath(u"good.png"_s)});
    recognizer.finishPending();
    EXPECT_EQ(itemWithID(good.id()).recognizedText(), u"words"_s);

    // The next start: nothing is left to recognise.
    store->flushPendingSave();
    open();
    const qsizetype before = recognizer.requests().size();
    imageText->backfill(40);
    EXPECT_EQ(recognizer.requests().size(), before);
}

TEST_F(ImageTextRecognizerTest, ItemDeletedMeanwhileGetsNothing)
{
    recognizer.setHoldResults(true);
    const ClipboardItem item = addImage(u"A.png"_s);
    recognizer.setResult(imagePath(u"A.png"_s), TextRecognitionResult::recognized(u"hi"_s));
    ocr().recognizeIfNeeded(item);
    // The result is still held here, so it arrives for an item the store no longer has: it must be
    // dropped, yet the in-flight mark cleared.
    store->deleteItem(item);
    recognizer.finishPending();
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_FALSE(ocr().isInFlight(item.id()));
}

TEST_F(ImageTextRecognizerTest, MergedLibraryStartsRecognition)
{
    recognizer.setHoldResults(true);
    QList<ClipboardItem> incoming;
    for (int i = 0; i < 3; ++i) {
        // The files must exist before the merge, as images without one are passed over.
        writeBytes(imagePath(QStringLiteral("S%1.png").arg(i)), "picture");
        incoming.append(ClipboardItem(QUuid::createUuid(), ClipboardItemKind::image, std::nullopt,
                                      std::nullopt, std::nullopt, QStringLiteral("S%1.png").arg(i), 4, 4,
                                      std::nullopt, std::nullopt, scheduler.now(), scheduler.now(),
                                      std::nullopt, std::nullopt, false, QStringLiteral("hash%1").arg(i)));
    }
    store->applySyncedLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &) { items += incoming; });
    EXPECT_EQ(recognizer.requests().size(), 3);
}

// Counts and states may be logged; what an image says never is.
TEST_F(ImageTextRecognizerTest, LogsTheLengthNotTheText)
{
    static QMutex mutex;
    static QStringList lines;
    lines.clear();
    // A message handler is a plain function pointer, so the lambda can't capture and the lines
    // live in statics; the mutex is there since messages may come from other threads.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &context, const QString &message) {
            if (QByteArray(context.category).startsWith("com.orbelle.Orbelle.ocr")) {
                QMutexLocker locker(&mutex);
                lines.append(message);
            }
        });
    QLoggingCategory::setFilterRules(u"com.orbelle.Orbelle.ocr.info=true"_s);

    const ClipboardItem item = addImage(u"A.png"_s);
    recognizer.setResult(imagePath(u"A.png"_s), TextRecognitionResult::recognized(u"Top secret plan"_s));
    ocr().recognizeIfNeeded(item);
    waitForRecognition();

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    // "Top secret plan" has 15 characters, and the one line logged gives just that number.
    EXPECT_EQ(lines, QStringList{u"image text: 15 characters"_s});
}

} // namespace

/*
 * Checks thumbnails and PDF page counts made from real files in a temporary folder, with a second
 * temporary folder as the desktop's thumbnail cache. A thumbnail request hands its work to a
 * worker, waitForDone() lets that work finish, and only then can the result be read, so the tests
 * keep to that order. Helpers write small PDFs and PNGs of known size, which lets the expected
 * pixel sizes be worked out by hand. Page counts kept by PDFPreview belong to the process and not
 * to a store, so its counter is compared by difference.
 */
#include "App/Content/FileThumbnailStore.h"

#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "App/Clipboard/ClipboardImage.h"
#include "App/Content/PDFPreview.h"
#include "App/Platform/fake/FakeThumbnailService.h"
#include "Kit/Model/ClipboardItem.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// Writes a PDF whose pages have a black square of 10 by 10 points in the top left corner and are
// otherwise unpainted. The painter is declared after the writer, so it ends first, and the file is
// complete when the function returns.
void writePDF(const QString &path, int pages, QSizeF pointSize = {200, 100})
{
    QPdfWriter writer(path);
    writer.setResolution(72);   // painter units are points
    writer.setPageSize(QPageSize(pointSize, QPageSize::Point));
    // Without margins the painter's origin is the corner of the paper, so the square covers the
    // corner pixel that the first-page test reads.
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        // A QPdfWriter begins with its first page open, so 3 pages take two calls of newPage().
        if (i > 0)
            writer.newPage();
        painter.fillRect(QRectF(0, 0, 10, 10), Qt::black);
    }
}

// ASSERT_TRUE needs a function that returns void, and it leaves only this helper: after a failed
// save the calling test still goes on.
void writePNG(const QString &path, QSize size, QColor colour = Qt::red)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "png"));
}

class FileThumbnailStoreTest : public ApplicationTest
{
protected:
    QTemporaryDir dir;
    QTemporaryDir cache;
    // Declared after the cache folder because its initializer reads that path. The 2 is the scale
    // from requested sizes to pixels.
    FileThumbnailStore store{{cache.path(), 2}};

    QString file(const QString &name) const { return dir.filePath(name); }
};

TEST_F(FileThumbnailStoreTest, ImagesAreScaledIntoTheRequestedBoxAtTheScale)
{
    writePNG(file(u"wide.png"_s), {2000, 1000});
    QSignalSpy ready(&store, &FileThumbnailStore::thumbnailReady);
    store.requestThumbnail(file(u"wide.png"_s), {100, 100});
    EXPECT_FALSE(store.thumbnail(file(u"wide.png"_s)));   // never made on the calling thread
    store.waitForDone();
    ASSERT_EQ(ready.count(), 1);
    // The box of 100 by 100 at scale 2 is 200 by 200 pixels; an image twice as wide as high fills
    // its width and half its height.
    EXPECT_EQ(store.thumbnail(file(u"wide.png"_s))->size(), QSize(200, 100));
}

TEST_F(FileThumbnailStoreTest, EachPathIsAskedOncePerRun)
{
    // Missing at first: not remembered, so the file's arrival is seen by the next request.
    const QString late = file(u"late.png"_s);
    store.requestThumbnail(late, {50, 50});
    EXPECT_FALSE(store.wasRequested(late));
    writePNG(late, {400, 400});
    store.requestThumbnail(late, {50, 50});
    // A second request with another size does nothing: the first size stands.
    store.requestThumbnail(late, {150, 150});
    store.waitForDone();
    // 50 at scale 2 is 100 pixels. Had the request for 150 counted, the 400 pixel source would
    // have given 300.
    EXPECT_EQ(store.thumbnail(late)->size(), QSize(100, 100));

    // A file nothing can thumbnail: no thumbnail, and later requests do nothing.
    const QString text = file(u"notes.txt"_s);
    QFile out(text);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("plain words");
    // Closing writes out the buffered text before a worker opens the file.
    out.close();
    store.requestThumbnail(text, {50, 50});
    store.waitForDone();
    EXPECT_FALSE(store.thumbnail(text));
    // Requested but without a thumbnail is the mark of a failed attempt, as opposed to a path not
    // yet tried.
    EXPECT_TRUE(store.wasRequested(text));
}

TEST_F(FileThumbnailStoreTest, PDFsShowTheirFirstPageOnWhite)
{
    writePDF(file(u"doc.pdf"_s), 2, {200, 100});
    store.requestThumbnail(file(u"doc.pdf"_s), {60, 60});
    store.waitForDone();
    const std::optional<QImage> page = store.thumbnail(file(u"doc.pdf"_s));
    ASSERT_TRUE(page);
    // The page of 200 by 100 points goes into 120 by 120 pixels, which makes 0.6 pixels per point.
    // The black square is then 6 pixels wide: (1, 1) lies in it and (100, 40) on bare paper.
    EXPECT_EQ(page->size(), QSize(120, 60));
    EXPECT_EQ(page->pixelColor(100, 40), QColor(Qt::white));   // paper, not transparency
    EXPECT_EQ(page->pixelColor(1, 1), QColor(Qt::black));
}

TEST_F(FileThumbnailStoreTest, OtherFilesComeFromAValidDesktopCacheEntry)
{
    const QString document = file(u"report.odt"_s);
    QFile out(document);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not an image");
    out.close();
    // The entry goes into the "large" folder although only 128 pixels are asked for, so the valid
    // case also shows a larger entry being scaled down.
    ASSERT_TRUE(QDir(cache.path()).mkpath(u"large"_s));
    const QString entry = cache.path() + u"/large/"_s + FileThumbnailStore::desktopThumbnailName(document);
    const QString uri = QString::fromLatin1(QUrl::fromLocalFile(document).toEncoded());
    // The cache entry records the modification time in whole seconds, so the file's own time is
    // taken in the same unit.
    const qint64 mtime = QFileInfo(document).lastModified().toSecsSinceEpoch();

    const struct
    {
        const char *name;
        QString uri;
        qint64 mtime;
        // An entry counts only if both its URI and its time match the document: 5 seconds off or
        // one extra letter in the URI rules it out.
        bool valid;
    } cases[] = {
        {"Valid", uri, mtime, true},
        {"Stale", uri, mtime - 5, false},
        {"OtherFile", uri + u"x"_s, mtime, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QImage thumb(256, 128, QImage::Format_ARGB32);
        thumb.fill(Qt::blue);
        thumb.setText(u"Thumb::URI"_s, c.uri);
        thumb.setText(u"Thumb::MTime"_s, QString::number(c.mtime));
        // The rows save to the same path, so each one replaces the entry before it, and only the
        // two text fields differ.
        ASSERT_TRUE(thumb.save(entry, "png"));
        const QImage found = FileThumbnailStore::cachedDesktopThumbnail(document, {128, 128}, cache.path());
        EXPECT_EQ(!found.isNull(), c.valid);
        if (c.valid) {
            // 256 by 128 is halved to fit the 128 pixel box. This static call takes pixels, with
            // no scale applied.
            EXPECT_EQ(found.size(), QSize(128, 64));
        }
    }
}

// A file that is neither an image nor a PDF, with no cache entry yet: the desktop's service is
// asked once, with the file's type, and the entry it writes becomes the thumbnail.
TEST_F(FileThumbnailStoreTest, TheDesktopServiceFillsTheCacheForOtherFiles)
{
    FakeThumbnailService service;
    // Declared after the service whose address it holds, so the store is destroyed first.
    FileThumbnailStore withService{{cache.path(), 2, &service}};
    // The file is closed as the lambda returns, so its bytes are on disk before the path is used
    // in a request.
    const auto write = [&](const QString &name) {
        QFile out(file(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("<?xml version=\"1.0\"?><svg-like/>");
        return file(name);
    };
    const QString made = write(u"drawing.odg"_s);
    const QString refused = write(u"notes.txt"_s);
    QSignalSpy ready(&withService, &FileThumbnailStore::thumbnailReady);
    withService.requestThumbnail(made, {180, 180});
    withService.requestThumbnail(refused, {180, 180});
    // This returns although the service has not answered: it waits for the workers to look in the
    // cache and ask, not for the reply.
    withService.waitForDone();
    ASSERT_EQ(service.requests().size(), 2);
    // Two workers ask: in either order.
    const auto requestFor = [&](const QString &path) {
        for (const FakeThumbnailService::Request &request : service.requests()) {
            if (request.path == path)
                return request;
        }
        return FakeThumbnailService::Request{};
    };
    const FakeThumbnailService::Request first = requestFor(made);
    EXPECT_EQ(first.path, made);
    // 180 at scale 2.
    EXPECT_EQ(first.pixels, 360);
    EXPECT_FALSE(first.mimeTypes.isEmpty());
    EXPECT_TRUE(requestFor(refused).mimeTypes.contains(u"text/plain"_s));

    // The service writes its entry, as tumbler does, then says it is there.
    ASSERT_TRUE(QDir(cache.path()).mkpath(u"x-large"_s));
    QImage entry(512, 256, QImage::Format_ARGB32);
    entry.fill(Qt::green);
    entry.setText(u"Thumb::URI"_s, QString::fromLatin1(QUrl::fromLocalFile(made).toEncoded()));
    entry.setText(u"Thumb::MTime"_s, QString::number(QFileInfo(made).lastModified().toSecsSinceEpoch()));
    // The entry has to be in place before the service answers, because a good answer sends the
    // store back to the cache to read it.
    ASSERT_TRUE(entry.save(cache.path() + u"/x-large/"_s + FileThumbnailStore::desktopThumbnailName(made), "png"));
    ASSERT_TRUE(service.answer(made, true));
    ASSERT_TRUE(service.answer(refused, false));
    withService.waitForDone();
    // One signal for two requests: the refused file announces nothing.
    ASSERT_EQ(ready.count(), 1);
    ASSERT_TRUE(withService.thumbnail(made));
    // 512 by 256 scaled into a 360 pixel box gives 360 by 180.
    EXPECT_EQ(withService.thumbnail(made)->size(), QSize(360, 180));
    EXPECT_FALSE(withService.thumbnail(refused));

    // Asked once per run, whatever came of it.
    withService.requestThumbnail(made, {180, 180});
    withService.requestThumbnail(refused, {180, 180});
    withService.waitForDone();
    // Answered requests have left the fake's list, so an empty list means that nothing new was
    // asked.
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(FileThumbnailStoreTest, ConcealedItemsAreNeverThumbnailed)
{
    writePNG(file(u"secret.png"_s), {10, 10});
    // The last argument marks the item as concealed. The file exists and is a good PNG, so only
    // that mark can keep it from being thumbnailed.
    const ClipboardItem item(QUuid::createUuid(), ClipboardItemKind::file, file(u"secret.png"_s), {},
                             QStringList{file(u"secret.png"_s)}, {}, {}, {}, {}, {},
                             QDateTime::currentDateTimeUtc(), {}, {}, {}, false, QString(), true);
    store.requestThumbnail(item, {50, 50});
    store.waitForDone();
    // The path must not even be noted as requested, which shows that the item was turned away
    // before any work began.
    EXPECT_FALSE(store.wasRequested(file(u"secret.png"_s)));
    EXPECT_FALSE(store.thumbnail(item));
}

TEST_F(FileThumbnailStoreTest, PageCountsAreCountedOnceAndKept)
{
    writePDF(file(u"three.PDF"_s), 3);
    QFile damaged(file(u"damaged.pdf"_s));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // A PDF header with no pages behind it: the name passes, and opening the document then fails.
    damaged.write("%PDF-1.4 nothing else");
    damaged.close();
    writePDF(file(u"notes.pdf.txt"_s), 1);

    EXPECT_EQ(PDFPreview::pageCount(file(u"three.PDF"_s)), 3);
    // The contents are a real PDF, but the name ends in ".txt". The extension decides, in either
    // case of letters, as "three.PDF" shows.
    EXPECT_EQ(PDFPreview::pageCount(file(u"notes.pdf.txt"_s)), std::nullopt);
    EXPECT_EQ(PDFPreview::pageCount(dir.path() + u"/pdf"_s), std::nullopt);

    // Damaged: none every time, and every time the file is tried again.
    const int before = PDFPreview::pageCountOpenings();
    EXPECT_EQ(PDFPreview::pageCount(file(u"damaged.pdf"_s)), std::nullopt);
    EXPECT_EQ(PDFPreview::pageCount(file(u"damaged.pdf"_s)), std::nullopt);
    EXPECT_EQ(PDFPreview::pageCountOpenings(), before + 2);

    // Counted once: a changed file is not read again.
    writePDF(file(u"three.PDF"_s), 5);
    // The file now has 5 pages, yet the count kept for its path is given and the file is not
    // opened, so the counter stays where it was.
    EXPECT_EQ(PDFPreview::pageCount(file(u"three.PDF"_s)), 3);
    EXPECT_EQ(PDFPreview::pageCountOpenings(), before + 2);
}

TEST_F(FileThumbnailStoreTest, TheStoreCountsPagesWithoutBlocking)
{
    writePDF(file(u"four.pdf"_s), 4);
    QSignalSpy ready(&store, &FileThumbnailStore::pageCountReady);
    // The first call finds no count and starts one in the background; pageCountReady tells the
    // caller when to ask again.
    EXPECT_EQ(store.pageCount(file(u"four.pdf"_s)), std::nullopt);
    store.waitForDone();
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(store.pageCount(file(u"four.pdf"_s)), 4);
}

class PDFPreviewTest : public ApplicationTest
{
};

TEST_F(PDFPreviewTest, KeepsItsDocumentForTheSameURLAndReplacesItForAnother)
{
    QTemporaryDir dir;
    writePDF(dir.filePath(u"a.pdf"_s), 2);
    writePDF(dir.filePath(u"b.pdf"_s), 3);
    PDFPreview view;
    view.setUrl(QUrl::fromLocalFile(dir.filePath(u"a.pdf"_s)));
    QPdfDocument *first = view.document();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pageCount(), 2);
    view.setUrl(QUrl::fromLocalFile(dir.filePath(u"a.pdf"_s)));
    // The same pointer shows that setting an equal URL did not build a new document.
    EXPECT_EQ(view.document(), first);
    view.setUrl(QUrl::fromLocalFile(dir.filePath(u"b.pdf"_s)));
    ASSERT_NE(view.document(), nullptr);
    // Compared by page count and not by pointer, since a new document may be given the address of
    // a deleted one.
    EXPECT_EQ(view.document()->pageCount(), 3);
    view.setUrl(QUrl::fromLocalFile(dir.filePath(u"missing.pdf"_s)));
    // A failed load drops the previous document and clears the URL too, so the view does not go on
    // showing "b.pdf" under another name.
    EXPECT_EQ(view.document(), nullptr);
    EXPECT_TRUE(view.url().isEmpty());
}

// A pipe or a device named like a document or a picture: every read of it ends at once. Each read
// runs on a thread of its own, so a read that blocks fails the check instead of hanging the test,
// and is then set free by opening the pipe for writing.
TEST_F(FileThumbnailStoreTest, SpecialFilesNeverBlockAReader)
{
    // Opening a pipe for reading normally waits until someone opens it for writing, and here
    // nobody does.
    for (const QString &name : {u"report.pdf"_s, u"photo.png"_s})
        ASSERT_EQ(::mkfifo(QFile::encodeName(file(name)).constData(), 0600), 0);
    // "/dev/zero" is the opposite case: it opens at once, but reading it to the end would not
    // finish.
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, file(u"zero.png"_s)));
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, file(u"zero.pdf"_s)));
    const auto freePipes = [this] {
        for (const QString &name : {u"report.pdf"_s, u"photo.png"_s}) {
            // With O_NONBLOCK this open fails at once if no reader has the pipe open, which is why
            // a negative result is passed over. If a reader is waiting, the open succeeds and
            // wakes it, and the close then gives it the end of the file.
            const int fd = ::open(QFile::encodeName(file(name)).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    };
    const QString cacheDirectory = cache.path();
    const struct
    {
        const char *name;
        std::function<bool()> read;   // true when it made something of the file
    } reads[] = {
        {"PageCountOfPipe", [&] { return PDFPreview::pageCount(file(u"report.pdf"_s)).has_value(); }},
        {"PageCountOfDevice", [&] { return PDFPreview::pageCount(file(u"zero.pdf"_s)).has_value(); }},
        {"PreviewOfPipe", [&] { QPdfDocument document; return PDFPreview::load(document, file(u"report.pdf"_s)); }},
        {"ThumbnailOfPipePDF",
         [&] { return !FileThumbnailStore::makeThumbnail(file(u"report.pdf"_s), {64, 64}, cacheDirectory).isNull(); }},
        {"ThumbnailOfPipeImage",
         [&] { return !FileThumbnailStore::makeThumbnail(file(u"photo.png"_s), {64, 64}, cacheDirectory).isNull(); }},
        {"ImageThumbnailOfPipe", [&] { return bool(ClipboardImage::thumbnailOfFile(file(u"photo.png"_s), 64)); }},
        {"ImageThumbnailOfDevice", [&] { return bool(ClipboardImage::thumbnailOfFile(file(u"zero.png"_s), 64)); }},
        {"ImageOfDevice", [&] { return bool(ClipboardImage::decodeFile(file(u"zero.png"_s))); }},
    };
    for (const auto &row : reads) {
        SCOPED_TRACE(row.name);
        // std::launch::async forces a thread of its own. A deferred call would run inside get()
        // and could hang the test there.
        auto result = std::async(std::launch::async, row.read);
        if (result.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
            ADD_FAILURE() << "the read blocked";
            // Must come before get(), which waits for the reader without a limit.
            freePipes();
        }
        EXPECT_FALSE(result.get());
    }
}

} // namespace

// The store on the real X11 backends and the Qt scheduler: what a copy by another app and a
// write-back do on a real X server. No fakes.

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/x11/X11Pasteboard.h"
#include "App/Platform/x11/X11Workspace.h"
#include "tests/App/Platform/x11/TestClipboardOwner.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

template <typename Predicate>
bool waitUntil(Predicate done, int milliseconds = 10000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Another process reading the clipboard; our event loop runs meanwhile, since we may be the owner
// that answers.
QByteArray pastedBy(const QString &target)
{
    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-o"_s, u"-t"_s, target});
    if (!finished.wait(10000)) {
        process.kill();   // this process only
        process.waitForFinished(5000);
        return {};
    }
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

// Another app copies text: an xclip process that owns the clipboard until it loses it or is
// stopped, by its pid, when this goes.
class XclipCopy
{
public:
    explicit XclipCopy(const QByteArray &text)
    {
        m_process.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-i"_s, u"-quiet"_s});
        if (m_process.waitForStarted(5000)) {
            m_process.write(text);
            m_process.closeWriteChannel();
        }
    }
    ~XclipCopy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
};

class ClipboardDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        if (QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
            GTEST_SKIP() << "needs xclip";
        ASSERT_TRUE(root.isValid());
        pasteboard = std::make_unique<X11Pasteboard>(ClipboardCapture::readPlan());
        ClipboardHistoryStore::Environment environment;
        environment.storageDirectory = root.filePath(u"Clipboard"_s);
        environment.defaults = &defaults;
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &QtScheduler::main();
        environment.pasteboard = pasteboard.get();
        environment.workspace = &workspace;
        store = std::make_unique<ClipboardHistoryStore>(environment);
        store->setOnCapture([this](const ClipboardItem &item) { captured.append(item); });
    }
    void TearDown() override
    {
        if (store)
            store->flushPendingSave();
        store.reset();
        pasteboard.reset();
    }

    QTemporaryDir root;
    UserDefaults defaults;
    X11Workspace workspace;
    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<ClipboardHistoryStore> store;
    QList<ClipboardItem> captured;
};

// Poll, skip rules, capture, write-back, and the write-back never captured again.
TEST_F(ClipboardDisplayTest, CopySkipCaptureWriteBackNotCapturedAgain)
{
    store->startMonitoring();

    {
        // A password manager's copy: skipped as concealed.
        TestClipboardOwner concealed({{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}});
        ASSERT_TRUE(concealed.take());
        ASSERT_TRUE(waitUntil([&] { return store->lastChangeCount() == 1; }));
    }
    EXPECT_TRUE(captured.isEmpty());

    XclipCopy copy("copied elsewhere");
    ASSERT_TRUE(waitUntil([&] { return !captured.isEmpty(); }));
    ASSERT_EQ(store->items().size(), 1);
    const ClipboardItem item = store->items().first();
    EXPECT_EQ(item.text(), u"copied elsewhere"_s);

    ASSERT_TRUE(store->copyToPasteboard(item, false));
    EXPECT_EQ(pastedBy(u"UTF8_STRING"_s), "copied elsewhere");
    EXPECT_EQ(pastedBy(u"com.orbelle.clipboard.internal"_s), QByteArray());

    // Several poll ticks later (on purpose: nothing is to happen): nothing new, the write is ours.
    QTest::qWait(int(3 * ClipboardMonitor::pollInterval.count()));
    EXPECT_EQ(captured.size(), 1);
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->lastChangeCount(), pasteboard->changeCount());
}

// An image item goes back as its PNG bytes; another process pastes them. TIFF comes later, made on
// a worker, for apps that ask for it.
TEST_F(ClipboardDisplayTest, ImageItemWrittenBackIsPastedAsPNG)
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QString fileName = u"3F2504E0-4F89-41D3-9A0C-0305E82C3301.png"_s;
    QDir().mkpath(store->imagesDirectory());
    QFile file(store->imageURL(fileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    file.close();
    const ClipboardItem item(QUuid::fromString(u"3F2504E0-4F89-41D3-9A0C-0305E82C3301"_s),
                             ClipboardItemKind::image, std::nullopt, std::nullopt, std::nullopt,
                             fileName, 64, 32, std::nullopt, std::nullopt,
                             QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(),
                             std::nullopt, std::nullopt, false,
                             ClipboardItem::makeContentHash(ClipboardItemKind::image, png));
    store->insert(item);

    ASSERT_TRUE(store->copyToPasteboard(item, false));
    EXPECT_EQ(pastedBy(u"image/png"_s), png);

    ASSERT_TRUE(waitUntil([] { return pastedBy(u"TARGETS"_s).contains("image/tiff"); }));
    const QImage tiff = QImage::fromData(pastedBy(u"image/tiff"_s), "TIFF");
    EXPECT_EQ(tiff.size(), QSize(64, 32));
    EXPECT_EQ(tiff.pixelColor(10, 10), QColor(Qt::darkCyan));
}

} // namespace

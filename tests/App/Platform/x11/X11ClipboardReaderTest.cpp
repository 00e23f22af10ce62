// Reading other apps' copies off the main thread, against owners that answer late, never, or
// with more than the capture takes.

#include "App/Platform/x11/X11Pasteboard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "App/Clipboard/ClipboardCapture.h"
#include "tests/App/Platform/x11/TestClipboardOwner.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

template <typename Predicate>
bool waitUntil(Predicate done, int milliseconds = 10000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

ClipboardCaptureOutcome captureOf(const Pasteboard &pasteboard)
{
    return ClipboardCapture::read(pasteboard, std::nullopt, true, {}, ClipboardCaptureLimits{});
}

class X11ClipboardReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
    }

    // Answers must come within 300 ms here, so that the tests wait little.
    std::unique_ptr<X11Pasteboard> makePasteboard(std::chrono::milliseconds answer = 300ms)
    {
        X11ClipboardReader::Timing timing;
        timing.answer = answer;
        return std::make_unique<X11Pasteboard>(ClipboardCapture::readPlan(), timing);
    }
};

// An app that never answers is counted as a copy with nothing in it (it did not quit), and the
// next app's copy is read at once, not after it.
TEST_F(X11ClipboardReaderTest, SilentOwnerIsACopyWithoutContentAndHoldsUpNothing)
{
    if (QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
        GTEST_SKIP() << "needs xclip";
    auto pasteboard = makePasteboard();
    QSignalSpy changed(pasteboard.get(), &Pasteboard::changed);

    TestClipboardOwner silent({{"UTF8_STRING", "never given"}}, {.answers = false});
    ASSERT_TRUE(silent.take());
    ASSERT_TRUE(changed.wait(5000)) << "counted once the answer limit has passed";
    EXPECT_EQ(pasteboard->changeCount(), 1);
    EXPECT_TRUE(pasteboard->types().isEmpty());
    EXPECT_FALSE(pasteboard->content().isComplete());

    // The next copy, by another process, while the reader still waits for a late answer.
    QProcess xclip;
    QElapsedTimer sinceCopy;
    xclip.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-i"_s, u"-quiet"_s});
    ASSERT_TRUE(xclip.waitForStarted(5000));
    xclip.write("next copy");
    xclip.closeWriteChannel();
    sinceCopy.start();
    EXPECT_TRUE(waitUntil([&] { return pasteboard->data(PasteboardType::string) == "next copy"; }, 5000));
    EXPECT_LT(sinceCopy.elapsed(), 1000);
    const ClipboardCaptureOutcome outcome = captureOf(*pasteboard);
    ASSERT_TRUE(outcome.isCaptured());
    EXPECT_EQ(outcome.capture().text, u"next copy"_s);
    xclip.kill();   // this process only
    xclip.waitForFinished(5000);
}

// A list of formats that comes after the answer limit still gives the copy: first counted without
// content, then read in full.
TEST_F(X11ClipboardReaderTest, SlowTargetsStillGiveTheCopy)
{
    auto pasteboard = makePasteboard();
    QSignalSpy changed(pasteboard.get(), &Pasteboard::changed);
    TestClipboardOwner slow({{"UTF8_STRING", "late but kept"}}, {.targetsDelay = 900ms});
    ASSERT_TRUE(slow.take());

    ASSERT_TRUE(waitUntil([&] { return changed.count() == 2; }, 5000));
    EXPECT_EQ(pasteboard->changeCount(), 2);
    const ClipboardCaptureOutcome outcome = captureOf(*pasteboard);
    ASSERT_TRUE(outcome.isCaptured());
    EXPECT_EQ(outcome.capture().text, u"late but kept"_s);
}

struct LargeCase
{
    const char *name;
    QByteArray target;
    qint64 size;
    qint64 announced;   // INCR's announced size (a lower bound an owner may understate)
    std::optional<ClipboardSkipReason> skipped;
    qint64 maxBytesSent;
};

void PrintTo(const LargeCase &c, std::ostream *os)
{
    *os << c.name;
}

class X11ClipboardLargeTest : public X11ClipboardReaderTest,
                              public ::testing::WithParamInterface<LargeCase>
{
};

// Large transfers: what is over the capture limit is abandoned without reading the rest.
TEST_P(X11ClipboardLargeTest, OverTheLimitIsNotReadWhole)
{
    const LargeCase &c = GetParam();
    // The usual answer limit: on a busy machine the owner's chunks can come later than the short
    // one, and a late answer makes the reader deliver what it has and read the content again.
    auto pasteboard = makePasteboard(X11ClipboardReader::Timing{}.answer);
    QSignalSpy changed(pasteboard.get(), &Pasteboard::changed);
    TestClipboardOwner owner({{c.target, {}, c.size}}, {.announced = c.announced});
    ASSERT_TRUE(owner.take());
    ASSERT_TRUE(changed.wait(10000));

    const ClipboardCaptureOutcome outcome = captureOf(*pasteboard);
    EXPECT_EQ(outcome.skipReason(), c.skipped);
    if (!c.skipped) {
        EXPECT_EQ(outcome.capture().text->size(), c.size) << "read whole, in chunks";
    }
    EXPECT_LE(owner.bytesSent(), c.maxBytesSent);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, X11ClipboardLargeTest,
    ::testing::Values(
        LargeCase{"TextWithinTheLimitInChunks", "UTF8_STRING", 900'000, -1, std::nullopt, 900'000},
        LargeCase{"HundredMegabyteText", "UTF8_STRING", 100'000'000, -1,
                  ClipboardSkipReason::tooLarge, 0},
        LargeCase{"HundredMegabyteTextAnnouncedSmall", "UTF8_STRING", 100'000'000, 1,
                  ClipboardSkipReason::tooLarge, 3'000'000 + 256 * 1024},
        LargeCase{"ImageOverTheLimit", "image/png", 30'000'000, -1,
                  ClipboardSkipReason::tooLarge, 0}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

#include "App/Platform/x11/X11Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/TestPrinters.h"

#include <xcb/xcb.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// The CLIPBOARD selection's owner as the X server has it now, asked on a connection of its own so
// that our event loop does not run (and Qt learns nothing yet).
class ServerView
{
public:
    ServerView() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~ServerView() { xcb_disconnect(m_connection); }

    xcb_window_t clipboardOwner() const
    {
        const char name[] = "CLIPBOARD";
        auto *atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, false, sizeof name - 1, name), nullptr);
        auto *reply = atom ? xcb_get_selection_owner_reply(
                                 m_connection, xcb_get_selection_owner(m_connection, atom->atom),
                                 nullptr)
                           : nullptr;
        const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
        std::free(reply);
        std::free(atom);
        return owner;
    }
    // Waits (at most 5 s, without our event loop) until `done` holds for the owner.
    template <typename Predicate>
    bool waitForOwner(Predicate done) const
    {
        for (int i = 0; i < 500; ++i) {
            if (done(clipboardOwner()))
                return true;
            QThread::msleep(10);
        }
        return false;
    }

private:
    xcb_connection_t *m_connection;
};

// Another app on the clipboard: one xclip process in the foreground that owns the CLIPBOARD
// selection with one target. It exits by itself when it loses the selection; the destructor stops
// exactly this process otherwise.
class XclipOwner
{
public:
    bool start(const QString &target, const QByteArray &bytes)
    {
        m_process.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-t"_s, target, u"-i"_s,
                                     u"-quiet"_s});
        if (!m_process.waitForStarted(5000))
            return false;
        m_process.write(bytes);
        // Hand the bytes over now, so that xclip takes the clipboard without our event loop.
        if (!bytes.isEmpty() && !m_process.waitForBytesWritten(5000))
            return false;
        m_process.closeWriteChannel();
        return true;
    }
    // When xclip dies owning the clipboard, Qt later hears that the owner went. By default that
    // notice is taken here, so that it does not reach a later test.
    enum class Notice { take, leave };
    void kill(Notice notice = Notice::take)
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Only xclip and we take the clipboard in these tests.
        const bool xclipOwns = !QGuiApplication::clipboard()->ownsClipboard()
                               && ServerView().clipboardOwner() != XCB_NONE;
        QSignalSpy qtChanged(QGuiApplication::clipboard(), &QClipboard::dataChanged);
        m_process.kill(); // SIGKILL to this pid only
        m_process.waitForFinished(5000);
        if (notice == Notice::take && xclipOwns && qtChanged.isEmpty())
            qtChanged.wait(10000);
    }
    ~XclipOwner() { kill(); }

private:
    QProcess m_process;
};

struct XclipRead
{
    int exitCode = -1;
    QByteArray output;
};

// Reads the clipboard as another app would. Runs the event loop meanwhile: when we own the
// clipboard, our process must answer xclip's request.
XclipRead readWithXclip(const QString &target)
{
    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-o"_s, u"-t"_s, target});
    if (!finished.wait(10000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    return {process.exitCode(), process.readAllStandardOutput()};
}

// Reads every type another app offers, within the default limit.
PasteboardReadPlan readEverything()
{
    PasteboardReadPlan plan;
    plan.rule = [](const PasteboardSource &offer) {
        for (const QString &type : offer.types())
            offer.data(type);
    };
    return plan;
}

// Runs our event loop until `done` holds (at most 10 s).
template <typename Predicate>
bool waitForPasteboard(Predicate done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class X11PasteboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        if (QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
            GTEST_SKIP() << "needs xclip";
        pasteboard = std::make_unique<X11Pasteboard>(readEverything());
        changed = std::make_unique<QSignalSpy>(pasteboard.get(), &Pasteboard::changed);
    }

    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<QSignalSpy> changed;
};

struct ForeignCase
{
    const char *name;
    QString target;
    QByteArray bytes;
    QStringList expectedTypes;
    QString readType; // read back through data()
    QByteArray expectedData;
};

void PrintTo(const ForeignCase &c, std::ostream *os)
{
    *os << c.name;
}

class X11PasteboardForeignTest : public X11PasteboardTest,
                                 public ::testing::WithParamInterface<ForeignCase>
{
};

TEST_P(X11PasteboardForeignTest, ReadsWhatAnotherAppOffers)
{
    const ForeignCase &c = GetParam();
    XclipOwner owner;
    ASSERT_TRUE(owner.start(c.target, c.bytes));
    ASSERT_TRUE(changed->wait(10000));
    EXPECT_EQ(pasteboard->changeCount(), 1);
    EXPECT_EQ(pasteboard->types(), c.expectedTypes); // TARGETS, TIMESTAMP etc. dropped
    EXPECT_EQ(pasteboard->data(c.readType), c.expectedData);
    EXPECT_EQ(pasteboard->data(u"image/gif"_s), QByteArray()) << "a type not offered";
    EXPECT_EQ(changed->count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, X11PasteboardForeignTest,
    ::testing::Values(
        ForeignCase{"Utf8Text", u"UTF8_STRING"_s, "Gr\xc3\xbc\xc3\x9f" "e, world",
                    {u"text/plain"_s}, u"text/plain"_s, "Gr\xc3\xbc\xc3\x9f" "e, world"},
        ForeignCase{"Utf8CharsetText", u"text/plain;charset=utf-8"_s, " spaced \n",
                    {u"text/plain"_s}, u"text/plain"_s, " spaced \n"},
        ForeignCase{"PngBytes", u"image/png"_s, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
                    {u"image/png"_s}, u"image/png"_s, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        ForeignCase{"ConcealedMarker", u"org.nspasteboard.ConcealedType"_s, "1",
                    {u"org.nspasteboard.ConcealedType"_s}, u"org.nspasteboard.ConcealedType"_s, "1"},
        ForeignCase{"KdePasswordHint", u"x-kde-passwordManagerHint"_s, "secret",
                    {u"x-kde-passwordManagerHint"_s, u"org.nspasteboard.ConcealedType"_s},
                    u"x-kde-passwordManagerHint"_s, "secret"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(X11PasteboardTest, OwnerQuittingIsNotACopy)
{
    XclipOwner owner;
    ASSERT_TRUE(owner.start(u"UTF8_STRING"_s, "short-lived"));
    ASSERT_TRUE(changed->wait(10000));
    owner.kill();
    EXPECT_TRUE(waitForPasteboard([&] { return pasteboard->types().isEmpty(); })) << "the content went";
    EXPECT_EQ(pasteboard->changeCount(), 1);
    EXPECT_EQ(changed->count(), 1);
}

// The notice that a quitting owner left the clipboard empty can reach us after we wrote: it is no
// new content, the write has counted its own.
TEST_F(X11PasteboardTest, LateNoticeOfAQuitOwnerAfterOurWriteIsNoChange)
{
    XclipOwner owner;
    ASSERT_TRUE(owner.start(u"UTF8_STRING"_s, "short-lived"));
    ASSERT_TRUE(changed->wait(10000));

    // The server has seen the owner go; Qt has not been told yet.
    owner.kill(XclipOwner::Notice::leave);
    ASSERT_TRUE(ServerView().waitForOwner([](xcb_window_t window) { return window == XCB_NONE; }));

    ASSERT_TRUE(pasteboard->write({{{PasteboardType::string, "ours"}}}));
    QSignalSpy qtChanged(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    ASSERT_TRUE(qtChanged.wait(10000)) << "Qt passes the owner's exit on";
    QTest::qWait(200);   // on purpose: our reader's notice of it, too, which is to count nothing
    EXPECT_EQ(pasteboard->types(), QStringList{PasteboardType::string});
    EXPECT_EQ(pasteboard->changeCount(), 2);
    EXPECT_EQ(changed->count(), 2);
}

// A copy in another app that Qt has not heard of yet makes the server refuse our write (its time is
// older): the write reports the failure, and the other app's copy still counts once.
TEST_F(X11PasteboardTest, AWriteTheServerRefusesIsReportedAndTheirCopyCounts)
{
    // Our first write fixes Qt's idea of the time; nothing later tells it a newer one.
    ASSERT_TRUE(pasteboard->write({{{PasteboardType::string, "earlier"}}}));
    const ServerView server;
    const xcb_window_t before = server.clipboardOwner();
    XclipOwner owner;
    ASSERT_TRUE(owner.start(u"UTF8_STRING"_s, "theirs"));
    ASSERT_TRUE(server.waitForOwner([before](xcb_window_t window) {
        return window != before && window != XCB_NONE;
    }));
    const xcb_window_t theirs = server.clipboardOwner();
    const qint64 countBefore = pasteboard->changeCount();

    EXPECT_FALSE(pasteboard->write({{{PasteboardType::string, "ours"}}}));
    EXPECT_EQ(server.clipboardOwner(), theirs);
    EXPECT_EQ(pasteboard->changeCount(), countBefore);
    EXPECT_EQ(changed->count(), 1);

    ASSERT_TRUE(changed->wait(10000)) << "their copy is still a change";
    EXPECT_EQ(pasteboard->changeCount(), countBefore + 1);
}

TEST_F(X11PasteboardTest, OurWriteIsReadByAnotherAppAndCountedOnce)
{
    const QByteArray png("\x89PNG\r\n\x1a\n\0binary\0", 16);
    ASSERT_TRUE(pasteboard->write({{{PasteboardType::string, "Gr\xc3\xbc\xc3\x9f" "e"},
                                    {PasteboardType::orbelleInternal, {}},
                                    {PasteboardType::png, png}}}));
    EXPECT_EQ(pasteboard->changeCount(), 1) << "moves before write() returns";
    EXPECT_EQ(changed->count(), 1);

    EXPECT_EQ(readWithXclip(u"UTF8_STRING"_s).output, "Gr\xc3\xbc\xc3\x9f" "e");
    EXPECT_EQ(readWithXclip(u"text/plain"_s).output, "Gr\xc3\xbc\xc3\x9f" "e");
    EXPECT_EQ(readWithXclip(u"image/png"_s).output, png);
    const XclipRead marker = readWithXclip(u"com.orbelle.clipboard.internal"_s);
    EXPECT_EQ(marker.exitCode, 0) << "the marker is offered as a target";
    EXPECT_EQ(marker.output, QByteArray());
    EXPECT_EQ(pasteboard->changeCount(), 1) << "answering readers is no change";

    // Another app taking the clipboard over is one change, not two.
    XclipOwner owner;
    ASSERT_TRUE(owner.start(u"UTF8_STRING"_s, "theirs"));
    ASSERT_TRUE(changed->wait(10000));
    EXPECT_EQ(pasteboard->data(PasteboardType::string), "theirs");
    QCoreApplication::processEvents();
    EXPECT_EQ(pasteboard->changeCount(), 2);
    EXPECT_EQ(changed->count(), 2);
}

TEST_F(X11PasteboardTest, SeveralFileItemsAreOneUriList)
{
    ASSERT_TRUE(pasteboard->write(
        {{{PasteboardType::fileURL, Pasteboard::fileURLEntry(u"/tmp/a b"_s)},
          {PasteboardType::orbelleInternal, {}}},
         {{PasteboardType::fileURL, Pasteboard::fileURLEntry(u"/tmp/c"_s)}}}));
    EXPECT_EQ(readWithXclip(u"text/uri-list"_s).output, "file:///tmp/a%20b\r\nfile:///tmp/c\r\n");
    EXPECT_EQ(pasteboard->fileURLs(),
              (QList<QUrl>{QUrl::fromLocalFile(u"/tmp/a b"_s), QUrl::fromLocalFile(u"/tmp/c"_s)}));
}

TEST_F(X11PasteboardTest, ClearEmptiesAnotherAppsContent)
{
    XclipOwner owner;
    ASSERT_TRUE(owner.start(u"UTF8_STRING"_s, "theirs"));
    ASSERT_TRUE(changed->wait(10000));
    pasteboard->clear();
    EXPECT_EQ(pasteboard->changeCount(), 2);
    EXPECT_TRUE(pasteboard->types().isEmpty());
    EXPECT_EQ(readWithXclip(u"UTF8_STRING"_s).output, QByteArray());
    const QByteArrayList targets = readWithXclip(u"TARGETS"_s).output.trimmed().split('\n');
    EXPECT_EQ(targets, (QByteArrayList{"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"}))
        << "nothing but bookkeeping is offered";
}

} // namespace

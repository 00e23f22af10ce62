#include "App/Platform/x11/X11Pasteboard.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "tests/support/TestPrinters.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Another app that pastes, as a bare X client on a connection of its own: it asks the owner of a
// selection for one target and reads what the answer names. Our event loop runs while it waits,
// since the owner is this process.
class BareRequestor
{
public:
    struct Answer
    {
        bool notified = false;
        xcb_atom_t property = XCB_ATOM_NONE; // as the SelectionNotify names it
        xcb_atom_t type = XCB_ATOM_NONE;     // of the property read there; None: nothing was written
        QByteArray bytes;
    };

    BareRequestor()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~BareRequestor() { xcb_disconnect(m_connection); }

    xcb_atom_t atom(const QByteArray &name) const
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection,
                                  xcb_intern_atom(m_connection, false, quint16(name.size()), name.constData()),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    Answer ask(const QByteArray &selection, const QByteArray &target)
    {
        const xcb_atom_t property = atom("ORBELLE_TEST_ANSWER");
        xcb_delete_property(m_connection, m_window, property);
        return convert(selection, atom(target), property);
    }

    // A MULTIPLE request of these targets, each into a property of its own; answers in their order.
    std::vector<Answer> askMultiple(const QByteArray &selection, const QByteArrayList &targets,
                                    Answer *whole)
    {
        std::vector<xcb_atom_t> pairs;
        for (qsizetype i = 0; i < targets.size(); ++i) {
            const xcb_atom_t into = atom("ORBELLE_TEST_PAIR_" + QByteArray::number(i));
            xcb_delete_property(m_connection, m_window, into);
            pairs.push_back(atom(targets[i]));
            pairs.push_back(into);
        }
        const xcb_atom_t list = atom("ORBELLE_TEST_MULTIPLE");
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, list, atom("ATOM_PAIR"),
                            32, quint32(pairs.size()), pairs.data());
        *whole = convert(selection, atom("MULTIPLE"), list, false);
        const QByteArray listed = read(list, true).bytes;
        std::vector<xcb_atom_t> answered(size_t(listed.size()) / 4);
        std::memcpy(answered.data(), listed.constData(), answered.size() * 4);
        std::vector<Answer> answers;
        for (size_t i = 0; i + 1 < answered.size(); i += 2) {
            Answer answer = answered[i + 1] != XCB_ATOM_NONE ? read(answered[i + 1], true) : Answer{};
            answer.notified = whole->notified;
            answer.property = answered[i + 1];
            answers.push_back(answer);
        }
        return answers;
    }

private:
    Answer convert(const QByteArray &selection, xcb_atom_t target, xcb_atom_t property, bool readIt = true)
    {
        xcb_convert_selection(m_connection, m_window, atom(selection), target, property, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        Answer answer;
        QDeadlineTimer deadline(10000);
        while (!answer.notified && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
                    const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
                    if (notify->target == target) {
                        answer.notified = true;
                        answer.property = notify->property;
                    }
                }
                std::free(event);
            }
        }
        if (readIt && answer.notified && answer.property != XCB_ATOM_NONE) {
            const Answer data = read(answer.property, true);
            answer.type = data.type;
            answer.bytes = data.bytes;
        }
        return answer;
    }

    Answer read(xcb_atom_t property, bool remove) const
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, remove, m_window, property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                                   nullptr),
            &std::free);
        Answer answer;
        if (!reply)
            return answer;
        answer.type = reply->type;
        answer.bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                                  xcb_get_property_value_length(reply.get()));
        return answer;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_window = XCB_WINDOW_NONE;
};

const QByteArray refusalTestPng("\x89PNG\r\n\x1a\n\0image\0", 15);
const QByteArray madeUpTarget = "application/x-orbelle-made-up";

// What a selection holds for the test: written through the pasteboard, or by Qt for PRIMARY.
enum class Held { image, text, files, promisedImage, primaryText, nothing };

struct RefusalCase
{
    const char *name;
    Held held;
    QByteArrayList refused;
    QList<QPair<QByteArray, QByteArray>> given; // target, and the bytes its answer carries
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class X11SelectionRefusalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        pasteboard = std::make_unique<X11Pasteboard>(PasteboardReadPlan{});
    }
    void TearDown() override
    {
        if (QGuiApplication::platformName() == u"xcb")
            QGuiApplication::clipboard()->clear(QClipboard::Selection);
    }

    // Puts `held` on its selection; the selection's name.
    QByteArray hold(Held held)
    {
        switch (held) {
        case Held::image:
            EXPECT_TRUE(pasteboard->write({{{PasteboardType::png, refusalTestPng},
                                            {PasteboardType::orbelleInternal, {}}}}));
            return "CLIPBOARD";
        case Held::text:
            EXPECT_TRUE(pasteboard->write({{{PasteboardType::string, "Gr\xc3\xbc\xc3\x9f" "e"},
                                            {PasteboardType::orbelleInternal, {}}}}));
            return "CLIPBOARD";
        case Held::files:
            EXPECT_TRUE(pasteboard->write({{{PasteboardType::fileURL, Pasteboard::fileURLEntry(u"/tmp/a"_s)}}}));
            return "CLIPBOARD";
        case Held::promisedImage:
            EXPECT_TRUE(pasteboard->writePromise(
                {{PasteboardType::orbelleInternal, {}}, {PasteboardType::transient, {}}},
                {PasteboardType::png}, [](const QString &type) {
                    return type == PasteboardType::png ? refusalTestPng : QByteArray();
                }));
            return "CLIPBOARD";
        case Held::primaryText:
            QGuiApplication::clipboard()->setText(u"selected"_s, QClipboard::Selection);
            return "PRIMARY";
        case Held::nothing:
            pasteboard->clear();
            return "CLIPBOARD";
        }
        return {};
    }

    std::unique_ptr<X11Pasteboard> pasteboard;
};

class X11SelectionRefusalTableTest : public X11SelectionRefusalTest,
                                     public ::testing::WithParamInterface<RefusalCase>
{
};

// Each target the content does not have is refused (the answer names no property), each one it
// has is given; a promise is asked to make only what it promised.
TEST_P(X11SelectionRefusalTableTest, RefusesWhatTheContentCannotGiveAndGivesTheRest)
{
    const RefusalCase &c = GetParam();
    const QByteArray selection = hold(c.held);
    QSignalSpy promised(pasteboard.get(), &Pasteboard::promiseRequested);
    BareRequestor requestor;

    for (const QByteArray &target : c.refused) {
        const BareRequestor::Answer answer = requestor.ask(selection, target);
        EXPECT_TRUE(answer.notified) << target.constData() << ": no answer";
        EXPECT_EQ(answer.property, xcb_atom_t(XCB_ATOM_NONE)) << target.constData() << " is not refused";
    }
    for (const auto &[target, bytes] : c.given) {
        const BareRequestor::Answer answer = requestor.ask(selection, target);
        EXPECT_NE(answer.property, xcb_atom_t(XCB_ATOM_NONE)) << target.constData() << " is refused";
        EXPECT_NE(answer.type, xcb_atom_t(XCB_ATOM_NONE)) << target.constData() << ": nothing written";
        EXPECT_EQ(answer.bytes, bytes) << target.constData();
    }
    EXPECT_EQ(requestor.ask(selection, "TARGETS").type, xcb_atom_t(XCB_ATOM_ATOM)) << "TARGETS is answered";

    if (c.held == Held::promisedImage) {
        ASSERT_EQ(promised.count(), 1) << "only the promised type was made";
        EXPECT_EQ(promised.at(0).at(0).toString(), PasteboardType::png);
    }
}

const QByteArray latin1Grusse = QString(u"Gr\u00fc\u00dfe"_s).toLatin1();

INSTANTIATE_TEST_SUITE_P(
    Contents, X11SelectionRefusalTableTest,
    ::testing::Values(
        RefusalCase{"Image", Held::image,
                    {"UTF8_STRING", "STRING", "TEXT", "text/plain", "text/uri-list", "image/jpeg",
                     "PIXMAP", "SAVE_TARGETS", madeUpTarget},
                    {{"image/png", refusalTestPng}, {"com.orbelle.clipboard.internal", {}}}},
        RefusalCase{"Text", Held::text,
                    {"image/png", "image/tiff", "PIXMAP", "BITMAP", "text/uri-list", "text/html",
                     "text/plain;charset=utf-8", madeUpTarget},
                    {{"UTF8_STRING", "Gr\xc3\xbc\xc3\x9f" "e"}, {"STRING", latin1Grusse},
                     {"TEXT", latin1Grusse}, {"text/plain", "Gr\xc3\xbc\xc3\x9f" "e"}}},
        RefusalCase{"FileList", Held::files,
                    {"image/png", "text/html", madeUpTarget},
                    {{"text/uri-list", "file:///tmp/a\r\n"}, {"UTF8_STRING", "file:///tmp/a"}}},
        RefusalCase{"PromisedImage", Held::promisedImage,
                    {"UTF8_STRING", "STRING", "TEXT", "text/plain", "image/tiff", madeUpTarget},
                    {{"image/png", refusalTestPng}}},
        RefusalCase{"PrimaryText", Held::primaryText,
                    {"image/png", madeUpTarget},
                    {{"UTF8_STRING", "selected"}}},
        RefusalCase{"Cleared", Held::nothing,
                    {"UTF8_STRING", "image/png", madeUpTarget},
                    {}}),
    [](const auto &info) { return std::string(info.param.name); });

// A MULTIPLE request names None for each pair it cannot give, and gives the others.
TEST_F(X11SelectionRefusalTest, MultipleRefusesOnlyThePairsItCannotGive)
{
    ASSERT_EQ(hold(Held::image), "CLIPBOARD");
    BareRequestor requestor;
    BareRequestor::Answer whole;
    const std::vector<BareRequestor::Answer> answers =
        requestor.askMultiple("CLIPBOARD", {"image/png", "UTF8_STRING", madeUpTarget}, &whole);
    ASSERT_TRUE(whole.notified);
    EXPECT_NE(whole.property, xcb_atom_t(XCB_ATOM_NONE));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_NE(answers[0].property, xcb_atom_t(XCB_ATOM_NONE));
    EXPECT_EQ(answers[0].bytes, refusalTestPng);
    EXPECT_EQ(answers[1].property, xcb_atom_t(XCB_ATOM_NONE)) << "UTF8_STRING is not refused";
    EXPECT_EQ(answers[2].property, xcb_atom_t(XCB_ATOM_NONE)) << "a made-up target is not refused";
}

// As a Tk window pastes: it asks for UTF8_STRING and takes "form not defined" as a refusal; an
// answer that names a property it then finds empty leaves it waiting until it gives up ("didn't
// respond") and asks again.
struct TkPasteCase
{
    const char *name;
    Held held;
    QByteArray answer; // what the Tk paste printed
};

void PrintTo(const TkPasteCase &c, std::ostream *os)
{
    *os << c.name;
}

class X11SelectionRefusalTkTest : public X11SelectionRefusalTest,
                                  public ::testing::WithParamInterface<TkPasteCase>
{
};

TEST_P(X11SelectionRefusalTkTest, TkPasteIsAnsweredAtOnce)
{
    const TkPasteCase &c = GetParam();
    if (QStandardPaths::findExecutable(u"wish"_s).isEmpty())
        GTEST_SKIP() << "needs wish (Tk)";
    hold(c.held);
    QProcess wish;
    QSignalSpy finished(&wish, &QProcess::finished);
    wish.start(u"wish"_s, {});
    ASSERT_TRUE(wish.waitForStarted(5000));
    wish.write("wm withdraw .\n"
               "fconfigure stdout -encoding utf-8\n"
               "if {[catch {clipboard get -type UTF8_STRING} answer]} {\n"
               "    puts \"refused: $answer\"\n"
               "} else {\n"
               "    puts \"pasted: $answer\"\n"
               "}\n"
               "exit\n");
    wish.closeWriteChannel();
    // Our event loop answers Tk's request meanwhile.
    if (!finished.wait(20000)) {
        wish.kill();
        wish.waitForFinished(5000);
        FAIL() << "wish did not finish";
    }
    EXPECT_EQ(wish.readAllStandardOutput().trimmed(), c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, X11SelectionRefusalTkTest,
    ::testing::Values(
        TkPasteCase{"Image", Held::image,
                    "refused: CLIPBOARD selection doesn't exist or form \"UTF8_STRING\" not defined"},
        TkPasteCase{"Text", Held::text, "pasted: Gr\xc3\xbc\xc3\x9f" "e"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

// The password prompt of a reveal, in the built app on the test's X server with its window
// manager, over another app's window that has the focus (the normal case): a hidden item in the
// history, the palette's hot key, Space for its preview, then Ctrl+L and a click on "Show". The
// prompt must be on screen above the preview and the island (which sit outside the window
// manager), hold the keyboard while palette and preview stay open, show the error line after a
// wrong password, give the keyboard back to the palette on Escape and reveal the item after the
// right password; the other app keeps the focus throughout. The password is checked by
// libpam-wrapper's test module (pam_matrix) against a throw-away file, preloaded into the app.
// Every process the test starts is stopped by its pid.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Clipboard/ClipboardHistoryFiles.h"
#include "tests/support/AppProcess.h"
#include "tests/support/XDisplayProbe.h"

#include <pwd.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString promptTestPamWrapper = u"/usr/lib/x86_64-linux-gnu/libpam_wrapper.so"_s;
const QString promptTestPamMatrix = u"/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so"_s;
const QByteArray promptTestPassword = "correct horse";

// The colours the test looks for: the password field's fill and the preview card's.
constexpr int promptTestFieldLevel = 41;   // AppStyle's field background, 0.16
constexpr int promptTestCardLevel = 24;    // the preview card, 0.095

bool promptTestNear(QRgb pixel, int level, int slack = 4)
{
    return std::abs(qRed(pixel) - level) <= slack && std::abs(qGreen(pixel) - level) <= slack
        && std::abs(qBlue(pixel) - level) <= slack + 2;
}

QString promptTestUser()
{
    const passwd *entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// The app's top-level windows as X stacks them (bottom first), with their names.
struct PromptTestWindow
{
    xcb_window_t id = 0;
    QByteArray name;
    XDisplayProbe::Shown shown;
};

std::vector<PromptTestWindow> promptTestStack(XDisplayProbe &x, quint32 pid)
{
    std::vector<PromptTestWindow> result;
    for (xcb_window_t child : x.children(x.root)) {
        const auto owner = x.cardinals(child, "_NET_WM_PID");
        if (owner.empty() || owner.front() != pid)
            continue;
        PromptTestWindow window{child, x.text(child, "WM_NAME"), x.shown(child)};
        if (window.shown.viewable)
            result.push_back(window);
    }
    return result;
}

std::optional<PromptTestWindow> promptTestFind(XDisplayProbe &x, quint32 pid, const QByteArray &name)
{
    for (const PromptTestWindow &window : promptTestStack(x, pid)) {
        if (window.name == name)
            return window;
    }
    return std::nullopt;
}

// The rows of `area` in which the password field's fill runs across most of the width: the
// field, where it shows.
std::vector<int> promptTestFieldRows(const QImage &shot, const QRect &area)
{
    std::vector<int> rows;
    const QRect inside = area & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        int run = 0;
        int longest = 0;
        for (int x = inside.left(); x <= inside.right(); ++x) {
            run = promptTestNear(shot.pixel(x, y), promptTestFieldLevel) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= inside.width() / 2)
            rows.push_back(y);
    }
    return rows;
}

// The "Show" button of a locked preview: the lowest band of rows under the lock and its text in
// which the button's fill (white at 8 % over the card) runs beside its centred title; its centre
// in screen coordinates.
std::optional<QPoint> promptTestShowButton(const QImage &shot, const QRect &preview)
{
    constexpr int pillLevel = 42;
    const int centre = preview.center().x();
    const auto isPillRow = [&](int y) {
        int count = 0;
        for (int x = centre - 45; x <= centre + 45; ++x)
            count += promptTestNear(shot.pixel(x, y), pillLevel, 2) ? 1 : 0;
        return count >= 20;
    };
    int run = 0;
    for (int y = preview.bottom() - 44; y >= preview.top() + 56; --y) {
        if (isPillRow(y)) {
            ++run;
            continue;
        }
        if (run >= 10)
            return QPoint(centre, y + 1 + run / 2);
        run = 0;
    }
    return std::nullopt;
}

class PasswordPromptDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
        if (!QFileInfo::exists(promptTestPamWrapper) || !QFileInfo::exists(promptTestPamMatrix))
            GTEST_SKIP() << "libpam-wrapper is not installed (scripts/setup installs it)";
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(pam.isValid());
        const QString user = promptTestUser();
        ASSERT_FALSE(user.isEmpty());

        // The app's service, "orbelle", answered by pam_matrix from a password file of its own.
        const QString passdb = pam.filePath(u"passdb"_s);
        QFile users(passdb);
        ASSERT_TRUE(users.open(QIODevice::WriteOnly));
        users.write(user.toLocal8Bit() + ':' + promptTestPassword + ":orbelle\n");
        users.close();
        ASSERT_TRUE(QDir().mkpath(pam.filePath(u"services"_s)));
        QFile service(pam.filePath(u"services/orbelle"_s));
        ASSERT_TRUE(service.open(QIODevice::WriteOnly));
        service.write("auth required " + promptTestPamMatrix.toUtf8() + " passdb=" + passdb.toUtf8() + "\n");
        service.close();

        environment = home.environment;
        environment.insert(u"LD_PRELOAD"_s, promptTestPamWrapper);
        environment.insert(u"PAM_WRAPPER"_s, u"1"_s);
        environment.insert(u"PAM_WRAPPER_SERVICE_DIR"_s, pam.filePath(u"services"_s));
        // The sanitizers' interposed functions must not be bypassed by the wrapper's deep binding;
        // and the sanitizer's runtime is not the first library any more.
        environment.insert(u"PAM_WRAPPER_DISABLE_DEEPBIND"_s, u"1"_s);
        environment.insert(u"UID_WRAPPER_DISABLE_DEEPBIND"_s, u"1"_s);   // the name Debian's 1.1.4 reads
        QString asan = environment.value(u"ASAN_OPTIONS"_s);
        environment.insert(u"ASAN_OPTIONS"_s, (asan.isEmpty() ? QString() : asan + u':') + u"verify_asan_link_order=0"_s);

        // One hidden item in the history.
        const QString storage = home.filePath(u"data/Orbelle/Clipboard"_s);
        const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-60);
        const QString secret = u"the hidden words"_s;
        const ClipboardItem hidden(QUuid::createUuid(), ClipboardItemKind::text, secret, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, when, when,
                                   std::nullopt, std::nullopt, false,
                                   ClipboardItem::makeContentHash(ClipboardItemKind::text, secret.toUtf8()), true);
        ASSERT_TRUE(ClipboardHistoryFiles::writeHistory({hidden}, storage, storage + u"/history.json"_s));
    }

    bool xdotool(const QStringList &arguments) { return runTool(u"xdotool"_s, arguments, environment).has_value(); }

    AppHome home;
    QTemporaryDir pam;
    QProcessEnvironment environment;
};

TEST_F(PasswordPromptDisplayTest, PromptIsSeenAboveThePreviewTakesTheKeysAndReveals)
{
    XDisplayProbe x;
    ASSERT_FALSE(xcb_connection_has_error(x.connection));
    QProcess app;
    ProcessGuard appGuard(app);
    QByteArray log;
    ASSERT_TRUE(startApp(app, QStringLiteral(ORBELLE_APP_PATH), environment, log)) << log.toStdString();
    const quint32 pid = quint32(app.processId());

    // Another app in front, with the focus: the palette opens over it.
    QProcess target;
    ProcessGuard targetGuard(target);
    target.setProcessEnvironment(home.environment);   // without the app's password module
    target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    target.start(QStringLiteral(ORBELLE_PASTE_TARGET_APP), {});
    ASSERT_TRUE(target.waitForStarted(5000));
    QByteArray targetSaid;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        targetSaid += target.readAllStandardOutput();
        return targetSaid.contains("ready\n");
    }, 10000)) << "the other app did not come up";
    const auto targetHasFocus = [&] {
        std::vector<xcb_window_t> windows;
        x.windowsOf(x.root, quint32(target.processId()), windows);
        return std::any_of(windows.begin(), windows.end(), [&](xcb_window_t w) { return x.hasInputFocus(w); });
    };
    ASSERT_TRUE(QTest::qWaitFor(targetHasFocus, 10000)) << "the other app does not have the focus";

    // The palette, then the preview of its one card. The palette is open once its panel shows
    // and its session holds the keyboard (the hot key's own grab holds it before then).
    ASSERT_TRUE(xdotool({u"key"_s, u"super+alt+v"_s}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.paletteShows(pid) && x.keyboardIsGrabbed(); }, 10000))
        << "the palette did not open\n" << log.toStdString();
    std::optional<PromptTestWindow> preview;
    ASSERT_TRUE(xdotool({u"key"_s, u"space"_s}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (preview = promptTestFind(x, pid, "Orbelle Preview")).has_value(); },
                                10000))
        << "the preview did not open\n" << log.toStdString();
    const QRect previewFrame = preview->shown.geometry;
    QImage locked = settledScreen(previewFrame);
    ASSERT_TRUE(promptTestShowButton(locked, previewFrame).has_value()) << "no Show button on the hidden item's preview";

    // The palette's reveal key brings up the prompt.
    std::optional<PromptTestWindow> prompt;
    const auto promptShows = [&] { return (prompt = promptTestFind(x, pid, "Orbelle Password")).has_value(); };
    ASSERT_TRUE(xdotool({u"key"_s, u"ctrl+l"_s}));
    ASSERT_TRUE(QTest::qWaitFor(promptShows, 10000)) << "no password prompt\n" << log.toStdString();

    // Above the preview and every island panel in X's stacking, centred on the preview.
    const auto stack = promptTestStack(x, pid);
    const auto placeOf = [&](xcb_window_t id) {
        return std::find_if(stack.begin(), stack.end(), [id](const PromptTestWindow &w) { return w.id == id; })
            - stack.begin();
    };
    const auto promptPlace = placeOf(prompt->id);
    for (const PromptTestWindow &window : stack) {
        if (window.id != prompt->id && (window.name == "Orbelle Preview" || window.name == "Orbelle"))
            EXPECT_LT(placeOf(window.id), promptPlace) << window.name.toStdString() << " is above the prompt";
    }
    EXPECT_TRUE(prompt->shown.overrideRedirect);
    const QRect promptFrame = prompt->shown.geometry;
    EXPECT_LE((promptFrame.center() - previewFrame.center()).manhattanLength(), 2);

    // Its password field is on screen: the field's fill across the prompt, where the preview's
    // card was before.
    QImage asked = settledScreen(promptFrame);
    const std::vector<int> fieldRows = promptTestFieldRows(asked, promptFrame);
    const std::vector<int> before = promptTestFieldRows(locked, promptFrame);
    const auto newRows = std::count_if(fieldRows.begin(), fieldRows.end(), [&](int row) {
        return std::find(before.begin(), before.end(), row) == before.end();
    });
    EXPECT_GE(newRows, 12) << "the password field is not seen";

    // While it asks, palette and preview stay, and the other app keeps the focus.
    const auto everythingStays = [&] {
        return x.paletteShows(pid) && promptTestFind(x, pid, "Orbelle Preview").has_value() && promptShows()
            && targetHasFocus();
    };
    EXPECT_TRUE(everythingStays()) << log.toStdString();

    // The prompt holds the keyboard: a wrong password is typed into it and the error line shows
    // (the prompt grows by that line), the item still hidden.
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"wrong guess"_s}));
    ASSERT_TRUE(xdotool({u"key"_s, u"Return"_s}));
    std::optional<PromptTestWindow> again;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        again = promptTestFind(x, pid, "Orbelle Password");
        return again && again->shown.geometry.height() > promptFrame.height() + 8;
    }, 10000)) << "no error line after a wrong password\n" << log.toStdString();
    if (again) {
        const QImage retry = settledScreen(again->shown.geometry);
        EXPECT_GE(promptTestFieldRows(retry, again->shown.geometry).size(), 12u) << "the field is not seen again";
    }
    EXPECT_TRUE(everythingStays()) << log.toStdString();
    EXPECT_FALSE(log.contains("resigned key")) << log.toStdString();

    // Escape cancels: the prompt goes, the palette and the preview stay and the palette has the
    // keyboard again (its reveal key brings the prompt back).
    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !promptShows(); }, 10000)) << log.toStdString();
    EXPECT_TRUE(x.paletteShows(pid));
    EXPECT_TRUE(promptTestFind(x, pid, "Orbelle Preview").has_value());
    EXPECT_TRUE(x.keyboardIsGrabbed());
    EXPECT_TRUE(targetHasFocus());
    ASSERT_TRUE(xdotool({u"key"_s, u"ctrl+l"_s}));
    ASSERT_TRUE(QTest::qWaitFor(promptShows, 10000)) << "the palette did not take the reveal key again\n"
                                                     << log.toStdString();
    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !promptShows(); }, 10000)) << log.toStdString();

    // "Show", clicked on the locked card, asks as well; the right password reveals the item.
    locked = settledScreen(previewFrame);
    const std::optional<QPoint> show = promptTestShowButton(locked, previewFrame);
    ASSERT_TRUE(show.has_value()) << "no Show button after a cancelled prompt";
    ASSERT_TRUE(xdotool({u"mousemove"_s, QString::number(show->x()), QString::number(show->y()), u"click"_s, u"1"_s}));
    ASSERT_TRUE(QTest::qWaitFor(promptShows, 10000)) << "no password prompt after Show\n" << log.toStdString();
    EXPECT_TRUE(everythingStays()) << log.toStdString();
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"20"_s, QString::fromUtf8(promptTestPassword)}));
    ASSERT_TRUE(xdotool({u"key"_s, u"Return"_s}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !promptShows(); }, 10000)) << log.toStdString();
    QImage revealed;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        revealed = settledScreen(previewFrame);
        return !promptTestShowButton(revealed, previewFrame);
    }, 10000)) << "the item was not revealed";
    // The island has the keyboard back: the palette's session goes on, over the app in front.
    EXPECT_TRUE(x.keyboardIsGrabbed());
    EXPECT_TRUE(x.paletteShows(pid));
    EXPECT_TRUE(promptTestFind(x, pid, "Orbelle Preview").has_value());
    EXPECT_TRUE(targetHasFocus());
    EXPECT_FALSE(log.contains("resigned key")) << log.toStdString();

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_FALSE(log.contains("AddressSanitizer")) << log.toStdString();
}

} // namespace

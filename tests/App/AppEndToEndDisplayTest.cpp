// The built app as a user runs it, on the test's X server with its window manager: a temporary
// home, copies made by another program (xclip), the palette's hot key and typing from another
// program (xdotool), pastes into another app's text field, a second launch with a link, and a tray
// host (trayer). Every process the test starts is stopped by its pid.

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Session/ClipboardIslandPresenter.h"
#include "tests/support/AppProcess.h"
#include "tests/support/XDisplayProbe.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QJsonArray historyIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

bool hasText(const QJsonArray &items, const QString &text)
{
    for (const QJsonValue &item : items) {
        if (item.toObject().value(u"text"_s).toString() == text)
            return true;
    }
    return false;
}

std::optional<QJsonObject> imageItem(const QJsonArray &items)
{
    for (const QJsonValue &item : items) {
        if (item.toObject().value(u"kind"_s).toString() == u"image")
            return item.toObject();
    }
    return std::nullopt;
}

class AppEndToEndDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        for (const char *tool : {"xclip", "xdotool", "trayer"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
        }
        ASSERT_TRUE(home.isValid());
        environment = home.environment;
        environment.insert(u"QT_LOGGING_RULES"_s, u"com.orbelle.Orbelle.clipboard.debug=true"_s);
        history = home.historyPath();
    }

    // Puts `bytes` on the clipboard as `type` with xclip, which serves it until the next copy.
    void copy(QProcess &xclip, const QByteArray &bytes, const QString &type)
    {
        xclip.setProcessEnvironment(environment);
        xclip.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-quiet"_s, u"-t"_s, type, u"-i"_s});
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write(bytes);
        xclip.closeWriteChannel();
    }

    AppHome home;
    QProcessEnvironment environment;
    QString history;
};

TEST_F(AppEndToEndDisplayTest, CapturesOpensHandsOverAndShowsItsTrayIcon)
{
    XDisplayProbe x;
    ASSERT_FALSE(xcb_connection_has_error(x.connection));

    // A tray host first, as a desktop's panel would be.
    QProcess trayer;
    ProcessGuard trayerGuard(trayer);
    trayer.setProcessEnvironment(environment);
    trayer.start(u"trayer"_s, {u"--edge"_s, u"bottom"_s, u"--height"_s, u"24"_s});
    ASSERT_TRUE(trayer.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.selectionOwner("_NET_SYSTEM_TRAY_S0") != 0; }, 10000))
        << "trayer did not take the tray";

    QProcess app;
    ProcessGuard appGuard(app);
    QByteArray log;
    ASSERT_TRUE(startApp(app, QStringLiteral(ORBELLE_APP_PATH), environment, log)) << log.toStdString();
    const quint32 pid = quint32(app.processId());

    // Copies reach the history file within a second.
    QProcess first, second, picture;
    ProcessGuard firstGuard(first), secondGuard(second), pictureGuard(picture);
    QElapsedTimer clock;
    for (auto [xclip, text] : {std::pair{&first, u"first copied text"_s}, std::pair{&second, u"second copied text"_s}}) {
        clock.start();
        copy(*xclip, text.toUtf8(), u"UTF8_STRING"_s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasText(historyIn(history), text); }, 5000));
        EXPECT_LT(clock.elapsed(), 1500) << "in the history file " << clock.elapsed() << " ms after the copy";
        std::printf("[          ] copy to history.json: %lld ms\n", static_cast<long long>(clock.elapsed()));
    }

    // An image with words in it: kept, and its text recognised soon after.
    QImage image(420, 90, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font(u"DejaVu Sans"_s);
        font.setPixelSize(44);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, u"ORBELLE 42"_s);
    }
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    clock.start();
    copy(picture, png, u"image/png"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return imageItem(historyIn(history)).has_value(); }, 5000));
    std::printf("[          ] image to history.json: %lld ms\n", static_cast<long long>(clock.elapsed()));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto item = imageItem(historyIn(history));
        return item && item->value(u"recognizedText"_s).toString().contains(u"ORBELLE"_s);
    }, 30000)) << "no text recognised in the image";
    std::printf("[          ] image text recognised: %lld ms\n", static_cast<long long>(clock.elapsed()));

    // The palette's hot key, pressed in another program: the island's panel grows to the
    // full-expanded size at the top of the screen (no notch: 984 x 266 and room for shadows).
    const auto panels = [&] {
        std::vector<xcb_window_t> found;
        x.windowsOf(x.root, pid, found);
        std::vector<XDisplayProbe::Shown> result;
        for (xcb_window_t window : found) {
            const XDisplayProbe::Shown shown = x.shown(window);
            if (shown.overrideRedirect && shown.viewable && x.parent(window) == x.root)
                result.push_back(shown);
        }
        return result;
    };
    ASSERT_FALSE(panels().empty()) << "the closed island is shown";
    QProcess xdotool;
    ProcessGuard xdotoolGuard(xdotool);
    xdotool.setProcessEnvironment(environment);
    xdotool.start(u"xdotool"_s, {u"key"_s, u"super+alt+v"_s});
    ASSERT_TRUE(xdotool.waitForFinished(10000));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (const XDisplayProbe::Shown &panel : panels()) {
            if (panel.geometry.size() == QSize(984 + 104, 266 + 40) && panel.geometry.top() == 0)
                return true;
        }
        return false;
    }, 5000)) << "the full-expanded panel did not show";

    // Under the tray host the icon is embedded: a window of the app below trayer's.
    xcb_window_t trayIcon = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        std::vector<xcb_window_t> found;
        x.windowsOf(x.root, pid, found);
        for (xcb_window_t window : found) {
            const xcb_window_t parent = x.parent(window);
            if (parent != x.root && x.cardinals(parent, "_NET_WM_PID") != std::vector<quint32>{pid}) {
                trayIcon = window;   // reparented into another client's window: the tray's
                return true;
            }
        }
        return false;
    }, 10000)) << "no tray icon";

    // A plain click on the icon opens its menu: a window of the app on the root window above the
    // others, as the island's panels are, so one more of those.
    if (trayIcon) {
        const auto overWindows = [&] {
            std::vector<xcb_window_t> found;
            x.windowsOf(x.root, pid, found);
            return std::count_if(found.begin(), found.end(), [&](xcb_window_t window) {
                const XDisplayProbe::Shown shown = x.shown(window);
                return shown.viewable && shown.overrideRedirect && x.parent(window) == x.root;
            });
        };
        const auto panelsOnly = overWindows();
        const auto menuShows = [&] { return overWindows() > panelsOnly; };
        auto *where = xcb_translate_coordinates_reply(
            x.connection, xcb_translate_coordinates(x.connection, trayIcon, x.root, 4, 4), nullptr);
        ASSERT_TRUE(where);
        const QStringList at{QString::number(where->dst_x), QString::number(where->dst_y)};
        std::free(where);
        // The tray may still be settling the icon in: a click that found nothing is made again.
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            QProcess click;
            ProcessGuard clickGuard(click);
            click.setProcessEnvironment(environment);
            click.start(u"xdotool"_s, QStringList{u"mousemove"_s} + at + QStringList{u"click"_s, u"1"_s});
            ASSERT_TRUE(click.waitForFinished(10000));
            opened = QTest::qWaitFor(menuShows, 3000);
        }
        EXPECT_TRUE(opened) << "a click on the tray icon opened no menu";
        QProcess escape;
        ProcessGuard escapeGuard(escape);
        escape.setProcessEnvironment(environment);
        escape.start(u"xdotool"_s, {u"key"_s, u"Escape"_s});
        ASSERT_TRUE(escape.waitForFinished(10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !menuShows(); }, 5000));
    }

    // A second launch hands its link to the first and ends with success; the first opens its
    // settings window.
    QProcess again;
    ProcessGuard againGuard(again);
    again.setProcessEnvironment(environment);
    again.start(QStringLiteral(ORBELLE_APP_PATH), {u"orbelle://settings?pane=advanced"_s});
    ASSERT_TRUE(again.waitForFinished(30000));
    EXPECT_EQ(again.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(again.exitCode(), 0);
    const QString said = QString::fromLocal8Bit(again.readAllStandardError());
    EXPECT_TRUE(said.contains(u"already running"_s)) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::number(pid))) << said.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        std::vector<xcb_window_t> found;
        x.windowsOf(x.root, pid, found);
        for (xcb_window_t window : found) {
            if (x.text(window, "_NET_WM_NAME") == "Orbelle Settings" && x.shown(window).viewable)
                return true;
        }
        return false;
    }, 5000)) << "the settings window did not open";
    EXPECT_EQ(app.state(), QProcess::Running);

    // The desktop entry that makes links open the app.
    QFile entry(home.filePath(u"data/applications/orbelle.desktop"_s));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("MimeType=x-scheme-handler/orbelle;"));

    // Ended as a session ends it, right after a copy: SIGTERM, then its last save; the history
    // holds every copy, the last one too although its save was still waiting.
    QProcess last;
    ProcessGuard lastGuard(last);
    const qsizetype capturesBefore = log.count("captured an item");
    copy(last, "copied just before the end", u"UTF8_STRING"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("captured an item") > capturesBefore; }, 5000));
    if (hasText(historyIn(history), u"copied just before the end"_s))
        std::printf("[          ] the last copy was saved before the signal: the end's save is not exercised\n");
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    const QJsonArray after = historyIn(history);
    EXPECT_TRUE(hasText(after, u"first copied text"_s));
    EXPECT_TRUE(hasText(after, u"second copied text"_s));
    EXPECT_TRUE(imageItem(after).has_value());
    EXPECT_TRUE(hasText(after, u"copied just before the end"_s));
}

// The palette as a user works in it: the hot key opens it over another app, typed letters filter
// the cards, an arrow key moves the selection, Return pastes the chosen item into the app in front
// and Escape closes the island.
TEST_F(AppEndToEndDisplayTest, HotKeyTypingArrowsReturnAndEscape)
{
    XDisplayProbe x;
    ASSERT_FALSE(xcb_connection_has_error(x.connection));

    QProcess app;
    ProcessGuard appGuard(app);
    QByteArray log;
    ASSERT_TRUE(startApp(app, QStringLiteral(ORBELLE_APP_PATH), environment, log)) << log.toStdString();
    const quint32 pid = quint32(app.processId());

    // Three copies, the last one newest: "alpha three", "beta two", "alpha one".
    QProcess copies[3];
    std::vector<std::unique_ptr<ProcessGuard>> copyGuards;
    const QString texts[3] = {u"alpha one"_s, u"beta two"_s, u"alpha three"_s};
    for (int i = 0; i < 3; ++i) {
        copyGuards.push_back(std::make_unique<ProcessGuard>(copies[i]));
        copy(copies[i], texts[i].toUtf8(), u"UTF8_STRING"_s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasText(historyIn(history), texts[i]); }, 5000));
        QTest::qWait(50);   // on purpose: distinct copy times
    }

    // Another app with a text field in front.
    QProcess target;
    ProcessGuard targetGuard(target);
    target.setProcessEnvironment(environment);
    QStringList targetLines;
    const auto targetSaid = [&](const QString &line) {
        while (target.canReadLine())
            targetLines.append(QString::fromUtf8(target.readLine()).trimmed());
        return targetLines.contains(line);
    };
    target.start(QStringLiteral(ORBELLE_PASTE_TARGET_APP), {});
    ASSERT_TRUE(target.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return targetSaid(u"ready"_s); }, 10000));

    const auto panelSizes = [&] {
        std::vector<QSize> sizes;
        std::vector<xcb_window_t> found;
        x.windowsOf(x.root, pid, found);
        for (xcb_window_t window : found) {
            const XDisplayProbe::Shown shown = x.shown(window);
            if (shown.overrideRedirect && shown.viewable && x.parent(window) == x.root)
                sizes.push_back(shown.geometry.size());
        }
        return sizes;
    };
    const QSize fullPanel(984 + 104, 266 + 40);
    const auto paletteShows = [&] {
        const auto sizes = panelSizes();
        return std::find(sizes.begin(), sizes.end(), fullPanel) != sizes.end();
    };
    const auto xdotool = [&](const QStringList &arguments) {
        QProcess tool;
        ProcessGuard guard(tool);
        tool.setProcessEnvironment(environment);
        tool.start(u"xdotool"_s, arguments);
        return tool.waitForFinished(10000) && tool.exitCode() == 0;
    };

    // The palette is open once it shows and its session holds the keyboard, so that typed keys
    // reach it.
    const auto paletteTakesKeys = [&] { return paletteShows() && x.keyboardIsGrabbed(); };
    ASSERT_TRUE(xdotool({u"key"_s, u"super+alt+v"_s}));
    ASSERT_TRUE(QTest::qWaitFor(paletteShows, 5000)) << "the palette did not open";
    ASSERT_TRUE(QTest::qWaitFor(paletteTakesKeys, 5000)) << "the palette did not take the keyboard";

    // "alpha" leaves "alpha three" and "alpha one"; Right moves to the second of them. Without the
    // filter the second card would be "beta two". The server hands the keys over in the order they
    // were typed, and each is handled whole before the next.
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u"alpha"_s}));
    ASSERT_TRUE(xdotool({u"key"_s, u"Right"_s}));
    ASSERT_TRUE(xdotool({u"key"_s, u"Return"_s}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return targetSaid(u"text:alpha one"_s); }, 5000))
        << "pasted into the other app: " << targetLines.join(u" | "_s).toStdString() << "\n" << log.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !paletteShows(); }, 5000)) << "the island closes after the paste";
    EXPECT_FALSE(targetLines.contains(u"text:alpha"_s)) << "the typed letters stayed in the island";

    // Opened again, Escape closes it.
    ASSERT_TRUE(xdotool({u"key"_s, u"super+alt+v"_s}));
    ASSERT_TRUE(QTest::qWaitFor(paletteTakesKeys, 5000));
    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !paletteShows(); }, 5000)) << "Escape closed the island";

    // A click into the app in front ends the session: what is typed next goes to that app, not
    // to the palette's search (the app was in front all along, so no change of the active window
    // tells it).
    ASSERT_TRUE(xdotool({u"key"_s, u"super+alt+v"_s}));
    ASSERT_TRUE(QTest::qWaitFor(paletteTakesKeys, 5000));
    QElapsedTimer sessionAge;
    sessionAge.start();
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u"zz"_s}));
    QProcess search;
    ProcessGuard searchGuard(search);
    search.setProcessEnvironment(environment);
    search.start(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(target.processId())});
    ASSERT_TRUE(search.waitForFinished(10000));
    const QString targetWindow = QString::fromLatin1(search.readAllStandardOutput()).split(u'\n').value(0).trimmed();
    ASSERT_FALSE(targetWindow.isEmpty()) << "the other app's window";
    // On purpose: past the session's first moments, when a lost keyboard is taken again.
    const qint64 grace = ClipboardIslandPresenter::resignGrace.count();
    QTest::qWait(int(std::max<qint64>(0, grace - sessionAge.elapsed())));
    ASSERT_TRUE(xdotool({u"mousemove"_s, u"--window"_s, targetWindow, u"30"_s, u"15"_s, u"click"_s, u"1"_s}));
    // The click ends the session: the keyboard is let go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !x.keyboardIsGrabbed(); }, 5000)) << "the keyboard was not let go";
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"40"_s, u"q1"_s}));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        targetSaid(QString());
        return std::any_of(targetLines.cbegin(), targetLines.cend(),
                           [](const QString &line) { return line.startsWith(u"text:"_s) && line.contains(u"q1"_s); });
    }, 5000)) << "typed after the click: " << targetLines.join(u" | "_s).toStdString() << "\n" << log.toStdString();
    EXPECT_FALSE(std::any_of(targetLines.cbegin(), targetLines.cend(),
                             [](const QString &line) { return line.contains(u"zz"_s); }))
        << "what was typed before the click stayed in the palette";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !paletteShows(); }, 5000)) << "the session ended and closed";

    // Ctrl+Q in the palette quits through the normal way out.
    ASSERT_TRUE(xdotool({u"key"_s, u"super+alt+v"_s}));
    ASSERT_TRUE(QTest::qWaitFor(paletteTakesKeys, 5000));
    ASSERT_TRUE(xdotool({u"key"_s, u"ctrl+q"_s}));
    ASSERT_TRUE(app.waitForFinished(15000)) << "Ctrl+Q did not quit";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

// The first run as a new user has it: the setup window shows; closed, it comes back with a second
// launch; clicked through (on the gold main button of each step), it starts the app, which then
// captures copies and opens the palette on the hot key. A later launch shows no setup window.
TEST_F(AppEndToEndDisplayTest, FirstRunSetupThenCaptureAndHotKey)
{
    XDisplayProbe x;
    ASSERT_FALSE(xcb_connection_has_error(x.connection));
    ASSERT_TRUE(QFile::remove(home.filePath(u"config/orbelle/com.orbelle.Orbelle.json"_s)));   // a fresh home
    environment.insert(u"QT_LOGGING_RULES"_s,
                       u"com.orbelle.Orbelle.clipboard.debug=true;com.orbelle.Orbelle.onboarding.debug=true"_s);

    QProcess app;
    ProcessGuard appGuard(app);
    app.setProcessEnvironment(environment);
    QByteArray log;
    QObject::connect(&app, &QProcess::readyReadStandardError, [&] { log += app.readAllStandardError(); });
    app.start(QStringLiteral(ORBELLE_APP_PATH), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    const quint32 pid = quint32(app.processId());

    const auto setupWindow = [&]() -> xcb_window_t {
        std::vector<xcb_window_t> found;
        x.windowsOf(x.root, pid, found);
        for (xcb_window_t window : found) {
            if (x.text(window, "_NET_WM_NAME") == "Orbelle Setup" && x.shown(window).viewable)
                return window;
        }
        return 0;
    };
    const auto run = [&](const QString &program, const QStringList &arguments) {
        QProcess tool;
        ProcessGuard guard(tool);
        tool.setProcessEnvironment(environment);
        tool.start(program, arguments);
        EXPECT_TRUE(tool.waitForFinished(30000));
        return tool.exitCode();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return setupWindow() != 0; }, 30000)) << log.toStdString();
    EXPECT_FALSE(log.contains("ready: polling the clipboard")) << "nothing starts before the setup is done";
    EXPECT_EQ(QSize(x.shown(setupWindow()).geometry.size()), QSize(680, 560));

    // Closed, it only hides; a second launch brings it back.
    const xcb_window_t window = setupWindow();
    run(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, QString::number(window)});
    run(u"xdotool"_s, {u"key"_s, u"alt+F4"_s});
    ASSERT_TRUE(QTest::qWaitFor([&] { return setupWindow() == 0; }, 5000)) << "the window did not close";
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_EQ(run(QStringLiteral(ORBELLE_APP_PATH), {}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return setupWindow() != 0; }, 5000)) << "the setup window did not come back";

    // The centre of the widest gold band of the window: the main button of the step shown.
    const auto goldButton = [&](xcb_window_t target) -> std::optional<QPoint> {
        const QRect geometry = x.shown(target).geometry;
        auto *image = xcb_get_image_reply(
            x.connection,
            xcb_get_image(x.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, target, 0, 0, quint16(geometry.width()),
                          quint16(geometry.height()), ~0u),
            nullptr);
        if (!image)
            return std::nullopt;
        const quint8 *data = xcb_get_image_data(image);
        const int stride = xcb_get_image_data_length(image) / geometry.height();
        int top = -1, bottom = -1, left = 0, right = 0;
        for (int y = 0; y < geometry.height(); ++y) {
            int run = 0, best = 0, bestEnd = 0;
            for (int px = 0; px < geometry.width(); ++px) {
                const quint8 *p = data + y * stride + px * 4;   // B, G, R, X
                const bool gold = p[2] > 200 && p[1] > 170 && p[0] < 80;
                run = gold ? run + 1 : 0;
                if (run > best) {
                    best = run;
                    bestEnd = px;
                }
            }
            if (best >= 300) {
                if (top < 0) {
                    top = y;
                    left = bestEnd - best + 1;
                    right = bestEnd;
                }
                bottom = y;
            }
        }
        std::free(image);
        if (top < 0 || bottom - top < 20)
            return std::nullopt;
        return QPoint((left + right) / 2, (top + bottom) / 2);
    };
    const char *steps[] = {"welcome", "permissions", "shortcuts", "ready"};
    for (const char *step : steps) {
        SCOPED_TRACE(step);
        const QByteArray shown = QByteArray("setup step shown: ") + step;
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(shown); }, 10000)) << log.toStdString();
        std::optional<QPoint> button;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (button = goldButton(setupWindow())).has_value(); }, 5000));
        run(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, QString::number(setupWindow()), QString::number(button->x()),
                           QString::number(button->y()), u"click"_s, u"1"_s});
    }

    // Finished: the window goes, everything starts, and it is remembered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("ready: polling the clipboard: true"); }, 10000))
        << log.toStdString();
    // The setup and the started app share one watch of the active window.
    EXPECT_TRUE(log.contains("workspaces made: 1\n")) << log.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return setupWindow() == 0; }, 5000));
    // Written on the settings' own thread a moment after the change.
    const auto setupRemembered = [&] {
        QFile settings(home.filePath(u"config/orbelle/com.orbelle.Orbelle.json"_s));
        return settings.open(QIODevice::ReadOnly)
            && QJsonDocument::fromJson(settings.readAll()).object().value(u"onboarding.completed"_s)
                == QJsonValue(true);
    };
    EXPECT_TRUE(QTest::qWaitFor(setupRemembered, 5000));

    QProcess xclip;
    ProcessGuard xclipGuard(xclip);
    copy(xclip, "copied after the setup", u"UTF8_STRING"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return hasText(historyIn(history), u"copied after the setup"_s); }, 5000));
    const auto paletteShows = [&] {
        std::vector<xcb_window_t> found;
        x.windowsOf(x.root, pid, found);
        for (xcb_window_t candidate : found) {
            const XDisplayProbe::Shown shown = x.shown(candidate);
            if (shown.overrideRedirect && shown.viewable && x.parent(candidate) == x.root
                && shown.geometry.size() == QSize(984 + 104, 266 + 40))
                return true;
        }
        return false;
    };
    run(u"xdotool"_s, {u"key"_s, u"super+alt+v"_s});
    EXPECT_TRUE(QTest::qWaitFor(paletteShows, 5000)) << "the hot key did not open the palette";
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));

    // The next launch starts at once, without the setup window.
    QProcess again;
    ProcessGuard againGuard(again);
    again.setProcessEnvironment(environment);
    QByteArray againLog;
    QObject::connect(&again, &QProcess::readyReadStandardError, [&] { againLog += again.readAllStandardError(); });
    again.start(QStringLiteral(ORBELLE_APP_PATH), {});
    ASSERT_TRUE(again.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return againLog.contains("ready: polling the clipboard: true"); }, 30000))
        << againLog.toStdString();
    QTest::qWait(300);   // on purpose: a setup window would be mapped by now
    std::vector<xcb_window_t> found;
    x.windowsOf(x.root, quint32(again.processId()), found);
    for (xcb_window_t candidate : found)
        EXPECT_NE(x.text(candidate, "_NET_WM_NAME"), "Orbelle Setup");
    EXPECT_FALSE(againLog.contains("setup step shown"));
}

TEST_F(AppEndToEndDisplayTest, SpaceShowsThePreviewBelowTheIslandAndEscapeHidesIt)
{
    XDisplayProbe x;
    ASSERT_FALSE(xcb_connection_has_error(x.connection));

    QProcess app;
    ProcessGuard appGuard(app);
    QByteArray log;
    ASSERT_TRUE(startApp(app, QStringLiteral(ORBELLE_APP_PATH), environment, log)) << log.toStdString();
    const quint32 pid = quint32(app.processId());

    QProcess copies[2];
    std::vector<std::unique_ptr<ProcessGuard>> copyGuards;
    const QString texts[2] = {u"older note"_s, u"newer note"_s};
    for (int i = 0; i < 2; ++i) {
        copyGuards.push_back(std::make_unique<ProcessGuard>(copies[i]));
        copy(copies[i], texts[i].toUtf8(), u"UTF8_STRING"_s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasText(historyIn(history), texts[i]); }, 5000));
        QTest::qWait(50);   // on purpose: distinct copy times
    }

    // The app's visible windows outside the window manager.
    const auto shownFrames = [&] {
        std::vector<QRect> frames;
        std::vector<xcb_window_t> found;
        x.windowsOf(x.root, pid, found);
        for (xcb_window_t window : found) {
            const XDisplayProbe::Shown shown = x.shown(window);
            if (shown.overrideRedirect && shown.viewable && x.parent(window) == x.root)
                frames.push_back(shown.geometry);
        }
        return frames;
    };
    const QSize fullPanel(984 + 104, 266 + 40);
    const auto findFrame = [&](auto predicate) -> std::optional<QRect> {
        for (const QRect &frame : shownFrames())
            if (predicate(frame))
                return frame;
        return std::nullopt;
    };
    const auto palette = [&] { return findFrame([&](const QRect &f) { return f.size() == fullPanel; }); };
    // A one-line text on the 1280-wide test screen: 720 x 220, centred 12 points below the island.
    const auto preview = [&] { return findFrame([](const QRect &f) { return f.size() == QSize(720, 220); }); };
    const auto xdotool = [&](const QStringList &arguments) {
        QProcess tool;
        ProcessGuard guard(tool);
        tool.setProcessEnvironment(environment);
        tool.start(u"xdotool"_s, arguments);
        return tool.waitForFinished(10000) && tool.exitCode() == 0;
    };

    ASSERT_TRUE(xdotool({u"key"_s, u"super+alt+v"_s}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return palette().has_value(); }, 5000)) << "the palette did not open";
    ASSERT_TRUE(QTest::qWaitFor([&] { return palette().has_value() && x.keyboardIsGrabbed(); }, 5000))
        << "the palette did not take the keyboard";
    EXPECT_FALSE(preview().has_value());
    // Handled in the order typed: Space previews the card Right chose.
    ASSERT_TRUE(xdotool({u"key"_s, u"Right"_s}));
    ASSERT_TRUE(xdotool({u"key"_s, u"space"_s}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview().has_value(); }, 5000))
        << "Space showed no preview\n" << log.toStdString();
    const QRect island = *palette();
    const QRect shown = *preview();
    EXPECT_EQ(shown.top(), island.top() + 266 + 12) << "12 points below the open island";
    EXPECT_NEAR(shown.center().x(), island.center().x(), 1) << "centred under the island";

    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !preview().has_value(); }, 5000)) << "Escape hid the preview";
    QTest::qWait(200);   // on purpose: time enough for the island to close, were it to
    EXPECT_TRUE(palette().has_value()) << "the first Escape leaves the island open";
    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !palette().has_value(); }, 5000)) << "the second Escape closed it";

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));
}

} // namespace

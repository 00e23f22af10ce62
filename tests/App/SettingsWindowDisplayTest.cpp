// The settings window of the built app on the test's X server: a link opens it on a pane, a click
// by another program (xdotool) on a highlight swatch reaches the settings file and the island's
// next drawing, the launch-at-login switch writes and removes the desktop's autostart entry, and
// Escape and Ctrl+W typed by another program close the window.
// Every process the test starts is stopped by its pid.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/AppProcess.h"
#include "tests/support/XDisplayProbe.h"

#include <algorithm>
#include <vector>


using namespace Qt::StringLiterals;

namespace {

bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The pixels of `image` inside `area` close to `colour`.
QList<QPoint> pixelsNear(const QImage &image, const QRect &area, QColor colour, int tolerance)
{
    QList<QPoint> found;
    const QRect bounded = area & image.rect();
    for (int y = bounded.top(); y <= bounded.bottom(); ++y)
        for (int x = bounded.left(); x <= bounded.right(); ++x)
            if (near(image.pixelColor(x, y), colour, tolerance))
                found.append({x, y});
    return found;
}

QPoint centroid(const QList<QPoint> &points)
{
    qint64 x = 0;
    qint64 y = 0;
    for (const QPoint &point : points) {
        x += point.x();
        y += point.y();
    }
    return points.isEmpty() ? QPoint() : QPoint(int(x / points.size()), int(y / points.size()));
}

class SettingsWindowDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        for (const char *tool : {"xclip", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
        }
        ASSERT_TRUE(home.isValid());
        environment = home.environment;
        environment.insert(u"QT_LOGGING_RULES"_s, u"com.orbelle.Orbelle.clipboard.debug=true"_s);
    }

    QString settingsPath() const { return home.settingsPath(); }
    QString autostartPath() const { return home.filePath(u"config/autostart/com.orbelle.Orbelle.desktop"_s); }

    QJsonObject settings() const
    {
        QFile file(settingsPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    std::optional<QByteArray> run(const QString &program, const QStringList &arguments)
    {
        return runTool(program, arguments, environment);
    }

    bool click(QPoint at)
    {
        return run(u"xdotool"_s, {u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s,
                                  u"1"_s})
            .has_value();
    }

    // The settings window's frame on the screen, once it is mapped.
    std::optional<QRect> settingsWindow() { return visibleWindowFrame(u"^Orbelle Settings$"_s, environment); }

    static QImage screenshot()
    {
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Opens the palette of the app (process `pid`) with its hot key and gives the screen's top
    // part, where the island is, once its opening has settled; the palette is closed again after.
    QImage paletteShot(quint32 pid)
    {
        EXPECT_TRUE(run(u"xdotool"_s, {u"key"_s, u"super+alt+v"_s}));
        QImage shot;
        // A palette that never shows fails the checks made on the shot.
        static_cast<void>(QTest::qWaitFor([&] {
            shot = screenshot();
            return !pixelsNear(shot, QRect(0, 0, shot.width(), 420), QColor(255, 255, 255), 0).isEmpty();
        }, 3000));
        shot = settledScreen(QRect(0, 0, shot.width(), 420));
        run(u"xdotool"_s, {u"key"_s, u"Escape"_s});
        // Closed: the panel is back to its closed size, after its closing animation.
        static_cast<void>(QTest::qWaitFor([&] { return !probe.paletteShows(pid); }, 5000));
        // Below the palette's top bar, whose pinboard dots have colours of their own (one is yellow).
        return shot.copy(0, 40, shot.width(), 380);
    }

    AppHome home;
    QProcessEnvironment environment;
    XDisplayProbe probe;
};

TEST_F(SettingsWindowDisplayTest, SwatchAndLaunchAtLoginReachTheirOwners)
{
    QProcess app;
    ProcessGuard appGuard(app);
    QByteArray log;
    ASSERT_TRUE(startApp(app, QStringLiteral(ORBELLE_APP_PATH), environment, log)) << log.toStdString();

    // Something in the history, so that the palette shows a selected card in the highlight colour.
    QProcess xclip;
    ProcessGuard xclipGuard(xclip);
    xclip.setProcessEnvironment(environment);
    xclip.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-quiet"_s, u"-i"_s});
    ASSERT_TRUE(xclip.waitForStarted(5000));
    xclip.write("a line to select");
    xclip.closeWriteChannel();
    const QString history = home.filePath(u"data/Orbelle/Clipboard/history.json"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QFile file(history);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("a line to select");
    }, 5000));

    const QColor yellow(255, 221, 0);
    const QColor blue(10, 132, 255);
    const quint32 pid = quint32(app.processId());
    const QImage before = paletteShot(pid);
    EXPECT_GT(pixelsNear(before, before.rect(), yellow, 12).size(), 20) << "the selected card in yellow";
    EXPECT_LT(pixelsNear(before, before.rect(), blue, 12).size(), 5);

    // The link opens the window on the Appearance pane.
    ASSERT_TRUE(run(QStringLiteral(ORBELLE_APP_PATH), {u"orbelle://settings?pane=appearance"_s}));
    std::optional<QRect> frame;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (frame = settingsWindow()).has_value(); }, 10000)) << "no settings window";

    // The blue swatch: the only blue of the page (the sidebar's Clipboard tile is left of x = 211),
    // read once the page is drawn and has settled.
    QImage window;
    QList<QPoint> swatch;
    static_cast<void>(QTest::qWaitFor([&] {
        window = settledScreen(*frame).copy(*frame);
        swatch = pixelsNear(window, QRect(220, 0, window.width() - 220, window.height()), blue, 3);
        return swatch.size() > 100;
    }, 10000));
    ASSERT_GT(swatch.size(), 100) << "the blue swatch is on the page";
    ASSERT_TRUE(click(frame->topLeft() + centroid(swatch)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings().value(u"appearance.islandAccent"_s) == u"blue"_s; }, 5000))
        << QJsonDocument(settings()).toJson().toStdString();

    const QImage after = paletteShot(pid);
    EXPECT_GT(pixelsNear(after, after.rect(), blue, 12).size(), 20) << "the selected card in blue";
    EXPECT_LT(pixelsNear(after, after.rect(), yellow, 12).size(), 5);

    // Launch at login, on the General pane: the first switch of the page (its knob is pure white).
    ASSERT_TRUE(run(QStringLiteral(ORBELLE_APP_PATH), {u"orbelle://settings?pane=general"_s}));
    QPoint knob;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        frame = settingsWindow();
        if (!frame)
            return false;
        window = screenshot().copy(*frame);
        const QList<QPoint> white = pixelsNear(window, QRect(220, 0, window.width() - 220, window.height()),
                                               QColor(255, 255, 255), 0);
        if (white.isEmpty())
            return false;
        const int top = std::min_element(white.begin(), white.end(), [](QPoint a, QPoint b) {
                            return a.y() < b.y();
                        })->y();
        QList<QPoint> first;
        for (const QPoint &point : white)
            if (point.y() < top + 16)
                first.append(point);
        knob = centroid(first);
        return true;
    }, 10000));
    ASSERT_FALSE(QFile::exists(autostartPath()));
    ASSERT_TRUE(click(frame->topLeft() + knob));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(autostartPath()); }, 5000)) << "the entry is written";
    ASSERT_TRUE(click(frame->topLeft() + knob));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(autostartPath()); }, 5000)) << "and removed";
}

// Keys typed on the X server, as a user types them: the window the link opened has the keyboard,
// and Escape or Ctrl+W closes it; the next link opens it again.
TEST_F(SettingsWindowDisplayTest, EscapeAndCtrlWCloseTheWindow)
{
    QProcess app;
    ProcessGuard appGuard(app);
    QByteArray log;
    ASSERT_TRUE(startApp(app, QStringLiteral(ORBELLE_APP_PATH), environment, log)) << log.toStdString();
    for (const QString &keys : {u"Escape"_s, u"ctrl+w"_s}) {
        SCOPED_TRACE(keys.toStdString());
        ASSERT_TRUE(run(QStringLiteral(ORBELLE_APP_PATH), {u"orbelle://settings?pane=clipboard"_s}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return settingsWindow().has_value(); }, 10000)) << "no settings window";
        // The window manager hands the new window the keyboard; wait until it has. It names the
        // window active before it moves the input focus there, and keys go where the focus is.
        const auto focused = [&] {
            const std::optional<QByteArray> active = run(u"xdotool"_s, {u"getactivewindow"_s});
            if (!active)
                return false;
            const xcb_window_t window = active->trimmed().toUInt();
            return window != 0 && probe.text(window, "WM_NAME") == "Orbelle Settings"
                && probe.hasInputFocus(window);
        };
        ASSERT_TRUE(QTest::qWaitFor(focused, 5000)) << "the settings window does not have the keyboard";
        ASSERT_TRUE(run(u"xdotool"_s, {u"key"_s, keys}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !settingsWindow().has_value(); }, 5000)) << "still open";
    }
}

} // namespace

// The Clipboard pane of the built app on the test's X server, worked by another program (xdotool):
// a hot-key choice made in its picker moves the palette to the new keys and frees the old ones, and
// "Clear Unpinned" empties the history but for the pinned item. Every process the test starts is
// stopped by its pid.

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

#include <algorithm>

#include "App/Clipboard/ClipboardHistoryFiles.h"
#include "App/Shell/ClipboardHotKeyPreset.h"
#include "tests/support/AppProcess.h"
#include "tests/support/XDisplayProbe.h"

using namespace Qt::StringLiterals;

namespace {

ClipboardItem textItem(const QString &text, bool pinned, qint64 age)
{
    const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-age);
    return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, text, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, when, when,
                         pinned ? std::optional(Pinboard::favoritesID()) : std::nullopt, std::nullopt, false,
                         ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8()));
}

// The bounding box of the pixels of `image` inside `area` that `test` accepts.
QRect boxOf(const QImage &image, const QRect &area, const std::function<bool(QColor)> &test)
{
    QRect box;
    const QRect bounded = area & image.rect();
    for (int y = bounded.top(); y <= bounded.bottom(); ++y)
        for (int x = bounded.left(); x <= bounded.right(); ++x)
            if (test(image.pixelColor(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Runs of rows of `image` inside `area` holding a pixel `test` accepts, top to bottom.
QList<QRect> bandsOf(const QImage &image, const QRect &area, const std::function<bool(QColor)> &test)
{
    QList<QRect> bands;
    const QRect bounded = area & image.rect();
    for (int y = bounded.top(); y <= bounded.bottom(); ++y) {
        const QRect row = boxOf(image, QRect(bounded.left(), y, bounded.width(), 1), test);
        if (row.isEmpty())
            continue;
        if (!bands.isEmpty() && bands.last().bottom() >= y - 2)
            bands.last() |= row;
        else
            bands.append(row);
    }
    return bands;
}

class ClipboardPaneDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
        ASSERT_TRUE(home.isValid());
        environment = home.environment;
        environment.insert(u"QT_LOGGING_RULES"_s, u"com.orbelle.Orbelle.clipboard.debug=true"_s);
    }

    QJsonObject settings() const
    {
        QFile file(home.settingsPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    QStringList historyTexts() const
    {
        QStringList texts;
        if (const auto items = ClipboardHistoryFiles::readHistory(home.historyPath())) {
            for (const ClipboardItem &item : *items)
                texts.append(item.text().value_or(QString()) + (item.isPinned() ? u" (pinned)"_s : QString()));
        }
        texts.sort();
        return texts;
    }

    bool xdotool(const QStringList &arguments, QByteArray *output = nullptr)
    {
        const auto written = runTool(u"xdotool"_s, arguments, environment);
        if (written && output)
            *output = *written;
        return written.has_value();
    }

    bool click(QPoint at)
    {
        return xdotool({u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s, u"1"_s});
    }

    // The settings window's frame on the screen, once it is mapped.
    std::optional<QRect> settingsWindow() { return visibleWindowFrame(u"^Orbelle Settings$"_s, environment); }

    AppHome home;
    QProcessEnvironment environment;
};

TEST_F(ClipboardPaneDisplayTest, HotKeyChoiceMovesThePaletteAndClearUnpinnedKeepsThePinnedItem)
{
    const QString storage = QFileInfo(home.historyPath()).path();
    ASSERT_TRUE(QDir().mkpath(storage));
    ASSERT_TRUE(ClipboardHistoryFiles::writeHistory(
        {textItem(u"first unpinned"_s, false, 30), textItem(u"kept pinned"_s, true, 20),
         textItem(u"second unpinned"_s, false, 10)},
        storage, home.historyPath()));

    XDisplayProbe x;
    ASSERT_FALSE(xcb_connection_has_error(x.connection));
    QProcess app;
    ProcessGuard appGuard(app);
    QByteArray log;
    ASSERT_TRUE(startApp(app, QStringLiteral(ORBELLE_APP_PATH), environment, log)) << log.toStdString();
    const quint32 pid = quint32(app.processId());

    // The palette shows as the one panel of the app at its full size.
    const auto paletteShows = [&] {
        std::vector<xcb_window_t> found;
        x.windowsOf(x.root, pid, found);
        return std::any_of(found.begin(), found.end(), [&](xcb_window_t window) {
            const XDisplayProbe::Shown shown = x.shown(window);
            return shown.overrideRedirect && shown.viewable && x.parent(window) == x.root
                && shown.geometry.size() == QSize(984 + 104, 266 + 40);
        });
    };

    // The link opens the settings on the Clipboard pane.
    QProcess link;
    ProcessGuard linkGuard(link);
    link.setProcessEnvironment(environment);
    link.start(QStringLiteral(ORBELLE_APP_PATH), {u"orbelle://settings?pane=clipboard"_s});
    ASSERT_TRUE(link.waitForFinished(30000));
    std::optional<QRect> frame;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (frame = settingsWindow()).has_value(); }, 10000)) << "no settings window";

    // The switches that are on are yellow (the highlight as stored: none, so yellow). The first is
    // "Clipboard history", the second "Paste directly"; the hot-key picker sits between them at the
    // switches' trailing edge. Read once the page is drawn and has settled.
    const auto yellow = [](QColor c) { return c.red() > 235 && c.green() > 200 && c.green() < 240 && c.blue() < 40; };
    QImage window;
    QRect page;
    QList<QRect> switches;
    static_cast<void>(QTest::qWaitFor([&] {
        window = settledScreen(*frame).copy(*frame);
        page = QRect(220, 0, window.width() - 220, window.height());
        switches = bandsOf(window, page, yellow);
        return switches.size() >= 2;
    }, 10000));
    ASSERT_GE(switches.size(), 2) << "the switches of the first rows";
    const int trailing = switches.at(0).right();
    // The picker's grey face: the rows between the two switches where most of its width is grey.
    const auto face = [](QColor c) {
        return c.red() >= 40 && c.red() <= 80 && std::abs(c.red() - c.blue()) < 8 && std::abs(c.red() - c.green()) < 8;
    };
    QRect picker;
    for (int y = switches.at(0).bottom() + 4; y < switches.at(1).top() - 4; ++y) {
        int grey = 0;
        for (int column = trailing - 150; column <= trailing; ++column)
            grey += face(window.pixelColor(column, y)) ? 1 : 0;
        if (grey > 100)
            picker |= QRect(trailing - 150, y, 151, 1);
    }
    ASSERT_GT(picker.height(), 8) << "the hot-key picker";

    // The app's windows outside the window manager that are shown: the island's panel, and a
    // picker's list once it opens.
    const auto shownPopups = [&] {
        std::vector<xcb_window_t> found;
        x.windowsOf(x.root, pid, found);
        return std::count_if(found.begin(), found.end(), [&](xcb_window_t window) {
            const XDisplayProbe::Shown shown = x.shown(window);
            return shown.overrideRedirect && shown.viewable && x.parent(window) == x.root;
        });
    };
    const auto popupsBefore = shownPopups();
    ASSERT_TRUE(click(frame->topLeft() + picker.center()));
    // The list opens; the keys go to it from then on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownPopups() > popupsBefore; }, 5000)) << "the list did not open";
    // Ctrl+Alt+V: the fourth entry.
    ASSERT_TRUE(xdotool({u"key"_s, u"--delay"_s, u"80"_s, u"Down"_s, u"Down"_s, u"Down"_s, u"Return"_s}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings().value(u"module.clipboard.hotKey"_s) == u"controlOptionV"_s; },
                                5000))
        << QJsonDocument(settings()).toJson().toStdString();
    // The hot key is registered anew on the settings change: the old keys are let go.
    constexpr quint16 superAlt = XCB_MOD_MASK_4 | XCB_MOD_MASK_1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !x.keyIsGrabbed(ClipboardHotKeyPreset::keyCodeV, superAlt); }, 5000))
        << "the old hot key is still held";

    // The old keys open nothing any more; the new ones open the palette.
    ASSERT_TRUE(xdotool({u"key"_s, u"super+alt+v"_s}));
    EXPECT_FALSE(QTest::qWaitFor(paletteShows, 1500)) << "the old hot key still opens the palette";
    ASSERT_TRUE(xdotool({u"key"_s, u"ctrl+alt+v"_s}));
    ASSERT_TRUE(QTest::qWaitFor(paletteShows, 5000)) << "the new hot key did not open the palette\n"
                                                     << log.toStdString();
    // Its session holds the keyboard, so that Escape reaches it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.keyboardIsGrabbed(); }, 5000)) << "the palette did not take the keyboard";
    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paletteShows(); }, 5000));

    // "Clear Unpinned", in the page's last row: scrolled down to it with the keyboard (a click on the
    // page's title gives the page the focus), the left of the two buttons there (their labels are the
    // brightest text at the foot of the page's right half).
    ASSERT_TRUE(click(frame->topLeft() + QPoint(300, 30)));
    ASSERT_TRUE(xdotool({u"key"_s, u"--delay"_s, u"60"_s, u"Next"_s, u"Next"_s, u"Next"_s, u"Next"_s, u"End"_s}));
    window = settledScreen(*frame).copy(*frame);
    const auto label = [](QColor c) { return std::min({c.red(), c.green(), c.blue()}) > 170; };
    // Left of the scroll bar, and above the frame's foot, where the screen below may show.
    const QList<QRect> lines =
        bandsOf(window, QRect(window.width() / 2, 0, window.width() / 2 - 20, window.height() - 30), label);
    ASSERT_FALSE(lines.isEmpty());
    const QRect foot = lines.last();
    // The two labels, told apart by the widest gap between their columns.
    QList<int> columns;
    for (int column = foot.left(); column <= foot.right(); ++column) {
        if (!boxOf(window, QRect(column, foot.top(), 1, foot.height()), label).isEmpty())
            columns.append(column);
    }
    ASSERT_GT(columns.size(), 10);
    qsizetype gapAt = 0;
    int widest = -1;
    for (qsizetype i = 1; i < columns.size(); ++i) {
        if (columns.at(i) - columns.at(i - 1) > widest) {
            widest = columns.at(i) - columns.at(i - 1);
            gapAt = i - 1;
        }
    }
    const QRect clearUnpinned(QPoint(columns.first(), foot.top()), QPoint(columns.at(gapAt), foot.bottom()));
    ASSERT_TRUE(click(frame->topLeft() + clearUnpinned.center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return historyTexts() == QStringList{u"kept pinned (pinned)"_s}; }, 5000))
        << historyTexts().join(u" | "_s).toStdString();
    EXPECT_EQ(app.state(), QProcess::Running);
}

} // namespace

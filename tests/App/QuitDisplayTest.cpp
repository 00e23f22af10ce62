// The built app quit, again and again, while its workers are busy: text recognition of images
// that have none yet, app icons and file thumbnails of the palette's cards, link previews. Every
// run ends with success (an AddressSanitizer report at exit would make it fail), by SIGTERM as a
// session ends it and by Ctrl+Q in the open palette as a user does.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Clipboard/ClipboardHistoryFiles.h"
#include "tests/support/AppProcess.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// A picture with lines of text on it: something for the recognizer to read for a while.
QImage quitTestPicture(int index)
{
    QImage picture(1400, 900, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    QFont font = painter.font();
    font.setPixelSize(28);
    painter.setFont(font);
    for (int line = 0; line < 24; ++line)
        painter.drawText(20, 36 + line * 36, u"Picture %1, line %2: the quick brown fox"_s.arg(index).arg(line));
    return picture;
}

ClipboardItem quitTestItem(ClipboardItemKind kind, const QDateTime &when, std::optional<QString> text,
                           std::optional<QStringList> files, std::optional<QString> image,
                           std::optional<QString> sourceApp, const QByteArray &content)
{
    return ClipboardItem(QUuid::createUuid(), kind, std::move(text), std::nullopt, std::move(files),
                         std::move(image), image ? std::optional<qint64>(1400) : std::nullopt,
                         image ? std::optional<qint64>(900) : std::nullopt, std::move(sourceApp), std::nullopt, when,
                         when, std::nullopt, std::nullopt, false, ClipboardItem::makeContentHash(kind, content));
}

TEST(QuitDisplayTest, EndsCleanlyWhileWorkersAreBusy)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    AppHome home;
    ASSERT_TRUE(home.isValid());
    const QString storage = home.filePath(u"data/Orbelle/Clipboard"_s);
    ASSERT_TRUE(QDir().mkpath(storage + u"/Images"_s));
    ASSERT_TRUE(QDir().mkpath(home.filePath(u"files"_s)));

    // Images without recognized text, files to make thumbnails of, links, and items of apps whose
    // icons are looked up (password managers among them).
    QList<ClipboardItem> items;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const QStringList apps{u"org.keepassxc.keepassxc"_s, u"org.gnome.Terminal"_s, u"firefox-esr"_s,
                           u"org.kde.kwalletmanager5"_s, u"code"_s, u"com.bitwarden.desktop"_s};
    for (int i = 0; i < 6; ++i) {
        const QString imageName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".png"_s;
        ASSERT_TRUE(quitTestPicture(i).save(storage + u"/Images/"_s + imageName, "PNG"));
        items.append(quitTestItem(ClipboardItemKind::image, start.addSecs(i), std::nullopt, std::nullopt, imageName,
                                  apps.at(i), "image " + QByteArray::number(i)));
        const QString file = home.filePath(u"files/picture-%1.png"_s.arg(i));
        ASSERT_TRUE(quitTestPicture(10 + i).save(file, "PNG"));
        items.append(quitTestItem(ClipboardItemKind::file, start.addSecs(10 + i), std::nullopt, QStringList{file},
                                  std::nullopt, apps.at(i), file.toUtf8()));
        const QString link = u"https://example.invalid/page-%1"_s.arg(i);
        items.append(quitTestItem(ClipboardItemKind::url, start.addSecs(20 + i), link, std::nullopt, std::nullopt,
                                  apps.at(i), link.toUtf8()));
        const QString text = u"copied text %1"_s.arg(i);
        items.append(quitTestItem(ClipboardItemKind::text, start.addSecs(30 + i), text, std::nullopt, std::nullopt,
                                  apps.at(i), text.toUtf8()));
    }
    ASSERT_TRUE(ClipboardHistoryFiles::writeHistory(items, storage, storage + u"/history.json"_s));

    const auto xdotool = [&](const QStringList &arguments) { return runTool(u"xdotool"_s, arguments, home.environment); };
    constexpr int rounds = 6;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        QProcess app;
        ProcessGuard guard(app);
        QByteArray log;
        ASSERT_TRUE(startApp(app, QStringLiteral(ORBELLE_APP_PATH), home.environment, log)) << log.toStdString();
        // The palette opens: its cards ask for icons, thumbnails and link previews.
        ASSERT_TRUE(xdotool({u"key"_s, u"super+alt+v"_s}));
        // Each round quits a little later into that work.
        QTest::qWait(40 * round);
        if (round % 2 == 0) {
            app.terminate();
        } else {
            // Ctrl+Q reaches the app once the open palette holds the keyboard. On a busy machine
            // the palette may not be open yet (or the hot key may have closed it again): then
            // the hot key is pressed again, until the app ends. It may end while the wait runs
            // the event loop, and waitForFinished is false for a process that has ended already.
            const auto ended = [&] { return app.state() == QProcess::NotRunning || app.waitForFinished(500); };
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    if (app.state() == QProcess::NotRunning)
                        return true;
                    xdotool({u"key"_s, u"ctrl+q"_s});
                    if (ended())
                        return true;
                    xdotool({u"key"_s, u"super+alt+v"_s});
                    return ended();
                },
                30000))
                << log.toStdString();
        }
        ASSERT_TRUE(app.state() == QProcess::NotRunning || app.waitForFinished(30000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0) << log.toStdString();
        EXPECT_FALSE(log.contains("AddressSanitizer")) << log.toStdString();
        EXPECT_FALSE(log.contains("runtime error")) << log.toStdString();
    }
}

} // namespace

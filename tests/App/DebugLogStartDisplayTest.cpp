// The built app started again and again with all of Qt's debug log on (QT_LOGGING_RULES
// '*.debug=true', the usual way to ask for one) on a history: the log prints each accessible
// interface as it is made, children and all, while the widgets that make them are still being
// built. Every start comes up, answers a second launch over its socket, and ends cleanly.

#include <QDir>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include "App/Clipboard/ClipboardHistoryFiles.h"
#include "tests/support/AppProcess.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// The end of a long log: what a failure shows of it.
std::string tail(const QByteArray &log)
{
    return log.right(6000).toStdString();
}

TEST(DebugLogStartDisplayTest, EveryStartComesUpAndAnswers)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
    AppHome home;
    ASSERT_TRUE(home.isValid());
    const QString storage = home.filePath(u"data/Orbelle/Clipboard"_s);
    ASSERT_TRUE(QDir().mkpath(storage));
    // More items than a screenful of cards.
    QList<ClipboardItem> items;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (int i = 0; i < 12; ++i) {
        const QString text = u"copied text %1"_s.arg(i);
        items.append(ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, text, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt, u"org.gnome.Terminal"_s, std::nullopt,
                                   start.addSecs(i), start.addSecs(i), std::nullopt, std::nullopt, false,
                                   ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8())));
    }
    ASSERT_TRUE(ClipboardHistoryFiles::writeHistory(items, storage, home.historyPath()));

    QProcessEnvironment environment = home.environment;
    environment.insert(u"QT_LOGGING_RULES"_s, u"*.debug=true"_s);
    constexpr int starts = 5;
    for (int round = 0; round < starts; ++round) {
        SCOPED_TRACE(round);
        QProcess app;
        ProcessGuard guard(app);
        QByteArray log;
        ASSERT_TRUE(startApp(app, QStringLiteral(ORBELLE_APP_PATH), environment, log)) << tail(log);

        // A second launch reaches it over its socket and hands over: it answers.
        QProcess second;
        ProcessGuard secondGuard(second);
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(ORBELLE_APP_PATH), {});
        ASSERT_TRUE(second.waitForFinished(30000));
        const QByteArray said = second.readAllStandardError();
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << tail(said);
        EXPECT_TRUE(said.contains("already running")) << tail(said);

        ASSERT_EQ(app.state(), QProcess::Running) << tail(log);
        app.terminate();
        ASSERT_TRUE(app.waitForFinished(30000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << tail(log);
        EXPECT_EQ(app.exitCode(), 0) << tail(log);
        EXPECT_FALSE(log.contains("AddressSanitizer")) << tail(log);
        EXPECT_FALSE(log.contains("runtime error")) << tail(log);
    }
}

} // namespace

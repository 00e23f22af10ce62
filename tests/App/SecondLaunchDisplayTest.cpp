// The built app started twice on one data folder: the second launch hands over to the first and
// ends with success; one that cannot reach the first (another runtime folder) sees its lock, says
// so and ends with a failure. The first keeps running, and the history and images stay as they were.

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "App/Clipboard/ClipboardHistoryFiles.h"
#include "tests/support/AppProcess.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the process is stopped by a signal ("T" in its stat line, after its parenthesised name).
bool secondLaunchIsStopped(qint64 pid)
{
    const QByteArray stat = contentOf(u"/proc/%1/stat"_s.arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    return end >= 0 && stat.mid(end + 2, 1) == "T";
}

// Whether the process has a socket open (a launch opens one to hand over, nothing before).
bool secondLaunchHasSocket(qint64 pid)
{
    const QString folder = u"/proc/%1/fd"_s.arg(pid);
    const QStringList descriptors = QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &descriptor : descriptors) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(folder + u'/' + descriptor);
        if (::readlink(link.constData(), target, sizeof(target) - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
            return true;
    }
    return false;
}

TEST(SecondLaunchDisplayTest, LeavesOneRunningStoreAndIntactFiles)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString storage = home.filePath(u"data/Orbelle/Clipboard"_s);

    // A history with a text and an image item, and the image's file.
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(QDir().mkpath(storage + u"/Images"_s));
    const QString imageName = u"7D7E6F0A-1B2C-4D3E-8F40-5A6B7C8D9E0F.png"_s;
    ASSERT_TRUE(picture.save(storage + u"/Images/"_s + imageName, "PNG"));
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const QList<ClipboardItem> items{
        ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, u"kept"_s, std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, when, when, std::nullopt, std::nullopt, false,
                      ClipboardItem::makeContentHash(ClipboardItemKind::text, "kept")),
        ClipboardItem(QUuid::fromString(imageName.chopped(4)), ClipboardItemKind::image, std::nullopt,
                      std::nullopt, std::nullopt, imageName, 6, 4, std::nullopt, std::nullopt, when,
                      when, std::nullopt, std::nullopt, false,
                      ClipboardItem::makeContentHash(ClipboardItemKind::image, "picture")),
    };
    ASSERT_TRUE(ClipboardHistoryFiles::writeHistory(items, storage, storage + u"/history.json"_s));
    const QByteArray historyBefore = contentOf(storage + u"/history.json"_s);
    const QByteArray imageBefore = contentOf(storage + u"/Images/"_s + imageName);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"OMP_THREAD_LIMIT"_s, u"1"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    ASSERT_TRUE(QDir().mkpath(home.filePath(u"runtime"_s)));
    QFile::setPermissions(home.filePath(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(u"XDG_RUNTIME_DIR"_s, home.filePath(u"runtime"_s));

    QProcess first;
    ProcessGuard firstGuard(first);
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(ORBELLE_APP_PATH), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // Running once its lock names it.
    const QByteArray firstPid = QByteArray::number(first.processId());
    static_cast<void>(
        QTest::qWaitFor([&] { return contentOf(storage + u"/.lock"_s).trimmed() == firstPid; }, 15000));
    ASSERT_EQ(contentOf(storage + u"/.lock"_s).trimmed(), firstPid);

    // Reaching the first: handed over.
    QProcess second;
    ProcessGuard secondGuard(second);
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(ORBELLE_APP_PATH), {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    QString said = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_TRUE(said.contains(u"already running"_s)) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromLatin1(firstPid))) << said.toStdString();

    // Not reaching it: the lock still keeps it out.
    QTemporaryDir otherRuntime;
    QProcessEnvironment elsewhere = environment;
    elsewhere.insert(u"XDG_RUNTIME_DIR"_s, otherRuntime.path());
    QProcess third;
    ProcessGuard thirdGuard(third);
    third.setProcessEnvironment(elsewhere);
    third.start(QStringLiteral(ORBELLE_APP_PATH), {});
    ASSERT_TRUE(third.waitForFinished(30000));
    EXPECT_EQ(third.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(third.exitCode(), 1);
    said = QString::fromLocal8Bit(third.readAllStandardError());
    EXPECT_TRUE(said.contains(u"already running"_s)) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromLatin1(firstPid))) << said.toStdString();

    // A long link of characters beyond ASCII is handed over like a short one.
    QProcess longLink;
    ProcessGuard longLinkGuard(longLink);
    longLink.setProcessEnvironment(environment);
    longLink.start(QStringLiteral(ORBELLE_APP_PATH), {u"orbelle://settings?pane="_s + QString(5000, QChar(0xe9))});
    ASSERT_TRUE(longLink.waitForFinished(30000));
    EXPECT_EQ(longLink.exitCode(), 0) << longLink.readAllStandardError().toStdString();

    // A stopped first app: the launch ends within the hand-over's time limit and says why.
    // Signals go to its own number, taken while it runs: once it has ended, QProcess gives 0, and
    // kill(0, ...) would reach every process of this test's process group (a stopped app of a test
    // running beside this one among them).
    const pid_t stoppedPid = pid_t(first.processId());
    ASSERT_GT(stoppedPid, 0);
    ASSERT_EQ(::kill(stoppedPid, SIGSTOP), 0);
    const auto resume = qScopeGuard([&first, stoppedPid] {
        if (first.state() != QProcess::NotRunning)
            ::kill(stoppedPid, SIGCONT);
    });
    // The signal takes hold when the app's threads next run: on a busy machine, a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondLaunchIsStopped(stoppedPid); }, 5000));
    QProcess stalled;
    ProcessGuard stalledGuard(stalled);
    stalled.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    stalled.start(QStringLiteral(ORBELLE_APP_PATH), {u"orbelle://settings"_s});
    ASSERT_TRUE(stalled.waitForStarted(10000));
    // Timed from the hand-over's start, when the launch opens its socket: the sanitizers' start-up
    // before it takes seconds of its own on a busy machine.
    const qint64 stalledPid = stalled.processId();
    if (QTest::qWaitFor([&] { return secondLaunchHasSocket(stalledPid) || stalled.state() == QProcess::NotRunning; },
                        30000)
        && stalled.state() != QProcess::NotRunning)
        clock.start();
    const qint64 sinceStart = clock.elapsed();
    ASSERT_TRUE(stalled.waitForFinished(30000));
    std::printf("[          ] launch against the stopped app: %lld ms after it began to hand over\n",
                static_cast<long long>(clock.elapsed()));
    EXPECT_LT(clock.elapsed(), 4500) << sinceStart << " ms before it began";
    EXPECT_EQ(stalled.exitCode(), 1);
    said = QString::fromLocal8Bit(stalled.readAllStandardError());
    EXPECT_TRUE(said.contains(u"does not answer"_s)) << said.toStdString();
    ::kill(stoppedPid, SIGCONT);

    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(contentOf(storage + u"/history.json"_s), historyBefore);

    // The first ends as the session ends it: SIGTERM to its pid, then its last save.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    auto after = ClipboardHistoryFiles::readHistory(storage + u"/history.json"_s);
    ASSERT_TRUE(after);
    EXPECT_EQ(after.value(), items);
    EXPECT_EQ(contentOf(storage + u"/Images/"_s + imageName), imageBefore);
}

} // namespace

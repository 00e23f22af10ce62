// The built app against a loopback update service: a release of the test build made by
// scripts/release with a throw-away key is served; the update window opens 2 s after the check
// finds it, "Update" downloads and checks it, the app quits, and the install step swaps the new
// copy into the temporary install folder and starts it: the same app, now version 2.0.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

#include "tests/support/AppProcess.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/ReleaseFixture.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The id of the visible window titled `title`, or empty.
QByteArray findWindow(const QString &title)
{
    QProcess xdotool;
    xdotool.start(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^"_s + title + u"$"_s});
    if (!xdotool.waitForFinished(5000))
        return {};
    return xdotool.readAllStandardOutput().trimmed().split('\n').value(0).trimmed();
}

// The process, other than `except`, that runs the executable at `path`; 0 while there is none.
qint64 processRunning(const QString &path, qint64 except)
{
    const QString wanted = QFileInfo(path).canonicalFilePath();
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == except)
            continue;
        if (QFileInfo(u"/proc/"_s + entry + u"/exe"_s).symLinkTarget() == wanted)
            return pid;
    }
    return 0;
}

// Whether `pid` is gone (or a zombie waiting for its parent).
bool processEnded(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

TEST(UpdateDisplayTest, UpdateInstallsTheNewVersionAndStartsIt)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    ReleaseFixture fixture;
    if (!fixture.unavailable().isEmpty())
        GTEST_SKIP() << fixture.unavailable().toStdString();
    LoopbackHttpsServer service;
    if (!service.isValid())
        GTEST_SKIP() << "no loopback HTTPS service (openssl missing?)";

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Set up once already: the start runs the bootstrap, and with it the update check.
    ASSERT_TRUE(write(home.filePath(u"config/orbelle/com.orbelle.Orbelle.json"_s), R"({"onboarding.completed":true})"));

    // The installed copy: the app built for this test and the `orbelle` command that starts it,
    // installed from a release archive.
    const QString installFolder = home.filePath(u"opt/Orbelle"_s);
    const QString appProgram = installFolder + u"/orbelle-app"_s;
    ASSERT_TRUE(QDir().mkpath(installFolder));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORBELLE_UPDATE_FIXTURE_PATH), appProgram));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORBELLE_APP_PATH), installFolder + u"/orbelle"_s));
    ASSERT_TRUE(write(installFolder + u"/.orbelle-release"_s, "1.0\n"));

    // The new release: the same test build, made into release 2.0 the way a maintainer makes one.
    const QString out = home.filePath(u"release"_s);
    QProcess release;
    release.setProcessChannelMode(QProcess::ForwardedChannels);
    release.start(QStringLiteral(ORBELLE_RELEASE_SCRIPT),
                  {u"2.0"_s, u"--executable"_s, QStringLiteral(ORBELLE_UPDATE_FIXTURE_PATH), u"--command"_s,
                   QStringLiteral(ORBELLE_APP_PATH), u"--key"_s,
                   fixture.secretKeyPath(), u"--public-key"_s, fixture.publicKeyPath(), u"--base-url"_s,
                   service.baseURL().toString(), u"--out"_s, out, u"--level"_s, u"3"_s, u"--jobs"_s, u"2"_s});
    ASSERT_TRUE(release.waitForFinished(120000));
    ASSERT_EQ(release.exitCode(), 0) << "scripts/release failed";
    // The service publishes what the script wrote, path for path.
    service.setHandler([out](const QByteArray &path) {
        LoopbackHttpsServer::Response response;
        const QString file = out + QString::fromUtf8(path);
        if (path.contains("..") || !QFileInfo(file).isFile()) {
            response.status = 404;
            return response;
        }
        response.body = contentOf(file);
        response.contentType = "application/octet-stream";
        return response;
    });
    const QString publicKey = fixture.publicKeyPath();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"OMP_THREAD_LIMIT"_s, u"1"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    ASSERT_TRUE(QDir().mkpath(home.filePath(u"runtime"_s)));
    QFile::setPermissions(home.filePath(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(u"XDG_RUNTIME_DIR"_s, home.filePath(u"runtime"_s));
    environment.insert(u"ORBELLE_TEST_UPDATE_URL"_s, service.baseURL().toString());
    environment.insert(u"ORBELLE_TEST_UPDATE_PUBLIC_KEY"_s, publicKey);
    environment.insert(u"ORBELLE_TEST_UPDATE_CERTIFICATE"_s, LoopbackHttpsServer::certificatePath());

    QProcess app;
    ProcessGuard guard(app);
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(installFolder + u"/orbelle"_s, {});
    ASSERT_TRUE(app.waitForStarted(10000));

    // The check at start-up, then the window 2 s after its answer.
    QElapsedTimer sinceCheck;
    static_cast<void>(QTest::qWaitFor([&] { return !service.requestedPaths.isEmpty(); }, 30000));
    ASSERT_EQ(service.requestedPaths.value(0), "/v1/updates/latest");
    sinceCheck.start();
    QByteArray window;
    static_cast<void>(QTest::qWaitFor([&] { return !(window = findWindow(u"Update Available"_s)).isEmpty(); }, 20000));
    ASSERT_FALSE(window.isEmpty()) << "the update window did not open";
    EXPECT_GE(sinceCheck.elapsed(), 1900);

    // "Update": the right one of the two buttons, once the entrance has run: the window has
    // stopped changing on the screen.
    if (const std::optional<QRect> frame = visibleWindowFrame(u"^Update Available$"_s, environment))
        settledScreen(*frame);
    QProcess click;
    click.start(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, QString::fromLatin1(window), u"198"_s, u"167"_s,
                               u"click"_s, u"1"_s});
    ASSERT_TRUE(click.waitForFinished(5000));

    // The app downloads, checks and quits; the install step starts the new version.
    // Waiting with the event loop running: this process serves the download.
    const qint64 oldProcess = app.processId();
    static_cast<void>(QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(app.state(), QProcess::NotRunning) << "the app did not quit for the install";
    EXPECT_TRUE(service.requestedPaths.contains("/releases/2.0/Orbelle-2.0.tar.zst"));
    EXPECT_TRUE(service.requestedPaths.contains("/releases/2.0/Orbelle-2.0.tar.zst.minisig"));

    // The new copy runs from the install folder and shows its windows.
    qint64 newProcess = 0;
    static_cast<void>(QTest::qWaitFor(
        [&] { return (newProcess = processRunning(appProgram, oldProcess)) != 0; }, 20000));
    ASSERT_NE(newProcess, 0) << "the new version did not start";
    auto stopNew = qScopeGuard([newProcess, appProgram] {
        ::kill(pid_t(newProcess), SIGTERM);
        if (!QTest::qWaitFor([newProcess] { return processEnded(newProcess); }, 10000))
            ::kill(pid_t(newProcess), SIGKILL);
        // Any other copy the install step started from this test's install folder goes too: left
        // running, it would read the clipboard of the display tests that follow.
        for (int i = 0; i < 40; ++i) {
            const qint64 other = processRunning(appProgram, 0);
            if (other == 0 || processEnded(other))
                break;
            ::kill(pid_t(other), SIGKILL);
            static_cast<void>(QTest::qWaitFor([other] { return processEnded(other); }, 5000));
        }
    });
    // The install step may start the new copy a moment before its marker is in place.
    [[maybe_unused]] const bool marked =
        QTest::qWaitFor([&] { return contentOf(installFolder + u"/.orbelle-release"_s) == "2.0\n"; }, 10000);
    EXPECT_EQ(contentOf(installFolder + u"/.orbelle-release"_s), "2.0\n");
    EXPECT_TRUE(QFileInfo(installFolder + u"/orbelle"_s).isExecutable()) << "the update lost the orbelle command";
    bool shown = false;
    static_cast<void>(QTest::qWaitFor([&] {
        QProcess search;
        search.start(u"xdotool"_s, {u"search"_s, u"--pid"_s, QString::number(newProcess), QString()});
        shown = search.waitForFinished(5000) && !search.readAllStandardOutput().trimmed().isEmpty();
        return shown || processEnded(newProcess);
    }, 15000));
    EXPECT_TRUE(shown) << "the new version shows no window";
    // The old copy goes once the new one has started.
    static_cast<void>(QTest::qWaitFor([&] {
        return QDir(home.filePath(u"opt"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size() <= 1;
    }, 5000));
    EXPECT_EQ(QDir(home.filePath(u"opt"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"Orbelle"_s});
}

} // namespace

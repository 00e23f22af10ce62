// The built app against a loopback update service: the update window opens 2 s after the check
// finds a newer release, "Update" downloads and checks the signed release, the app quits, and the
// install step swaps the new copy into the temporary install folder and starts it.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/AppProcess.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/ReleaseFixture.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using Entry = ReleaseFixture::Entry;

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

    // The installed copy: the app built for this test, installed from a release archive.
    const QString installFolder = home.filePath(u"opt/Orbelle"_s);
    ASSERT_TRUE(QDir().mkpath(installFolder));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORBELLE_UPDATE_FIXTURE_PATH), installFolder + u"/orbelle"_s));
    ASSERT_TRUE(write(installFolder + u"/.orbelle-release"_s, "1.0\n"));

    // The new release: a stub that says it started.
    const QString archive = fixture.folder() + u"/Orbelle-2.0.tar.zst"_s;
    ASSERT_TRUE(ReleaseFixture::writeArchive(archive, {
        {u"./"_s, {}, Entry::Type::folder, {}, 0755},
        {u"./orbelle"_s, "#!/bin/sh\necho 2.0 > \"$(dirname \"$0\")/../new-started\"\n", Entry::Type::file, {}, 0755},
        {u"./.orbelle-release"_s, "2.0\n"},
    }));
    const QByteArray signature = fixture.sign(archive);
    ASSERT_FALSE(signature.isEmpty());
    const QString download = service.baseURL().toString() + u"/d/Orbelle-2.0.tar.zst"_s;
    service.serve("/v1/updates/latest", R"({"tag_name":"v2.0","html_url":"https://orbelle.example/r/2.0","assets":[)"
                                        R"({"name":"Orbelle-2.0.tar.zst","browser_download_url":")" + download.toUtf8() + R"("}]})");
    service.serve("/d/Orbelle-2.0.tar.zst", contentOf(archive));
    service.serve("/d/Orbelle-2.0.tar.zst.minisig", signature);
    const QString publicKey = fixture.folder() + u"/test.pub"_s;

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
    for (int i = 0; i < 1200 && service.requestedPaths.isEmpty(); ++i)
        QTest::qWait(25);
    ASSERT_EQ(service.requestedPaths.value(0), "/v1/updates/latest");
    sinceCheck.start();
    QByteArray window;
    for (int i = 0; i < 400 && window.isEmpty(); ++i) {
        QTest::qWait(50);
        window = findWindow(u"Update Available"_s);
    }
    ASSERT_FALSE(window.isEmpty()) << "the update window did not open";
    EXPECT_GE(sinceCheck.elapsed(), 1900);

    // "Update": the right one of the two buttons, once the entrance has run.
    QTest::qWait(800);
    QProcess click;
    click.start(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, QString::fromLatin1(window), u"198"_s, u"167"_s,
                               u"click"_s, u"1"_s});
    ASSERT_TRUE(click.waitForFinished(5000));

    // The app downloads, checks and quits; the install step starts the new version.
    // Waiting with the event loop running: this process serves the download.
    for (int i = 0; i < 2400 && app.state() != QProcess::NotRunning; ++i)
        QTest::qWait(25);
    ASSERT_EQ(app.state(), QProcess::NotRunning) << "the app did not quit for the install";
    const QString started = home.filePath(u"opt/new-started"_s);
    for (int i = 0; i < 400 && !QFileInfo::exists(started); ++i)
        QTest::qWait(25);
    EXPECT_EQ(contentOf(started), "2.0\n");
    EXPECT_EQ(contentOf(installFolder + u"/.orbelle-release"_s), "2.0\n");
    EXPECT_TRUE(service.requestedPaths.contains("/d/Orbelle-2.0.tar.zst.minisig"));
    for (int i = 0; i < 200 && QDir(home.filePath(u"opt"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size() > 2; ++i)
        QTest::qWait(25);
    QStringList left = QDir(home.filePath(u"opt"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{u"Orbelle"_s, u"new-started"_s}));
}

} // namespace

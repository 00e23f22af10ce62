// The installer: its steps over the fake release artifact against a loopback download service, and
// whole installs for real in a temporary folder with archives signed by the minisign tool.

#include "App/Updates/AutoUpdater.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Platform/fake/FakeReleaseArtifact.h"
#include "App/Platform/x11/LinuxReleaseArtifact.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/ReleaseFixture.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using Kind = AutoUpdater::State::Kind;
using Entry = ReleaseFixture::Entry;

namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString &path, const QByteArray &content, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

QStringList entriesOf(const QString &folder)
{
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

class AutoUpdaterTest : public ApplicationTest
{
public:
    void SetUp() override
    {
        if (!service.isValid())
            GTEST_SKIP() << "no loopback HTTPS service (openssl missing?)";
    }

    QUrl archiveURL() const { return service.baseURL().resolved(QUrl(u"/d/Orbelle.tar.zst"_s)); }

    // Runs until the installer leaves its busy states; the states it passed through.
    QList<AutoUpdater::State> run(AutoUpdater &updater, const QUrl &archive)
    {
        QList<AutoUpdater::State> states;
        QObject::connect(&updater, &AutoUpdater::stateChanged, &updater,
                         [&states](const AutoUpdater::State &state) { states.append(state); });
        updater.install(archive, QUrl(u"https://orbelle.example/r/2"_s));
        for (int i = 0; i < 800; ++i) {
            if (!states.isEmpty() && states.last().kind == Kind::failed)
                break;
            if (terminated)
                break;
            QTest::qWait(25);
        }
        return states;
    }

    AutoUpdater::Environment environment(ReleaseArtifact *artifact)
    {
        AutoUpdater::Environment environment;
        environment.artifact = artifact;
        environment.trustedCertificates = service.certificates();
        environment.terminate = [this] { ++terminated; };
        environment.temporaryFolder = downloads.path();
        environment.processId = 4242;
        return environment;
    }

    LoopbackHttpsServer service;
    QTemporaryDir downloads;
    QTemporaryDir installs;
    int terminated = 0;
};

// --- Steps over the fake artifact ----------------------------------------------------------------------

class AutoUpdaterStepsTest : public AutoUpdaterTest
{
public:
    void SetUp() override
    {
        AutoUpdaterTest::SetUp();
        if (IsSkipped())
            return;
        artifact.location = {installs.filePath(u"Orbelle"_s), u"orbelle"_s, true, {}};
        ASSERT_TRUE(QDir().mkpath(artifact.location.folder));
        service.serve("/d/Orbelle.tar.zst", QByteArray(300000, 'a'));
        service.serve("/d/Orbelle.tar.zst.minisig", "SIGNATURE");
    }

    FakeReleaseArtifact artifact;
};

TEST_F(AutoUpdaterStepsTest, DownloadsVerifiesStagesAndHandsOver)
{
    AutoUpdater updater(environment(&artifact));
    const auto states = run(updater, archiveURL());
    updater.install(archiveURL(), QUrl(u"https://orbelle.example/r/2"_s));   // ignored: not idle

    ASSERT_EQ(terminated, 1);
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.first(), (AutoUpdater::State{Kind::downloading, 0, {}}));
    EXPECT_EQ(states.last().kind, Kind::installing);
    EXPECT_EQ(artifact.verifiedContent(), QByteArray(300000, 'a'));
    EXPECT_EQ(artifact.verifiedSignature(), "SIGNATURE");
    EXPECT_EQ(service.requestedPaths, (QList<QByteArray>{"/d/Orbelle.tar.zst", "/d/Orbelle.tar.zst.minisig"}));

    ASSERT_EQ(artifact.startedSteps.size(), 1);
    const InstallStep step = artifact.startedSteps.first();
    EXPECT_EQ(step.processId, 4242);
    EXPECT_EQ(step.installFolder, artifact.location.folder);
    EXPECT_EQ(step.executable, u"orbelle"_s);
    EXPECT_EQ(step.releasePage, QUrl(u"https://orbelle.example/r/2"_s));
    // Staged beside the installed copy, privately, holding the executable.
    EXPECT_EQ(QFileInfo(step.stagedFolder).absolutePath(), installs.path());
    EXPECT_TRUE(QFileInfo(step.stagedFolder + u"/orbelle"_s).isExecutable());
    EXPECT_EQ(QFileInfo(step.backupFolder).absolutePath(), installs.path());
    EXPECT_FALSE(QFileInfo::exists(step.backupFolder));
    // The archive is gone once unpacked.
    EXPECT_TRUE(entriesOf(downloads.path()).isEmpty());
}

TEST_F(AutoUpdaterStepsTest, FailuresLeaveNothingBehind)
{
    struct Case
    {
        const char *name;
        std::function<void(AutoUpdaterStepsTest &, FakeReleaseArtifact &)> arrange;
        QString message;
        bool unpacked;
    };
    const Case cases[] = {
        {"ArchiveMissing", [](AutoUpdaterStepsTest &t, FakeReleaseArtifact &) { t.service.serve("/d/Orbelle.tar.zst", "gone", 404); },
         u"The update could not be downloaded (the server answered 404)."_s, false},
        {"SignatureMissing", [](AutoUpdaterStepsTest &t, FakeReleaseArtifact &) { t.service.serve("/d/Orbelle.tar.zst.minisig", "", 404); },
         u"The update's signature could not be downloaded."_s, false},
        {"BadSignature", [](AutoUpdaterStepsTest &, FakeReleaseArtifact &a) { a.verifyFailure = u"The update's signature is not valid."_s; },
         u"The update's signature is not valid."_s, false},
        {"DamagedArchive", [](AutoUpdaterStepsTest &, FakeReleaseArtifact &a) { a.unpackFailure = u"Could not open update package."_s; },
         u"Could not open update package."_s, true},
        {"NoExecutable", [](AutoUpdaterStepsTest &, FakeReleaseArtifact &a) { a.unpackedFiles = {u"README"_s}; },
         u"Could not find app in update package."_s, true},
        {"InstallStepRefused", [](AutoUpdaterStepsTest &, FakeReleaseArtifact &a) { a.installFailure = u"No room."_s; },
         u"No room."_s, true},
        {"NotReplaceable", [](AutoUpdaterStepsTest &, FakeReleaseArtifact &a) { a.location.replaceable = false; },
         u"Orbelle can't replace itself where it is installed. Get the new version from the release page."_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.serve("/d/Orbelle.tar.zst", QByteArray(300000, 'a'));
        service.serve("/d/Orbelle.tar.zst.minisig", "SIGNATURE");
        FakeReleaseArtifact fake;
        fake.location = artifact.location;
        c.arrange(*this, fake);
        AutoUpdater updater(environment(&fake));
        const auto states = run(updater, archiveURL());
        ASSERT_FALSE(states.isEmpty());
        EXPECT_EQ(states.last(), (AutoUpdater::State{Kind::failed, 0, c.message}));
        EXPECT_EQ(fake.unpackCount() > 0, c.unpacked);
        EXPECT_EQ(terminated, 0);
        EXPECT_TRUE(entriesOf(downloads.path()).isEmpty());
        EXPECT_EQ(entriesOf(installs.path()), QStringList{u"Orbelle"_s});
        // After a failure only the release page is left in this process.
        updater.install(archiveURL(), QUrl(u"https://orbelle.example/r/2"_s));
        EXPECT_EQ(updater.state().kind, Kind::failed);
    }
}

TEST_F(AutoUpdaterStepsTest, OnlyHttpsIsDownloadedOrOpened)
{
    AutoUpdater updater(environment(&artifact));
    updater.install(QUrl(u"http://dl.example/Orbelle.tar.zst"_s), QUrl(u"https://orbelle.example/r/2"_s));
    EXPECT_EQ(updater.state(), (AutoUpdater::State{Kind::failed, 0, u"The update's address is not secure."_s}));
    EXPECT_TRUE(service.requestedPaths.isEmpty());
    EXPECT_FALSE(updater.openReleasePage(QUrl(u"file:///etc/passwd"_s)));
    EXPECT_TRUE(updater.openReleasePage(QUrl(u"https://orbelle.example/r/2"_s)));
    EXPECT_EQ(artifact.openedPages, QList<QUrl>{QUrl(u"https://orbelle.example/r/2"_s)});
}

// --- For real ----------------------------------------------------------------------------------------

// An installed copy in a temporary folder whose executable is a stub; the new release's stub says
// that it started by writing a file beside the install folder.
class AutoUpdaterInstallTest : public AutoUpdaterTest
{
protected:
    void SetUp() override
    {
        AutoUpdaterTest::SetUp();
        if (IsSkipped())
            return;
        if (!fixture.unavailable().isEmpty())
            GTEST_SKIP() << fixture.unavailable().toStdString();
        installFolder = installs.filePath(u"Orbelle"_s);
        ASSERT_TRUE(write(installFolder + u"/orbelle"_s, "#!/bin/sh\nexit 0\n",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ASSERT_TRUE(write(installFolder + u"/"_s + LinuxReleaseArtifact::releaseMarker, "1.0\n"));
        ASSERT_TRUE(write(installFolder + u"/old-only"_s, "old"));
    }

    // Serves `entries` as the release, signed unless `signature` is given.
    void publish(const QList<Entry> &entries, std::optional<QByteArray> signature = std::nullopt)
    {
        const QString archive = fixture.folder() + u"/Orbelle.tar.zst"_s;
        QFile::remove(archive);
        ASSERT_TRUE(ReleaseFixture::writeArchive(archive, entries));
        const QByteArray signed_ = fixture.sign(archive);
        ASSERT_FALSE(signed_.isEmpty());
        service.serve("/d/Orbelle.tar.zst", contentOf(archive));
        service.serve("/d/Orbelle.tar.zst.minisig", signature.value_or(signed_));
    }

    static QList<Entry> newRelease()
    {
        return {{u"./"_s, {}, Entry::Type::folder, {}, 0755},
                {u"./orbelle"_s, "#!/bin/sh\necho started > \"$(dirname \"$0\")/../new-started\"\n",
                 Entry::Type::file, {}, 0755},
                {u"./.orbelle-release"_s, "2.0\n"},
                {u"./new-only"_s, "new"}};
    }

    // The app's process, which ends when the installer asks it to.
    void runApp(QProcess &app)
    {
        app.start(u"sleep"_s, {u"60"_s});
        ASSERT_TRUE(app.waitForStarted());
    }

    ReleaseFixture fixture;
    QString installFolder;
};

TEST_F(AutoUpdaterInstallTest, GoodSignatureInstallsAndStartsTheNewCopy)
{
    publish(newRelease());
    LinuxReleaseArtifact artifact(fixture.publicKey(), installFolder + u"/orbelle"_s);
    ASSERT_TRUE(artifact.installLocation().replaceable) << artifact.installLocation().reason.toStdString();
    QProcess app;
    runApp(app);
    AutoUpdater::Environment env = environment(&artifact);
    env.processId = app.processId();
    env.terminate = [this, &app] {
        ++terminated;
        app.kill();
    };
    AutoUpdater updater(std::move(env));
    const auto states = run(updater, archiveURL());
    ASSERT_EQ(terminated, 1) << (states.isEmpty() ? std::string() : states.last().message.toStdString());
    app.waitForFinished();

    // The install step swaps and starts the new copy after the app has ended.
    for (int i = 0; i < 400 && !QFileInfo::exists(installs.filePath(u"new-started"_s)); ++i)
        QTest::qWait(25);
    EXPECT_EQ(contentOf(installs.filePath(u"new-started"_s)), "started\n");
    EXPECT_EQ(contentOf(installFolder + u"/new-only"_s), "new");
    EXPECT_FALSE(QFileInfo::exists(installFolder + u"/old-only"_s));
    // The old copy goes once the new one has started; no staging folder is left.
    for (int i = 0; i < 200 && entriesOf(installs.path()).size() > 2; ++i)
        QTest::qWait(25);
    EXPECT_EQ(entriesOf(installs.path()), (QStringList{u"Orbelle"_s, u"new-started"_s}));
    EXPECT_TRUE(entriesOf(downloads.path()).isEmpty());
}

TEST_F(AutoUpdaterInstallTest, RefusedReleasesLeaveTheInstalledCopyAlone)
{
    struct Case
    {
        const char *name;
        QList<Entry> entries;
        std::optional<QByteArray> signature;
        bool truncate = false;
    };
    QList<Entry> dotDot = newRelease();
    dotDot.append({u"../x"_s, "x"});
    QList<Entry> absolute = newRelease();
    absolute.append({installs.filePath(u"abs"_s), "x"});
    const Case cases[] = {
        {"BadSignature", newRelease(), QByteArray("untrusted comment: x\nRURm\ntrusted comment: x\nRURm\n")},
        {"MissingSignature", newRelease(), QByteArray()},
        {"Truncated", newRelease(), std::nullopt, true},
        {"DotDot", dotDot, std::nullopt},
        {"AbsolutePath", absolute, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        terminated = 0;
        service.requestedPaths.clear();
        publish(c.entries, c.signature);
        if (c.signature && c.signature->isEmpty())
            service.serve("/d/Orbelle.tar.zst.minisig", "", 404);
        if (c.truncate) {
            const QByteArray archive = contentOf(fixture.folder() + u"/Orbelle.tar.zst"_s);
            service.setHandler([archive, this](const QByteArray &path) {
                LoopbackHttpsServer::Response response;
                if (path.endsWith(".minisig")) {
                    response.body = contentOf(fixture.folder() + u"/Orbelle.tar.zst.minisig"_s);
                } else {
                    response.body = archive.left(archive.size() / 2);
                    response.declaredLength = archive.size();
                }
                return response;
            });
        }
        LinuxReleaseArtifact artifact(fixture.publicKey(), installFolder + u"/orbelle"_s);
        AutoUpdater updater(environment(&artifact));
        const auto states = run(updater, archiveURL());
        service.setHandler({});
        ASSERT_FALSE(states.isEmpty());
        EXPECT_EQ(states.last().kind, Kind::failed);
        EXPECT_EQ(terminated, 0);
        EXPECT_EQ(contentOf(installFolder + u"/old-only"_s), "old");
        EXPECT_FALSE(QFileInfo::exists(installFolder + u"/new-only"_s));
        EXPECT_EQ(entriesOf(installs.path()), QStringList{u"Orbelle"_s});
        EXPECT_FALSE(QFileInfo::exists(installs.filePath(u"x"_s)));
        EXPECT_FALSE(QFileInfo::exists(installs.filePath(u"abs"_s)));
        EXPECT_TRUE(entriesOf(downloads.path()).isEmpty());
    }
}

TEST(LinuxReleaseArtifactTest, OnlyAReleaseInstallThatCanBeWrittenIsReplaceable)
{
    QTemporaryDir folder;
    const QString executable = folder.filePath(u"Orbelle/orbelle"_s);
    ASSERT_TRUE(write(executable, "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // A build tree, a package's folder or ~/bin: no release marker.
    EXPECT_FALSE(LinuxReleaseArtifact::locate(executable).replaceable);
    ASSERT_TRUE(write(folder.filePath(u"Orbelle/.orbelle-release"_s), "1\n"));
    const InstallLocation location = LinuxReleaseArtifact::locate(executable);
    EXPECT_TRUE(location.replaceable);
    EXPECT_EQ(location.folder, QFileInfo(folder.filePath(u"Orbelle"_s)).canonicalFilePath());
    EXPECT_EQ(location.executable, u"orbelle"_s);
    // Without a key built in, nothing is installed.
    EXPECT_FALSE(LinuxReleaseArtifact(QByteArray(), executable).installLocation().replaceable);
}

} // namespace

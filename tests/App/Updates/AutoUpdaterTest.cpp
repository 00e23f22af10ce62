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

#include <QCoreApplication>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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

// An unreadable or missing file gives the same empty array as an empty one, so a comparison with
// non-empty content also proves that the file exists.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates missing parent folders and returns false on a failed open or a short write. With no
// permissions given, the mode is left to the umask; stubs that must run have to pass the execute
// bit.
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
    // Hidden entries are listed too, so a leftover with a dot name makes the exact comparisons in
    // the tests fail.
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The default sort is case sensitive and puts capitals first, which is why expected lists read
    // Orbelle before evilbin or new-started.
    entries.sort();
    return entries;
}

class AutoUpdaterTest : public ApplicationTest
{
public:
    // GTEST_SKIP returns from this function only. A derived SetUp goes on running afterwards and
    // has to ask IsSkipped() itself.
    void SetUp() override
    {
        if (!service.isValid())
            GTEST_SKIP() << "no loopback HTTPS service (openssl missing?)";
    }

    QUrl archiveURL() const { return service.baseURL().resolved(QUrl(u"/d/Orbelle.tar.zst"_s)); }

    // Release 2.0 as the service offers it.
    UpdateServiceClient::Release release(const QUrl &archive, std::optional<qint64> size = std::nullopt) const
    {
        // The version 2.0 and the file name Orbelle.tar.zst are what the signed comment has to
        // name. Without a size the release makes no statement about the archive's length.
        return {u"2.0"_s, QUrl(u"https://orbelle.example/r/2"_s), archive, u"Orbelle.tar.zst"_s, size};
    }

    // Runs until the installer leaves its busy states; the states it passed through.
    QList<AutoUpdater::State> run(AutoUpdater &updater, const QUrl &archive, std::optional<qint64> size = std::nullopt)
    {
        QList<AutoUpdater::State> states;
        // Connected before install() so that states reported during that call are recorded as
        // well.
        QObject::connect(&updater, &AutoUpdater::stateChanged, &updater,
                         [&states](const AutoUpdater::State &state) { states.append(state); });
        updater.install(release(archive, size));
        // At most 800 waits of 25 ms, about 20 seconds. The checks come before the wait, so a
        // failure reported inside install() costs no time. A nonzero `terminated` also ends the
        // loop, so a test that calls this repeatedly must reset the counter first.
        for (int i = 0; i < 800; ++i) {
            if (!states.isEmpty() && states.last().kind == Kind::failed)
                break;
            if (terminated)
                break;
            QTest::qWait(25);
        }
        return states;
    }

    // The environment carries a plain pointer to the artifact, so the tests declare the artifact
    // before the updater and it is destroyed after it.
    AutoUpdater::Environment environment(ReleaseArtifact *artifact)
    {
        AutoUpdater::Environment environment;
        environment.artifact = artifact;
        environment.trustedCertificates = service.certificates();
        // Counts the request instead of ending anything, since the process that would end here is
        // the test itself.
        environment.terminate = [this] { ++terminated; };
        environment.temporaryFolder = downloads.path();
        environment.processId = 4242;
        // Short enough that a stalled download fails well inside the 20 seconds run() waits.
        environment.stallTimeout = std::chrono::milliseconds(800);
        return environment;
    }

    LoopbackHttpsServer service;
    // Where downloads go; it has to be empty again after success and after failure.
    QTemporaryDir downloads;
    // The parent of the install folder. Staging and backup folders appear in it as siblings of
    // Orbelle, so listing it shows what an update left behind.
    QTemporaryDir installs;
    // How often the installer asked the app to end: one after a hand-over, zero after a failure.
    int terminated = 0;
};

// --- Steps over the fake artifact ----------------------------------------------------------------------

class AutoUpdaterStepsTest : public AutoUpdaterTest
{
public:
    void SetUp() override
    {
        AutoUpdaterTest::SetUp();
        // The base class may have skipped the test, and its return does not stop this function.
        if (IsSkipped())
            return;
        artifact.location = {installs.filePath(u"Orbelle"_s), u"orbelle"_s, true, {}};
        // Names the same version and file as release(); otherwise the installer refuses the
        // update, as the SignedForAnotherRelease case shows.
        artifact.trustedComment = "version=2.0 file=Orbelle.tar.zst";
        ASSERT_TRUE(QDir().mkpath(artifact.location.folder));
        // The declared and offered sizes in the failure cases are chosen around these 300000
        // bytes.
        service.serve("/d/Orbelle.tar.zst", QByteArray(300000, 'a'));
        service.serve("/d/Orbelle.tar.zst.minisig", "SIGNATURE");
    }

    FakeReleaseArtifact artifact;
};

TEST_F(AutoUpdaterStepsTest, DownloadsVerifiesStagesAndHandsOver)
{
    AutoUpdater updater(environment(&artifact));
    const auto states = run(updater, archiveURL());
    updater.install(release(archiveURL()));   // ignored: not idle

    ASSERT_EQ(terminated, 1);
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.first(), (AutoUpdater::State{Kind::downloading, 0, {}}));
    EXPECT_EQ(states.last().kind, Kind::installing);
    EXPECT_EQ(artifact.verifiedContent(), QByteArray(300000, 'a'));
    EXPECT_EQ(artifact.verifiedSignature(), "SIGNATURE");
    // The exact list proves the order, archive before signature, and that each was requested once,
    // so the second install() started no download of its own.
    EXPECT_EQ(service.requestedPaths, (QList<QByteArray>{"/d/Orbelle.tar.zst", "/d/Orbelle.tar.zst.minisig"}));

    ASSERT_EQ(artifact.startedSteps.size(), 1);
    const InstallStep step = artifact.startedSteps.first();
    // The process id from environment() reaches the install step unchanged.
    EXPECT_EQ(step.processId, 4242);
    EXPECT_EQ(step.installFolder, artifact.location.folder);
    EXPECT_EQ(step.executable, u"orbelle"_s);
    EXPECT_EQ(step.releasePage, QUrl(u"https://orbelle.example/r/2"_s));
    // Staged beside the installed copy, privately, holding the executable.
    EXPECT_EQ(QFileInfo(step.stagedFolder).absolutePath(), installs.path());
    EXPECT_TRUE(QFileInfo(step.stagedFolder + u"/orbelle"_s).isExecutable());
    EXPECT_EQ(QFileInfo(step.backupFolder).absolutePath(), installs.path());
    // At hand-over the backup folder is only a path. The installed copy has not been moved there
    // yet; that is left to the install step.
    EXPECT_FALSE(QFileInfo::exists(step.backupFolder));
    // The archive is gone once unpacked.
    EXPECT_TRUE(entriesOf(downloads.path()).isEmpty());
}

// Runs each failure through the whole installer and checks the same aftermath: the exact message,
// no request to end the app, an empty download folder and only the installed copy beside it.
TEST_F(AutoUpdaterStepsTest, FailuresLeaveNothingBehind)
{
    struct Case
    {
        const char *name;
        // Runs after the good defaults are set up, so a case changes only the one thing that is to
        // go wrong, either in the service or in the fake.
        std::function<void(AutoUpdaterStepsTest &, FakeReleaseArtifact &)> arrange;
        QString message;
        // Whether the installer got as far as trying to unpack. Failures of the download,
        // signature or release name must stop it before that.
        bool unpacked;
        // The size the release claims, passed on to run(); empty when it claims none.
        std::optional<qint64> offeredSize;
    };
    // Makes an arrange step that answers the archive request with a chosen declared length or a
    // hanging connection, while the signature is still served properly. The values are captured by
    // copy because the handler runs after this call has returned.
    const auto answer = [](qint64 declared, bool hang) {
        return [declared, hang](AutoUpdaterStepsTest &t, FakeReleaseArtifact &) {
            t.service.setHandler([declared, hang](const QByteArray &path) {
                LoopbackHttpsServer::Response response;
                response.body = path.endsWith(".minisig") ? QByteArray("SIGNATURE") : QByteArray(300000, 'a');
                if (!path.endsWith(".minisig")) {
                    response.declaredLength = declared;
                    response.hang = hang;
                }
                return response;
            });
        };
    };
    const QString notFinished = u"The download did not finish."_s;
    // CutOff declares 600000 bytes but sends 300000. ShorterThanTheReleaseSays is one byte off,
    // 300000 against 300001, so nearly complete is still refused. LargerThanTheReleaseSays offers
    // 1000 bytes and has a message of its own. Cases that leave out the last value offer no size.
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
        // A genuine archive of release 0.5 offered as 2.0.
        {"SignedForAnotherRelease", [](AutoUpdaterStepsTest &, FakeReleaseArtifact &a) { a.trustedComment = "version=0.5 file=Orbelle-0.5.tar.zst"; },
         u"The update is not the release that was offered."_s, false},
        {"SignedWithoutNamingTheRelease", [](AutoUpdaterStepsTest &, FakeReleaseArtifact &a) { a.trustedComment = "timestamp:1700000000 file:Orbelle.tar.zst"; },
         u"The update is not the release that was offered."_s, false},
        {"CutOff", answer(600000, false), notFinished, false},
        {"Stalled", answer(-1, true), notFinished, false},
        {"ShorterThanTheReleaseSays", [](AutoUpdaterStepsTest &, FakeReleaseArtifact &) {}, notFinished, false, 300001},
        {"LargerThanTheReleaseSays", [](AutoUpdaterStepsTest &, FakeReleaseArtifact &) {},
         u"The download is larger than the release."_s, false, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Served anew for each case, because the cases with a missing archive or signature replace
        // these answers with a 404.
        service.serve("/d/Orbelle.tar.zst", QByteArray(300000, 'a'));
        service.serve("/d/Orbelle.tar.zst.minisig", "SIGNATURE");
        // A fresh fake per case keeps one case's failure out of the next. Location and comment are
        // copied before arrange runs, so that arrange can override them.
        FakeReleaseArtifact fake;
        fake.location = artifact.location;
        fake.trustedComment = artifact.trustedComment;
        c.arrange(*this, fake);
        AutoUpdater updater(environment(&fake));
        const auto states = run(updater, archiveURL(), c.offeredSize);
        // Removes the handler that CutOff and Stalled install; the next case relies on the paths
        // served above.
        service.setHandler({});
        ASSERT_FALSE(states.isEmpty());
        EXPECT_EQ(states.last(), (AutoUpdater::State{Kind::failed, 0, c.message}));
        // The count includes attempts that fail: DamagedArchive expects an unpack although it
        // yields nothing.
        EXPECT_EQ(fake.unpackCount() > 0, c.unpacked);
        EXPECT_EQ(terminated, 0);
        EXPECT_TRUE(entriesOf(downloads.path()).isEmpty());
        EXPECT_EQ(entriesOf(installs.path()), QStringList{u"Orbelle"_s});
        // After a failure only the release page is left in this process.
        updater.install(release(archiveURL()));
        // A failed updater does not start again, even though the address it is given is an https
        // one.
        EXPECT_EQ(updater.state().kind, Kind::failed);
    }
}

TEST_F(AutoUpdaterStepsTest, OnlyHttpsIsDownloadedOrOpened)
{
    AutoUpdater updater(environment(&artifact));
    updater.install(release(QUrl(u"http://dl.example/Orbelle.tar.zst"_s)));
    // Read directly after install() with no event loop in between, so the refusal of a plain http
    // address has to happen inside the call.
    EXPECT_EQ(updater.state(), (AutoUpdater::State{Kind::failed, 0, u"The update's address is not secure."_s}));
    EXPECT_TRUE(service.requestedPaths.isEmpty());
    // A refused page returns false and never reaches the artifact; the list of opened pages below
    // holds only the https one.
    EXPECT_FALSE(updater.openReleasePage(QUrl(u"file:///etc/passwd"_s)));
    EXPECT_TRUE(updater.openReleasePage(QUrl(u"https://orbelle.example/r/2"_s)));
    EXPECT_EQ(artifact.openedPages, QList<QUrl>{QUrl(u"https://orbelle.example/r/2"_s)});
}

// Fields may come in any order and among unknown ones, but version and file must both be present
// and match the offer exactly: 2.0.0 is not 2.0. A second, contradicting version= refuses the
// comment even when the first one matches.
TEST(AutoUpdaterReleaseNameTest, TheSignedCommentMustNameTheOfferedRelease)
{
    const std::pair<const char *, bool> cases[] = {
        {"version=2.0 file=Orbelle-2.0.tar.zst", true},
        {"file=Orbelle-2.0.tar.zst version=2.0", true},
        {"timestamp:1700000000 version=2.0 file=Orbelle-2.0.tar.zst", true},
        {"version=0.5 file=Orbelle-0.5.tar.zst", false},
        {"version=2.0 file=Orbelle-0.5.tar.zst", false},
        {"version=2.0", false},
        {"version=2.0 file=Orbelle-2.0.tar.zst version=0.5", false},
        {"version=2.0.0 file=Orbelle-2.0.tar.zst", false},
        {"", false},
    };
    for (const auto &[comment, names] : cases) {
        SCOPED_TRACE(comment);
        EXPECT_EQ(AutoUpdater::namesRelease(comment, u"2.0"_s, u"Orbelle-2.0.tar.zst"_s), names);
    }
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
        // The fixture gives its reason as text when it cannot make signed archives here; the tests
        // are then skipped, not failed.
        if (!fixture.unavailable().isEmpty())
            GTEST_SKIP() << fixture.unavailable().toStdString();
        installFolder = installs.filePath(u"Orbelle"_s);
        ASSERT_TRUE(write(installFolder + u"/orbelle"_s, "#!/bin/sh\nexit 0\n",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The marker is what makes a folder count as a release install; without it the location is
        // not replaceable.
        ASSERT_TRUE(write(installFolder + u"/"_s + LinuxReleaseArtifact::releaseMarker, "1.0\n"));
        // This file is not in the new release. It tells a replaced folder, where it is gone, from
        // new files merely copied over the old ones.
        ASSERT_TRUE(write(installFolder + u"/old-only"_s, "old"));
    }

    // Serves `entries` as the release, signed unless `signature` is given.
    void publish(const QList<Entry> &entries, std::optional<QByteArray> signature = std::nullopt,
                 const QString &trustedComment = {})
    {
        const QString archive = fixture.folder() + u"/Orbelle.tar.zst"_s;
        // The tests call publish() repeatedly, so the archive of the previous call is removed
        // before a new one is written.
        QFile::remove(archive);
        ASSERT_TRUE(ReleaseFixture::writeArchive(archive, entries));
        // The signature covers the finished archive, so signing comes after writing. It is made
        // even when another signature is served, and the truncation case reads the signature file
        // from the fixture's folder. With an empty trusted comment the fixture supplies one that
        // the good install accepts.
        const QByteArray signed_ = fixture.sign(archive, trustedComment);
        ASSERT_FALSE(signed_.isEmpty());
        service.serve("/d/Orbelle.tar.zst", contentOf(archive));
        // A given but empty signature is still a value and is served as empty; only nullopt
        // selects the real one.
        service.serve("/d/Orbelle.tar.zst.minisig", signature.value_or(signed_));
    }

    static QList<Entry> newRelease()
    {
        // The new stub writes new-started one level above its own folder. Run from its final place
        // that is the installs folder, where the tests look for it. The release carries its own
        // marker, so the installed result can be updated again.
        return {{u"./"_s, {}, Entry::Type::folder, {}, 0755},
                {u"./orbelle"_s, "#!/bin/sh\necho started > \"$(dirname \"$0\")/../new-started\"\n",
                 Entry::Type::file, {}, 0755},
                {u"./.orbelle-release"_s, "2.0\n"},
                {u"./new-only"_s, "new"}};
    }

    // The app's process, which ends when the installer asks it to.
    void runApp(QProcess &app)
    {
        // The process only has to stay alive until the terminate callback kills it; 60 seconds is
        // far longer than that takes.
        app.start(u"sleep"_s, {u"60"_s});
        ASSERT_TRUE(app.waitForStarted());
    }

    ReleaseFixture fixture;
    QString installFolder;
};

TEST_F(AutoUpdaterInstallTest, GoodSignatureInstallsAndStartsTheNewCopy)
{
    publish(newRelease());
    // Built with the fixture's public key, so exactly the archives signed by publish() can pass
    // verification.
    LinuxReleaseArtifact artifact(fixture.publicKey(), installFolder + u"/orbelle"_s);
    ASSERT_TRUE(artifact.installLocation().replaceable) << artifact.installLocation().reason.toStdString();
    QProcess app;
    runApp(app);
    AutoUpdater::Environment env = environment(&artifact);
    // Read after runApp() has seen the process start, since QProcess reports 0 for a process that
    // is not running.
    env.processId = app.processId();
    env.terminate = [this, &app] {
        ++terminated;
        app.kill();
    };
    AutoUpdater updater(std::move(env));
    const auto states = run(updater, archiveURL());
    ASSERT_EQ(terminated, 1) << (states.isEmpty() ? std::string() : states.last().message.toStdString());
    // Collects the killed child. Until its parent does so, an ended process still occupies its
    // process id.
    app.waitForFinished();

    // The install step swaps and starts the new copy after the app has ended.
    for (int i = 0; i < 400 && !QFileInfo::exists(installs.filePath(u"new-started"_s)); ++i)
        QTest::qWait(25);
    EXPECT_EQ(contentOf(installs.filePath(u"new-started"_s)), "started\n");
    EXPECT_EQ(contentOf(installFolder + u"/new-only"_s), "new");
    // The folder was replaced as a whole: a file known only to the old release is gone.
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
        // Three meanings: nullopt serves the real signature, an empty value turns into a 404, and
        // other bytes are served as they are.
        std::optional<QByteArray> signature;
        bool truncate = false;
        QString trustedComment;
        QString message;   // when the failure's wording matters
    };
    // Each link looks harmless by its name; together they lead out of the staging folder.
    const QList<Entry> throughUp = {{u"./"_s, {}, Entry::Type::folder, {}, 0755},
                                    {u"./a"_s, {}, Entry::Type::folder, {}, 0755},
                                    {u"./a/up"_s, {}, Entry::Type::symlink, u".."_s},
                                    {u"./orbelle"_s, {}, Entry::Type::symlink, u"a/up/../../evilbin"_s},
                                    {u"./.orbelle-release"_s, "2.0\n"}};
    // Executable, so that a link leading to it would pass for a program. If it were run it would
    // write evil-ran beside itself, which the loop checks for.
    ASSERT_TRUE(write(installs.filePath(u"evilbin"_s), "#!/bin/sh\necho ran > \"$(dirname \"$0\")/evil-ran\"\n",
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QList<Entry> dotDot = newRelease();
    // From a staging folder directly inside installs, this entry would land as installs/x.
    dotDot.append({u"../x"_s, "x"});
    QList<Entry> absolute = newRelease();
    absolute.append({installs.filePath(u"abs"_s), "x"});
    // DotDot, AbsolutePath and LinkThroughUp are signed correctly, so it is the handling of the
    // archive's entries that has to refuse them, not the signature. OlderReleaseOfferedAsNew has a
    // valid signature too, but its comment names 0.5.
    const Case cases[] = {
        {"BadSignature", newRelease(), QByteArray("untrusted comment: x\nRURm\ntrusted comment: x\nRURm\n")},
        {"MissingSignature", newRelease(), QByteArray()},
        {"Truncated", newRelease(), std::nullopt, true, {}, u"The download did not finish."_s},
        {"DotDot", dotDot, std::nullopt},
        {"AbsolutePath", absolute, std::nullopt},
        {"OlderReleaseOfferedAsNew", newRelease(), std::nullopt, false, u"version=0.5 file=Orbelle-0.5.tar.zst"_s,
         u"The update is not the release that was offered."_s},
        {"LinkThroughUp", throughUp, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // run() stops as soon as this is nonzero, so a count left from an earlier case would cut
        // the next one short.
        terminated = 0;
        service.requestedPaths.clear();
        publish(c.entries, c.signature, c.trustedComment);
        // Replaces the empty signature publish() has just served with a missing one.
        if (c.signature && c.signature->isEmpty())
            service.serve("/d/Orbelle.tar.zst.minisig", "", 404);
        if (c.truncate) {
            // Half the bytes under the full declared length, so the transfer ends early. The
            // signature is the genuine one for the whole archive, leaving the length as the only
            // thing wrong.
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
        // The message is compared only where a case must fail for one particular reason; the
        // others only have to fail.
        if (!c.message.isEmpty())
            EXPECT_EQ(states.last().message, c.message);
        EXPECT_EQ(terminated, 0);
        EXPECT_EQ(contentOf(installFolder + u"/old-only"_s), "old");
        EXPECT_FALSE(QFileInfo::exists(installFolder + u"/new-only"_s));
        // evilbin was put there by the test before the loop; anything further would be left over
        // from staging.
        EXPECT_EQ(entriesOf(installs.path()), (QStringList{u"Orbelle"_s, u"evilbin"_s}));
        EXPECT_FALSE(QFileInfo::exists(installs.filePath(u"evil-ran"_s)));
        EXPECT_FALSE(QFileInfo::exists(installs.filePath(u"x"_s)));
        EXPECT_FALSE(QFileInfo::exists(installs.filePath(u"abs"_s)));
        EXPECT_TRUE(entriesOf(downloads.path()).isEmpty());
    }
}

// One line per entry the race watcher saw: its mode at first sight and what the watcher got.
struct RaceSighting
{
    // Permission bits as lstat reported them, sent in octal and before the watcher tried to open
    // the entry.
    unsigned mode = 0;
    // A folder counts as entered when a watch could be placed on it. Entries that are neither file
    // nor folder, such as links, stay at none.
    QByteArray access;   // none, entered, readable, writable
    QString path;
};

// Another local user watching the folders an update works in, as an attacker would: the moment an
// entry appears (inotify) it tries to get a handle on it. The race test runs the update under
// umask 000 with this watcher in a second process, as another user where the test runs as root.
TEST_F(AutoUpdaterInstallTest, UnderUmask000NobodyElseGetsAHandleOnTheUpdate)
{
    publish(newRelease());
    // Both folders open to everybody, as /tmp is: only the update's own modes can keep others out.
    const QFile::Permissions everybody = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(downloads.path(), everybody));
    ASSERT_TRUE(QFile::setPermissions(installs.path(), everybody));

    // Changing to another user takes root as well as the setpriv tool. Without both, the watcher
    // runs as the same user and the modes are judged instead of the access.
    const bool asAnotherUser = ::geteuid() == 0 && !QStandardPaths::findExecutable(u"setpriv"_s).isEmpty();
    // Starts this same test program again, limited to the watcher test, which acts only when the
    // environment variable below is set.
    QStringList command{QCoreApplication::applicationFilePath(), u"--gtest_filter=AutoUpdaterRaceWatcher.Watch"_s};
    // The supplementary groups are dropped too; otherwise the watcher could gain access through
    // one of root's groups.
    if (asAnotherUser)
        command = QStringList{u"setpriv"_s, u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"--"_s} + command;
    QProcess watcher;
    QProcessEnvironment watcherEnvironment = QProcessEnvironment::systemEnvironment();
    watcherEnvironment.insert(u"ORBELLE_UPDATE_RACE_WATCH"_s, downloads.path() + u':' + installs.path());
    watcher.setProcessEnvironment(watcherEnvironment);
    // The second argument is taken by reference, so start() sees the list after takeFirst() has
    // removed the program name.
    watcher.start(command.takeFirst(), command);
    ASSERT_TRUE(watcher.waitForStarted());
    QByteArray output;
    // inotify reports only what happens after a watch is in place, so no update may start before
    // the watcher says it is ready. The wait also ends when the watcher exits early.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        output += watcher.readAllStandardOutput();
        return output.contains("RACE READY") || watcher.state() == QProcess::NotRunning;
    }, 30000));
    ASSERT_TRUE(output.contains("RACE READY")) << watcher.readAllStandardError().toStdString();

    // With umask 0 the system strips no bits, and every entry gets exactly the mode its creator
    // asked for. The setting is inherited by processes started from here on, but not by the
    // watcher, which is already running.
    const mode_t savedUmask = ::umask(0);
    // A failing ASSERT returns from the test early; the guard then restores the umask for the
    // tests that follow in this process.
    auto restoreUmask = qScopeGuard([savedUmask] { ::umask(savedUmask); });
    constexpr int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // The extra argument puts the install step's own folder into the watched download folder.
        LinuxReleaseArtifact artifact(fixture.publicKey(), installFolder + u"/orbelle"_s, downloads.path());
        ASSERT_TRUE(artifact.installLocation().replaceable) << artifact.installLocation().reason.toStdString();
        // The app's process has ended already: the install step goes ahead at once.
        QProcess app;
        app.start(u"true"_s, {});
        ASSERT_TRUE(app.waitForStarted());
        // Taken before waitForFinished(), because QProcess reports 0 once the process has ended.
        const qint64 appProcess = app.processId();
        app.waitForFinished();
        AutoUpdater::Environment env = environment(&artifact);
        env.processId = appProcess;
        AutoUpdater updater(std::move(env));
        terminated = 0;
        const auto states = run(updater, archiveURL());
        ASSERT_EQ(terminated, 1) << (states.isEmpty() ? std::string() : states.last().message.toStdString());
        const QString started = installs.filePath(u"new-started"_s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(started); }, 10000));
        // Removed so that the next round waits for its own stub and does not find this one's file.
        QFile::remove(started);
        // Waits until the backup is gone, so that each round starts with only the installed copy.
        // From the second round on that copy is release 2.0 itself, replaceable through the marker
        // it brought along.
        ASSERT_TRUE(QTest::qWaitFor([&] { return entriesOf(installs.path()) == QStringList{u"Orbelle"_s}; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return entriesOf(downloads.path()).isEmpty(); }, 10000))
            << "the install step left its folder behind";
    }
    // Restores the umask here and not at the end of the test; dismissing the guard keeps it from
    // being done twice.
    restoreUmask.dismiss();
    ::umask(savedUmask);

    // The watcher reads end of input from this and leaves its loop.
    watcher.closeWriteChannel();
    ASSERT_TRUE(watcher.waitForFinished(10000));
    output += watcher.readAllStandardOutput();
    QList<RaceSighting> sightings;
    // The output also holds lines from the test framework and the ready line; only lines with RACE
    // and at least four parts are sightings.
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 4 || parts[0] != "RACE")
            continue;
        bool ok = false;
        // The path is cut out by offset so that spaces in it survive. For "RACE 700 none /tmp/x"
        // the offset is 4 + 3 + 4 plus three spaces, 14, where the path begins.
        const QString path = QString::fromUtf8(line.mid(parts[0].size() + parts[1].size() + parts[2].size() + 3));
        if (path.endsWith(u"/new-started"))
            continue;   // the stub's own file, not the update's
        sightings.append({parts[1].toUInt(&ok, 8), parts[2], path});
    }
    int downloadsSeen = 0;
    int handles = 0;
    for (const RaceSighting &seen : sightings) {
        SCOPED_TRACE(seen.path.toStdString());
        // The slash keeps a sibling folder whose name merely starts the same from counting as a
        // download.
        const bool download = seen.path.startsWith(downloads.path() + u'/');
        downloadsSeen += download ? 1 : 0;
        if (asAnotherUser) {
            // Nothing of the update can be written by another user, and nothing of the download or
            // the install step (which live in the temporary folder) can even be read or entered.
            EXPECT_NE(seen.access, "writable");
            if (download)
                EXPECT_EQ(seen.access, "none");
            if ((download && seen.access != "none") || seen.access == "writable")
                ++handles;
        } else {
            // The same user can open anything: what counts is that no entry of the download or the
            // install step ever had a bit for others, not even at its first sight.
            if (download)
                EXPECT_EQ(seen.mode & 077, 0u) << std::oct << seen.mode;
            if (download && (seen.mode & 077) != 0)
                ++handles;
        }
    }
    // Each round made a download folder and an install step's folder where the watcher saw them.
    EXPECT_GE(downloadsSeen, 2 * rounds);
    std::cout << "race under umask 000: " << rounds << " updates, " << sightings.size() << " entries seen by "
              << (asAnotherUser ? "another user" : "the same user") << ", " << handles << " handles on the update"
              << std::endl;
}

TEST(AutoUpdaterRaceWatcher, Watch)
{
    const QByteArray folders = qgetenv("ORBELLE_UPDATE_RACE_WATCH");
    // In an ordinary run the variable is unset and this test skips itself.
    if (folders.isEmpty())
        GTEST_SKIP() << "the second process of UnderUmask000NobodyElseGetsAHandleOnTheUpdate";
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    // An inotify event carries only a watch number and a bare name; this map turns the number back
    // into the folder's path.
    std::map<int, std::string> watched;
    const auto watch = [&](const std::string &folder) {
        // Covers entries made in the folder as well as those renamed into it, which is how a
        // finished folder can appear in one step. Placing the watch needs read permission, so a
        // failure means the folder is closed to this user.
        const int wd = ::inotify_add_watch(events, folder.c_str(), IN_CREATE | IN_MOVED_TO);
        if (wd < 0)
            return false;
        watched[wd] = folder;
        return true;
    };
    std::set<std::string> seen;
    std::function<void(const std::string &)> look = [&](const std::string &path) {
        // Each path is reported once, at first sight, even if both an event and a folder listing
        // name it. An entry that vanished before it could be examined is not tried again.
        if (!seen.insert(path).second)
            return;
        struct stat st = {};
        // lstat describes a link itself and not its target. An entry that is already gone produces
        // no line.
        if (::lstat(path.c_str(), &st) != 0)
            return;
        const char *access = "none";
        if (S_ISDIR(st.st_mode)) {
            // The watch is placed before the folder is listed. In the other order an entry made
            // between the two would be in neither the listing nor the events.
            if (watch(path)) {
                access = "entered";
                if (DIR *dir = ::opendir(path.c_str())) {
                    while (const dirent *entry = ::readdir(dir)) {
                        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                            look(path + '/' + entry->d_name);
                    }
                    ::closedir(dir);
                }
            }
        } else if (S_ISREG(st.st_mode)) {
            // Tries writing first, then reading, and records the strongest access. O_NOFOLLOW
            // refuses a link put in place since lstat, and O_NONBLOCK keeps the open from waiting.
            // Nothing is created or truncated, so the update itself is not disturbed.
            int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                access = "writable";
            } else if ((fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) >= 0) {
                access = "readable";
            }
            if (fd >= 0)
                ::close(fd);
        }
        std::printf("RACE %o %s %s\n", unsigned(st.st_mode & 07777), access, path.c_str());
        // Output to a pipe is held back in a buffer; without the flush the lines would not reach
        // the test as they happen.
        std::fflush(stdout);
    };
    // Only watched, not looked at: what is already there, like the installed copy, is not reported
    // until an update puts something in its place.
    for (const QByteArray &folder : folders.split(':'))
        ASSERT_TRUE(watch(folder.toStdString())) << folder.toStdString();
    std::printf("RACE READY\n");
    std::fflush(stdout);
    // Until the test closes our input.
    while (true) {
        // Waits without a time limit for either a folder event or something on standard input. The
        // array is rebuilt each time round, so an interrupted poll leaves no old results in it.
        pollfd fds[2] = {{events, POLLIN, 0}, {0, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents) {
            char byte;
            // Zero means the test has closed the channel; a byte that does arrive is ignored.
            if (::read(0, &byte, 1) <= 0)
                break;
        }
        if (fds[0].revents & POLLIN) {
            // Events are read in place through a cast, so the buffer needs their alignment.
            alignas(inotify_event) char buffer[16384];
            const ssize_t length = ::read(events, buffer, sizeof(buffer));
            // A failed read returns -1 and an empty one 0; the loop then does not run.
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                // Events without a name concern the watched folder itself, or an overflowed queue,
                // and have no entry to look at.
                if (event->len > 0 && watched.count(event->wd))
                    look(watched[event->wd] + '/' + event->name);
                // Events vary in size: the name's length, which includes its padding, is added to
                // the fixed header to reach the next one.
                offset += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }
    ::close(events);
}

TEST(LinuxReleaseArtifactTest, OnlyAReleaseInstallThatCanBeWrittenIsReplaceable)
{
    QTemporaryDir folder;
    const QString executable = folder.filePath(u"Orbelle/orbelle"_s);
    ASSERT_TRUE(write(executable, "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // A build tree, a package's folder or ~/bin: no release marker.
    EXPECT_FALSE(LinuxReleaseArtifact::locate(executable).replaceable);
    // The marker is the only thing changed between the two calls, so it alone turns the answer
    // from false to true.
    ASSERT_TRUE(write(folder.filePath(u"Orbelle/.orbelle-release"_s), "1\n"));
    const InstallLocation location = LinuxReleaseArtifact::locate(executable);
    EXPECT_TRUE(location.replaceable);
    // The temporary folder may itself be reached through a link, so the expected path is resolved
    // before comparing.
    EXPECT_EQ(location.folder, QFileInfo(folder.filePath(u"Orbelle"_s)).canonicalFilePath());
    EXPECT_EQ(location.executable, u"orbelle"_s);
    // Without a key built in, nothing is installed.
    EXPECT_FALSE(LinuxReleaseArtifact(QByteArray(), executable).installLocation().replaceable);
}

} // namespace

// The update checker: version comparison as a table, the once-a-day rule on the fake clock, and
// whole checks against a loopback update service.

#include "App/Updates/UpdateChecker.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using CheckKind = UpdateChecker::CheckState::Kind;

namespace {

// Checks version comparison as a pure function, then drives a real checker and client over
// in-memory settings, a hand-advanced scheduler and a local HTTPS service. SetUp publishes release
// 1.3.0, make() builds the pair for a chosen current version, and run() starts a check and records
// the state kinds it passes through. The stored updateLastCheckedAt ties the tests together: the
// due rule reads it and starting a check writes it. A test has to build the checker before using
// it, as the pointer is empty after SetUp.
struct VersionCase
{
    // Becomes the test name's suffix, so gtest needs it unique within the table and made of
    // letters, digits or underscores.
    const char *name;
    QString latest;
    QString current;
    // Strictly newer: equal versions expect false.
    bool newer;
};

class IsNewerTest : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(IsNewerTest, ComparesNumbersInOrder)
{
    EXPECT_EQ(UpdateChecker::isNewer(GetParam().latest, GetParam().current), GetParam().newer);
}

// Pieces compare as numbers, so 1.10 beats 1.9 although it sorts lower as text. A missing piece
// counts as zero: 1.2 equals 1.2.0. The empty piece in 1..3 is skipped, giving 1.3 against 1.2;
// read as zero it would give 1.0.3 and lose. The long run of nines does not fit a signed 64-bit
// integer and must not beat the 5 in 1.5.
INSTANTIATE_TEST_SUITE_P(Versions, IsNewerTest, ::testing::Values(
    VersionCase{"TenAfterNine", u"1.10"_s, u"1.9"_s, true},
    VersionCase{"TrailingZero", u"1.2"_s, u"1.2.0"_s, false},
    VersionCase{"LongerNewer", u"1.2.1"_s, u"1.2"_s, true},
    VersionCase{"ShorterOlder", u"1.3"_s, u"1.3.1"_s, false},
    VersionCase{"BetaPieceDropped", u"2.0-beta"_s, u"1.9"_s, true},
    VersionCase{"BetaOfSame", u"1.0.0-beta"_s, u"1.0.0"_s, false},
    VersionCase{"Equal", u"1.2.3"_s, u"1.2.3"_s, false},
    VersionCase{"DoubledDots", u"1..3"_s, u"1.2"_s, true},
    VersionCase{"SignedPiece", u"+2"_s, u"1"_s, true},
    VersionCase{"Overflow", u"1.99999999999999999999"_s, u"1.5"_s, false},
    VersionCase{"NoVersion", u"0.0.1"_s, u"0.0.0"_s, true}),
    [](const auto &info) { return std::string(info.param.name); });

// A checker on the fake clock and in-memory settings, against a loopback service.
class UpdateCheckerTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        // The skip macro returns from SetUp, and gtest then leaves out the test body, so no test
        // runs with a null checker.
        if (!service.isValid())
            GTEST_SKIP() << "no loopback HTTPS service (openssl missing?)";
        // The tag has a leading "v" that the checker's latestVersion must not show. The asset's
        // name, size and URL come back in NewerReleaseIsAvailable.
        service.serve("/v1/updates/latest",
                      R"({"tag_name":"v1.3.0","html_url":"https://orbelle.example/r/1.3.0","assets":[
                          {"name":"Orbelle-1.3.0.tar.zst","size":4096,"browser_download_url":"https://dl.example/o.tar.zst"}]})");
    }

    // The client comes first because the checker is constructed from it. Both read the same
    // defaults, so a time stored there beforehand is what the checker sees.
    void make(const QString &currentVersion)
    {
        UpdateConfiguration configuration{service.baseURL(), service.baseURL(), currentVersion, {},
                                          service.certificates()};
        client = std::make_unique<UpdateServiceClient>(configuration, AppSettings::of(defaults));
        checker = std::make_unique<UpdateChecker>(AppSettings::of(defaults), scheduler, *client, currentVersion);
    }

    QList<CheckKind> run(std::function<void()> start)
    {
        QList<CheckKind> kinds;
        QObject::connect(checker.get(), &UpdateChecker::checkStateChanged, checker.get(),
                         [&kinds](const UpdateChecker::CheckState &state) { kinds.append(state.kind); });
        // Started after connecting, so a state change emitted inside the call is recorded too.
        start();
        // Waits at most 400 times 25 ms, about 10 s, with the event loop running. On a timeout the
        // list ends in checking or is empty, and the caller's comparison fails.
        for (int i = 0; i < 400 && (kinds.isEmpty() || kinds.last() == CheckKind::checking); ++i)
            QTest::qWait(25);
        return kinds;
    }

    // Seconds since the epoch with the milliseconds kept as a fraction, the unit in which the last
    // check is stored.
    double now() const { return double(scheduler.now().toMSecsSinceEpoch()) / 1000.0; }

    // Members are destroyed in reverse order: the checker goes before the client, and both before
    // the scheduler, settings and service they were built on.
    LoopbackHttpsServer service;
    UserDefaults defaults;
    FakeScheduler scheduler;
    std::unique_ptr<UpdateServiceClient> client;
    std::unique_ptr<UpdateChecker> checker;
};

// The limit is inclusive: 86399 s after the last start is too early, 86400 s is due. A stored time
// in the future also counts as due; otherwise a clock set back would hold off checks until it
// caught up.
TEST_F(UpdateCheckerTest, CheckIfDueFollowsTheLastStart)
{
    struct Case
    {
        const char *name;
        std::optional<double> lastCheckedAgo;   // seconds before now; negative: in the future
        bool runs;
    };
    const Case cases[] = {
        {"NeverChecked", std::nullopt, true},
        {"AnHourAgo", 3600, false},
        {"JustUnderADay", 86399, false},
        {"ExactlyADay", 86400, true},
        {"TwoDays", 172800, true},
        {"InTheFuture", -3600, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the time an earlier case's check stored, so a case without a value has none
        // wherever it stands in the table.
        defaults.removeAll();
        make(u"1.2.3"_s);
        // Subtracting makes the negative case land ahead: -3600 stores a time one hour after now.
        if (c.lastCheckedAgo)
            defaults.setNumber(AppSettings::of(defaults).updateLastCheckedAt.key(), now() - *c.lastCheckedAgo);
        checker->checkIfDue();
        // Nothing runs before the main queue does.
        EXPECT_EQ(checker->checkState().kind, CheckKind::idle);
        // Advancing by zero runs what checkIfDue queued without moving the clock, so now() below
        // is still the moment the check started.
        scheduler.advance(std::chrono::milliseconds(0));
        EXPECT_EQ(checker->checkState().kind, c.runs ? CheckKind::checking : CheckKind::idle);
        if (c.runs) {
            // The time is written when the check starts, since the state is still checking here. A
            // missing value turns into 0 and fails the comparison.
            EXPECT_DOUBLE_EQ(defaults.number(AppSettings::of(defaults).updateLastCheckedAt.key()).value_or(0), now());
        }
        // The checker goes first because it was built on the client.
        checker.reset();
        client.reset();
    }
}

TEST_F(UpdateCheckerTest, NewerReleaseIsAvailable)
{
    make(u"1.2.3"_s);
    // Comparing the whole list also rules out a repeated or extra state.
    EXPECT_EQ(run([this] { checker->check(); }), (QList<CheckKind>{CheckKind::checking, CheckKind::updateAvailable}));
    const auto state = checker->checkState();
    EXPECT_EQ(state.latestVersion, u"1.3.0"_s);
    EXPECT_EQ(state.releaseURL, QUrl(u"https://orbelle.example/r/1.3.0"_s));
    EXPECT_EQ(state.downloadURL, QUrl(u"https://dl.example/o.tar.zst"_s));
    // What the installer checks the archive against.
    EXPECT_EQ(state.downloadName, u"Orbelle-1.3.0.tar.zst"_s);
    EXPECT_EQ(state.downloadSize, 4096);
    EXPECT_EQ(state.release().downloadName, u"Orbelle-1.3.0.tar.zst"_s);
}

// A build that names no update service never asks one: not at start-up, not when asked to.
TEST_F(UpdateCheckerTest, WithoutAServiceNothingIsEverAsked)
{
    // Built by hand because make() points the configuration at the loopback service.
    UpdateConfiguration configuration{QUrl(), QUrl(), u"1.0"_s, {}, {}};
    client = std::make_unique<UpdateServiceClient>(configuration, AppSettings::of(defaults));
    checker = std::make_unique<UpdateChecker>(AppSettings::of(defaults), scheduler, *client, u"1.0"_s);
    EXPECT_FALSE(checker->isConfigured());
    QSignalSpy changes(checker.get(), &UpdateChecker::checkStateChanged);
    checker->checkIfDue();
    scheduler.advance(std::chrono::milliseconds(0));
    checker->check();
    // Gives a stray request time to reach the service before the counts are read.
    QTest::qWait(50);
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(checker->checkState().kind, CheckKind::idle);
    EXPECT_FALSE(defaults.number(AppSettings::of(defaults).updateLastCheckedAt.key()).has_value());
    EXPECT_TRUE(service.requestedPaths.isEmpty());
}

// The second call inside the lambda comes before the event loop can deliver a reply, so it meets a
// check still running. The single requested path shows that it sent nothing.
TEST_F(UpdateCheckerTest, SameVersionIsUpToDateAndACheckUnderWayIsNotRepeated)
{
    make(u"1.3.0"_s);
    const QList<CheckKind> kinds = run([this] {
        checker->check();
        checker->check();   // ignored while the first runs
    });
    EXPECT_EQ(kinds, (QList<CheckKind>{CheckKind::checking, CheckKind::upToDate}));
    EXPECT_EQ(service.requestedPaths.size(), 1);
    // A manual check after a result runs again.
    EXPECT_EQ(run([this] { checker->check(); }), (QList<CheckKind>{CheckKind::checking, CheckKind::upToDate}));
}

// The three rows fail at different stages: an error status, a body that is not JSON, and valid
// JSON of the wrong type. The second gets the connection message although the status is 200.
TEST_F(UpdateCheckerTest, FailuresCarryTheirMessage)
{
    struct Case
    {
        const char *name;
        int status;
        QByteArray body;
        QString message;
    };
    const Case cases[] = {
        {"ServerError", 503, "busy", u"The update server returned an error. Try again later."_s},
        {"NotJson", 200, "<html>", u"Couldn't reach the update server. Check your connection."_s},
        {"WrongShape", 200, "[]", u"Unexpected reply from the update server."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the good answer that SetUp registered for this path.
        service.serve("/v1/updates/latest", c.body, c.status);
        make(u"1.0"_s);
        run([this] { checker->check(); });
        EXPECT_EQ(checker->checkState().kind, CheckKind::failed);
        EXPECT_EQ(checker->checkState().message, c.message);
        // The failed check still counts as the day's check.
        EXPECT_TRUE(defaults.number(AppSettings::of(defaults).updateLastCheckedAt.key()).has_value());
    }
}

} // namespace

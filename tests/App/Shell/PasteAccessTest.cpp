/*
 * Checks how paste access follows from the poster's two answers, how a watcher keeps it current,
 * and how the permissions manager asks for access and offers a restart. The tests change the fake
 * poster's answers in mid-run and move the fake scheduler's clock by hand, so delays are checked
 * to the millisecond without real waiting. The manager's callbacks are lambdas that record into
 * the fixture, which lets a test see the order of the relaunch steps.
 */
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

TEST(PasteAccessTest, SituationFromBothChecks)
{
    // Trust decides first: without it the result is notAllowed whatever canPost says. Only with
    // trust does canPost choose between ready and restartNeeded.
    const struct
    {
        bool trusted, canPost;
        PasteAccess expected;
    } rows[] = {
        {true, true, PasteAccess::ready},
        {true, false, PasteAccess::restartNeeded},
        {false, true, PasteAccess::notAllowed},
        {false, false, PasteAccess::notAllowed},
    };
    for (const auto &row : rows) {
        FakeEventPoster poster;
        poster.setTrusted(row.trusted);
        poster.setCanPostEvents(row.canPost);
        EXPECT_EQ(PasteAccessWatcher::compute(poster), row.expected) << row.trusted << row.canPost;
    }
}

class PasteAccessWatcherTest : public ApplicationTest
{
protected:
    FakeEventPoster poster;
    FakeScheduler scheduler;
};

TEST_F(PasteAccessWatcherTest, PollsWhileWatchedAndMissingThenStopsOnGrant)
{
    // Trust is withdrawn before the watcher exists, so its first access is already notAllowed and
    // the later grant is the one change to count.
    poster.setTrusted(false);
    PasteAccessWatcher watcher(poster, scheduler);
    QSignalSpy changes(&watcher, &PasteAccessWatcher::accessChanged);
    EXPECT_EQ(watcher.access(), PasteAccess::notAllowed);
    EXPECT_FALSE(watcher.isPolling()) << "nobody watches yet";

    watcher.beginWatching();
    EXPECT_TRUE(watcher.isPolling());
    scheduler.advance(3s);
    EXPECT_EQ(changes.count(), 0) << "only real changes are published";

    // The grant comes 3 s into watching. Access is still the old value at 3.999 s and changes at 4
    // s, so the answer is picked up by a check each second, not at the moment it changes.
    poster.setTrusted(true);
    scheduler.advance(999ms);
    EXPECT_EQ(watcher.access(), PasteAccess::notAllowed);
    scheduler.advance(1ms);
    EXPECT_EQ(watcher.access(), PasteAccess::ready);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(watcher.isPolling());
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(PasteAccessWatcherTest, WatchersCountAndRestartNeededDoesNotPoll)
{
    poster.setTrusted(false);
    PasteAccessWatcher watcher(poster, scheduler);
    watcher.beginWatching();
    watcher.beginWatching();
    watcher.endWatching();
    EXPECT_TRUE(watcher.isPolling()) << "one screen still shows it";
    watcher.endWatching();
    EXPECT_FALSE(watcher.isPolling());
    // One end too many must leave the count at 0. At -1, the next beginWatching would only bring
    // it back to 0.
    watcher.endWatching();
    EXPECT_EQ(watcher.watchers(), 0);

    poster.setTrusted(true);
    poster.setCanPostEvents(false);
    // The clock is not advanced here: beginWatching itself has to pick up what changed while
    // nobody watched.
    watcher.beginWatching();
    EXPECT_EQ(watcher.access(), PasteAccess::restartNeeded);
    EXPECT_FALSE(watcher.isPolling()) << "only a restart makes it ready";
}

class PermissionsManagerTest : public ApplicationTest
{
protected:
    PermissionsManager::Environment environment()
    {
        PermissionsManager::Environment env;
        env.poster = &poster;
        env.settings = &AppSettings::of(defaults);
        env.scheduler = &scheduler;
        env.workspace = &workspace;
        // The answer is kept, not called, so a test decides when the user replies and with what.
        env.showRestartOffer = [this](std::function<void(bool)> answer) {
            ++offersShown;
            pendingAnswer = std::move(answer);
        };
        env.prepareForRelaunch = [this] { steps.append(u"prepare"_s); };
        env.resumeAfterFailedRelaunch = [this] { steps.append(u"resume"_s); };
        env.exec = [this](const QString &program, const QStringList &arguments) {
            steps.append(u"exec "_s + program);
            execArguments = arguments;
        };
        return env;
    }

    FakeEventPoster poster;
    UserDefaults defaults;
    FakeScheduler scheduler;
    FakeWorkspace workspace;
    int offersShown = 0;
    std::function<void(bool)> pendingAnswer;
    // One list shared by the three relaunch callbacks, so their order can be checked as well as
    // their calls.
    QStringList steps;
    QStringList execArguments;
};

TEST_F(PermissionsManagerTest, AsksOnlyWhenNotTrusted)
{
    PermissionsManager manager(environment());
    manager.requestAccessibility();
    EXPECT_FALSE(defaults.contains(AppSettings::of(defaults).accessibilityPrompted.key()));
    EXPECT_EQ(poster.accessibilityRequests(), 0);

    poster.setTrusted(false);
    manager.requestAccessibility();
    EXPECT_EQ(defaults.boolean(AppSettings::of(defaults).accessibilityPrompted.key()), true);
    EXPECT_EQ(poster.accessibilityRequests(), 1);
}

TEST_F(PermissionsManagerTest, RestartIsOfferedOnceAndRelaunchesAfterTheSave)
{
    PermissionsManager manager(environment());
    // Two calls before the 300 ms delay is over lead to one offer; the third, below, comes while
    // that offer is still unanswered.
    manager.offerRestartToFinish();
    manager.offerRestartToFinish();
    scheduler.advance(299ms);
    EXPECT_EQ(offersShown, 0);
    scheduler.advance(1ms);
    ASSERT_EQ(offersShown, 1);
    manager.offerRestartToFinish();
    scheduler.advance(1s);
    EXPECT_EQ(offersShown, 1) << "at most once per run, whatever the answer";

    pendingAnswer(true);
    // The exec replaces the process: here the fake returns, which is the failure path.
    ASSERT_EQ(steps.size(), 3);
    EXPECT_EQ(steps.at(0), u"prepare"_s);
    EXPECT_EQ(steps.at(1), u"exec "_s + QCoreApplication::applicationFilePath());
    EXPECT_EQ(steps.at(2), u"resume"_s);
    // The list begins with the program name, as an argv does.
    EXPECT_EQ(execArguments, QCoreApplication::arguments());
    EXPECT_EQ(workspace.beepCount(), 1);
}

TEST_F(PermissionsManagerTest, LaterDoesNothing)
{
    PermissionsManager manager(environment());
    manager.offerRestartToFinish();
    scheduler.advance(300ms);
    // Calling an empty std::function throws, so the test stops here if no offer was shown.
    ASSERT_TRUE(pendingAnswer);
    pendingAnswer(false);
    EXPECT_TRUE(steps.isEmpty());
}

} // namespace

/*
 * Checks which app the tracker reports as the last one in front other than this process. The fake
 * workspace changes the front app, the tracker follows it once started, and the tests run the
 * event loop after each switch before they read the result.
 */
#include "App/Session/FrontmostAppTracker.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "App/Platform/fake/FakeWorkspace.h"
#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;

namespace {

RunningApplication app(const QString &id, qint64 pid)
{
    RunningApplication a{id, id};
    a.processIdentifier = pid;
    // Derived from the pid so that the two apps get different windows: 4001 gives 64016 and 4002
    // gives 64032.
    a.window = quint32(pid) * 16;
    return a;
}

class FrontmostAppTrackerTest : public ApplicationTest
{
protected:
    FakeWorkspace workspace;
    FrontmostAppTracker tracker{workspace};
    const RunningApplication editor = app(u"org.example.Editor"_s, 4001);
    const RunningApplication browser = app(u"org.example.Browser"_s, 4002);
    // The real pid of the test process marks this app as our own.
    const RunningApplication us = app(u"com.orbelle.Orbelle"_s, QCoreApplication::applicationPid());
};

TEST_F(FrontmostAppTrackerTest, KeepsTheLastOtherApp)
{
    workspace.setFrontmostApplication(us);
    tracker.start();
    EXPECT_FALSE(tracker.lastExternalApp()) << "started while this app is in front";

    workspace.bringToFront(editor);
    QCoreApplication::processEvents();
    EXPECT_EQ(tracker.lastExternalApp(), editor);

    workspace.bringToFront(us);
    QCoreApplication::processEvents();
    EXPECT_EQ(tracker.lastExternalApp(), editor) << "activating this app keeps the earlier one";

    workspace.terminate(editor);
    EXPECT_EQ(tracker.lastExternalApp(), editor) << "a quit app stays; users check it";
}

TEST_F(FrontmostAppTrackerTest, SeedsAndStartsOnce)
{
    workspace.setFrontmostApplication(editor);
    tracker.start();
    // The second start must neither lose the seeded editor nor stop later switches from being
    // followed.
    tracker.start();
    EXPECT_EQ(tracker.lastExternalApp(), editor);
    workspace.bringToFront(browser);
    QCoreApplication::processEvents();
    EXPECT_EQ(tracker.lastExternalApp(), browser);
}

} // namespace

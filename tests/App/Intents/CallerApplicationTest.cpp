#include "App/Intents/CallerApplication.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Platform/fake/FakeAppCatalog.h"
#include "tests/support/AppProcess.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

TEST(CallerApplicationTest, ReadsTheImageOfARunningProcessOnly)
{
    // cat reads its standard input first, a pipe this test keeps open, so it runs until it is killed
    // whatever its second argument names. (sleep would refuse "two words" and end at once, leaving a
    // zombie with no image, so such a test passes or fails by how fast it reads.)
    const QString catProgram = QStandardPaths::findExecutable(u"cat"_s);
    ASSERT_FALSE(catProgram.isEmpty());
    QProcess running;
    ProcessGuard guard(running);
    running.start(catProgram, {u"-"_s, u"two words"_s});
    ASSERT_TRUE(running.waitForStarted(5000));
    std::optional<CallerApplication::ProcessImage> image;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (image = CallerApplication::processImage(running.processId())).has_value(); }, 5000));
    EXPECT_EQ(image->executable, QFileInfo(catProgram).canonicalFilePath());
    EXPECT_EQ(image->commandLine, (QStringList{catProgram, u"-"_s, u"two words"_s}));
    running.kill();
    ASSERT_TRUE(running.waitForFinished(5000));

    QProcess ended;
    ended.start(u"true"_s, QStringList());
    ASSERT_TRUE(ended.waitForStarted(5000));
    const qint64 pid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(5000));
    for (const qint64 gone : {qint64(0), qint64(-1), pid})
        EXPECT_FALSE(CallerApplication::processImage(gone)) << gone;
}

// The app is the catalog's answer for the process, except this app itself: the `orbelle` command
// asks on behalf of whoever typed it.
TEST(CallerApplicationTest, NamesTheCatalogsAppButNeverThisOne)
{
    const QString executable = QFileInfo(u"/proc/self/exe"_s).canonicalFilePath();
    const qint64 pid = QCoreApplication::applicationPid();
    FakeAppCatalog catalog;
    EXPECT_FALSE(CallerApplication::identify(pid, catalog, u"orbelle"_s));

    catalog.setProcessApplication(executable, {u"org.gnome.TextEditor"_s, u"Text Editor"_s, u"org.gnome.TextEditor"_s});
    const auto app = CallerApplication::identify(pid, catalog, u"orbelle"_s);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name, u"Text Editor"_s);

    catalog.setProcessApplication(executable, {u"orbelle"_s, u"Orbelle"_s, u"orbelle"_s});
    EXPECT_FALSE(CallerApplication::identify(pid, catalog, u"orbelle"_s));
}

} // namespace

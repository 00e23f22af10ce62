// The built app under a steady stream of copies from another program (this test process owns the
// clipboard, one new text every 50 ms), killed with SIGKILL at a random moment: what reached the
// history file before the kill is what a user keeps. Every process the test starts is stopped by
// its pid.

#include <QClipboard>
#include <QElapsedTimer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/support/AppProcess.h"
#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;

namespace {

// The numbers of the stream's copies in the history file at `path`.
QSet<int> streamCopiesOnDisk(const QString &path)
{
    QSet<int> numbers;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return numbers;
    const QJsonArray items = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue &item : items) {
        const QString text = item.toObject().value(u"text"_s).toString();
        if (text.startsWith(u"stream copy "_s))
            numbers.insert(text.mid(12).toInt());
    }
    return numbers;
}

class SaveUnderCopyStreamDisplayTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        ASSERT_TRUE(home.isValid());
    }

    AppHome home;
};

TEST_F(SaveUnderCopyStreamDisplayTest, KillDuringAStreamOfCopiesLosesAtMostTheLastMoments)
{
    QProcess app;
    ProcessGuard appGuard(app);
    QByteArray log;
    ASSERT_TRUE(startApp(app, QStringLiteral(ORBELLE_APP_PATH), home.environment, log)) << log.toStdString();

    // Copies 50 ms apart, each remembered with the moment it was made.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> copiedAt;
    QTimer copier;
    copier.setInterval(50);
    QObject::connect(&copier, &QTimer::timeout, [&] {
        QGuiApplication::clipboard()->setText(u"stream copy %1"_s.arg(copiedAt.size()), QClipboard::Clipboard);
        copiedAt.append(clock.elapsed());
    });
    copier.start();

    // The stream is under way and reaching the disk before the kill comes, 3 to 6 s in, and the
    // file is watched for 2.5 s at least: on a busy machine the first save may land late.
    qint64 killAt = 3000 + QRandomGenerator::global()->bounded(3000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !streamCopiesOnDisk(home.historyPath()).isEmpty(); }, 10000))
        << "no copy of the stream reached the history file";
    killAt = std::max(killAt, clock.elapsed() + 2500);
    // How often the file is replaced while the stream goes on: at least once a second.
    QList<qint64> writtenAt;
    QDateTime lastWrite = QFileInfo(home.historyPath()).lastModified();
    // Sampled until the moment of the kill; the predicate ends the wait there.
    (void)QTest::qWaitFor([&] {
        const QDateTime modified = QFileInfo(home.historyPath()).lastModified();
        if (modified != lastWrite) {
            lastWrite = modified;
            writtenAt.append(clock.elapsed());
        }
        return clock.elapsed() >= killAt;
    }, 10000);
    const qint64 killedAt = clock.elapsed();
    app.kill();   // SIGKILL
    ASSERT_TRUE(app.waitForFinished(10000));
    copier.stop();

    const QSet<int> kept = streamCopiesOnDisk(home.historyPath());
    ASSERT_FALSE(kept.isEmpty());
    int newestKept = 0;
    for (int number : kept)
        newestKept = std::max(newestKept, number);
    int made = 0;   // copies made before the kill
    while (made < copiedAt.size() && copiedAt.at(made) <= killedAt)
        ++made;
    const qint64 newestKeptAge = killedAt - copiedAt.at(newestKept);
    const int lostAtTheEnd = made - 1 - newestKept;
    const int gaps = newestKept + 1 - int(kept.size());   // copies the app never saw: replaced too fast
    std::printf("[          ] killed %lld ms in: %d copies made, %d after the newest on disk "
                "(made %lld ms before the kill), %d never captured\n",
                static_cast<long long>(killedAt), made, lostAtTheEnd,
                static_cast<long long>(newestKeptAge), gaps);
    EXPECT_LE(newestKeptAge, 1500) << "copies older than 1.5 s were lost at the kill";
    qint64 longestGap = 0;
    for (qsizetype i = 1; i < writtenAt.size(); ++i)
        longestGap = std::max(longestGap, writtenAt.at(i) - writtenAt.at(i - 1));
    std::printf("[          ] history file replaced %lld times while watched, longest gap %lld ms\n",
                static_cast<long long>(writtenAt.size()), static_cast<long long>(longestGap));
    EXPECT_GE(writtenAt.size(), 2);
    EXPECT_LE(longestGap, 1500);
}

} // namespace

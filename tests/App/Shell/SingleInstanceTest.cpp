#include "App/Shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>

#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;

namespace {

// A listener in a private temporary folder. The hand-off blocks, so it runs on a thread of its
// own while the test's event loop serves the listener.
class SingleInstanceTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath(u"orbelle.sock"_s);
    }

    SingleInstance::HandOffResult handOff(const QString &message)
    {
        auto result = std::async(std::launch::async, [this, message] {
            return SingleInstance::handOff(path, message);
        });
        while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QTest::qWait(5);
        return result.get();
    }

    QTemporaryDir folder;
    QString path;
};

TEST_F(SingleInstanceTest, HandsOverLinksAndEmptyLaunches)
{
    EXPECT_EQ(SingleInstance::handOff(path, u"orbelle://settings"_s).kind,
              SingleInstance::HandOffResult::Kind::noInstance);

    SingleInstance instance;
    ASSERT_TRUE(instance.listen(path));
    QSignalSpy received(&instance, &SingleInstance::messageReceived);
    for (const QString &message : {u"orbelle://settings?pane=advanced"_s, QString(), u"orbelle://é"_s}) {
        const auto result = handOff(message);
        EXPECT_EQ(result.kind, SingleInstance::HandOffResult::Kind::delivered);
        EXPECT_EQ(result.pid, QCoreApplication::applicationPid());
        ASSERT_TRUE(received.size() > 0 || received.wait(2000));
        EXPECT_EQ(received.takeFirst().at(0).toString(), message);
    }

    // A message over the limit is not sent at all.
    EXPECT_EQ(handOff(QString(SingleInstance::maxMessageBytes + 1, u'a')).kind,
              SingleInstance::HandOffResult::Kind::refused);
    EXPECT_EQ(received.size(), 0);
}

TEST_F(SingleInstanceTest, DropsOversizedAndStalledSenders)
{
    SingleInstance instance;
    ASSERT_TRUE(instance.listen(path));
    QSignalSpy received(&instance, &SingleInstance::messageReceived);

    // A header announcing more than the limit: the connection is closed unread.
    QLocalSocket oversized;
    oversized.connectToServer(path);
    ASSERT_TRUE(oversized.waitForConnected(2000));
    QByteArray frame("ORBL");
    const quint32 size = qToBigEndian(quint32(SingleInstance::maxMessageBytes + 1));
    frame.append(reinterpret_cast<const char *>(&size), 4);
    oversized.write(frame);
    oversized.flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return oversized.state() == QLocalSocket::UnconnectedState; }, 2000));

    // A wrong magic is closed too.
    QLocalSocket foreign;
    foreign.connectToServer(path);
    ASSERT_TRUE(foreign.waitForConnected(2000));
    foreign.write("GET / HTTP/1.0\r\n\r\n");
    foreign.flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return foreign.state() == QLocalSocket::UnconnectedState; }, 2000));

    // One that never finishes its message is dropped after the read time limit.
    QLocalSocket stalled;
    stalled.connectToServer(path);
    ASSERT_TRUE(stalled.waitForConnected(2000));
    stalled.write("ORB");
    stalled.flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stalled.state() == QLocalSocket::UnconnectedState; },
                                int(SingleInstance::readTimeLimit.count()) + 2000));
    EXPECT_EQ(received.size(), 0);

    // The listener still serves a proper launch.
    const auto result = handOff(u"orbelle://settings"_s);
    EXPECT_EQ(result.kind, SingleInstance::HandOffResult::Kind::delivered);
}

TEST_F(SingleInstanceTest, SocketOnlyInAPrivateFolder)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", saved); });

    // A private runtime folder is used as it is.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
    const QString inRuntime = SingleInstance::socketPath(u"/home/a/.local/share/Orbelle/Clipboard"_s);
    EXPECT_TRUE(inRuntime.startsWith(folder.path() + u"/orbelle-"_s)) << inRuntime.toStdString();
    // One per data folder.
    EXPECT_NE(inRuntime, SingleInstance::socketPath(u"/tmp/other/Orbelle/Clipboard"_s));
    EXPECT_EQ(inRuntime, SingleInstance::socketPath(u"/home/a/.local/share/Orbelle/Clipboard/"_s));

    // A runtime folder others may enter is passed over for one of our own.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
    const QString fallback = SingleInstance::socketPath(u"/home/a/.local/share/Orbelle/Clipboard"_s);
    EXPECT_FALSE(fallback.startsWith(folder.path())) << fallback.toStdString();
    if (!fallback.isEmpty()) {
        struct stat info = {};
        ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(fallback).path()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 077, 0u);
        EXPECT_EQ(info.st_uid, ::getuid());
    }
    ::chmod(QFile::encodeName(folder.path()).constData(), 0700);

    // A file that is not a socket is never spoken to.
    QFile plain(path);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(SingleInstance::handOff(path, QString()).kind, SingleInstance::HandOffResult::Kind::refused);
}

} // namespace

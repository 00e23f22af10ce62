#include "App/Shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

// A local process floods the socket with idle connections, then the app runs out of descriptors:
// the listener turns connections away but stays, and a launch gets through once the idle ones time
// out.
TEST_F(SingleInstanceTest, SurvivesAFloodAndRunningOutOfDescriptors)
{
    SingleInstance instance;
    ASSERT_TRUE(instance.listen(path));
    QSignalSpy received(&instance, &SingleInstance::messageReceived);
    const QByteArray file = QFile::encodeName(path);
    std::vector<int> flood;
    const auto closeFlood = qScopeGuard([&flood] {
        for (int fd : flood)
            ::close(fd);
    });
    const auto connectOne = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, file.constData(), size_t(file.size()));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0) {
            flood.push_back(fd);
            return true;
        }
        if (fd >= 0)
            ::close(fd);
        return false;
    };

    // Beyond a few at once, connections are closed at once.
    for (int i = 0; i < 40; ++i) {
        connectOne();
        QTest::qWait(2);
    }
    QTest::qWait(50);
    EXPECT_EQ(instance.connectionCount(), SingleInstance::maxConnections);
    int closed = 0;
    for (int fd : flood) {
        char byte;
        closed += ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0 ? 1 : 0;
    }
    EXPECT_GE(closed, int(flood.size()) - SingleInstance::maxConnections);

    // Connections wait while no descriptor is left to take them.
    for (int i = 0; i < 12 && connectOne(); ++i) {
    }
    rlimit saved = {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const auto restore = qScopeGuard([&saved] { ::setrlimit(RLIMIT_NOFILE, &saved); });
    int highest = 0;
    for (const QFileInfo &entry : QDir(u"/proc/self/fd"_s).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        highest = std::max(highest, entry.fileName().toInt());
    rlimit exhausted = saved;
    exhausted.rlim_cur = rlim_t(highest + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    std::vector<int> holes;   // free numbers below the limit, taken so that none is left
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        holes.push_back(fd);
    EXPECT_EQ(errno, EMFILE);
    QTest::qWait(300);
    for (int fd : holes)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    struct stat info = {};
    ASSERT_EQ(::lstat(file.constData(), &info), 0) << "the socket file is gone";
    EXPECT_TRUE(S_ISSOCK(info.st_mode));

    // The idle connections are closed after the read time limit, and a launch gets through.
    const auto started = std::chrono::steady_clock::now();
    const auto result = handOff(u"orbelle://settings"_s);
    EXPECT_EQ(result.kind, SingleInstance::HandOffResult::Kind::delivered);
    EXPECT_LT(std::chrono::steady_clock::now() - started, SingleInstance::handOffTimeLimit);
    EXPECT_EQ(received.size(), 1);
}

// A running app that is stopped takes connections into its queue but never answers: the hand-over
// ends within its time limit and says so, whether the queue still had room or was full.
TEST_F(SingleInstanceTest, StoppedPeerEndsTheHandOverInTime)
{
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    const auto closeListener = qScopeGuard([listener] { ::close(listener); });
    const QByteArray file = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, file.constData(), size_t(file.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);   // the queue fills up as the attempts stay in it
        const auto started = std::chrono::steady_clock::now();
        const auto result = SingleInstance::handOff(path, u"orbelle://settings"_s, std::chrono::milliseconds(400));
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(result.kind, SingleInstance::HandOffResult::Kind::noAnswer);
        EXPECT_GE(took, std::chrono::milliseconds(350));
        EXPECT_LT(took, std::chrono::milliseconds(1000));
    }
}

// A link is cut to the same length whether a first launch takes it or a second one hands it over:
// at the byte limit of its UTF-8, never inside a character.
TEST_F(SingleInstanceTest, LongNonASCIILinksHandOverLikeShortOnes)
{
    SingleInstance instance;
    ASSERT_TRUE(instance.listen(path));
    QSignalSpy received(&instance, &SingleInstance::messageReceived);
    struct Case
    {
        const char *name;
        QString link;
        qsizetype keptUnits;
    };
    const QString prefix = u"orbelle://settings?pane="_s;   // 24 bytes
    const Case cases[] = {
        {"Short", prefix + u"é"_s, prefix.size() + 1},
        {"TwoByteCharacters", prefix + QString(5000, QChar(0xe9)), prefix.size() + (4096 - 24) / 2},
        {"FourByteCharacters", prefix + u"x"_s + QString::fromUcs4(U"\U0001F600").repeated(2000),
         prefix.size() + 1 + 2 * ((4096 - 25) / 4)},
        {"ExactlyAtTheLimit", prefix + QString(4096 - 24, u'a'), 4096},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString bounded = SingleInstance::boundedMessage(c.link);
        EXPECT_EQ(bounded, c.link.left(c.keptUnits));
        EXPECT_LE(bounded.toUtf8().size(), SingleInstance::maxMessageBytes);
        const auto result = handOff(bounded);
        EXPECT_EQ(result.kind, SingleInstance::HandOffResult::Kind::delivered);
        ASSERT_TRUE(received.size() > 0 || received.wait(2000));
        EXPECT_EQ(received.takeFirst().at(0).toString(), bounded);
    }
}

// Without a runtime folder, a folder of the shared temporary directory made first by someone else
// (or left open to others) is passed over: the socket goes into the private data folder, and a
// second launch finds it there.
TEST_F(SingleInstanceTest, ForeignFallbackFolderIsPassedOver)
{
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("TMPDIR", savedTemp);
    });
    qunsetenv("XDG_RUNTIME_DIR");
    const QString shared = folder.filePath(u"tmp"_s);
    ASSERT_TRUE(QDir().mkpath(shared));
    qputenv("TMPDIR", QFile::encodeName(shared));
    const QByteArray fallback = QFile::encodeName(shared + u"/orbelle-"_s + QString::number(::getuid()));
    ASSERT_EQ(::mkdir(fallback.constData(), 0777), 0);
    ASSERT_EQ(::chmod(fallback.constData(), 0777), 0);
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(fallback.constData(), 65534, 65534), 0);   // another user's, as root can make it
    }
    const QString storage = folder.filePath(u"data/Orbelle/Clipboard"_s);

    const QString socket = SingleInstance::socketPath(storage);
    ASSERT_FALSE(socket.isEmpty());
    EXPECT_TRUE(socket.startsWith(storage + u'/')) << socket.toStdString();
    EXPECT_EQ(socket, SingleInstance::socketPath(storage));   // the second launch looks in the same place
    struct stat info = {};
    ASSERT_EQ(::lstat(QFile::encodeName(storage).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);

    SingleInstance instance;
    ASSERT_TRUE(instance.listen(socket));
    path = socket;
    EXPECT_EQ(handOff(u"orbelle://settings"_s).kind, SingleInstance::HandOffResult::Kind::delivered);
    ASSERT_EQ(::lstat(QFile::encodeName(socket).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Our own folder there with exactly 0700 is used as before.
    ASSERT_EQ(::rmdir(fallback.constData()), 0);
    EXPECT_TRUE(SingleInstance::socketPath(storage).startsWith(QFile::decodeName(fallback) + u'/'));
}

} // namespace

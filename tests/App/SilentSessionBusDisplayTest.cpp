// A session bus that does not answer: a unix socket of the test's own that takes every client and
// never says a word (or one byte a second, never a whole line), named in the variable or found only
// in the runtime folder; or a real bus behind a relay that passes the greeting and then nothing.
// The app starts on it as on no bus (it captures copies and hands a second launch over), and the
// `orbelle` command gives up on it.

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/support/AppProcess.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// Listens on a socket in a folder of its own and keeps every client it takes without answering;
// trickling, it sends each one byte a second, never the end of a line a client waits for.
class MuteBus
{
public:
    enum class Kind { silent, trickling };

    // Listening at `socketPath`, or in a folder of its own.
    explicit MuteBus(Kind kind, const QString &socketPath = {})
    {
        if (!m_folder.isValid() || !m_server.listen(socketPath.isEmpty() ? m_folder.filePath(u"bus"_s) : socketPath))
            return;
        QObject::connect(&m_server, &QLocalServer::newConnection, [this] {
            while (QLocalSocket *client = m_server.nextPendingConnection())
                m_clients.append(client);
        });
        if (kind == Kind::trickling) {
            QObject::connect(&m_trickle, &QTimer::timeout, [this] {
                for (QLocalSocket *client : std::as_const(m_clients))
                    client->write("x", 1);
            });
            m_trickle.start(1000);
        }
    }

    bool isListening() const { return m_server.isListening(); }
    QString address() const { return u"unix:path="_s + m_server.fullServerName(); }
    qsizetype clients() const { return m_clients.size(); }

private:
    QTemporaryDir m_folder;
    QLocalServer m_server;
    QList<QLocalSocket *> m_clients;   // owned by the server
    QTimer m_trickle;
};

// A real bus (dbus-daemon on a socket of the test's own) behind a relay: each client's
// authentication and its first message, the greeting, reach the bus and every reply comes back;
// whatever the client sends after its greeting is swallowed. To the client the bus greets and then
// goes silent, as a hung bus (or a proxy in front of one) does.
class GreetingOnlyBus
{
public:
    GreetingOnlyBus() : m_daemonGuard(m_daemon)
    {
        if (!m_folder.isValid() || QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty())
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"DISPLAY"_s);
        m_daemon.setProcessEnvironment(environment);
        const QString daemonSocket = m_folder.filePath(u"daemon"_s);
        m_daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s,
                                          u"--address=unix:path="_s + daemonSocket});
        // The address is printed once the daemon listens.
        if (!m_daemon.waitForStarted(10000) || firstLine(m_daemon, 10000).isEmpty())
            return;
        QObject::connect(&m_server, &QLocalServer::newConnection, m_context.get(), [this, daemonSocket] {
            while (QLocalSocket *client = m_server.nextPendingConnection())
                relay(client, daemonSocket);
        });
        m_listening = m_server.listen(m_folder.filePath(u"bus"_s));
    }

    ~GreetingOnlyBus()
    {
        m_context.reset();   // nothing relays while the sockets go
        m_server.close();
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);   // else the guard kills it
    }

    bool isListening() const { return m_listening; }
    QString address() const { return u"unix:path="_s + m_server.fullServerName(); }
    // Clients whose greeting reached the bus.
    int greeted() const { return m_greeted; }

private:
    enum class Stage { authenticating, greeting, swallowing };

    // The length of the message at the front of `bytes` (header, its fields padded to 8, body),
    // or nothing while its fixed header is not all there.
    static std::optional<qsizetype> messageLength(const QByteArray &bytes)
    {
        if (bytes.size() < 16)
            return std::nullopt;
        const auto word = [&](int at) {
            const auto *data = reinterpret_cast<const uchar *>(bytes.constData() + at);
            return bytes.at(0) == 'l' ? qFromLittleEndian<quint32>(data) : qFromBigEndian<quint32>(data);
        };
        const qsizetype fields = word(12);
        return 16 + ((fields + 7) & ~qsizetype(7)) + qsizetype(word(4));
    }

    void relay(QLocalSocket *client, const QString &daemonSocket)
    {
        auto *daemon = new QLocalSocket(client);
        daemon->connectToServer(daemonSocket);
        if (!daemon->waitForConnected(5000)) {
            client->abort();
            return;
        }
        auto stage = std::make_shared<Stage>(Stage::authenticating);
        auto pending = std::make_shared<QByteArray>();
        QObject::connect(daemon, &QLocalSocket::readyRead, m_context.get(),
                         [client, daemon] { client->write(daemon->readAll()); });
        const auto passOn = [this, client, daemon, stage, pending] {
            pending->append(client->readAll());
            // The authentication goes line by line; "BEGIN" ends it and the messages follow.
            while (*stage == Stage::authenticating) {
                const qsizetype end = pending->indexOf("\r\n");
                if (end < 0)
                    return;
                const QByteArray line = pending->left(end + 2);
                pending->remove(0, end + 2);
                daemon->write(line);
                if (line == "BEGIN\r\n")
                    *stage = Stage::greeting;
            }
            if (*stage == Stage::greeting) {
                const std::optional<qsizetype> length = messageLength(*pending);
                if (!length || pending->size() < *length)
                    return;
                daemon->write(pending->left(*length));
                *stage = Stage::swallowing;
                ++m_greeted;
            }
            pending->clear();
        };
        QObject::connect(client, &QLocalSocket::readyRead, m_context.get(), passOn);
        if (client->bytesAvailable() > 0)
            passOn();
        QObject::connect(client, &QLocalSocket::disconnected, m_context.get(), [daemon] { daemon->abort(); });
        QObject::connect(daemon, &QLocalSocket::disconnected, m_context.get(), [client] { client->abort(); });
    }

    QTemporaryDir m_folder;
    QProcess m_daemon;
    ProcessGuard m_daemonGuard;
    QLocalServer m_server;   // owns the clients, each its socket to the bus
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
    bool m_listening = false;
    int m_greeted = 0;
};

// The built `orbelle` with `arguments` on `environment`, run while this test's event loop keeps
// serving the mute bus; nothing when it did not end within `limitMs`.
struct Ended
{
    int exitCode = -1;
    QString out;
    QString err;
    qint64 elapsedMs = 0;
};

std::optional<Ended> runCommand(const QProcessEnvironment &environment, const QStringList &arguments, int limitMs)
{
    QProcess process;
    ProcessGuard guard(process);
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(ORBELLE_APP_PATH), arguments);
    if (!process.waitForStarted(10000)
        || !QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, limitMs)
        || process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return Ended{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                 QString::fromUtf8(process.readAllStandardError()), clock.elapsed()};
}

// The command's whole exchange has a deadline: a bus that does not answer is given up on, said so,
// with the exit code of an Orbelle that cannot be reached. Not the 25 s of each of libdbus's
// waits, nor without end.
TEST(SilentSessionBusDisplayTest, CommandGivesUpOnABusThatDoesNotAnswer)
{
    const struct
    {
        const char *what;
        MuteBus::Kind kind;
        QStringList arguments;
    } cases[] = {
        {"silent, recent", MuteBus::Kind::silent, {u"recent"_s, u"3"_s}},
        {"silent, save-text", MuteBus::Kind::silent, {u"save-text"_s, u"hi"_s}},
        {"a byte a second, recent", MuteBus::Kind::trickling, {u"recent"_s, u"3"_s}},
        {"silent, copy with the chooser", MuteBus::Kind::silent, {u"copy"_s}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        MuteBus bus(row.kind);
        ASSERT_TRUE(bus.isListening());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
        const std::optional<Ended> ended = runCommand(environment, row.arguments, 20000);
        ASSERT_TRUE(ended) << "still waiting after 20 s";
        std::printf("[          ] %s: gave up after %lld ms\n", row.what, static_cast<long long>(ended->elapsedMs));
        EXPECT_EQ(ended->exitCode, 3);
        EXPECT_EQ(ended->err, u"orbelle: the session bus does not answer\n"_s);
        EXPECT_TRUE(ended->out.isEmpty()) << ended->out.toStdString();
        EXPECT_GE(bus.clients(), 1) << "the command never reached the test's bus";
    }
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The app on a silent bus starts as it does on none: it captures, keeps its history and takes a
// second launch's hand-over; what needs the bus waits for it off the main thread and says once
// that it does not answer.
TEST(SilentSessionBusDisplayTest, AppStartsCapturesAndHandsOverOnASilentBus)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
    if (QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
        GTEST_SKIP() << "needs xclip";
    MuteBus bus(MuteBus::Kind::silent);
    ASSERT_TRUE(bus.isListening());
    AppHome home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = home.environment;
    environment.insert(u"OMP_THREAD_LIMIT"_s, u"1"_s);
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
    // Accessibility asks the session bus whether a screen reader listens: the app's widgets ask it
    // from the main thread as they are made.
    environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);

    QProcess app;
    ProcessGuard appGuard(app);
    QByteArray log;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(startApp(app, QStringLiteral(ORBELLE_APP_PATH), environment, log)) << log.toStdString();
    std::printf("[          ] ready on the silent bus after %lld ms\n", static_cast<long long>(clock.elapsed()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bus.clients() >= 1; }, 10000)) << "the app never asked the test's bus";

    // A copy in another program is captured and written to the history.
    const QString copied = u"copied while the session bus is silent"_s;
    QProcess copy;
    ProcessGuard copyGuard(copy);
    copy.setProcessEnvironment(environment);
    copy.start(u"xclip"_s, {u"-quiet"_s, u"-selection"_s, u"clipboard"_s, u"-i"_s});
    ASSERT_TRUE(copy.waitForStarted(5000));
    copy.write(copied.toUtf8());
    copy.closeWriteChannel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return fileContent(home.historyPath()).contains(copied.toUtf8()); }, 15000))
        << log.toStdString();
    copy.kill();
    copy.waitForFinished(5000);

    // A second launch reaches the first through its socket and ends with success.
    QProcess second;
    ProcessGuard secondGuard(second);
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(ORBELLE_APP_PATH), {u"orbelle://settings"_s});
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(second.readAllStandardError().contains("already running"));

    // Said once, when the bus has had its time.
    const QByteArray silent = "the session bus does not answer";
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.contains(silent); }, 15000)) << log.toStdString();

    // It ends as the session ends it, its history written, the thread still asking the bus let go.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(fileContent(home.historyPath()).contains(copied.toUtf8()));
    log += app.readAllStandardError();
    EXPECT_EQ(log.count(silent), 1) << log.toStdString();
}

// However the bus fails to answer (it greets and then says nothing; it is silent and found only as
// the runtime folder's "bus", nothing naming it; it is silent and named), the app answers its
// socket, takes a copy made 2 s after its start and hands a second launch over at once: the
// toolkit, kept off the bus, waits for it nowhere on the main thread.
TEST(SilentSessionBusDisplayTest, AppAnswersCapturesAndHandsOverOnABusThatDoesNotAnswer)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
    if (QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
        GTEST_SKIP() << "needs xclip";
    if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty())
        GTEST_SKIP() << "needs dbus-daemon (scripts/setup installs it)";
    enum class Bus { greetingOnly, silentInRuntimeFolder, silentNamed };
    const struct
    {
        const char *what;
        Bus bus;
    } cases[] = {
        {"greets, then says nothing", Bus::greetingOnly},
        {"silent, found only in the runtime folder", Bus::silentInRuntimeFolder},
        {"silent, named", Bus::silentNamed},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        AppHome home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment environment = home.environment;
        environment.insert(u"OMP_THREAD_LIMIT"_s, u"1"_s);
        // Accessibility asks the session bus whether a screen reader listens, from the main thread.
        environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        std::optional<GreetingOnlyBus> greetingOnly;
        std::optional<MuteBus> mute;
        switch (row.bus) {
        case Bus::greetingOnly:
            greetingOnly.emplace();
            ASSERT_TRUE(greetingOnly->isListening());
            environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, greetingOnly->address());
            break;
        case Bus::silentInRuntimeFolder:
            mute.emplace(MuteBus::Kind::silent, home.filePath(u"runtime/bus"_s));
            ASSERT_TRUE(mute->isListening());
            ASSERT_FALSE(environment.contains(u"DBUS_SESSION_BUS_ADDRESS"_s));
            break;
        case Bus::silentNamed:
            mute.emplace(MuteBus::Kind::silent);
            ASSERT_TRUE(mute->isListening());
            environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, mute->address());
            break;
        }

        QProcess app;
        ProcessGuard appGuard(app);
        QByteArray log;
        app.setProcessEnvironment(environment);
        QObject::connect(&app, &QProcess::readyReadStandardError, [&] { log += app.readAllStandardError(); });
        QElapsedTimer clock;
        clock.start();
        app.start(QStringLiteral(ORBELLE_APP_PATH));
        ASSERT_TRUE(app.waitForStarted(10000));
        // Held by the toolkit's bus calls, the main thread would not be ready for the 25 s each
        // of them waits; kept off the bus, it is ready as on no bus at all. The bounds here leave
        // room for a loaded machine running the sanitizer build: the figure of 5 s on an idle one
        // is measured by hand, not asserted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("ready: polling the clipboard: true"); }, 20000))
            << log.toStdString();
        const qint64 readyAt = clock.elapsed();
        const auto timeLeft = [&] {
            return int(std::max<qint64>(std::max<qint64>(readyAt, 2000) + 10000 - clock.elapsed(), 0));
        };
        // The copy and the second launch come 2 s after the start (or once the app is ready, on a
        // machine slower than that), while the bus still gives nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.elapsed() >= 2000; }, 3000));

        const QString copied = u"copied 2 s after the start"_s;
        QProcess copy;
        ProcessGuard copyGuard(copy);
        copy.setProcessEnvironment(environment);
        copy.start(u"xclip"_s, {u"-quiet"_s, u"-selection"_s, u"clipboard"_s, u"-i"_s});
        ASSERT_TRUE(copy.waitForStarted(timeLeft()));
        copy.write(copied.toUtf8());
        copy.closeWriteChannel();

        QProcess second;
        ProcessGuard secondGuard(second);
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(ORBELLE_APP_PATH), {u"orbelle://settings"_s});
        ASSERT_TRUE(second.waitForStarted(timeLeft()));

        qint64 capturedAt = -1;
        qint64 handedOverAt = -1;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                if (capturedAt < 0 && fileContent(home.historyPath()).contains(copied.toUtf8()))
                    capturedAt = clock.elapsed();
                if (handedOverAt < 0 && second.state() == QProcess::NotRunning)
                    handedOverAt = clock.elapsed();
                return capturedAt >= 0 && handedOverAt >= 0;
            },
            timeLeft()));
        std::printf("[          ] %s: ready after %lld ms, captured after %lld ms, handed over after %lld ms\n",
                    row.what, static_cast<long long>(readyAt), static_cast<long long>(capturedAt),
                    static_cast<long long>(handedOverAt));
        EXPECT_GE(capturedAt, 0) << "the copy was not in the history 10 s after it was made\n" << log.toStdString();
        EXPECT_GE(handedOverAt, 0) << "the second launch had not ended 10 s after it started\n" << log.toStdString();
        if (handedOverAt >= 0) {
            EXPECT_EQ(second.exitCode(), 0);
            EXPECT_TRUE(second.readAllStandardError().contains("this launch was handed to it"));
        }
        copy.kill();
        copy.waitForFinished(5000);
        if (greetingOnly)
            EXPECT_GE(greetingOnly->greeted(), 1) << "no greeting of the app reached the bus";
        else
            EXPECT_GE(mute->clients(), 1) << "the app never asked the test's bus";

        // It ends as the session ends it, its history written.
        app.terminate();
        ASSERT_TRUE(app.waitForFinished(10000)) << log.toStdString();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0) << log.toStdString();
    }
}

} // namespace

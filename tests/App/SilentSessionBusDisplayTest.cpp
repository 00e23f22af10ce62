// A session bus that does not answer: a unix socket of the test's own that takes every client and
// never says a word (or one byte a second, never a whole line). The app starts on it as on no bus
// (it captures copies and hands a second launch over), and the `orbelle` command gives up on it.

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

#include <optional>

#include <gtest/gtest.h>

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

    explicit MuteBus(Kind kind)
    {
        if (!m_folder.isValid() || !m_server.listen(m_folder.filePath(u"bus"_s)))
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

} // namespace

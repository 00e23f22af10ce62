// The built app and its `orbelle` command, as a user runs them: a private session bus (what
// dbus-run-session makes), the app on the test's X server with a temporary home, and the command's
// verbs in processes of their own; xclip copies, selects and reads the clipboard. Every process the
// test starts is stopped by its pid.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/AppProcess.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

struct Ran
{
    int exitCode = -1;
    QString out;
    QString err;
};

// A session bus of the test's own. Its policy lets any user connect, so that a call from another
// user reaches the app and the refusal is the app's.
class PrivateSessionBus
{
public:
    bool start()
    {
        if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty())
            return false;
        QFile::setPermissions(m_folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
                                                   | QFile::ExeGroup);
        const QString config = m_folder.filePath(u"bus.conf"_s);
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>session</type>\n"
                       "  <listen>unix:dir=%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow user=\"*\"/>\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
                       .arg(m_folder.path())
                       .toUtf8());
        file.close();
        m_daemon.start(u"dbus-daemon"_s, {u"--config-file="_s + config, u"--nofork"_s, u"--print-address"_s});
        if (!m_daemon.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100 && !m_daemon.canReadLine(); ++i)
            m_daemon.waitForReadyRead(100);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }
    QString address() const { return m_address; }
    // Ends the bus, and with it every connection to it.
    bool stop()
    {
        m_daemon.terminate();
        return m_daemon.waitForFinished(10000);
    }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    ProcessGuard m_guard{m_daemon};
    QString m_address;
};

Ran run(const QProcessEnvironment &environment, const QStringList &arguments,
        const QStringList &prefix = {})
{
    QProcess process;
    ProcessGuard guard(process);
    process.setProcessEnvironment(environment);
    if (prefix.isEmpty())
        process.start(QStringLiteral(ORBELLE_APP_PATH), arguments);
    else
        process.start(prefix.first(), prefix.mid(1) + QStringList{QStringLiteral(ORBELLE_APP_PATH)} + arguments);
    Ran ran;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return ran;
    ran.exitCode = process.exitCode();
    ran.out = QString::fromUtf8(process.readAllStandardOutput());
    ran.err = QString::fromUtf8(process.readAllStandardError());
    return ran;
}

QString readClipboard(const QProcessEnvironment &environment, const QString &selection)
{
    QProcess xclip;
    ProcessGuard guard(xclip);
    xclip.setProcessEnvironment(environment);
    xclip.start(u"xclip"_s, {u"-o"_s, u"-selection"_s, selection});
    if (!xclip.waitForFinished(10000))
        return {};
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

QJsonArray jsonArray(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

TEST(OrbelleCommandDisplayTest, VerbsReachTheRunningAppOverTheSessionBus)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
    if (QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
        GTEST_SKIP() << "needs xclip";
    PrivateSessionBus bus;
    if (!bus.start())
        GTEST_SKIP() << "needs dbus-daemon";

    AppHome home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = home.environment;
    environment.insert(u"OMP_THREAD_LIMIT"_s, u"1"_s);
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());

    // Not running yet: said so, with its own exit code; bad arguments are refused before any call.
    const Ran early = run(environment, {u"recent"_s});
    EXPECT_EQ(early.exitCode, 3) << early.err.toStdString();
    EXPECT_TRUE(early.err.contains(u"not running"_s)) << early.err.toStdString();
    EXPECT_EQ(run(environment, {u"recent"_s, u"99"_s}).exitCode, 2);
    const Ran help = run(environment, {u"--help"_s});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(u"save-selection"_s));

    QProcess app;
    ProcessGuard appGuard(app);
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(ORBELLE_APP_PATH), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    Ran ready;
    for (int i = 0; i < 60 && ready.exitCode != 0; ++i) {
        ready = run(environment, {u"pinboards"_s});
        if (ready.exitCode != 0)
            QTest::qWait(250);   // the pace of the tries: each starts a sanitized process
    }
    ASSERT_EQ(ready.exitCode, 0) << ready.err.toStdString();
    EXPECT_TRUE(ready.out.contains(u"6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E01\tFavorites"_s)) << ready.out.toStdString();

    // save-text, then the most recent clips as JSON.
    const QString text = u"Saved from the command line"_s;
    const Ran saved = run(environment, {u"save-text"_s, text});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    const Ran recent = run(environment, {u"recent"_s, u"3"_s, u"--json"_s});
    ASSERT_EQ(recent.exitCode, 0) << recent.err.toStdString();
    ASSERT_FALSE(jsonArray(recent.out).isEmpty()) << recent.out.toStdString();
    EXPECT_EQ(jsonArray(recent.out).first().toString(), text);
    // Asked from a shell, not an app: the clip names the command line as its source.
    const auto historyNames = [&home](const QString &name) {
        QFile history(home.historyPath());
        return history.open(QIODevice::ReadOnly) && history.readAll().contains(name.toUtf8());
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return historyNames(u"\"Command Line\""_s); }, 10000));
    EXPECT_FALSE(historyNames(u"\"Shortcuts\""_s));
    const Ran blank = run(environment, {u"save-text"_s, u"   "_s});
    EXPECT_EQ(blank.exitCode, 1);
    EXPECT_TRUE(blank.err.contains(u"orbelle: There's no text to save.\n"_s)) << blank.err.toStdString();

    // copy ID: the clip goes onto the clipboard, where another program reads it.
    const Ran found = run(environment, {u"search"_s, u"command line"_s, u"--json"_s});
    ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
    ASSERT_EQ(jsonArray(found.out).size(), 1) << found.out.toStdString();
    const QString id = jsonArray(found.out).first().toObject().value(u"id"_s).toString();
    const Ran copied = run(environment, {u"copy"_s, id});
    ASSERT_EQ(copied.exitCode, 0) << copied.err.toStdString();
    EXPECT_EQ(copied.out, text + u'\n');
    EXPECT_EQ(readClipboard(environment, u"clipboard"_s), text);
    const Ran gone = run(environment, {u"copy"_s, u"00000000-0000-4000-8000-000000000001"_s});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_TRUE(gone.err.contains(u"orbelle: That clip is no longer in Orbelle.\n"_s)) << gone.err.toStdString();

    // A text with a terminal's control sequences in it is listed with them escaped; as JSON, as it is.
    const QString titled = u"retitled \x1b]0;owned\x07 \u009b2J end"_s;
    ASSERT_EQ(run(environment, {u"save-text"_s, titled}).exitCode, 0);
    const Ran plain = run(environment, {u"recent"_s, u"1"_s});
    EXPECT_EQ(plain.out, u"retitled \\x1b]0;owned\\x07 \\u009b2J end\n"_s);
    const Ran found2 = run(environment, {u"search"_s, u"retitled"_s});
    EXPECT_TRUE(found2.out.contains(u"\\x1b]0;owned"_s)) << found2.out.toStdString();
    for (const QChar control : {QChar(0x1b), QChar(0x07), QChar(0x9b)})
        EXPECT_FALSE(plain.out.contains(control) || found2.out.contains(control)) << found2.out.toStdString();
    EXPECT_EQ(jsonArray(run(environment, {u"recent"_s, u"1"_s, u"--json"_s}).out).first().toString(), titled);

    // Clips over the bus takes as many IDs as the command line, 1,000; a longer list is refused
    // before any lookup.
    {
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), u"orbelle-clips-limit"_s);
        ASSERT_TRUE(connection.isConnected());
        const auto clipsCall = [&](qsizetype count) {
            QStringList ids(count, id);
            QDBusMessage message = QDBusMessage::createMethodCall(
                u"com.orbelle.Orbelle"_s, u"/com/orbelle/Orbelle"_s, u"com.orbelle.Orbelle"_s, u"Clips"_s);
            message << ids;
            return connection.call(message, QDBus::Block, 30000);
        };
        const QDBusMessage allowed = clipsCall(1000);
        EXPECT_EQ(allowed.type(), QDBusMessage::ReplyMessage) << allowed.errorMessage().toStdString();
        const QDBusMessage refused = clipsCall(1001);
        EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(refused.errorName(), u"org.freedesktop.DBus.Error.InvalidArgs"_s);
        EXPECT_EQ(run(environment, QStringList{u"clips"_s} + QStringList(1001, id)).exitCode, 2);
    }
    QDBusConnection::disconnectFromBus(u"orbelle-clips-limit"_s);

    // save-selection: text selected in another process is saved, into Favorites.
    const QString selected = u"words selected in another program"_s;
    QProcess selection;
    ProcessGuard selectionGuard(selection);
    selection.setProcessEnvironment(environment);
    selection.start(u"xclip"_s, {u"-quiet"_s, u"-selection"_s, u"primary"_s, u"-i"_s});
    ASSERT_TRUE(selection.waitForStarted(5000));
    selection.write(selected.toUtf8());
    selection.closeWriteChannel();
    static_cast<void>(QTest::qWaitFor([&] { return readClipboard(environment, u"primary"_s) == selected; }, 5000));
    ASSERT_EQ(readClipboard(environment, u"primary"_s), selected);
    const Ran savedSelection = run(environment, {u"save-selection"_s});
    ASSERT_EQ(savedSelection.exitCode, 0) << savedSelection.err.toStdString();
    const Ran inFavorites = run(environment, {u"search"_s, u"another program"_s, u"--json"_s});
    ASSERT_EQ(jsonArray(inFavorites.out).size(), 1) << inFavorites.out.toStdString();
    EXPECT_EQ(jsonArray(inFavorites.out).first().toObject().value(u"detail"_s).toString(),
              u"Text \u00B7 Favorites"_s);
    selection.kill();
    selection.waitForFinished(5000);

    // Another user's call is refused by the app.
    if (::geteuid() == 0 && !QStandardPaths::findExecutable(u"setpriv"_s).isEmpty()) {
        const Ran stranger = run(environment, {u"recent"_s},
                                 {u"setpriv"_s, u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s});
        EXPECT_EQ(stranger.exitCode, 1) << stranger.err.toStdString();
        EXPECT_TRUE(stranger.err.contains(u"Only the user running Orbelle can use it."_s)) << stranger.err.toStdString();
    } else {
        std::fprintf(stderr, "another user's call not tried: needs root and setpriv\n");
    }

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(run(environment, {u"recent"_s}).exitCode, 3);
}

// Only a link, no argument or an option of the app starts it: a word that is no verb is refused
// at once and starts nothing. While the first-run setup waits, a verb hears so from the app.
TEST(OrbelleCommandDisplayTest, BadWordsStartNothingAndVerbsWaitForTheSetup)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
    PrivateSessionBus bus;
    if (!bus.start())
        GTEST_SKIP() << "needs dbus-daemon";
    AppHome home(AppHome::Setup::fresh);
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = home.environment;
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());

    for (const QStringList &words : {QStringList{u"frobnicate"_s}, QStringList{u"recnet"_s, u"5"_s},
                                     QStringList{u"save-txt"_s, u"x"_s}}) {
        SCOPED_TRACE(words.join(u' ').toStdString());
        const Ran bad = run(environment, words);
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_EQ(bad.err, u"orbelle: unknown command '%1' (see orbelle --help)\n"_s.arg(words.first()));
        EXPECT_TRUE(bad.out.isEmpty());
    }
    // Nothing was started: no app took the data folder or answers on the bus.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(u"data/Orbelle"_s)));
    EXPECT_EQ(run(environment, {u"recent"_s}).exitCode, 3);

    // The app of a fresh home opens its setup window and waits there.
    QProcess app;
    ProcessGuard appGuard(app);
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(ORBELLE_APP_PATH), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    Ran waiting;
    for (int i = 0; i < 120 && waiting.exitCode != 1 && app.state() == QProcess::Running; ++i) {
        waiting = run(environment, {u"recent"_s, u"1"_s});
        if (waiting.exitCode != 1)
            QTest::qWait(250);
    }
    EXPECT_EQ(waiting.exitCode, 1) << waiting.err.toStdString();
    EXPECT_EQ(waiting.err, u"orbelle: Orbelle is waiting for its setup to finish.\n"_s);
    // A bad word is still refused, without asking the app.
    EXPECT_EQ(run(environment, {u"frobnicate"_s}).exitCode, 2);

    app.terminate();
    EXPECT_TRUE(app.waitForFinished(30000));
}

// Takes Orbelle's name on a bus and every call to its object, and answers none: an app that got
// the call and is slow to confirm it, as far as the command can tell.
class UnansweringApp : public QDBusVirtualObject
{
public:
    UnansweringApp(const QString &address, const QString &connectionName)
        : m_name(connectionName)
        , m_connection(QDBusConnection::connectToBus(address, connectionName))
    {
    }
    ~UnansweringApp() override
    {
        m_connection.unregisterObject(u"/com/orbelle/Orbelle"_s);
        QDBusConnection::disconnectFromBus(m_name);
    }

    bool start()
    {
        return m_connection.isConnected() && m_connection.registerService(u"com.orbelle.Orbelle"_s)
            && m_connection.registerVirtualObject(u"/com/orbelle/Orbelle"_s, this);
    }
    QStringList calls() const
    {
        QMutexLocker locker(&m_mutex);
        return m_calls;
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        QMutexLocker locker(&m_mutex);
        m_calls.append(message.member());
        return true;   // taken, never answered
    }

private:
    QString m_name;
    QDBusConnection m_connection;
    mutable QMutex m_mutex;
    QStringList m_calls;
};

// A call that was sent but not answered in time may have been done: a verb that changes something
// says so with an exit code of its own, so that a script does not take it for a failure and do it
// again; a query that gets no answer failed. A bus that closes while the call waits is a bus
// failure, like the others.
TEST(OrbelleCommandDisplayTest, SentButUnansweredCallsAreToldApartFromFailures)
{
    enum class Bus { staysSilent, closesMidCall };
    const QString sentUnconfirmed = u"orbelle: sent; Orbelle did not confirm it in time.\n"_s;
    const QString notAnswered = u"orbelle: Orbelle did not answer in time.\n"_s;
    const QString busClosed = u"orbelle: the session bus closed the connection before Orbelle answered.\n"_s;
    const struct
    {
        const char *what;
        QStringList arguments;
        Bus bus;
        QString method;
        int exitCode;
        QString err;
    } cases[] = {
        {"save-text, late", {u"save-text"_s, u"hi"_s}, Bus::staysSilent, u"SaveText"_s, 4, sentUnconfirmed},
        {"copy by ID, late", {u"copy"_s, u"6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E01"_s}, Bus::staysSilent,
         u"CopyClip"_s, 4, sentUnconfirmed},
        {"recent, late", {u"recent"_s, u"3"_s}, Bus::staysSilent, u"GetRecentClips"_s, 1, notAnswered},
        {"save-text, bus closes", {u"save-text"_s, u"hi"_s}, Bus::closesMidCall, u"SaveText"_s, 3, busClosed},
        {"recent, bus closes", {u"recent"_s}, Bus::closesMidCall, u"GetRecentClips"_s, 3, busClosed},
    };
    int round = 0;
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        PrivateSessionBus bus;
        if (!bus.start())
            GTEST_SKIP() << "needs dbus-daemon";
        UnansweringApp app(bus.address(), u"orbelle-unanswering-%1"_s.arg(++round));
        ASSERT_TRUE(app.start());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());

        // Run while this test's event loop lets the app take the call.
        QProcess command;
        ProcessGuard guard(command);
        command.setProcessEnvironment(environment);
        command.start(QStringLiteral(ORBELLE_APP_PATH), row.arguments);
        ASSERT_TRUE(command.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app.calls().isEmpty(); }, 10000)) << "the call never came";
        if (row.bus == Bus::closesMidCall) {
            ASSERT_TRUE(bus.stop());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return command.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(command.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(command.exitCode(), row.exitCode);
        EXPECT_EQ(QString::fromUtf8(command.readAllStandardError()), row.err);
        EXPECT_TRUE(command.readAllStandardOutput().isEmpty());
        EXPECT_EQ(app.calls(), QStringList{row.method});
    }
}

} // namespace

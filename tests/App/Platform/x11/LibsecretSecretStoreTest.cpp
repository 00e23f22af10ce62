// The secret store over libsecret, against GNOME Keyring on a session bus of the test's own: items
// stored with `secret-tool` (which names no schema) are found by their attributes.

#include "App/Platform/x11/LibsecretSecretStore.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;

namespace {

class LibsecretSecretStoreTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        for (const QString &program : {u"dbus-run-session"_s, u"gnome-keyring-daemon"_s, u"secret-tool"_s, u"dbus-send"_s}) {
            if (QStandardPaths::findExecutable(program).isEmpty())
                GTEST_SKIP() << "needs " << program.toStdString() << " (gnome-keyring, libsecret-tools)";
        }
        ASSERT_TRUE(home.isValid());
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, home.path());
        bus.setProcessEnvironment(environment);
        // The keyring runs in front on the bus, its login keyring made and unlocked with a throwaway
        // password; the script says its process and the bus once the secret service is on it. The
        // bus lives while the script does: until the test closes the script's input.
        bus.start(u"dbus-run-session"_s,
                  {u"--"_s, u"sh"_s, u"-c"_s,
                   u"printf 'keyring password' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &"
                   " echo $!;"
                   " i=0; until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus"
                   " org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true;"
                   " do i=$((i+1)); [ $i -gt 200 ] && break; sleep 0.05; done;"
                   " echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat"_s});
        ASSERT_TRUE(bus.waitForStarted(10'000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return bus.canReadLine(); }, 20'000));
        keyringPid = bus.readLine().trimmed().toLongLong();
        ASSERT_TRUE(QTest::qWaitFor([this] { return bus.canReadLine(); }, 20'000));
        address = QString::fromUtf8(bus.readLine().trimmed());
        ASSERT_FALSE(address.isEmpty());
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address);
        // libsecret reaches the bus that the process's environment names (once per process).
        previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }

    void TearDown() override
    {
        if (hadAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", previousAddress);
        else if (!address.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (keyringPid > 0)
            ::kill(pid_t(keyringPid), SIGTERM);
        if (bus.state() == QProcess::NotRunning)
            return;
        bus.closeWriteChannel();
        if (!bus.waitForFinished(10'000)) {
            bus.kill();
            bus.waitForFinished();
        }
    }

    void store(const QStringList &attributes, const QByteArray &secret)
    {
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(u"secret-tool"_s, QStringList{u"store"_s, u"--label=Orbelle test"_s} + attributes);
        ASSERT_TRUE(tool.waitForStarted(10'000));
        tool.write(secret);
        tool.closeWriteChannel();
        ASSERT_TRUE(tool.waitForFinished(20'000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }

    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcess bus;
    QString address;
    qint64 keyringPid = 0;
    QByteArray previousAddress;
    bool hadAddress = false;
};

TEST_F(LibsecretSecretStoreTest, FindsItemsStoredWithSecretToolByTheirAttributes)
{
    store({u"application"_s, u"orbelle"_s, u"kind"_s, u"account-password"_s, u"server"_s,
           u"https://couch.example.net"_s, u"user"_s, u"alice"_s},
          "pässword with spaces");
    const QMap<QString, QString> password{{u"application"_s, u"orbelle"_s}, {u"kind"_s, u"account-password"_s},
                                          {u"server"_s, u"https://couch.example.net"_s}, {u"user"_s, u"alice"_s}};
    LibsecretSecretStore secrets;
    std::optional<SecretStore::Answer> answer;
    QObject receiver;
    secrets.lookup(password, &receiver, [&](const SecretStore::Answer &a) { answer = a; });
    EXPECT_FALSE(answer) << "the answer comes through the event loop, never within the call";
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20'000));
    ASSERT_TRUE(*answer) << qPrintable(SecretStore::describe(answer->error()));
    EXPECT_EQ(answer->value(), QByteArray("pässword with spaces"));

    // Another user, or the passphrase, is not there.
    QMap<QString, QString> other = password;
    other[u"user"_s] = u"bob"_s;
    const SecretStore::Answer missing = LibsecretSecretStore::lookupNow(other);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, SecretStore::Failure::Kind::missing);
}

} // namespace

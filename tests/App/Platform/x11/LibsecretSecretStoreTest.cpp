// The secret store over libsecret, against GNOME Keyring on a session bus of the test's own: items
// stored with `secret-tool` (which names no schema) are found by their attributes.

#include "App/Platform/x11/LibsecretSecretStore.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/ApplicationTest.h"
#include "tests/support/PrivateSessionBus.h"

using namespace Qt::StringLiterals;

namespace {

// The keyring on its bus, once for the suite: libsecret keeps its connection to the session bus
// for the life of the process, so a bus started for each test would leave later tests talking to a
// bus that is gone.
struct LibsecretTestKeyring
{
    QTemporaryDir home;
    QProcessEnvironment environment;
    PrivateSessionBus bus;
    QString unavailable;   // a program missing: the suite is skipped
    QString failure;       // the keyring did not come up: the suite fails
    QByteArray previousAddress;
    bool hadAddress = false;
};

class LibsecretSecretStoreTest : public ApplicationTest
{
protected:
    static void SetUpTestSuite()
    {
        ApplicationTest::SetUpTestSuite();
        s_keyring = new LibsecretTestKeyring;
        for (const QString &program : {u"dbus-run-session"_s, u"gnome-keyring-daemon"_s, u"secret-tool"_s, u"dbus-send"_s}) {
            if (QStandardPaths::findExecutable(program).isEmpty()) {
                s_keyring->unavailable = u"needs "_s + program + u" (gnome-keyring, libsecret-tools)"_s;
                return;
            }
        }
        if (!s_keyring->home.isValid()) {
            s_keyring->failure = u"no temporary folder"_s;
            return;
        }
        QProcessEnvironment &environment = s_keyring->environment;
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, s_keyring->home.path());
        environment.insert(u"XDG_DATA_HOME"_s, s_keyring->home.filePath(u"data"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, s_keyring->home.filePath(u"config"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, s_keyring->home.path());
        s_keyring->failure = s_keyring->bus.start(environment, PrivateSessionBus::Keyring::unlocked);
        if (!s_keyring->failure.isEmpty())
            return;
        const QString address = s_keyring->bus.address();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address);
        // libsecret reaches the bus that the process's environment names (once per process).
        s_keyring->previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        s_keyring->hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }

    static void TearDownTestSuite()
    {
        if (s_keyring && !s_keyring->bus.address().isEmpty()) {
            if (s_keyring->hadAddress)
                qputenv("DBUS_SESSION_BUS_ADDRESS", s_keyring->previousAddress);
            else
                qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        delete s_keyring;   // its bus and keyring stop with it
        s_keyring = nullptr;
        ApplicationTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        if (!s_keyring->unavailable.isEmpty())
            GTEST_SKIP() << s_keyring->unavailable.toStdString();
        ASSERT_TRUE(s_keyring->failure.isEmpty()) << s_keyring->failure.toStdString();
        environment = s_keyring->environment;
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

    QProcessEnvironment environment;

    static inline LibsecretTestKeyring *s_keyring = nullptr;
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

// Two computers sharing one history through a CouchDB server, as a user sets them up: two built
// apps with homes of their own, each on an X display of its own (so that neither sees the other's
// clipboard), one pouchdb-server in memory, and one secret store (GNOME Keyring on a private session
// bus) holding the account password and the sync passphrase. What one does reaches the other; a
// passphrase that does not open the database applies nothing; no secret is left in a file or a log.
// Every process the test starts is stopped by its pid.

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "App/Platform/couch/CouchSyncKey.h"
#include "App/Sync/CloudSync.h"
#include "Kit/Model/Pinboard.h"
#include "tests/support/AppProcess.h"
#include "tests/support/CouchTestServer.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/XDisplayProbe.h"

using namespace Qt::StringLiterals;

namespace {

// A secret of printable characters that appears nowhere by chance.
QString twoDevicesRandomSecret(const QString &prefix)
{
    QString secret = prefix;
    for (int i = 0; i < 24; ++i)
        secret += QChar(u'a' + QRandomGenerator::global()->bounded(26));
    return secret;
}

// A private session bus with GNOME Keyring's secret service unlocked on it, in a folder of its own
// outside the apps' homes.
class TwoDevicesSecretSession
{
public:
    TwoDevicesSecretSession()
    {
        if (!m_folder.isValid()) {
            m_failure = u"no temporary folder"_s;
            return;
        }
        const QString runtime = m_folder.filePath(u"runtime"_s);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, m_folder.path());
        environment.insert(u"XDG_DATA_HOME"_s, m_folder.filePath(u"data"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, m_folder.filePath(u"config"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        m_failure = m_bus.start(environment, PrivateSessionBus::Keyring::unlocked);
    }

    // Empty once the keyring is up on the bus; else why not.
    QString failure() const { return m_failure; }
    QString address() const { return m_bus.address(); }

    // Stores `secret` under `attributes` with secret-tool, as the README tells a user to; an item
    // with the same attributes is replaced. A keyring that has only just taken its name may still
    // refuse for a moment: tried until it takes it, for at most 10 s.
    bool store(const QString &label, const QStringList &attributes, const QString &secret)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address());
        return QTest::qWaitFor([&] {
            QProcess tool;
            ProcessGuard guard(tool);
            tool.setProcessEnvironment(environment);
            tool.start(u"secret-tool"_s, QStringList{u"store"_s, u"--label="_s + label} + attributes);
            if (!tool.waitForStarted(5000))
                return false;
            tool.write(secret.toUtf8());
            tool.closeWriteChannel();
            return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
        }, 10000);
    }

private:
    QTemporaryDir m_folder;
    PrivateSessionBus m_bus;
    QString m_failure;
};

// A second X server for the second computer, on a free display, with its window manager.
class TwoDevicesSecondDisplay
{
public:
    TwoDevicesSecondDisplay()
    {
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s,
                                   u"-nolisten"_s, u"tcp"_s});
        if (!m_server.waitForStarted(10000))
            return;
        const QByteArray number = firstLine(m_server, 10000);
        if (number.isEmpty())
            return;
        m_name = u":"_s + QString::fromLatin1(number);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, m_name);
        m_windowManager.setProcessEnvironment(environment);
        m_windowManager.setStandardOutputFile(QProcess::nullDevice());
        m_windowManager.setStandardErrorFile(QProcess::nullDevice());
        m_windowManager.start(u"openbox"_s, {u"--sm-disable"_s});
        m_windowManager.waitForStarted(10000);
    }
    ~TwoDevicesSecondDisplay()
    {
        for (QProcess *process : {&m_windowManager, &m_server}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QString name() const { return m_name; }

private:
    QProcess m_server;
    QProcess m_windowManager;
    QString m_name;
};

// Whether the palette's editor on the display of `x` shows its title field with the keyboard focus:
// the field's box turns from the subtle fill to the medium one (white at 8 % and at 12 % over the
// island's black) across most of the editor's width. The search field's box, the only other one
// in that fill, is far narrower.
bool twoDevicesTitleFieldFocused(XDisplayProbe &x, quint32 pid)
{
    constexpr int mediumLevel = 31;
    const std::optional<QRect> frame = x.paletteFrame(pid);
    if (!frame)
        return false;
    const QImage shot = x.image(*frame);
    if (shot.isNull())
        return false;
    const auto medium = [](QRgb pixel) {
        return std::abs(qRed(pixel) - mediumLevel) <= 3 && std::abs(qGreen(pixel) - mediumLevel) <= 3
            && std::abs(qBlue(pixel) - mediumLevel) <= 3;
    };
    int rows = 0;
    for (int y = 0; y < shot.height(); ++y) {
        int run = 0;
        int longest = 0;
        for (int x = 0; x < shot.width(); ++x) {
            run = medium(shot.pixel(x, y)) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= 480)
            ++rows;
    }
    return rows >= 12;   // of the box's 32
}

QJsonArray twoDevicesHistory(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

std::optional<QJsonObject> twoDevicesItem(const QString &historyPath, const QString &text)
{
    for (const QJsonValue &item : twoDevicesHistory(historyPath)) {
        if (item.toObject().value(u"text"_s).toString() == text)
            return item.toObject();
    }
    return std::nullopt;
}

// One of the two computers: its home with sync turned on in its settings file, its display, and
// the app once started (its log and its standard output kept for the end).
struct TwoDevicesComputer
{
    AppHome home;
    QProcessEnvironment environment;
    QProcess app;
    std::unique_ptr<ProcessGuard> guard;
    QByteArray log;      // everything it wrote to its standard error, over all its starts
    QByteArray output;   // its standard output, likewise

    bool prepare(const QString &display, const QString &bus, const QJsonObject &sync)
    {
        if (!home.isValid())
            return false;
        QJsonObject settings{{u"onboarding.completed"_s, true}};
        for (auto it = sync.begin(); it != sync.end(); ++it)
            settings.insert(it.key(), it.value());
        QFile file(home.settingsPath());
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(settings).toJson()) < 0)
            return false;
        environment = home.environment;
        // A temporary folder of its own, to see that the app leaves nothing in it.
        if (!QDir().mkpath(temporaryFolder()))
            return false;
        environment.insert(u"TMPDIR"_s, temporaryFolder());
        environment.insert(u"DISPLAY"_s, display);
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus);
        environment.insert(u"QT_LOGGING_RULES"_s,
                           u"com.orbelle.Orbelle.clipboard.debug=true;com.orbelle.Orbelle.sync.debug=true"_s);
        return true;
    }

    // Starts the app; the log of this start begins at the returned offset into `log`.
    bool start(qsizetype *logStart)
    {
        *logStart = log.size();
        QObject::disconnect(&app, &QProcess::readyReadStandardError, nullptr, nullptr);
        guard = std::make_unique<ProcessGuard>(app);
        return startApp(app, QStringLiteral(ORBELLE_APP_PATH), environment, log);
    }

    // Quits it as the session does (SIGTERM), so that it writes what it holds.
    bool stop()
    {
        if (app.state() == QProcess::NotRunning)
            return true;
        app.terminate();
        const bool ended = app.waitForFinished(30000);
        log += app.readAllStandardError();
        output += app.readAllStandardOutput();
        return ended && app.exitStatus() == QProcess::NormalExit;
    }

    QString temporaryFolder() const { return home.filePath(u"tmp"_s); }
    QStringList leftInTemporaryFolder() const
    {
        return QDir(temporaryFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    bool logged(const QByteArray &text, qsizetype from = 0) const { return log.indexOf(text, from) >= 0; }
    QString history() const { return home.historyPath(); }

    bool runTool(const QStringList &arguments) const
    {
        QProcess tool;
        ProcessGuard toolGuard(tool);
        tool.setProcessEnvironment(environment);
        tool.start(u"xdotool"_s, arguments);
        return tool.waitForFinished(10000) && tool.exitCode() == 0;
    }
};

class TwoDevicesSyncDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        for (const char *tool : {"xclip", "xdotool", "Xvfb", "openbox", "dbus-run-session", "gnome-keyring-daemon",
                                 "dbus-send", "secret-tool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
        }
    }

    // Puts `text` on the clipboard of `computer`'s display with xclip, which serves it until the
    // next copy there.
    void copyOn(TwoDevicesComputer &computer, QProcess &xclip, const QString &text)
    {
        xclip.setProcessEnvironment(computer.environment);
        xclip.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-quiet"_s, u"-t"_s, u"UTF8_STRING"_s, u"-i"_s});
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write(text.toUtf8());
        xclip.closeWriteChannel();
    }

    // Opens the palette of the app on `computer`'s display with its hot key: open once its
    // full-expanded panel shows and its session holds the keyboard, so that typed keys reach it.
    void openPalette(TwoDevicesComputer &computer, XDisplayProbe &x)
    {
        const quint32 pid = quint32(computer.app.processId());
        const auto paletteTakesKeys = [&] { return x.paletteShows(pid) && x.keyboardIsGrabbed(); };
        ASSERT_TRUE(computer.runTool({u"key"_s, u"super+alt+v"_s}));
        ASSERT_TRUE(QTest::qWaitFor(paletteTakesKeys, 5000)) << "the palette did not open and take the keyboard";
    }
};

TEST_F(TwoDevicesSyncDisplayTest, CopiesPinsRenamesAndDeletionsConvergeAndAWrongPassphraseAppliesNothing)
{
    QElapsedTimer testClock;
    testClock.start();

    CouchTestServer server;
    if (const QString failure = server.start(); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    const QString user = u"owner"_s;
    const QString database = u"orbelle"_s;
    const QString password = twoDevicesRandomSecret(u"account-"_s);
    const QString passphrase = twoDevicesRandomSecret(u"passphrase-"_s);
    const QString wrongPassphrase = twoDevicesRandomSecret(u"wrong-"_s);
    ASSERT_TRUE(server.addUser(user, password));
    ASSERT_TRUE(server.addDatabase(database, {user}));
    const QString serverUrl = server.url().toString();

    TwoDevicesSecretSession secrets;
    ASSERT_FALSE(secrets.address().isEmpty()) << secrets.failure().toStdString();
    const QStringList accountAttributes{u"application"_s, u"orbelle"_s, u"kind"_s, u"account-password"_s,
                                        u"server"_s, serverUrl, u"user"_s, user};
    const QStringList passphraseAttributes{u"application"_s, u"orbelle"_s, u"kind"_s, u"sync-passphrase"_s,
                                           u"server"_s, serverUrl, u"database"_s, database};
    ASSERT_TRUE(secrets.store(u"Orbelle sync account"_s, accountAttributes, password));
    ASSERT_TRUE(secrets.store(u"Orbelle sync passphrase"_s, passphraseAttributes, passphrase));

    TwoDevicesSecondDisplay secondDisplay;
    ASSERT_FALSE(secondDisplay.name().isEmpty()) << "no second X server";
    XDisplayProbe xOfA;
    XDisplayProbe xOfB(qPrintable(secondDisplay.name()));
    ASSERT_FALSE(xcb_connection_has_error(xOfA.connection));
    ASSERT_FALSE(xcb_connection_has_error(xOfB.connection));

    const QJsonObject sync{{u"sync.iCloudEnabled"_s, true}, {u"sync.server"_s, serverUrl},
                           {u"sync.database"_s, database}, {u"sync.user"_s, user}};
    TwoDevicesComputer a, b;
    ASSERT_TRUE(a.prepare(qEnvironmentVariable("DISPLAY"), secrets.address(), sync));
    ASSERT_TRUE(b.prepare(secondDisplay.name(), secrets.address(), sync));

    // Both start on the one session bus; with homes of their own neither hands its launch to the
    // other.
    qsizetype aStart = 0, bStart = 0;
    ASSERT_TRUE(a.start(&aStart)) << a.log.toStdString();
    ASSERT_TRUE(b.start(&bStart)) << b.log.toStdString();
    EXPECT_FALSE(b.logged("already running")) << b.log.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.logged("sync: status upToDate") && b.logged("sync: status upToDate"); },
                                60000))
        << "A:\n" << a.log.toStdString() << "\nB:\n" << b.log.toStdString();

    // A copy on A reaches B's history (the time it took is printed).
    const QString copied = u"copied on A "_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QProcess firstCopy;
    ProcessGuard firstCopyGuard(firstCopy);
    QElapsedTimer clock;
    clock.start();
    copyOn(a, firstCopy, copied);
    ASSERT_TRUE(QTest::qWaitFor([&] { return twoDevicesItem(a.history(), copied).has_value(); }, 60000))
        << "A did not capture the copy\n" << a.log.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return twoDevicesItem(b.history(), copied).has_value(); }, 60000))
        << "A:\n" << a.log.toStdString() << "\nB:\n" << b.log.toStdString();
    std::printf("[          ] copy on A to B's history file: %lld ms\n", static_cast<long long>(clock.elapsed()));

    // On B, by keys in its palette: the copied clip (the only one there, so the one selected) is
    // renamed (Ctrl+R, a title, Ctrl+Return) and pinned (Ctrl+P, into the favourites). Both reach A.
    const QString title = u"Renamed on B"_s;
    const QString favorites = Pinboard::favoritesID().toString(QUuid::WithoutBraces);
    const auto renamedAndPinned = [&](const QString &history) {
        const std::optional<QJsonObject> item = twoDevicesItem(history, copied);
        return item && item->value(u"customTitle"_s).toString() == title
            && item->value(u"pinboardID"_s).toString().compare(favorites, Qt::CaseInsensitive) == 0;
    };
    openPalette(b, xOfB);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(b.runTool({u"key"_s, u"ctrl+r"_s}));
    // The editor gives its title field the focus a moment after it opens; until then typed keys go
    // to the palette's search.
    ASSERT_TRUE(QTest::qWaitFor([&] { return twoDevicesTitleFieldFocused(xOfB, quint32(b.app.processId())); },
                                10000))
        << "the editor's title field did not take the focus";
    ASSERT_TRUE(b.runTool({u"type"_s, u"--delay"_s, u"20"_s, title}));
    ASSERT_TRUE(b.runTool({u"key"_s, u"ctrl+Return"_s}));
    ASSERT_TRUE(b.runTool({u"key"_s, u"ctrl+p"_s}));
    ASSERT_TRUE(b.runTool({u"key"_s, u"Escape"_s}));
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return renamedAndPinned(b.history()); }, 60000))
        << "B's palette did not rename and pin the clip: "
        << QJsonDocument(twoDevicesHistory(b.history())).toJson().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return renamedAndPinned(a.history()); }, 60000))
        << "A:\n" << a.log.toStdString() << "\nB:\n" << b.log.toStdString();
    std::printf("[          ] rename and pin on B to A's history file: %lld ms\n",
                static_cast<long long>(clock.elapsed()));

    // A second copy on A reaches B; deleted on A (Ctrl+Backspace on the newest clip in A's
    // palette), it leaves B's history too.
    const QString doomed = u"deleted on A "_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QProcess secondCopy;
    ProcessGuard secondCopyGuard(secondCopy);
    copyOn(a, secondCopy, doomed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return twoDevicesItem(b.history(), doomed).has_value(); }, 60000))
        << "A:\n" << a.log.toStdString() << "\nB:\n" << b.log.toStdString();
    openPalette(a, xOfA);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(a.runTool({u"key"_s, u"ctrl+BackSpace"_s}));
    ASSERT_TRUE(a.runTool({u"key"_s, u"Escape"_s}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !twoDevicesItem(a.history(), doomed).has_value(); }, 60000))
        << "A's palette did not delete the clip";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !twoDevicesItem(b.history(), doomed).has_value(); }, 60000))
        << "A:\n" << a.log.toStdString() << "\nB:\n" << b.log.toStdString();
    EXPECT_TRUE(twoDevicesItem(b.history(), copied).has_value()) << "the deletion took the other clip along";

    // B quits; A copies once more while B is away, and the copy reaches the server.
    ASSERT_TRUE(b.stop());
    EXPECT_EQ(b.leftInTemporaryFolder(), QStringList()) << "B left files in the temporary folder after quitting";
    const QJsonArray historyOfBBefore = twoDevicesHistory(b.history());
    const int recordsBefore = server.liveDocumentCount(database, CloudSync::zoneName + u'/');
    const QString whileAway = u"copied while B was away "_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QProcess thirdCopy;
    ProcessGuard thirdCopyGuard(thirdCopy);
    copyOn(a, thirdCopy, whileAway);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return server.liveDocumentCount(database, CloudSync::zoneName + u'/') > recordsBefore;
    }, 60000)) << "A did not send the copy\n" << a.log.toStdString();

    // B starts again with a passphrase that does not open the database: it says why, its status is
    // failed, and it applies nothing (its history file is as it left it) and sends nothing.
    ASSERT_TRUE(secrets.store(u"Orbelle sync passphrase"_s, passphraseAttributes, wrongPassphrase));
    const int recordsWithoutB = server.liveDocumentCount(database, CloudSync::zoneName + u'/');
    ASSERT_TRUE(b.start(&bStart)) << b.log.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return b.logged("the sync passphrase does not open this database", bStart)
            && b.logged("sync: status failed", bStart);
    }, 60000)) << b.log.mid(bStart).toStdString();
    EXPECT_FALSE(b.logged("received ", bStart)) << b.log.mid(bStart).toStdString();
    ASSERT_TRUE(b.stop());
    EXPECT_EQ(server.liveDocumentCount(database, CloudSync::zoneName + u'/'), recordsWithoutB)
        << "B sent records with a wrong passphrase";
    EXPECT_FALSE(twoDevicesItem(b.history(), whileAway).has_value());
    EXPECT_EQ(twoDevicesHistory(b.history()), historyOfBBefore) << "B changed its history with a wrong passphrase";
    ASSERT_TRUE(a.stop());

    // No password, passphrase (right or wrong) or record key (derived here as a device does, from
    // the passphrase and the key document the first device wrote) in any file of either home, nor in
    // what either app wrote to its standard output or error.
    const CouchTestServer::Answer keyDocument =
        server.admin("GET", '/' + database.toUtf8() + '/' + QUrl::toPercentEncoding(CouchSyncKey::documentID));
    ASSERT_EQ(keyDocument.status, 200) << keyDocument.body.toStdString();
    const auto key = CouchSyncKey::keyFromDocument(keyDocument.body, passphrase.toUtf8());
    ASSERT_TRUE(key.ok()) << "the key document does not open with the passphrase";
    std::vector<std::pair<QByteArray, const char *>> needles;
    for (const auto &[secret, what] : {std::pair{password.toUtf8(), "the account password"},
                                       std::pair{passphrase.toUtf8(), "the passphrase"},
                                       std::pair{wrongPassphrase.toUtf8(), "the wrong passphrase"},
                                       std::pair{key.value(), "the record key"}}) {
        needles.emplace_back(secret, what);
        needles.emplace_back(secret.toBase64(), what);
        needles.emplace_back(secret.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals), what);
        needles.emplace_back(secret.toHex(), what);
        needles.emplace_back(secret.toHex().toUpper(), what);
    }
    for (TwoDevicesComputer *computer : {&a, &b}) {
        const char *name = computer == &a ? "A" : "B";
        for (const auto &[needle, what] : needles) {
            EXPECT_FALSE(computer->log.contains(needle)) << what << " in the log of " << name;
            EXPECT_FALSE(computer->output.contains(needle)) << what << " in the output of " << name;
        }
        QDirIterator files(computer->home.path(), QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
        int read = 0;
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;   // a socket
            const QByteArray bytes = file.readAll();
            ++read;
            for (const auto &[needle, what] : needles)
                EXPECT_FALSE(bytes.contains(needle)) << what << " in " << path.toStdString();
        }
        EXPECT_GT(read, 0) << "no file in the home of " << name;
    }
    std::printf("[          ] the whole test: %lld ms\n", static_cast<long long>(testClock.elapsed()));
}

} // namespace

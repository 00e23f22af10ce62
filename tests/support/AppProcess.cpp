#include "AppProcess.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

ProcessGuard::~ProcessGuard()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool startApp(QProcess &app, const QString &program, const QProcessEnvironment &environment, QByteArray &log,
              const QStringList &arguments)
{
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&app, &QProcess::readyReadStandardError, [&] { log += app.readAllStandardError(); });
    app.start(program, arguments);
    return app.waitForStarted(10000)
        && QTest::qWaitFor([&] { return log.contains("ready: polling the clipboard: true"); }, 30000);
}

AppHome::AppHome(Setup setup)
{
    if (!m_folder.isValid())
        return;
    const QString runtime = filePath(u"runtime"_s);
    if (!QDir().mkpath(runtime) || !QDir().mkpath(filePath(u"config/orbelle"_s)))
        return;
    // The session's runtime folder is private, as the desktop makes it.
    if (!QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return;
    if (setup == Setup::done) {
        QFile settings(settingsPath());
        if (!settings.open(QIODevice::WriteOnly) || settings.write(R"({"onboarding.completed": true})") < 0)
            return;
    }

    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, path());
    environment.insert(u"XDG_DATA_HOME"_s, filePath(u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, filePath(u"config"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, filePath(u"cache"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);   // no session bus unless a test brings its own
    environment.remove(u"OMP_THREAD_LIMIT"_s);           // the app sets it itself
    m_valid = true;
}

QString AppHome::settingsPath() const
{
    return filePath(u"config/orbelle/com.orbelle.Orbelle.json"_s);
}

QString AppHome::historyPath() const
{
    return filePath(u"data/Orbelle/Clipboard/history.json"_s);
}

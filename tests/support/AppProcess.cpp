/*
 * Runs the built app and small command-line tools as child processes in a home of their own, and
 * reads back what they print or show on screen. A test makes an AppHome, passes its environment to
 * startApp and to the tool helpers, and keeps a ProcessGuard on the app so that leaving early
 * still ends it. The waits on the app and the screen keep the test's event loop turning, because
 * the app's log arrives through a signal; runTool blocks until its tool has ended.
 */
#include "AppProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

using namespace Qt::StringLiterals;

// Holds only a reference, so the guard must be declared after the process and be destroyed before
// it. The wait after the kill is limited to 5 s.
ProcessGuard::~ProcessGuard()
{
    if (m_process.state() != QProcess::NotRunning) {
        // What the test connected to the process may capture things that are already gone when a
        // failed check leaves the test early (a log declared after the guard): waiting for the end
        // must not call it.
        QObject::disconnect(&m_process, nullptr, nullptr, nullptr);
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool startApp(QProcess &app, const QString &program, const QProcessEnvironment &environment, QByteArray &log,
              const QStringList &arguments)
{
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    // `log` and `app` are captured by reference, so both must live as long as this connection
    // does.
    QObject::connect(&app, &QProcess::readyReadStandardError, [&] { log += app.readAllStandardError(); });
    app.start(program, arguments);
    // A program that fails to start skips the 30 s wait. The whole of `log` is searched, so pass a
    // log that does not hold the line from an earlier run.
    return app.waitForStarted(10000)
        && QTest::qWaitFor([&] { return log.contains("ready: polling the clipboard: true"); }, 30000);
}

std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments,
                                  const QProcessEnvironment &environment)
{
    QProcess tool;
    ProcessGuard guard(tool);
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    // Also false when the tool could not be started. The exit code means something only after a
    // normal exit, so the status is tested before it.
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

QByteArray firstLine(QProcess &process, int timeoutMs)
{
    static_cast<void>(QTest::qWaitFor(
        [&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, timeoutMs));
    // A process that wrote its line and ended at once still has it buffered, so the line decides
    // here and not the state.
    return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
}

QImage settledScreen(const QRect &area, int timeoutMs)
{
    const auto grab = [] {
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    };
    QImage shot = grab();
    QImage previous = shot.copy(area);
    int unchanged = 0;
    QElapsedTimer clock;
    clock.start();
    while (unchanged < 2 && clock.elapsed() < timeoutMs) {
        QTest::qWait(100);   // the pace of the grabs
        shot = grab();
        QImage part = shot.copy(area);
        // Counts equal neighbours, so 2 means three equal grabs: the grabs A, B, B, B give 0, 1, 2
        // and end the loop. Any change starts the count again.
        unchanged = part == previous ? unchanged + 1 : 0;
        previous = std::move(part);
    }
    return shot;
}

std::optional<QRect> visibleWindowFrame(const QString &titlePattern, const QProcessEnvironment &environment)
{
    const QString xdotool = QStringLiteral("xdotool");
    const auto found = runTool(xdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--name"), titlePattern},
                               environment);
    if (!found || found->trimmed().isEmpty())
        return std::nullopt;
    // The search prints one window id on each line; "41\n57" gives "57".
    const QByteArray id = found->trimmed().split('\n').last();
    const auto shell = runTool(xdotool, {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                         QString::fromLatin1(id)},
                               environment);
    if (!shell)
        return std::nullopt;
    // Starts with no width or height, so it stays invalid until both are read. Moving keeps the
    // size and setting the size keeps the corner, so the lines may come in any order: X=100 and
    // WIDTH=300 span 100 to 399.
    QRect frame;
    for (const QByteArray &line : shell->split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() != 2)
            continue;
        const int value = pair.at(1).toInt();
        if (pair.at(0) == "X")
            frame.moveLeft(value);
        else if (pair.at(0) == "Y")
            frame.moveTop(value);
        else if (pair.at(0) == "WIDTH")
            frame.setWidth(value);
        else if (pair.at(0) == "HEIGHT")
            frame.setHeight(value);
    }
    return frame.isValid() ? std::optional<QRect>(frame) : std::nullopt;
}

// Each early return leaves m_valid false, and `environment` is filled only after the folders and
// settings are in place.
AppHome::AppHome(Setup setup)
{
    if (!m_folder.isValid())
        return;
    const QString runtime = filePath(u"runtime"_s);
    // The settings file is opened in this config folder below, and opening a file does not create
    // its folder.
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
    // Lies under the folder the constructor sets as XDG_CONFIG_HOME; the two must change together.
    return filePath(u"config/orbelle/com.orbelle.Orbelle.json"_s);
}

QString AppHome::historyPath() const
{
    return filePath(u"data/Orbelle/Clipboard/history.json"_s);
}

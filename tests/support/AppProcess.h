#pragma once

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// Stops exactly the process it was given, by its pid, when the test left it running.
class ProcessGuard
{
public:
    explicit ProcessGuard(QProcess &process) : m_process(process) {}
    ~ProcessGuard();
    ProcessGuard(const ProcessGuard &) = delete;
    ProcessGuard &operator=(const ProcessGuard &) = delete;

private:
    QProcess &m_process;
};

// Starts `program` (the built app) with `environment` and appends what it logs to `log`; true once
// it is up and says that it polls the clipboard, false when it did not start or say so within 30 s.
bool startApp(QProcess &app, const QString &program, const QProcessEnvironment &environment, QByteArray &log,
              const QStringList &arguments = {});

// Runs a short tool (xdotool, xclip) with `environment` to its end: what it wrote to its standard
// output, or nothing when it failed or ran longer than 30 s.
std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments,
                                  const QProcessEnvironment &environment);

// The first line `process` writes to its standard output, without the white space around it;
// empty when it wrote no whole line within `timeoutMs` or ended without one.
QByteArray firstLine(QProcess &process, int timeoutMs);

// The frame on screen of the last visible window whose title matches `titlePattern` (a regular
// expression, as xdotool searches), or nothing while there is none.
std::optional<QRect> visibleWindowFrame(const QString &titlePattern, const QProcessEnvironment &environment);

// The whole screen as the X server shows it, once `area` of it (in screen coordinates) has stopped
// changing: three grabs in a row, 100 ms apart, agree on it. An animation moves it on every frame.
// After `timeoutMs` the last grab, settled or not.
QImage settledScreen(const QRect &area, int timeoutMs = 5000);

// A fresh home for one run of the built app: its own data, config, cache and private runtime
// folder, and the environment that points the app (and the tools talking to it) there. The app's
// first-run setup is marked done unless asked for, so that it starts straight into its normal state.
class AppHome
{
public:
    enum class Setup { done, fresh };
    explicit AppHome(Setup setup = Setup::done);

    bool isValid() const { return m_valid; }
    QString filePath(const QString &relative) const { return m_folder.filePath(relative); }
    QString path() const { return m_folder.path(); }
    QString settingsPath() const;
    QString historyPath() const;

    QProcessEnvironment environment;

private:
    QTemporaryDir m_folder;
    bool m_valid = false;
};

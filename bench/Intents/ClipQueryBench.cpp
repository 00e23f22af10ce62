// What the automation surface costs:
//   the queries over 5,000 history items, as the app answers them on its main thread (suggestions,
//   a search that matches many, one that matches few, the recent clips); goal under 5 ms each;
//   `orbelle recent 50` end to end: the command's process started, its call over the session bus
//   answered by the running app with 5,000 items, its output read, the process ended. Needs an X
//   display ($DISPLAY) and dbus-daemon: the benchmark starts a private session bus and the built app
//   with a temporary home, and stops both by their pids.
// Run: build/rel/bench/Intents/orbelle_bench_intents

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "App/Clipboard/ClipboardHistoryFiles.h"
#include "App/Intents/ClipQuery.h"
#include "bench/support/BenchApplication.h"
#include "bench/support/SampleHistory.h"

namespace {

constexpr int itemCount = 5000;

// `itemCount` items from 20 apps, last used over the past 60 days, in insertion order.
const QList<ClipboardItem> &history()
{
    // Built on the first call and kept until exit, so the query benchmarks and the written history
    // file share the same items and the returned reference stays valid.
    static const QList<ClipboardItem> items = [] {
        QList<ClipboardItem> list;
        // Read once, so that the items' ages are all measured from the same instant.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < itemCount; ++i) {
            // The step scatters the times, so insertion order is not time order: item 1 is 7,919 s
            // old, item 654 almost 60 days, and item 655 wraps round to 2,945 s. 7919 is prime and
            // doesn't divide 5,184,000, so no two items share a time. The product is an int: it
            // fits up to an `i` of about 271,000.
            const QDateTime when = now.addSecs(-qint64((i * 7919) % (60 * 86400)));
            ClipboardItem item = sampleItem(i, when, QStringLiteral("org.example.App"));
            // Items 0, 50, 100 and so on: 100 of the 5,000 are pinned.
            if (i % 50 == 0)
                item.setPinboardID(Pinboard::favoritesID());
            list.append(item);
        }
        return list;
    }();
    return items;
}

void BM_ClipQuerySuggested(benchmark::State &state)
{
    // The query object and the default pinboards are made anew in each iteration, so their cost is
    // part of the time.
    for (auto _ : state)
        benchmark::DoNotOptimize(ClipQuery(history(), Pinboard::defaults()).suggestedEntities());
}
BENCHMARK(BM_ClipQuerySuggested)->Unit(benchmark::kMillisecond);

void BM_ClipQuerySearchManyMatches(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ClipQuery(history(), Pinboard::defaults()).entitiesMatching(QStringLiteral("notes")));
}
BENCHMARK(BM_ClipQuerySearchManyMatches)->Unit(benchmark::kMillisecond);

void BM_ClipQuerySearchFewMatches(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ClipQuery(history(), Pinboard::defaults()).entitiesMatching(QStringLiteral("STRASSE-4")));
}
BENCHMARK(BM_ClipQuerySearchFewMatches)->Unit(benchmark::kMillisecond);

void BM_ClipQueryCandidates(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ClipQuery(history(), Pinboard::defaults()).candidates());
}
BENCHMARK(BM_ClipQueryCandidates)->Unit(benchmark::kMillisecond);

// A private session bus and the running app on a temporary home holding the history.
class RunningApp
{
public:
    // Returns an empty string once the app answers, otherwise the reason it can't be measured. The
    // order matters: the bus's address goes into the app's environment, and the history and
    // settings must be on disk before the app starts. After an early return the destructor stops
    // whatever is already running.
    QString start()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return QStringLiteral("needs an X display ($DISPLAY)");
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return QStringLiteral("needs dbus-daemon");
        // `--nofork` keeps the daemon a direct child, so `m_bus` can watch and stop it;
        // `--print-address` makes it write its address to the output read below.
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(5000))
            return QStringLiteral("dbus-daemon did not start");
        const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();

        // This path and the settings path below must agree with XDG_DATA_HOME and XDG_CONFIG_HOME
        // in the environment.
        const QString storage = m_home.filePath(QStringLiteral("data/Orbelle/Clipboard"));
        QDir().mkpath(storage);
        if (!ClipboardHistoryFiles::writeHistory(history(), storage, storage + QStringLiteral("/history.json")))
            return QStringLiteral("cannot write the history");
        QDir().mkpath(m_home.filePath(QStringLiteral("config/orbelle")));
        QFile settings(m_home.filePath(QStringLiteral("config/orbelle/com.orbelle.Orbelle.json")));
        settings.open(QIODevice::WriteOnly);
        // The limit of 10000 lies above the 5,000 items written.
        settings.write(R"({"onboarding.completed": true, "module.clipboard.maxItems": 10000})");
        settings.close();
        QDir().mkpath(m_home.filePath(QStringLiteral("runtime")));
        // The XDG rules want the runtime directory open to its owner alone.
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Starts from the caller's environment, which carries DISPLAY over. The app and each
        // `recent` command get this same set, so they meet on the private bus.
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_app.setProcessEnvironment(m_environment);
        m_app.start(QStringLiteral(ORBELLE_APP_PATH), {});
        if (!m_app.waitForStarted(10000))
            return QStringLiteral("the app did not start");
        // Up to 120 tries with 250 ms between them: 30 s of pauses, plus the time the commands
        // themselves take.
        for (int i = 0; i < 120; ++i) {
            if (recent50() == 0)
                return {};
            QThread::msleep(250);
        }
        return QStringLiteral("the app did not answer");
    }

    ~RunningApp()
    {
        // The app goes first, while its bus is still up. A process that was never started is
        // passed over; one that ignores the polite request for 10 s is killed.
        for (QProcess *process : {&m_app, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(10000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
        }
    }

    // Gives the command's exit code, or -1 if it could not start or ran past 30 s; then the output
    // of the run before is kept.
    int recent50()
    {
        QProcess command;
        command.setProcessEnvironment(m_environment);
        command.start(QStringLiteral(ORBELLE_APP_PATH), {QStringLiteral("recent"), QStringLiteral("50")});
        if (!command.waitForFinished(30000))
            return -1;
        m_lastOutput = command.readAllStandardOutput();
        return command.exitCode();
    }
    // Counts newlines, so a last line without one is left out.
    qsizetype lastLines() const { return m_lastOutput.count('\n'); }

private:
    // Declared first and so destroyed last: the directory is removed after both processes have
    // ended.
    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_app;
    QProcessEnvironment m_environment;
    QByteArray m_lastOutput;
};

void BM_CommandRecent50(benchmark::State &state)
{
    coreApplication("orbelle_bench_intents");
    RunningApp running;
    // Runs before the timed loop, so starting the bus and the app is not measured.
    if (const QString problem = running.start(); !problem.isEmpty()) {
        state.SkipWithError(problem.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        if (running.recent50() != 0) {
            state.SkipWithError("orbelle recent 50 failed");
            return;
        }
    }
    state.counters["lines"] = double(running.lastLines());
}
// Wall-clock time, since the work happens in other processes. The fixed count of 30 spares the
// trial runs that would look for one, each starting the app again.
BENCHMARK(BM_CommandRecent50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

} // namespace

// What changing a setting costs the thread that changes it (the main thread, for a switch or a
// slider of the settings window), with the settings kept in a file: the change is made in memory
// and handed to the settings' own thread, which writes and flushes the file. Goal: far under a
// frame (16 ms) whatever the disk does. "written" is the time until the file holds the last change.
//
//   build/rel/bench/Settings/orbelle_bench_settings_write

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>

#include "App/Platform/UserDefaults.h"

namespace {

void BM_ChangeASettingKeptInAFile(benchmark::State &state)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("orbelle/com.orbelle.Orbelle.json")));
    for (int i = 0; i < 40; ++i)
        defaults.setInteger(QStringLiteral("bench.key%1").arg(i), i);   // a settings file of a usual size
    defaults.flush();
    qint64 value = 0;
    double slowestMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        defaults.setNumber(QStringLiteral("appearance.animationSpeed"), double(++value) / 100);
        slowestMs = std::max(slowestMs, double(timer.nsecsElapsed()) / 1e6);
    }
    QElapsedTimer written;
    written.start();
    defaults.flush();
    state.counters["slowest_ms"] = slowestMs;
    state.counters["written_ms"] = double(written.nsecsElapsed()) / 1e6;
}
BENCHMARK(BM_ChangeASettingKeptInAFile)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

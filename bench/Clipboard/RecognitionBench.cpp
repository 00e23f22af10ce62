// The first recognition in a process, as the app meets it: the engine library is loaded only then,
// and its OpenMP loops run on the recognition thread alone, so no OpenMP threads start or spin.
// Run it without OMP_THREAD_LIMIT in the environment, as a user starts the app. Counters:
//   engineLoadedAtStart  1 when the engine library was already mapped before the first
//                        recognition (it must not be: start-up would have paid for it)
//   threadLimitInEnv     1 when OMP_THREAD_LIMIT is set (the figures then prove nothing)
//   recognised           1 when the drawn words came back
//   threadsBefore/After  the process's threads before the first recognition and after it finished
//   idleTicks            CPU ticks of the whole process over the 2 s after it finished (10 ms each)
// BM_LargeImagesPeakMemory: five 64-megapixel PNGs (8192 x 8192, words drawn in them) recognised
// as the app does it (scaled while decoded, one at a time). Counters:
//   peakAboveIdleMiB     the process's peak resident memory above what it held just before (goal:
//                        under 150), the engine's own data included
//   recognised           how many of the five came back with their words
//   heldAfterMiB         the process's resident memory above idle once all five are done: what the
//                        app keeps from then on (the engine and its library included)
// Run from a release build: build/rel/bench/Clipboard/orbelle_bench_recognition

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "App/Clipboard/ClipboardImage.h"
#include "App/Platform/TesseractTextRecognizer.h"

namespace {

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

bool engineLibraryMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libtesseract");
}

long processTicks()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().split(')').last().split(' ');
    // After the name: state is field 1, utime 12, stime 13.
    return fields.value(12).toLong() + fields.value(13).toLong();
}

QString drawWords(const QTemporaryDir &folder, const QString &words)
{
    QImage image(900, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(56);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(40, 100, words);
    painter.end();
    const QString path = folder.filePath(QStringLiteral("words.png"));
    image.save(path, "PNG");
    return path;
}

void BM_FirstRecognition(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString words = QStringLiteral("Invoice number 4711");
    const QString path = drawWords(folder, words);
    const bool loadedAtStart = engineLibraryMapped();
    const int threadsBefore = threadCount();
    TextRecognitionResult result;
    for (auto _ : state) {
        TesseractTextRecognizer recognizer;
        QEventLoop loop;
        recognizer.recognize(path, &loop, [&](const TextRecognitionResult &r) {
            result = r;
            loop.quit();
        });
        loop.exec();
        state.PauseTiming();
        state.counters["threadsAfter"] = threadCount();
        const long ticks = processTicks();
        QThread::sleep(2);
        state.counters["idleTicks"] = double(processTicks() - ticks);
        state.ResumeTiming();
    }
    state.counters["engineLoadedAtStart"] = loadedAtStart ? 1 : 0;
    state.counters["threadLimitInEnv"] = qEnvironmentVariableIsSet("OMP_THREAD_LIMIT") ? 1 : 0;
    state.counters["threadsBefore"] = threadsBefore;
    state.counters["recognised"] = result.ok() && result.text == words ? 1 : 0;
    if (!result.ok() || result.text != words)
        state.SkipWithError(qPrintable(u"recognised: " + (result.ok() ? result.text : result.error)));
}
BENCHMARK(BM_FirstRecognition)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 statusKiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void BM_LargeImagesPeakMemory(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString words = QStringLiteral("Quarterly figures");
    QStringList paths;
    {
        QImage image(8192, 8192, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(320);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(400, 4000, words);
        painter.end();
        paths.append(folder.filePath(QStringLiteral("large0.png")));
        image.save(paths.first(), "PNG");
    }
    for (int i = 1; i < 5; ++i) {
        paths.append(folder.filePath(QStringLiteral("large%1.png").arg(i)));
        QFile::copy(paths.first(), paths.last());
    }
    int recognised = 0;
    double peakAboveIdle = 0;
    double heldAfter = 0;
    for (auto _ : state) {
        // The peak is counted from here: what the set-up above took is not the recognition's.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const qint64 idle = statusKiB("VmRSS");
        TesseractTextRecognizer recognizer(&ClipboardImage::grayThumbnailOfFile);   // the app's loader
        QEventLoop loop;
        int left = int(paths.size());
        for (const QString &path : std::as_const(paths)) {
            recognizer.recognize(path, &loop, [&](const TextRecognitionResult &r) {
                if (r.ok() && r.text == words)
                    ++recognised;
                if (--left == 0)
                    loop.quit();
            });
        }
        loop.exec();
        peakAboveIdle = double(statusKiB("VmHWM") - idle) / 1024;
        heldAfter = double(statusKiB("VmRSS") - idle) / 1024;
    }
    state.counters["peakAboveIdleMiB"] = peakAboveIdle;
    state.counters["heldAfterMiB"] = heldAfter;
    state.counters["recognised"] = recognised;
    if (recognised != int(paths.size()))
        state.SkipWithError("not every image came back with its words");
}
BENCHMARK(BM_LargeImagesPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);   // text needs fonts, fonts need the GUI application
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

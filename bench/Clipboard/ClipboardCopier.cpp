// Another app that copies on command, for bench/measure_app.py: each line read from standard input
// becomes the CLIPBOARD's new text, and once the X server has made this process the owner, the
// moment (CLOCK_MONOTONIC, nanoseconds, the clock of Python's time.monotonic) is written to
// standard output. It keeps answering paste requests for its latest text until the next line.
// "burst N MS" copies N distinct texts, one every MS milliseconds, and reports each.

#include <QClipboard>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

void copy(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    std::printf("%lld\n", monotonicNs());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    int serial = 0;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char bytes[4096];
        const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (count <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(bytes, count);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            const QList<QByteArray> words = line.split(' ');
            if (words.value(0) == "burst") {
                const int count = words.value(1).toInt();
                const int interval = words.value(2).toInt();
                auto *timer = new QTimer(&app);
                auto left = std::make_shared<int>(count);
                QObject::connect(timer, &QTimer::timeout, &app, [timer, left, &serial] {
                    copy(QStringLiteral("burst copy %1").arg(++serial));
                    if (--*left <= 0)
                        timer->deleteLater();
                });
                timer->start(interval);
            } else {
                copy(QString::fromUtf8(line) + QStringLiteral(" #%1").arg(++serial));
            }
        }
    });
    return app.exec();
}

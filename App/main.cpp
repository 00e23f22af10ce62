#include <QApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "App/AppComposition.h"
#include "App/AppDelegate.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/ClipboardStorageLock.h"
#include "App/Intents/OrbelleCommandLine.h"
#include "App/Island/AppStyle.h"
#include "App/Island/KeyboardActivation.h"
#include "App/Platform/Logging.h"
#include "App/Platform/SessionBus.h"
#include "App/Platform/WorkerThreads.h"
#include "App/Shell/AppIcon.h"
#include "App/Shell/DesktopEntry.h"
#include "App/Shell/SingleInstance.h"

namespace {

int quitPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe that the event loop watches.
void requestQuit(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
    errno = saved;
}

// The session ends us with SIGTERM (or SIGINT from a terminal): leave through the event loop so
// the pending history save is written, as on a normal quit.
void quitOnTerminationSignals(QCoreApplication &app)
{
    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char bytes[16];
        while (::read(quitPipe[0], bytes, sizeof(bytes)) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = requestQuit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// The first "orbelle:" link among the arguments; the desktop passes one for a link the user opened.
QString linkArgument(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("orbelle:"), Qt::CaseInsensitive))
            return SingleInstance::boundedMessage(argument);
    }
    return {};
}

bool hasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return !platform.isEmpty() || !qEnvironmentVariableIsEmpty("DISPLAY");
}

// The running app took the launch: say so and end with success.
int handedOver(const SingleInstance::HandOffResult &result)
{
    std::fprintf(stderr, "Orbelle is already running (process %lld); this launch was handed to it.\n",
                 static_cast<long long>(result.pid));
    return 0;
}

// Something holds the socket but takes nothing: a stopped or hung app. Waiting longer would only
// hang this launch too.
int notAnswering()
{
    std::fprintf(stderr, "Orbelle is already running but does not answer; this launch ends.\n");
    return 1;
}

std::chrono::milliseconds timeLeft(std::chrono::steady_clock::time_point deadline)
{
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       deadline - std::chrono::steady_clock::now()));
}

} // namespace

int main(int argc, char *argv[])
{
    // Text recognition's OpenMP pool reads this once, when the engine is first loaded: one thread
    // instead of one per core spinning for nothing. Set before any thread exists.
    ::setenv("OMP_THREAD_LIMIT", "1", 1);

    // "orbelle recent", "orbelle save-text ..." and the other verbs ask the running app and end; a
    // word that is no verb is refused. Only no argument, a link or an option of the app starts it.
    if (!OrbelleCommandLine::startsApp(argc, argv))
        return OrbelleCommandLine::run(argc, argv);

    // A bus found only in the runtime folder is named in the variable, which the toolkit is kept
    // off through when the bus does not answer. Named before any thread exists.
    SessionBus::nameAddress();

    // Qt takes the first thread that asks for its thread data as the main one: this one asks before
    // the session bus's and the read-ahead threads exist.
    QThread::currentThread();

    const QString link = linkArgument(argc, argv);
    const QString storageDirectory = ClipboardHistoryStore::defaultStorageDirectory();
    const QString socketPath = SingleInstance::socketPath(storageDirectory);

    // One app per user: a second launch hands its link to the running one and ends, all within
    // one time limit however the running app behaves.
    using HandOff = SingleInstance::HandOffResult::Kind;
    const auto handOffDeadline = std::chrono::steady_clock::now() + SingleInstance::handOffTimeLimit;
    const auto handOff = SingleInstance::handOff(socketPath, link, timeLeft(handOffDeadline));
    if (handOff.kind == HandOff::delivered)
        return handedOver(handOff);
    if (handOff.kind == HandOff::noAnswer)
        return notAnswering();

    // One store per data folder, for the life of the process: a second store would capture beside
    // the first, write over its history and sweep its images.
    auto storageLock = ClipboardStorageLock::acquire(storageDirectory);
    if (!storageLock && storageLock.error().kind == ClipboardStorageLock::Failure::Kind::heldByAnother) {
        // The running app may still be starting: it listens a moment after it takes the lock.
        while (timeLeft(handOffDeadline).count() > 0) {
            std::this_thread::sleep_for(std::min(timeLeft(handOffDeadline), std::chrono::milliseconds(100)));
            const auto retry = SingleInstance::handOff(socketPath, link, timeLeft(handOffDeadline));
            if (retry.kind == HandOff::delivered)
                return handedOver(retry);
            if (retry.kind == HandOff::noAnswer)
                return notAnswering();
        }
    }
    if (!storageLock) {
        const bool running =
            storageLock.error().kind == ClipboardStorageLock::Failure::Kind::heldByAnother;
        const QString message = running
            ? QStringLiteral("Orbelle is already running: %1. This launch ends.").arg(storageLock.error().message)
            : QStringLiteral("Orbelle cannot start: %1.").arg(storageLock.error().message);
        qCCritical(lcClipboard).noquote() << message;
        return 1;
    }

    if (!hasDisplay()) {
        std::fprintf(stderr, "Orbelle needs an X display, and DISPLAY is not set.\n"
                             "Start it inside your desktop session, or on a virtual display:\n"
                             "  Xvfb :99 & DISPLAY=:99 openbox & DISPLAY=:99 orbelle\n");
        return 1;
    }

    // The session bus is asked on a thread of its own, and the history read and decoded on another,
    // while the application and its windows are made. A bus that has not answered by the time the
    // toolkit is made is kept from it: the toolkit would wait for it on this thread.
    SessionBus::start();
    ClipboardHistoryStore::readHistoryAhead(storageDirectory);
    SessionBus::awaitAtStart();

    QApplication app(argc, argv);
    SessionBus::applicationMade();
    QApplication::setApplicationName(QStringLiteral("Orbelle"));
    QApplication::setOrganizationDomain(QStringLiteral("orbelle.com"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Every window's icon, and the one the update dialog shows: drawn from the SVG when asked.
    QApplication::setWindowIcon(AppIcon::icon());
    AppStyle::install();
    KeyboardActivation::install();
    quitOnTerminationSignals(app);

    // The app's objects, each made once when first needed. They live for the process, as the
    // workers still running at the end may read them until stopAll below has stopped them.
    static AppComposition *composition = new AppComposition;
    AppDelegate delegate(*composition);
    SingleInstance instance;
    QObject::connect(&instance, &SingleInstance::messageReceived, &delegate, &AppDelegate::handleLaunchRequest);
    if (!instance.listen(socketPath))
        qCWarning(lcClipboard) << "further launches cannot reach this one";
    // Files only, and on a first launch a flush to disk: kept off the main thread.
    QThreadPool::globalInstance()->start([] { DesktopEntry::installForUser(); });

    delegate.applicationDidFinishLaunching();
    if (!link.isEmpty())
        delegate.handleURL(link);
    // A copy made in the last moments before quitting is still written.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    const int status = app.exec();
    // No worker may outlive this frame: what they read (the app's objects, the statics the exit
    // handlers free) goes from here on. One still stuck in a library call after the time limit
    // would read freed memory, so then the process ends without running the exit handlers; the
    // history was written when the event loop ended.
    if (!WorkerThreads::stopAll()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

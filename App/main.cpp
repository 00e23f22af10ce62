#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/ClipboardStorageLock.h"
#include "App/Platform/Logging.h"

namespace {

int quitPipe[2] = {-1, -1};

void requestQuit(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
}

// The session ends us with SIGTERM (or SIGINT from a terminal): leave through the event loop so
// the pending history save is written, as on a normal quit.
void quitOnTerminationSignals(QCoreApplication &app)
{
    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = requestQuit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    // One store per data folder, for the life of the process: a second launch would capture beside
    // the first, write over its history and sweep its images. It says so and ends.
    const auto storageLock = ClipboardStorageLock::acquire(ClipboardHistoryStore::defaultStorageDirectory());
    if (!storageLock) {
        const bool running =
            storageLock.error().kind == ClipboardStorageLock::Failure::Kind::heldByAnother;
        const QString message = running
            ? QStringLiteral("Orbelle is already running: %1. This launch ends.").arg(storageLock.error().message)
            : QStringLiteral("Orbelle cannot start: %1.").arg(storageLock.error().message);
        qCCritical(lcClipboard).noquote() << message;
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orbelle"));
    QApplication::setOrganizationDomain(QStringLiteral("orbelle.com"));
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals(app);

    ClipboardHistoryStore &store = ClipboardHistoryStore::shared();
    store.startMonitoring();
    qCDebug(lcClipboard) << "polling the clipboard;" << store.items().size() << "items";
    // A copy made in the last moments before quitting is still written.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &store,
                     [&store] { store.flushPendingSave(); });
    return app.exec();
}

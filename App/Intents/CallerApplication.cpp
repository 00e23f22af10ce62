/*
 * Works out which desktop app is behind a process ID. `processImage` reads the executable and
 * arguments from /proc, `identify` looks them up in the catalog and leaves out this app itself,
 * and `identifier` wraps that in a function that runs on the thread pool and posts the answer back
 * to the context's thread.
 */
#include "App/Intents/CallerApplication.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

using namespace Qt::StringLiterals;

namespace CallerApplication {

std::optional<ProcessImage> processImage(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    const QString folder = u"/proc/"_s + QString::number(pid);
    ProcessImage image;
    // An empty target means the link could not be read, as for a process that has ended, and gives
    // no image.
    image.executable = QFileInfo(folder + u"/exe"_s).symLinkTarget();
    QFile cmdline(folder + u"/cmdline"_s);
    if (image.executable.isEmpty() || !cmdline.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The arguments, each ended by a NUL; bounded, as a command line is.
    const QByteArray bytes = cmdline.read(256 * 1024);
    // Empty while the process is between its exec and its new arguments, or once it has ended.
    if (bytes.isEmpty())
        return std::nullopt;
    for (const QByteArray &argument : bytes.split('\0'))
        image.commandLine.append(QString::fromLocal8Bit(argument));
    // "a\0b\0" splits into "a", "b" and an empty tail, which is dropped; without a closing NUL the
    // last piece is a real argument and stays.
    if (bytes.endsWith('\0'))
        image.commandLine.removeLast();
    return image;
}

std::optional<AppCatalog::Application> identify(qint64 pid, const AppCatalog &catalog,
                                                const QString &ownIdentifier)
{
    const std::optional<ProcessImage> image = processImage(pid);
    if (!image)
        return std::nullopt;
    std::optional<AppCatalog::Application> app = catalog.applicationOfProcess(image->executable, image->commandLine);
    if (app && app->isApp(ownIdentifier))
        return std::nullopt;
    return app;
}

OrbelleBusAdaptor::CallerIdentifier identifier(const AppCatalog &catalog, QString ownIdentifier,
                                               QObject *context)
{
    // The catalog is held by reference and the context by a weak pointer, so only the catalog has
    // to outlive the calls.
    return [&catalog, ownIdentifier = std::move(ownIdentifier), target = QPointer<QObject>(context)](
               qint64 pid, std::function<void(std::optional<AppCatalog::Application>)> done) {
        QThreadPool::globalInstance()->start([&catalog, ownIdentifier, target, pid, done = std::move(done)] {
            std::optional<AppCatalog::Application> app = identify(pid, catalog, ownIdentifier);
            // With the context gone `done` is never called, so a caller can't count on an answer.
            if (!target)
                return;
            QMetaObject::invokeMethod(
                target.data(), [done, app = std::move(app)] { done(app); }, Qt::QueuedConnection);
        });
    };
}

} // namespace CallerApplication

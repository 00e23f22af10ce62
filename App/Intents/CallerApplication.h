#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "App/Intents/OrbelleBusAdaptor.h"
#include "App/Platform/AppCatalog.h"

class QObject;

// Which app a caller of the bus service is: its process's executable and command line, read from
// /proc, told through the desktop's app catalog.
namespace CallerApplication {

struct ProcessImage
{
    QString executable;        // /proc/<pid>/exe: absolute, links resolved
    QStringList commandLine;   // /proc/<pid>/cmdline: program first
};

// The running image of process `pid`; none when it is gone or not readable.
std::optional<ProcessImage> processImage(qint64 pid);

// The app of process `pid`; none for a process that runs no listed app, and for this app itself
// (the `orbelle` command asking on a user's behalf is the command line, not the app). Reads
// files: off the main thread.
std::optional<AppCatalog::Application> identify(qint64 pid, const AppCatalog &catalog,
                                                const QString &ownIdentifier);

// `identify` on a worker, its answer delivered on `context`'s thread (none when `context` is gone
// by then). `catalog` must outlive every call.
OrbelleBusAdaptor::CallerIdentifier identifier(const AppCatalog &catalog, QString ownIdentifier,
                                               QObject *context);

} // namespace CallerApplication

#include "bench/support/BenchApplication.h"

#include <QApplication>

#include <string>

#include "bench/support/MeteredApplication.h"

namespace {

// `platform` null: no platform argument.
template <typename Application>
Application *makeApplication(const char *name, const char *platform)
{
    if (QCoreApplication::instance())
        qFatal("a benchmark process makes one application object");
    // Qt keeps argc and argv for the life of the application, so they live as long as the process.
    static std::string words[] = {name, "-platform", platform ? platform : ""};
    static char *argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
    static int argc = platform ? 3 : 1;
    argv[argc] = nullptr;
    return new Application(argc, argv);
}

} // namespace

QCoreApplication &coreApplication(const char *name)
{
    static QCoreApplication *application = makeApplication<QCoreApplication>(name, nullptr);
    return *application;
}

QApplication &guiApplication(const char *name, const char *platform)
{
    static QApplication *application = makeApplication<QApplication>(name, platform);
    return *application;
}

MeteredApplication &meteredApplication(const char *name, const char *platform)
{
    static MeteredApplication *application = makeApplication<MeteredApplication>(name, platform);
    return *application;
}

// The `orbelle` program users run. A command ("orbelle recent 5") is answered here, by a client
// that loads libdbus and no toolkit, so that it answers in milliseconds; a bad command is refused
// here too. A start of the app (no argument, an "orbelle:" link, an option of the app's) becomes
// the app itself: this process is replaced by orbelle-app, the program beside this one, with the
// same arguments and the same process id.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "App/Intents/OrbelleCommandLine.h"

namespace {

// The folder of this program, links resolved: where the app's program lies beside it.
std::string ownFolder()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return {};
    const std::string executable(path, size_t(length));
    const size_t slash = executable.rfind('/');
    return slash == std::string::npos ? std::string() : executable.substr(0, slash);
}

} // namespace

int main(int argc, char *argv[])
{
    if (!OrbelleCommandLine::startsApp(argc, argv))
        return OrbelleCommandLine::run(argc, argv);

    const std::string app = ownFolder() + '/' + OrbelleCommandLine::appProgramName;
    ::execv(app.c_str(), argv);
    const int error = errno;
    std::fprintf(stderr, "orbelle: cannot start Orbelle: %s: %s\n", app.c_str(), std::strerror(error));
    return OrbelleCommandLine::failed;
}

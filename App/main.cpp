#include <QApplication>

#include <cstdlib>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // Tesseract's OpenMP runtime reads its thread limit when the library loads, before main runs,
    // and otherwise spins a core per thread for nothing. Start again with the limit set.
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        ::setenv("OMP_THREAD_LIMIT", "1", 1);
        ::execv("/proc/self/exe", argv);
        // Carry on without the limit if the restart failed: recognition still works, only slower.
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orbelle"));
    QApplication::setOrganizationDomain(QStringLiteral("orbelle.com"));
    QApplication::setQuitOnLastWindowClosed(false);
    return app.exec();
}

#include "tests/support/ApplicationTest.h"

#include <QApplication>

std::unique_ptr<QCoreApplication> ApplicationTest::s_application;

void ApplicationTest::SetUpTestSuite()
{
    if (QCoreApplication::instance())
        return;
    // A widget application on the offscreen platform: widgets, images, fonts and the clipboard work
    // without a display.
    // The application keeps argc and argv for its life and takes out the arguments it reads, so
    // each one gets a fresh set.
    static char arg0[] = "orbelle_tests", arg1[] = "-platform", arg2[] = "offscreen";
    static int argc;
    static char *argv[4];
    argc = 3;
    argv[0] = arg0;
    argv[1] = arg1;
    argv[2] = arg2;
    argv[3] = nullptr;
    s_application = std::make_unique<QApplication>(argc, argv);
}

void ApplicationTest::TearDownTestSuite()
{
    s_application.reset();
}

// The QApplication that the display tests need, made once for the whole binary on the xcb
// platform when an X display is there. gtest_main runs the tests; this registers itself as a
// global environment before that.

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class DisplayTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (QCoreApplication::instance() || qEnvironmentVariableIsEmpty("DISPLAY"))
            return; // each display test skips itself without a display
        static int argc = 3;
        static char arg0[] = "orbelle_display_tests", arg1[] = "-platform", arg2[] = "xcb";
        static char *argv[] = {arg0, arg1, arg2, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new DisplayTestEnvironment);

} // namespace

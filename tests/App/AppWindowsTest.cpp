/*
 * Checks how a link becomes a request for the settings window: a table pairs links with expected
 * answers, and one loop puts each through AppWindows::settingsRequest. The answer has two layers,
 * so that a refused link and a settings link without a usable pane stay distinct.
 */
#include "App/AppWindows.h"

#include <gtest/gtest.h>

#include "tests/support/TestPrinters.h"

namespace {

TEST(AppWindowsTest, SettingsLinks)
{
    using Request = std::optional<std::optional<SettingsPane>>;
    const Request ignored = std::nullopt;
    // Wrapping an empty inner optional leaves the outer one set: a request for settings with no
    // pane chosen. Writing nullopt here would give the same value as `ignored`.
    const Request plain = std::optional<SettingsPane>();
    struct Case
    {
        const char *link;
        Request request;
    };
    const Case cases[] = {
        {"orbelle://settings?pane=advanced", SettingsPane::advanced},
        {"ORBELLE://SETTINGS?pane=advanced", SettingsPane::advanced},
        {"orbelle://settings?pane=Advanced", plain},          // the pane is matched exactly
        {"orbelle://settings?pane=modules", SettingsPane::clipboard},
        {"orbelle://settings?pane=clipboard&pane=general", SettingsPane::clipboard},   // the first
        {"orbelle://settings?other=1&pane=appearance", SettingsPane::appearance},
        {"orbelle://settings", plain},
        {"orbelle://settings/", plain},
        {"orbelle://settings?pane", plain},
        {"orbelle://settings?pane=", plain},
        {"orbelle://settings?other=general", plain},
        {"orbelle://settings?pane=gen%65ral", SettingsPane::general},
        {"orbelle://other?pane=general", ignored},
        {"https://settings?pane=general", ignored},
        {"orbelle:settings?pane=general", ignored},            // no host
        {"orbelle://", ignored},
        {"", ignored},
        {"orbelle://set tings", ignored},                      // not a valid link
        {"orbelle://settings?pane=general;rm%20-rf%20~", plain},  // a value, never run
        {"orbelle://settings?pane=general rm", ignored},        // a blank is not valid in a link
    };
    for (const Case &c : cases) {
        // A failed expectation does not end the loop, so the trace tells which link it belongs to.
        SCOPED_TRACE(c.link);
        EXPECT_EQ(AppWindows::settingsRequest(QString::fromUtf8(c.link)), c.request);
    }
}

} // namespace

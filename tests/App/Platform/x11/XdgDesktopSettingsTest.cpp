/*
 * Checks which settings program XdgDesktopSettings starts for a desktop name and page, and which
 * app identifiers it takes for settings apps. The launcher is a callback given to the constructor,
 * so the tests record or refuse launches and no program is started.
 */
#include "App/Platform/x11/XdgDesktopSettings.h"

#include <gtest/gtest.h>

#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

TEST(XdgDesktopSettingsTest, OpensTheCurrentDesktopsSettingsAppAtThePage)
{
    struct Launch
    {
        QString program;
        QStringList arguments;
    };
    struct Case
    {
        const char *desktop;
        QString program;          // empty: no settings app known
        QStringList accessibility;
        QStringList privacy;
    };
    // The desktop name may be a colon-separated list, as in "ubuntu:GNOME". An empty page list
    // beside a known program means that the program is still launched, but without arguments.
    const Case cases[] = {
        {"GNOME", u"gnome-control-center"_s, {u"universal-access"_s}, {u"privacy"_s}},
        {"ubuntu:GNOME", u"gnome-control-center"_s, {u"universal-access"_s}, {u"privacy"_s}},
        {"KDE", u"systemsettings"_s, {u"kcm_access"_s}, {}},
        {"XFCE", u"xfce4-settings-manager"_s, {}, {}},
        {"X-Cinnamon", u"cinnamon-settings"_s, {u"universal-access"_s}, {u"privacy"_s}},
        {"openbox", {}, {}, {}},
        {"", {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desktop);
        QList<Launch> launches;
        // Records the launch and reports success, which open() is expected to pass on.
        XdgDesktopSettings settings(QString::fromLatin1(c.desktop), [&](const QString &program, const QStringList &arguments) {
            launches.append({program, arguments});
            return true;
        });
        const bool accessibility = settings.open(DesktopSettings::Page::accessibility);
        const bool privacy = settings.open(DesktopSettings::Page::clipboardPrivacy);
        if (c.program.isEmpty()) {
            EXPECT_FALSE(accessibility);
            EXPECT_FALSE(privacy);
            EXPECT_TRUE(launches.isEmpty());
            continue;
        }
        // Fatal, because the lines below index both launches: 0 is accessibility and 1 is privacy,
        // in the order of the open() calls.
        ASSERT_EQ(launches.size(), 2);
        EXPECT_EQ(launches.at(0).program, c.program);
        EXPECT_EQ(launches.at(0).arguments, c.accessibility);
        EXPECT_EQ(launches.at(1).arguments, c.privacy);
    }

    // A known program whose launch fails must make open() return false.
    XdgDesktopSettings failing(u"GNOME"_s, [](const QString &, const QStringList &) { return false; });
    EXPECT_FALSE(failing.open(DesktopSettings::Page::accessibility));
}

TEST(XdgDesktopSettingsTest, KnowsTheSettingsAppsByTheirIdentifiers)
{
    // openbox has no settings app of its own, so recognition must not depend on the current
    // desktop.
    const XdgDesktopSettings settings(u"openbox"_s, [](const QString &, const QStringList &) { return true; });
    for (const char *id : {"org.gnome.Settings", "gnome-control-center", "systemsettings", "org.kde.systemsettings",
                           "xfce4-settings-manager"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(settings.isSettingsApp(RunningApplication{QString::fromLatin1(id), {}}));
    }
    // A shared "org.gnome." prefix or the bare word "settings" is not enough for a match.
    for (const char *id : {"org.gnome.TextEditor", "", "settings"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(settings.isSettingsApp(RunningApplication{QString::fromLatin1(id), {}}));
    }
}

} // namespace

#include "App/Platform/XdgMotionSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Two configuration folders, the user's first; each row writes some files and expects the switch.
struct MotionCase
{
    const char *name;
    QList<std::pair<QString, QByteArray>> files;   // path below the folders, contents
    bool reduced;
};

TEST(XdgMotionSettingsTest, FollowsTheDesktopsAnimationSwitch)
{
    const MotionCase cases[] = {
        {"NoFiles", {}, false},
        {"GtkAnimationsOff", {{u"user/gtk-3.0/settings.ini"_s, "[Settings]\ngtk-enable-animations=false\n"}}, true},
        {"GtkZeroWithBlanks", {{u"user/gtk-4.0/settings.ini"_s, "[Settings]\n  gtk-enable-animations = 0 \n"}}, true},
        {"GtkAnimationsOn", {{u"user/gtk-3.0/settings.ini"_s, "[Settings]\ngtk-enable-animations=true\n"}}, false},
        {"GtkKeyInAnotherGroup", {{u"user/gtk-3.0/settings.ini"_s, "[Other]\ngtk-enable-animations=false\n"}}, false},
        {"GtkUnreadableValue", {{u"user/gtk-3.0/settings.ini"_s, "[Settings]\ngtk-enable-animations=maybe\n"}}, false},
        {"UserFileWinsOverSystemFile",
         {{u"user/gtk-3.0/settings.ini"_s, "[Settings]\ngtk-enable-animations=true\n"},
          {u"system/gtk-3.0/settings.ini"_s, "[Settings]\ngtk-enable-animations=false\n"}}, false},
        {"SystemFileWhenTheUserSaysNothing",
         {{u"user/gtk-3.0/settings.ini"_s, "[Settings]\ngtk-theme-name=Adwaita\n"},
          {u"system/gtk-3.0/settings.ini"_s, "[Settings]\ngtk-enable-animations=no\n"}}, true},
        {"KdeFactorZero", {{u"user/kdeglobals"_s, "[General]\nfoo=1\n\n[KDE]\nAnimationDurationFactor=0\n"}}, true},
        {"KdeFactorWithFlag", {{u"user/kdeglobals"_s, "[KDE]\nAnimationDurationFactor[$e]=0\n"}}, true},
        {"KdeSlowAnimations", {{u"user/kdeglobals"_s, "[KDE]\nAnimationDurationFactor=0.5\n"}}, false},
    };
    for (const MotionCase &row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        for (const auto &[path, contents] : row.files) {
            const QString full = root.filePath(path);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
            QFile file(full);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        const XdgMotionSettings settings({root.filePath(u"user"_s), root.filePath(u"system"_s)});
        EXPECT_EQ(settings.reduceMotionEnabled(), row.reduced);
        EXPECT_FALSE(settings.isLowPowerModeEnabled());
    }
}

} // namespace

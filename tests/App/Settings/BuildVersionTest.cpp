// One version for the whole build: the project file's (the build hands it to this file as
// ORBELLE_PROJECT_VERSION), shown in the About rows and sent by the update check.

#include "Kit/Support/BuildVersion.h"

#include <gtest/gtest.h>

#include "App/Settings/SettingsEnvironment.h"
#include "App/Updates/UpdateConfiguration.h"
#include "App/Updates/UpdateServiceClient.h"
#include "tests/support/TestPrinters.h"

namespace {

TEST(BuildVersionTest, AboutAndTheUpdateCheckReadTheProjectsVersion)
{
    const QString project = QStringLiteral(ORBELLE_PROJECT_VERSION);
    ASSERT_FALSE(project.isEmpty());
    EXPECT_EQ(BuildVersion::version(), project);
    EXPECT_EQ(SettingsEnvironment{}.version, project);
    EXPECT_EQ(UpdateConfiguration::build().appVersion, project);
    EXPECT_EQ(UpdateServiceClient::userAgent(UpdateConfiguration::build().appVersion),
              QStringLiteral("Orbelle/") + project + QStringLiteral(" (Linux)"));
}

} // namespace

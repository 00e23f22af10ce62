#include "App/Shell/AppState.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>

#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeHapticPerformer.h"
#include "App/Platform/fake/FakeMotionSettings.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Shell/AppSettingsKeys.h"
#include "Kit/Support/Json.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using Keys = AppSettingsKeys;

namespace {

class AppStateSettingsTest : public ::testing::Test
{
protected:
    std::unique_ptr<AppState> makeState()
    {
        AppState::Environment environment;
        environment.defaults = &defaults;
        environment.scheduler = &scheduler;
        environment.haptics = &haptics;
        environment.motion = &motion;
        return std::make_unique<AppState>(environment);
    }

    UserDefaults defaults;
    FakeScheduler scheduler;
    FakeHapticPerformer haptics;
    FakeMotionSettings motion;
};

// One setting: its key, how AppState reads it, its default, a stored value of its own type and
// what that reads as, and a stored value of another type.
struct SettingCase
{
    QLatin1String key;
    std::function<QVariant(const AppState &)> read;
    QVariant fallback;
    Json::Value ownType;
    QVariant ownValue;
    Json::Value otherType;
};

const std::vector<SettingCase> &settingCases()
{
    static const std::vector<SettingCase> cases = {
        {Keys::clipboardEnabled, [](const AppState &s) { return QVariant(s.clipboardEnabled()); },
         true, Json::Value(false), false, Json::Value("false")},
        {Keys::animationSpeed, [](const AppState &s) { return QVariant(s.animationSpeed()); },
         1.0, Json::Value(2), 2.0, Json::Value("2")},
        {Keys::bounceAmount, [](const AppState &s) { return QVariant(s.bounceAmount()); },
         0.12, Json::Value(0.4), 0.4, Json::Value(true)},
        {Keys::animationLevel, [](const AppState &s) { return QVariant(s.animationLevelRaw()); },
         u"full"_s, Json::Value("subtle"), u"subtle"_s, Json::Value(1)},
        {Keys::reduceMotion, [](const AppState &s) { return QVariant(s.reduceMotion()); },
         false, Json::Value(true), true, Json::Value(1)},
        {Keys::showMenuBarIcon, [](const AppState &s) { return QVariant(s.showMenuBarIcon()); },
         true, Json::Value(false), false, Json::Value(0)},
        {Keys::showOnAllSpaces, [](const AppState &s) { return QVariant(s.showOnAllSpaces()); },
         true, Json::Value(false), false, Json::Value("no")},
        {Keys::launchAtLogin, [](const AppState &s) { return QVariant(s.launchAtLogin()); },
         false, Json::Value(true), true, Json::Value("yes")},
        {Keys::showInScreenRecordings,
         [](const AppState &s) { return QVariant(s.showInScreenRecordings()); }, true,
         Json::Value(false), false, Json::Value::array({false})},
        {Keys::expandedAutoDismissDelay,
         [](const AppState &s) { return QVariant(s.expandedAutoDismissDelay()); }, 1.0,
         Json::Value(0), 0.0, Json::Value("0")},
        {Keys::hoverExpandDelay, [](const AppState &s) { return QVariant(s.hoverExpandDelay()); },
         0.3, Json::Value(0.75), 0.75, Json::Value(false)},
        // An integer setting: a fractional number is another type.
        {Keys::notchHapticIntensity,
         [](const AppState &s) { return QVariant(s.notchHapticIntensity()); }, qint64(2),
         Json::Value(3), qint64(3), Json::Value(3.0)},
        {Keys::allowQuitHotkey, [](const AppState &s) { return QVariant(s.allowQuitHotkey()); },
         true, Json::Value(false), false, Json::Value(0)},
        {Keys::hideOnFullscreen, [](const AppState &s) { return QVariant(s.hideOnFullscreen()); },
         true, Json::Value(false), false, Json::Value("off")},
        {Keys::displayIdentifier, [](const AppState &s) { return QVariant(s.displayIdentifier()); },
         QString(), Json::Value("all"), u"all"_s, Json::Value(2)},
        {Keys::onboardingCompleted,
         [](const AppState &s) { return QVariant(s.onboardingCompleted()); }, false,
         Json::Value(true), true, Json::Value("true")},
        {Keys::debugAlwaysShowOnboarding,
         [](const AppState &s) { return QVariant(s.debugAlwaysShowOnboarding()); }, false,
         Json::Value(true), true, Json::Value(nullptr)},
    };
    return cases;
}

// Read on every access: a missing key or a value of another type reads as the default, a value of
// the setting's type as itself; and reading never writes.
TEST_F(AppStateSettingsTest, SettingsReadTheirDefaultUnlessStoredWithTheirType)
{
    const std::unique_ptr<AppState> state = makeState();
    QSignalSpy writes(&defaults, &UserDefaults::changed);
    for (const SettingCase &row : settingCases()) {
        SCOPED_TRACE(row.key.data());
        EXPECT_EQ(row.read(*state), row.fallback) << "missing";
        defaults.setValue(row.key, row.otherType);
        EXPECT_EQ(row.read(*state), row.fallback) << "another type";
        defaults.setValue(row.key, row.ownType);
        EXPECT_EQ(row.read(*state), row.ownValue) << "its own type";
    }
    EXPECT_EQ(writes.count(), 2 * int(settingCases().size()));
}

TEST_F(AppStateSettingsTest, AnEmptyDomainWritesNothingOnCreationOrRead)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    UserDefaults onDisk(folder.filePath(u"orbelle/com.orbelle.Orbelle.json"_s));
    QSignalSpy writes(&onDisk, &UserDefaults::changed);
    AppState::Environment environment;
    environment.defaults = &onDisk;
    environment.scheduler = &scheduler;
    AppState state(environment);
    for (const SettingCase &row : settingCases())
        EXPECT_EQ(row.read(state), row.fallback);
    EXPECT_EQ(state.notchlessStyle(), NotchlessIslandStyle::hidden);
    EXPECT_EQ(state.islandAccent(), IslandAccent::yellow);
    (void)state.islandAnimation();
    (void)state.prefersReducedMotion();
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(onDisk.filePath()));
}

TEST_F(AppStateSettingsTest, AssignmentsStoreAtOnceWithTheSettingsType)
{
    const std::unique_ptr<AppState> state = makeState();
    state->setNotchHapticIntensity(3);
    state->setAnimationSpeed(1.5);
    state->setHoverExpandDelay(0);
    state->setDisplayIdentifier(u"2"_s);
    EXPECT_EQ(defaults.integer(Keys::notchHapticIntensity), 3);
    EXPECT_EQ(defaults.value(Keys::animationSpeed), Json::Value(1.5));
    EXPECT_EQ(defaults.number(Keys::hoverExpandDelay), 0.0);
    EXPECT_EQ(defaults.string(Keys::displayIdentifier), u"2"_s);
    EXPECT_EQ(state->hoverExpandDelay(), 0.0);
}

TEST_F(AppStateSettingsTest, FormerLockKeyIsRemovedAtCreationAndTheLockStartsOff)
{
    defaults.setBoolean(Keys::legacyLockFullExpandedInPlace, true);
    defaults.setBoolean(Keys::reduceMotion, true);
    const std::unique_ptr<AppState> state = makeState();
    EXPECT_FALSE(defaults.contains(Keys::legacyLockFullExpandedInPlace));
    EXPECT_TRUE(defaults.contains(Keys::reduceMotion));
    EXPECT_FALSE(state->lockFullExpandedInPlace());
}

TEST_F(AppStateSettingsTest, PublishedStyleAndAccentStartFromStoreAndRewriteOnEveryAssignment)
{
    defaults.setString(Keys::notchlessStyle, u"Pill"_s);
    defaults.setString(Keys::islandAccent, u"teal"_s);
    const std::unique_ptr<AppState> state = makeState();
    EXPECT_EQ(state->notchlessStyle(), NotchlessIslandStyle::hidden);
    EXPECT_EQ(state->islandAccent(), IslandAccent::teal);

    QSignalSpy styleChanges(state.get(), &AppState::notchlessStyleChanged);
    QSignalSpy accentChanges(state.get(), &AppState::islandAccentChanged);
    state->setNotchlessStyle(NotchlessIslandStyle::hidden);   // same value: the key is rewritten
    EXPECT_EQ(defaults.string(Keys::notchlessStyle), u"hidden"_s);
    EXPECT_EQ(styleChanges.count(), 0);
    state->setNotchlessStyle(NotchlessIslandStyle::count);
    state->setNotchlessStyle(NotchlessIslandStyle::count);
    EXPECT_EQ(styleChanges.count(), 1);
    state->setIslandAccent(IslandAccent::graphite);
    EXPECT_EQ(defaults.string(Keys::islandAccent), u"graphite"_s);
    EXPECT_EQ(accentChanges.count(), 1);

    // Published values are read once: a later write behind AppState's back is not picked up.
    defaults.setString(Keys::islandAccent, u"blue"_s);
    EXPECT_EQ(state->islandAccent(), IslandAccent::graphite);
    EXPECT_EQ(storedIslandAccent(defaults), IslandAccent::blue);
}

// Resetting removes every setting and reads the two published ones again, so that the island draws
// what is stored, without storing the defaults back.
TEST_F(AppStateSettingsTest, ResetAllSettingsReloadsStyleAndAccent)
{
    const std::unique_ptr<AppState> state = makeState();
    state->setNotchlessStyle(NotchlessIslandStyle::icon);
    state->setIslandAccent(IslandAccent::pink);
    state->setHoverExpandDelay(2);
    state->setAnimationLevelRaw(u"subtle"_s);
    QSignalSpy styleChanges(state.get(), &AppState::notchlessStyleChanged);
    QSignalSpy accentChanges(state.get(), &AppState::islandAccentChanged);

    state->resetAllSettings();

    EXPECT_EQ(state->notchlessStyle(), NotchlessIslandStyle::hidden);
    EXPECT_EQ(state->islandAccent(), IslandAccent::yellow);
    ASSERT_EQ(styleChanges.count(), 1);
    EXPECT_EQ(styleChanges.at(0).at(0).value<NotchlessIslandStyle>(), NotchlessIslandStyle::hidden);
    EXPECT_EQ(accentChanges.count(), 1);
    EXPECT_EQ(state->hoverExpandDelay(), 0.3);
    EXPECT_EQ(state->animationLevelRaw(), u"full"_s);
    EXPECT_FALSE(defaults.contains(Keys::notchlessStyle));
    EXPECT_FALSE(defaults.contains(Keys::islandAccent));
}

TEST_F(AppStateSettingsTest, QuitHotkeyIsAllowedUnlessABooleanFalseIsStored)
{
    struct Row { const char *name; std::optional<Json::Value> stored; bool allowed; };
    const Row rows[] = {
        {"Missing", std::nullopt, true},
        {"String", Json::Value("false"), true},
        {"Number", Json::Value(0), true},
        {"True", Json::Value(true), true},
        {"False", Json::Value(false), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        UserDefaults store;
        if (row.stored)
            store.setValue(Keys::allowQuitHotkey, *row.stored);
        EXPECT_EQ(AppState::isQuitHotkeyAllowed(store), row.allowed);
    }
}

// The settings decide first; the system is asked only when they did not.
TEST_F(AppStateSettingsTest, ReducedMotionFromTheSettingsThenTheSystem)
{
    struct Row
    {
        const char *name;
        bool reduceMotion;
        QString level;
        bool lowPower, systemReduce;
        bool reduced;
        bool systemRead;
    };
    const Row rows[] = {
        {"Nothing", false, u"full"_s, false, false, false, true},
        {"Setting", true, u"full"_s, false, false, true, false},
        {"ReducedLevel", false, u"reduced"_s, false, false, true, false},
        {"UnknownLevelIsNotReduced", false, u"Reduced"_s, false, false, false, true},
        {"LowPowerMode", false, u"full"_s, true, false, true, true},
        {"DesktopSwitch", false, u"subtle"_s, false, true, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        UserDefaults store;
        FakeMotionSettings system;
        system.lowPowerMode = row.lowPower;
        system.reduceMotion = row.systemReduce;
        AppState::Environment environment;
        environment.defaults = &store;
        environment.scheduler = &scheduler;
        environment.motion = &system;
        AppState state(environment);
        state.setReduceMotion(row.reduceMotion);
        state.setAnimationLevelRaw(row.level);
        state.setBounceAmount(1.0);
        EXPECT_EQ(state.prefersReducedMotion(), row.reduced);
        EXPECT_EQ(system.reads() > 0, row.systemRead);
        const IslandAnimation animation = state.islandAnimation();
        EXPECT_EQ(animation.kind(), row.reduced ? IslandAnimation::Kind::easeOut
                                                : IslandAnimation::Kind::spring);
        if (row.reduced) {
            EXPECT_EQ(animation.duration(), std::chrono::milliseconds(140));
        }
    }
}

// Hand-edited speed and bounce never give the spring an infinite or NaN damping.
TEST_F(AppStateSettingsTest, OutOfRangeSpeedAndBounceAreClampedBeforeTheSpring)
{
    const std::unique_ptr<AppState> state = makeState();
    defaults.setNumber(Keys::bounceAmount, -7);
    defaults.setNumber(Keys::animationSpeed, -1);
    const IslandAnimation slow = state->islandAnimation();
    EXPECT_DOUBLE_EQ(slow.dampingFraction(), 0.85);
    EXPECT_DOUBLE_EQ(slow.response(), 1.0);
    defaults.setNumber(Keys::bounceAmount, 9);
    defaults.setNumber(Keys::animationSpeed, 4);
    const IslandAnimation quick = state->islandAnimation();
    EXPECT_DOUBLE_EQ(quick.dampingFraction(), 0.35);
    EXPECT_DOUBLE_EQ(quick.response(), 0.125);
    EXPECT_LT(quick.duration(), slow.duration());
}

} // namespace

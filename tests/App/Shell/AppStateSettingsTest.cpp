/*
 * Checks how AppState reads, stores and announces its settings against a UserDefaults store, with
 * fakes in place of the scheduler, the haptics and the system's motion settings. Values go in at
 * one end, through the store, an AppSettings item or a setter of the state, and are read back at
 * the other, which shows that both ends share one store. Signal spies count the store's writes and
 * the state's announcements, so the point at which a spy is attached decides what it counts. The
 * state is given plain pointers to its store and fakes, which therefore have to outlive it.
 */
#include "App/Island/AppState.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>

#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeHapticPerformer.h"
#include "App/Platform/fake/FakeMotionSettings.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "Kit/Support/Json.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// The store and the fakes are members, so they are destroyed after the test body's locals, among
// them the state that points to them.
class AppStateSettingsTest : public ::testing::Test
{
protected:
    // A test that needs a value to be present at creation writes it to `defaults` before calling
    // this; anything written later shows what the living state picks up.
    std::unique_ptr<AppState> makeState()
    {
        AppState::Environment environment;
        // The tests call AppSettings::of(defaults) again to get keys and items, so they address
        // the same store as the state does.
        environment.settings = &AppSettings::of(defaults);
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

// One setting: its key, how it reads through the state's settings, its default, a stored value of
// its own type and what that reads as, and a stored value of another type that can't be read as
// its type.
struct SettingCase
{
    QString key;
    // Takes the state at call time, so one table of rows serves any state, and the read goes
    // through the state rather than straight to the store.
    std::function<QVariant(const AppState &)> read;
    QVariant fallback;
    Json::Value ownType;
    QVariant ownValue;
    // Must be a value the setting's read rule rejects, not merely one of another JSON type: the
    // text "false", for example, counts as false for the quit hot key, so that row uses the number
    // 0.
    Json::Value otherType;
};

// `settings` supplies only the keys; the values come from the state later handed to `read`. The
// style and the accent are not in the table, because the state publishes them through getters of
// its own.
std::vector<SettingCase> settingCases(const AppSettings &settings)
{
    // In each row `ownValue` differs from `fallback`, so a read that ignored the store would fail.
    // The wrong-typed values expose a loose conversion too: taking 0 as false would turn
    // showMenuBarIcon off, while its default is true, and taking 1 as true would turn reduceMotion
    // on, while its default is false.
    const std::vector<SettingCase> cases = {
        {settings.clipboardEnabled.key(),
         [](const AppState &s) { return QVariant(s.settings().clipboardEnabled.value()); }, true,
         Json::Value(false), false, Json::Value("no")},
        {settings.animationSpeed.key(), [](const AppState &s) { return QVariant(s.settings().animationSpeed.value()); },
         1.0, Json::Value(2), 2.0, Json::Value("fast")},
        {settings.bounceAmount.key(), [](const AppState &s) { return QVariant(s.settings().bounceAmount.value()); },
         0.12, Json::Value(0.4), 0.4, Json::Value(true)},
        {settings.animationLevel.key(), [](const AppState &s) { return QVariant(s.settings().animationLevel.value()); },
         u"full"_s, Json::Value("subtle"), u"subtle"_s, Json::Value(1)},
        {settings.reduceMotion.key(), [](const AppState &s) { return QVariant(s.settings().reduceMotion.value()); },
         false, Json::Value(true), true, Json::Value(1)},
        {settings.showMenuBarIcon.key(),
         [](const AppState &s) { return QVariant(s.settings().showMenuBarIcon.value()); }, true,
         Json::Value(false), false, Json::Value(0)},
        {settings.showOnAllSpaces.key(),
         [](const AppState &s) { return QVariant(s.settings().showOnAllSpaces.value()); }, true,
         Json::Value(false), false, Json::Value("no")},
        {settings.launchAtLogin.key(), [](const AppState &s) { return QVariant(s.settings().launchAtLogin.value()); },
         false, Json::Value(true), true, Json::Value("yes")},
        {settings.showInScreenRecordings.key(),
         [](const AppState &s) { return QVariant(s.settings().showInScreenRecordings.value()); }, true,
         Json::Value(false), false, Json::Value::array({false})},
        {settings.expandedAutoDismissDelay.key(),
         [](const AppState &s) { return QVariant(s.settings().expandedAutoDismissDelay.value()); }, 1.0,
         Json::Value(0), 0.0, Json::Value::array({0})},
        {settings.hoverExpandDelay.key(),
         [](const AppState &s) { return QVariant(s.settings().hoverExpandDelay.value()); }, 0.3,
         Json::Value(0.75), 0.75, Json::Value(false)},
        {settings.notchHapticIntensity.key(),
         [](const AppState &s) { return QVariant(s.settings().notchHapticIntensity.value()); }, qint64(2),
         Json::Value(3), qint64(3), Json::Value("strong")},
        {settings.allowQuitHotkey.key(),
         [](const AppState &s) { return QVariant(s.settings().allowQuitHotkey.value()); }, true,
         Json::Value(false), false, Json::Value(0)},
        {settings.hideOnFullscreen.key(),
         [](const AppState &s) { return QVariant(s.settings().hideOnFullscreen.value()); }, true,
         Json::Value(false), false, Json::Value("off")},
        {settings.displayIdentifier.key(),
         [](const AppState &s) { return QVariant(s.settings().displayIdentifier.value()); }, QString(),
         Json::Value("all"), u"all"_s, Json::Value(2)},
        {settings.onboardingCompleted.key(),
         [](const AppState &s) { return QVariant(s.settings().onboardingCompleted.value()); }, false,
         Json::Value(true), true, Json::Value("done")},
        {settings.debugAlwaysShowOnboarding.key(),
         [](const AppState &s) { return QVariant(s.settings().debugAlwaysShowOnboarding.value()); }, false,
         Json::Value(true), true, Json::Value(nullptr)},
    };
    return cases;
}

// Read on every access: a missing key or an unreadable value reads as the default, a value of the
// setting's type as itself; and reading never writes. (The conversions of readable values of
// another type are the settings' own read rule.)
TEST_F(AppStateSettingsTest, SettingsReadTheirDefaultUnlessStoredWithTheirType)
{
    const std::unique_ptr<AppState> state = makeState();
    // Attached after the state is made, so only the writes of the loop below are counted.
    QSignalSpy writes(&defaults, &UserDefaults::changed);
    const std::vector<SettingCase> cases = settingCases(state->settings());
    for (const SettingCase &row : cases) {
        SCOPED_TRACE(row.key.data());
        // Has to come before the two writes, while the row's key is still absent from the store.
        EXPECT_EQ(row.read(*state), row.fallback) << "missing";
        defaults.setValue(row.key, row.otherType);
        EXPECT_EQ(row.read(*state), row.fallback) << "another type";
        defaults.setValue(row.key, row.ownType);
        EXPECT_EQ(row.read(*state), row.ownValue) << "its own type";
    }
    // Two setValue calls for each row and nothing from the reads: 17 rows give 34 changes.
    EXPECT_EQ(writes.count(), 2 * int(cases.size()));
}

TEST_F(AppStateSettingsTest, AnEmptyDomainWritesNothingOnCreationOrRead)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The file lies in a subfolder that the test does not create, so the existence check at the
    // end starts from nothing on disk.
    UserDefaults onDisk(folder.filePath(u"orbelle/com.orbelle.Orbelle.json"_s));
    // Attached before the state is made, unlike in the test above, so a write during creation
    // would be counted as well.
    QSignalSpy writes(&onDisk, &UserDefaults::changed);
    AppState::Environment environment;
    environment.settings = &AppSettings::of(onDisk);
    // Haptics and motion are left unset here, so creation and the motion reads below also have to
    // work without them.
    environment.scheduler = &scheduler;
    AppState state(environment);
    for (const SettingCase &row : settingCases(state.settings()))
        EXPECT_EQ(row.read(state), row.fallback);
    EXPECT_EQ(state.notchlessStyle(), NotchlessIslandStyle::hidden);
    EXPECT_EQ(state.islandAccent(), IslandAccent::yellow);
    (void)state.islandAnimation();
    (void)state.prefersReducedMotion();
    // The results of the two calls above are dropped; they run only to show that they write
    // nothing. The count catches a change that has not reached the disk, and the check after it
    // catches a file created without a change.
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(onDisk.filePath()));
}

TEST_F(AppStateSettingsTest, AssignmentsStoreAtOnceWithTheSettingsType)
{
    const std::unique_ptr<AppState> state = makeState();
    state->settings().notchHapticIntensity.set(3);
    state->settings().animationSpeed.set(1.5);
    // Zero is a real value and must not be confused with a missing key, which would read as 0.3;
    // it is checked below both in the store and through the state.
    state->settings().hoverExpandDelay.set(0);
    state->settings().displayIdentifier.set(u"2"_s);
    EXPECT_EQ(defaults.integer(AppSettings::of(defaults).notchHapticIntensity.key()), 3);
    // Compares the raw JSON value, so a speed stored as the text "1.5" would fail.
    EXPECT_EQ(defaults.value(AppSettings::of(defaults).animationSpeed.key()), Json::Value(1.5));
    EXPECT_EQ(defaults.number(AppSettings::of(defaults).hoverExpandDelay.key()), 0.0);
    EXPECT_EQ(defaults.string(AppSettings::of(defaults).displayIdentifier.key()), u"2"_s);
    EXPECT_EQ(state->settings().hoverExpandDelay.value(), 0.0);
}

TEST_F(AppStateSettingsTest, FormerLockKeyIsRemovedAtCreationAndTheLockStartsOff)
{
    // Stored as true before creation, so the lock starting off shows that the old value is dropped
    // rather than adopted.
    defaults.setBoolean(AppSettings::of(defaults).formerLockFullExpandedInPlace.key(), true);
    // An unrelated key as a control: creation must remove the former lock key and leave this one
    // in place.
    defaults.setBoolean(AppSettings::of(defaults).reduceMotion.key(), true);
    const std::unique_ptr<AppState> state = makeState();
    EXPECT_FALSE(defaults.contains(AppSettings::of(defaults).formerLockFullExpandedInPlace.key()));
    EXPECT_TRUE(defaults.contains(AppSettings::of(defaults).reduceMotion.key()));
    EXPECT_FALSE(state->lockFullExpandedInPlace());
}

TEST_F(AppStateSettingsTest, PublishedStyleAndAccentStartFromStoreAndRewriteOnEveryAssignment)
{
    // "Pill" names no style, so the state falls back to hidden, while "teal" is a known accent and
    // is taken as it is.
    defaults.setString(AppSettings::of(defaults).notchlessStyle.key(), u"Pill"_s);
    defaults.setString(AppSettings::of(defaults).islandAccent.key(), u"teal"_s);
    const std::unique_ptr<AppState> state = makeState();
    EXPECT_EQ(state->notchlessStyle(), NotchlessIslandStyle::hidden);
    EXPECT_EQ(state->islandAccent(), IslandAccent::teal);

    QSignalSpy styleChanges(state.get(), &AppState::notchlessStyleChanged);
    QSignalSpy accentChanges(state.get(), &AppState::islandAccentChanged);
    // The state already reads hidden while the store holds "Pill", so a setter that returned early
    // on an equal value would leave the unreadable text stored.
    state->setNotchlessStyle(NotchlessIslandStyle::hidden);   // same value: the key is rewritten
    EXPECT_EQ(defaults.string(AppSettings::of(defaults).notchlessStyle.key()), u"hidden"_s);
    EXPECT_EQ(styleChanges.count(), 0);
    // `count` is a real style, stored under the text "count", not the number of enumerators. Of
    // the two equal assignments only the first changes the value, hence one signal.
    state->setNotchlessStyle(NotchlessIslandStyle::count);
    state->setNotchlessStyle(NotchlessIslandStyle::count);
    EXPECT_EQ(styleChanges.count(), 1);
    state->setIslandAccent(IslandAccent::graphite);
    EXPECT_EQ(defaults.string(AppSettings::of(defaults).islandAccent.key()), u"graphite"_s);
    EXPECT_EQ(accentChanges.count(), 1);

    EXPECT_EQ(state->islandAccent(), IslandAccent::graphite);
    EXPECT_EQ(state->notchlessStyle(), NotchlessIslandStyle::count);
}

// Resetting removes every setting and reads the two published ones again, so that the island draws
// what is stored, without storing the defaults back.
TEST_F(AppStateSettingsTest, ResetAllSettingsReloadsStyleAndAccent)
{
    const std::unique_ptr<AppState> state = makeState();
    // All four values are moved off their defaults first, so that each check after the reset can
    // tell a reset value from an untouched one.
    state->setNotchlessStyle(NotchlessIslandStyle::icon);
    state->setIslandAccent(IslandAccent::pink);
    state->settings().hoverExpandDelay.set(2);
    state->settings().animationLevel.set(u"subtle"_s);
    // Attached after the assignments above, so the counts belong to the reset alone.
    QSignalSpy styleChanges(state.get(), &AppState::notchlessStyleChanged);
    QSignalSpy accentChanges(state.get(), &AppState::islandAccentChanged);

    state->resetAllSettings();

    EXPECT_EQ(state->notchlessStyle(), NotchlessIslandStyle::hidden);
    EXPECT_EQ(state->islandAccent(), IslandAccent::yellow);
    // An assertion that stops the test, because the next line indexes the first signal and there
    // would be none to read.
    ASSERT_EQ(styleChanges.count(), 1);
    EXPECT_EQ(styleChanges.at(0).at(0).value<NotchlessIslandStyle>(), NotchlessIslandStyle::hidden);
    EXPECT_EQ(accentChanges.count(), 1);
    EXPECT_EQ(state->settings().hoverExpandDelay.value(), 0.3);
    EXPECT_EQ(state->settings().animationLevel.value(), u"full"_s);
    // Reloading through the setters would fail here, as they write the key even when the value
    // stays the same.
    EXPECT_FALSE(defaults.contains(AppSettings::of(defaults).notchlessStyle.key()));
    EXPECT_FALSE(defaults.contains(AppSettings::of(defaults).islandAccent.key()));
}

TEST_F(AppStateSettingsTest, QuitHotkeyIsAllowedUnlessFalseIsStored)
{
    // An empty `stored` means that the key is not written at all, which is different from storing
    // a JSON null.
    struct Row { const char *name; std::optional<Json::Value> stored; bool allowed; };
    // Only the boolean false and the text "false" forbid the hot key. "no" and 0 cannot be read as
    // a boolean here, so they give the default, true.
    const Row rows[] = {
        {"Missing", std::nullopt, true},
        {"FalseAsText", Json::Value("false"), false},
        {"OtherText", Json::Value("no"), true},
        {"Number", Json::Value(0), true},
        {"True", Json::Value(true), true},
        {"False", Json::Value(false), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new store for each row, so the "Missing" case cannot see a value left by another row.
        UserDefaults store;
        if (row.stored)
            store.setValue(AppSettings::of(store).allowQuitHotkey.key(), *row.stored);
        // Asked of the settings alone; no AppState has to exist for the answer.
        EXPECT_EQ(AppState::isQuitHotkeyAllowed(AppSettings::of(store)), row.allowed);
    }
}

class AppStatePublishedSettingsTest : public ApplicationTest
{
protected:
    // The store comes from the caller, since the test needs one backed by a file it can rewrite.
    // The caller must keep it alive longer than the returned state.
    std::unique_ptr<AppState> makeState(UserDefaults &defaults)
    {
        AppState::Environment environment;
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &scheduler;
        return std::make_unique<AppState>(environment);
    }

    FakeScheduler scheduler;
};

// The style and the accent are the items' readings, whoever wrote them: a write on the item
// itself, and one another program made to the settings file (taken in with this object's next
// write), reach the getters and are announced once each, with the new value.
TEST_F(AppStatePublishedSettingsTest, WritesByOthersReachTheGettersAndSignals)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"settings.json"_s);
    UserDefaults defaults(path);
    AppSettings &settings = AppSettings::of(defaults);
    // Declared after `defaults`, so it is destroyed before the store it points to.
    const std::unique_ptr<AppState> state = makeState(defaults);
    QSignalSpy styleChanges(state.get(), &AppState::notchlessStyleChanged);
    QSignalSpy accentChanges(state.get(), &AppState::islandAccentChanged);

    // On the item: announced at once.
    settings.islandAccent.set(u"purple"_s);
    // Both writes go round the state's own setters, and the checks that follow do not wait, so the
    // getters and signals must be up to date as soon as `set` returns.
    settings.notchlessStyle.set(u"icon"_s);
    EXPECT_EQ(state->islandAccent(), IslandAccent::purple);
    EXPECT_EQ(state->notchlessStyle(), NotchlessIslandStyle::icon);
    ASSERT_EQ(accentChanges.count(), 1);
    EXPECT_EQ(accentChanges.at(0).at(0).value<IslandAccent>(), IslandAccent::purple);
    ASSERT_EQ(styleChanges.count(), 1);
    EXPECT_EQ(styleChanges.at(0).at(0).value<NotchlessIslandStyle>(), NotchlessIslandStyle::icon);
    // Puts purple and icon in the file first, so they are not still waiting to be written when the
    // file is replaced below.
    defaults.flush();

    // In the file, by another program.
    {
        // The inner block closes the file at its end, so the new text is written out before the
        // store is touched again.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"appearance.islandAccent": "teal", "island.notchlessStyle": "count"})");
    }
    // The key is unrelated to style and accent, so any change seen in those two comes from the
    // file and not from this write.
    defaults.setInteger(u"x.mine"_s, 1);   // a write of ours takes the file's changes in
    defaults.flush();
    // Waits for at least two signals rather than exactly two, so a surplus one ends the wait and
    // is then caught by the exact counts below.
    EXPECT_TRUE(QTest::qWaitFor([&] { return accentChanges.count() >= 2 && styleChanges.count() >= 2; }));
    EXPECT_EQ(state->islandAccent(), IslandAccent::teal);
    EXPECT_EQ(state->notchlessStyle(), NotchlessIslandStyle::count);
    ASSERT_EQ(accentChanges.count(), 2);
    // Index 1 is the announcement of the change in the file; index 0 was purple, from the write on
    // the item.
    EXPECT_EQ(accentChanges.at(1).at(0).value<IslandAccent>(), IslandAccent::teal);
    ASSERT_EQ(styleChanges.count(), 2);
    EXPECT_EQ(styleChanges.at(1).at(0).value<NotchlessIslandStyle>(), NotchlessIslandStyle::count);

    // A rewrite of the same value is no change.
    settings.islandAccent.set(u"teal"_s);
    EXPECT_EQ(accentChanges.count(), 2);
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
        // Whether the system's motion settings are expected to have been asked at all, separately
        // from the answer.
        bool systemRead;
    };
    // The setting or the level "reduced" settles the matter without a system read. The level is
    // matched by exact case, so "Reduced" does not count and the system is asked; "subtle" does
    // not reduce motion either, and in that row the desktop's switch does.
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
        // A new fake for each row, so its read count starts afresh.
        FakeMotionSettings system;
        system.lowPowerMode = row.lowPower;
        system.reduceMotion = row.systemReduce;
        AppState::Environment environment;
        environment.settings = &AppSettings::of(store);
        environment.scheduler = &scheduler;
        environment.motion = &system;
        AppState state(environment);
        // Set after the state is made, which works because the settings are read on every access.
        state.settings().reduceMotion.set(row.reduceMotion);
        state.settings().animationLevel.set(row.level);
        state.settings().bounceAmount.set(1.0);
        EXPECT_EQ(state.prefersReducedMotion(), row.reduced);
        // Checked before islandAnimation is called, so the reads belong to creation and
        // prefersReducedMotion only.
        EXPECT_EQ(system.reads() > 0, row.systemRead);
        const IslandAnimation animation = state.islandAnimation();
        // Bounce is set to 1.0 in every row, yet reduced motion still has to give the plain
        // ease-out with its fixed 140 ms.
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
    // Written straight to the store, past any check a setter could make, as a hand edit of the
    // file would be.
    defaults.setNumber(AppSettings::of(defaults).bounceAmount.key(), -7);
    defaults.setNumber(AppSettings::of(defaults).animationSpeed.key(), -1);
    const IslandAnimation slow = state->islandAnimation();
    // More bounce means less damping: -7 is held at the low end and gives 0.85, while 9 further
    // down is held at the high end and gives 0.35.
    EXPECT_DOUBLE_EQ(slow.dampingFraction(), 0.85);
    // A speed of -1 must not produce a negative response; it is raised to the slowest speed, which
    // gives 1.0. Speed 4 below gives 0.125, an eighth of that.
    EXPECT_DOUBLE_EQ(slow.response(), 1.0);
    defaults.setNumber(AppSettings::of(defaults).bounceAmount.key(), 9);
    defaults.setNumber(AppSettings::of(defaults).animationSpeed.key(), 4);
    const IslandAnimation quick = state->islandAnimation();
    EXPECT_DOUBLE_EQ(quick.dampingFraction(), 0.35);
    EXPECT_DOUBLE_EQ(quick.response(), 0.125);
    // The quick spring has to be the shorter one even though it is also the less damped of the
    // two.
    EXPECT_LT(quick.duration(), slow.duration());
}

} // namespace

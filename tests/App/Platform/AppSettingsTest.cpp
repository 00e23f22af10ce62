/*
 * Checks what settings read from stored values, which keys and defaults they have, and when they
 * announce a change. Every test case works on its own UserDefaults and reaches the typed settings
 * through AppSettings::of, so nothing carries over between cases. Raw JSON goes in through the
 * defaults and comes out through the typed items, whose values two helpers turn into QVariant so
 * that one table can hold settings of different types. A message handler collects warnings while a
 * value is read, and signal spies count the announcements.
 */
#include "App/Platform/AppSettings.h"

#include <QSignalSpy>
#include <QVariant>

#include <gtest/gtest.h>

#include <limits>

#include "App/Platform/UserDefaults.h"
#include "Kit/Model/SensitiveContentDetector.h"
#include "Kit/Support/Json.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// The value an item reads, whatever its type.
QVariant appSettingsTestValue(const SettingItem *item)
{
    // The item's real type decides which cast succeeds, and at most one can, so the order of the
    // tests does not matter.
    if (const auto *setting = dynamic_cast<const Setting<bool> *>(item))
        return setting->value();
    if (const auto *setting = dynamic_cast<const Setting<qint64> *>(item))
        return setting->value();
    if (const auto *setting = dynamic_cast<const Setting<double> *>(item))
        return setting->value();
    if (const auto *setting = dynamic_cast<const Setting<QString> *>(item))
        return setting->value();
    if (const auto *setting = dynamic_cast<const Setting<QStringList> *>(item))
        return setting->value();
    // An item of a type not listed above gives an invalid variant. That equals none of the
    // expected values, so a new type of setting fails the tables until it is added here and in the
    // function below.
    return {};
}

// Same walk over the types, but it asks for the declared default, so the two can be compared while
// nothing is stored.
QVariant appSettingsTestDefault(const SettingItem *item)
{
    if (const auto *setting = dynamic_cast<const Setting<bool> *>(item))
        return setting->defaultValue();
    if (const auto *setting = dynamic_cast<const Setting<qint64> *>(item))
        return setting->defaultValue();
    if (const auto *setting = dynamic_cast<const Setting<double> *>(item))
        return setting->defaultValue();
    if (const auto *setting = dynamic_cast<const Setting<QString> *>(item))
        return setting->defaultValue();
    if (const auto *setting = dynamic_cast<const Setting<QStringList> *>(item))
        return setting->defaultValue();
    return {};
}

// Collects the settings log's warnings while it lives.
class AppSettingsTestLog
{
public:
    // Qt takes a plain function as handler, so the lambda can't capture this object and finds the
    // list through the static pointer. Only one log may live at a time, since a second would
    // redirect the pointer and clear it when it goes. The pointer is set before the handler is
    // installed, so the handler does not meet a null one.
    AppSettingsTestLog()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            // The category may be null, so it is tested before it is compared. Messages that do
            // not match are dropped and not passed to the previous handler.
            if (type == QtWarningMsg && context.category && QByteArray(context.category).endsWith(".settings"))
                s_lines->append(text);
        });
    }
    ~AppSettingsTestLog()
    {
        // The old handler comes back before the pointer is cleared; the other way round, a message
        // in between would be written through null.
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    // Hands over the lines and leaves the list empty, so a second call gives only what came later.
    QStringList take() { return std::exchange(m_lines, {}); }

private:
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous;
};

// One row of the table: a raw value put under a key, and what reading that key must give.
struct StoredValueCase
{
    const char *name;
    const char *key;
    // Kept as JSON because the stored type matters as well as the number: 5000.0 for the history
    // size is reported though it reads as 5000, while the integer 2 for the animation speed is
    // accepted silently.
    Json::Value stored;
    // Either the stored value converted, rounded and brought into range, or the setting's default
    // when it can't be used. Choices are not brought to the nearest one: 7 for the haptic
    // intensity gives the default 2, and "Teal" gives yellow because case counts.
    QVariant expected;
    // Independent of whether the value survives: the text "5000" reads as 5000 and is still
    // reported, while -1 for the dismiss delay reads as 0 without a report.
    bool logged;   // not a valid value as it stands: reported once
};

// The one read rule, for every type of setting: what a stored value reads as, and whether it is
// reported as invalid.
TEST(AppSettingsTest, StoredValuesReadAsTheNearestValidValue)
{
    // The upper end of the history size, 2147483647. A stored -1 reads as this too, and so do the
    // largest unsigned number and 2 to the power of 40.
    const qint64 largestHistory = std::numeric_limits<int>::max();
    // The default of the ignored list, expected where the stored list can't be used. A list with
    // one entry that is not text is refused as a whole, not filtered; an empty list is valid and
    // stays empty.
    const QStringList passwordManagers = SensitiveContentDetector::passwordManagerBundleIDs();
    // Rounding goes to the nearest whole number, with halves up: 5000.4 gives 5000, 5000.5 gives
    // 5001 and 1.5 days gives 2. Numbers outside a range move to its nearer end, so a bounce of 9
    // becomes 0.5 and one of -7 becomes 0. The history size differs at the low end: 0 and -5 are
    // no size at all and give the default 500, whereas -5 retention days become 0.
    const StoredValueCase cases[] = {
        // The history size: today's losses of a chosen size.
        {"SizeAsText", "module.clipboard.maxItems", "5000", qint64(5000), true},
        {"SizeAsTextWithBlanks", "module.clipboard.maxItems", " 2000 ", qint64(2000), true},
        {"SizeWithZeroFraction", "module.clipboard.maxItems", 5000.0, qint64(5000), true},
        {"SizeWithFraction", "module.clipboard.maxItems", 5000.4, qint64(5000), true},
        {"SizeWithFractionRoundsUp", "module.clipboard.maxItems", 5000.5, qint64(5001), true},
        {"SizeMinusOne", "module.clipboard.maxItems", -1, largestHistory, true},
        {"SizeLargestUnsigned", "module.clipboard.maxItems", Json::Value(std::numeric_limits<quint64>::max()),
         largestHistory, true},
        {"SizeAboveTheRange", "module.clipboard.maxItems", qint64(1) << 40, largestHistory, true},
        {"SizeZeroIsNoSize", "module.clipboard.maxItems", 0, qint64(500), true},
        {"SizeNegativeIsNoSize", "module.clipboard.maxItems", -5, qint64(500), true},
        {"SizeAsWords", "module.clipboard.maxItems", "lots", qint64(500), true},
        {"SizeAsBoolean", "module.clipboard.maxItems", true, qint64(500), true},
        {"SizeValid", "module.clipboard.maxItems", 50, qint64(50), false},
        {"RetentionBelowTheRange", "module.clipboard.retentionDays", -5, qint64(0), true},
        {"RetentionFraction", "module.clipboard.retentionDays", 1.5, qint64(2), true},
        {"RetentionAsText", "module.clipboard.retentionDays", "30", qint64(30), true},
        // Booleans: "true" and "false" as text, nothing else.
        {"OnboardingTrueAsText", "onboarding.completed", "true", true, true},
        {"OnboardingFalseAsText", "onboarding.completed", "false", false, true},
        {"OnboardingCapitalised", "onboarding.completed", "True", false, true},
        {"OnboardingAsNumber", "onboarding.completed", 1, false, true},
        {"ModuleFalseAsText", "module.clipboard.enabled", "false", false, true},
        {"ModuleNull", "module.clipboard.enabled", nullptr, true, true},
        {"BooleanValid", "general.showMenuBarIcon", false, false, false},
        // Numbers with a range.
        {"SpeedAsText", "appearance.animationSpeed", "2", 2.0, true},
        {"SpeedAboveTheRange", "appearance.animationSpeed", 100, 4.0, true},
        {"SpeedBelowTheRange", "appearance.animationSpeed", -1, 0.5, true},
        {"SpeedInteger", "appearance.animationSpeed", 2, 2.0, false},
        {"BounceAboveTheRange", "appearance.bounceAmount", 9, 0.5, true},
        {"BounceBelowTheRange", "appearance.bounceAmount", -7, 0.0, true},
        {"HoverDelayAboveTheRange", "general.hoverExpandDelay", 3, 1.5, true},
        {"HoverDelayNaNText", "general.hoverExpandDelay", "nan", 0.3, true},
        // The peek's delay: 0 and below mean never, a valid value of its own.
        {"DismissZeroIsNever", "general.expandedAutoDismissDelay", 0, 0.0, false},
        {"DismissNegativeIsNever", "general.expandedAutoDismissDelay", -1, 0.0, false},
        {"DismissZeroAsText", "general.expandedAutoDismissDelay", "0", 0.0, true},
        {"DismissBelowTheRange", "general.expandedAutoDismissDelay", 0.05, 0.1, true},
        {"DismissAboveTheRange", "general.expandedAutoDismissDelay", 50, 10.0, true},
        {"LastCheckAsText", "updateChecker.lastCheckedAt", "1700000000.5", 1700000000.5, true},
        // Choices.
        {"HapticFraction", "general.notchHapticIntensity", 3.0, qint64(3), true},
        {"HapticAsText", "general.notchHapticIntensity", "1", qint64(1), true},
        {"HapticNotAChoice", "general.notchHapticIntensity", 7, qint64(2), true},
        {"HapticMinusOneIsNotAChoice", "general.notchHapticIntensity", -1, qint64(2), true},
        {"AccentValid", "appearance.islandAccent", "teal", u"teal"_s, false},
        {"AccentCapitalised", "appearance.islandAccent", "Teal", u"yellow"_s, true},
        {"AccentAsNumber", "appearance.islandAccent", 3, u"yellow"_s, true},
        {"LevelUnknown", "appearance.animationLevel", "Reduced", u"full"_s, true},
        {"HotKeyValid", "module.clipboard.hotKey", "off", u"off"_s, false},
        // Free text and lists.
        {"DisplayAsNumber", "general.displayIdentifier", 2, QString(), true},
        {"IgnoredMixedList", "module.clipboard.ignoredBundleIDs", Json::Value::array({"a.b", 1}), passwordManagers,
         true},
        {"IgnoredAsText", "module.clipboard.ignoredBundleIDs", "a.b", passwordManagers, true},
        {"IgnoredEmptyList", "module.clipboard.ignoredBundleIDs", Json::Value::array(), QStringList(), false},
    };
    for (const StoredValueCase &row : cases) {
        SCOPED_TRACE(row.name);
        // New defaults for every row. Several rows share a key, and a report already made for it
        // must not silence the next row.
        UserDefaults defaults;
        const AppSettings &settings = AppSettings::of(defaults);
        const QString key = QString::fromLatin1(row.key);
        const SettingItem *item = settings.item(key);
        // Stops the whole test, not just this row, because the item is used right below.
        ASSERT_NE(item, nullptr);
        // Written past the typed item, whose own type could not express most of these values.
        defaults.setValue(key, row.stored);
        // Starts after the write, so only warnings caused by reading are collected.
        AppSettingsTestLog log;
        EXPECT_EQ(appSettingsTestValue(item), row.expected);
        // The second read must give the same value and add no second warning; the lines are taken
        // only after both.
        EXPECT_EQ(appSettingsTestValue(item), row.expected);
        const QStringList lines = log.take();
        if (row.logged) {
            // ASSERT and not EXPECT, because first() on an empty list is not allowed.
            ASSERT_EQ(lines.size(), 1) << "once per key";
            EXPECT_TRUE(lines.first().contains(key)) << qPrintable(lines.first());
        } else {
            EXPECT_TRUE(lines.isEmpty()) << qPrintable(lines.join(u'\n'));
        }
        // The raw value has to stay as it was: after reading 5000 from the text "5000", the text
        // is still what is stored.
        EXPECT_EQ(defaults.value(key), row.stored) << "reading writes nothing";
    }
}

// Files written by earlier versions rely on these keys and defaults.
TEST(AppSettingsTest, KeysAndDefaultsAreThoseOfStoredFiles)
{
    // Nothing is written in this test, so each item has only its default to give.
    UserDefaults defaults;
    const AppSettings &settings = AppSettings::of(defaults);
    const QList<std::pair<const char *, QVariant>> expected = {
        {"module.clipboard.enabled", true},
        {"module.clipboard.hotKey", u"optionCommandV"_s},
        {"module.clipboard.pasteStackShortcut", true},
        {"module.clipboard.linkPreviews", true},
        {"module.clipboard.maxItems", qint64(500)},
        {"module.clipboard.retentionDays", qint64(0)},
        {"module.clipboard.skipSecrets", true},
        {"module.clipboard.ignoredBundleIDs", SensitiveContentDetector::passwordManagerBundleIDs()},
        {"module.clipboard.paused", false},
        {"module.clipboard.autoPaste", true},
        {"module.clipboard.plainTextByDefault", false},
        {"module.clipboard.showCopyFeedback", true},
        {"migration.promptsBoardOrange", false},
        {"appearance.animationSpeed", 1.0},
        {"appearance.bounceAmount", 0.12},
        {"appearance.animationLevel", u"full"_s},
        {"appearance.reduceMotion", false},
        {"appearance.islandAccent", u"yellow"_s},
        {"island.notchlessStyle", u"hidden"_s},
        {"general.showMenuBarIcon", true},
        {"general.showOnAllSpaces", true},
        {"general.launchAtLogin", false},
        {"general.showInScreenRecordings", true},
        {"general.expandedAutoDismissDelay", 1.0},
        {"general.hoverExpandDelay", 0.3},
        {"general.notchHapticIntensity", qint64(2)},
        {"general.allowQuitHotkey", true},
        {"general.hideOnFullscreen", true},
        {"general.displayIdentifier", QString()},
        {"general.lockFullExpandedInPlace", false},
        {"onboarding.completed", false},
        {"debug.alwaysShowOnboarding", false},
        {"sync.iCloudEnabled", false},
        {"sync.server", QString()},
        {"sync.database", u"orbelle"_s},
        {"sync.user", QString()},
        {"updateChecker.lastCheckedAt", 0.0},
        {"updateChecker.preferFallbackHost", false},
        {"permissions.accessibilityPrompted", false},
    };
    // Gathered to compare in the other direction. The loop below finds rows without a setting; the
    // comparison at the end finds a setting that was added without a row.
    QStringList keys;
    for (const SettingItem *item : settings.items())
        keys.append(item->key());
    QStringList expectedKeys;
    for (const auto &[key, value] : expected) {
        SCOPED_TRACE(key);
        expectedKeys.append(QString::fromLatin1(key));
        const SettingItem *item = settings.item(QString::fromLatin1(key));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(appSettingsTestDefault(item), value);
        EXPECT_EQ(appSettingsTestValue(item), value) << "a missing key reads as the default";
    }
    // Sorting takes the order of declaration out of the comparison. Being lists and not sets, they
    // still differ if a key occurs twice.
    keys.sort();
    expectedKeys.sort();
    EXPECT_EQ(keys, expectedKeys);
}

// An item hears of writes of its own key only; removing everything tells each stored one.
TEST(AppSettingsTest, ItemsAnnounceChangesOfTheirOwnKey)
{
    UserDefaults defaults;
    AppSettings &settings = AppSettings::of(defaults);
    // The spies below listen to the items of this one object, so a write through the defaults can
    // only be counted if no second set of settings exists.
    EXPECT_EQ(&AppSettings::of(defaults), &settings) << "one per defaults";
    QSignalSpy accent(&settings.islandAccent, &SettingItem::changed);
    QSignalSpy paused(&settings.paused, &SettingItem::changed);
    QSignalSpy speed(&settings.animationSpeed, &SettingItem::changed);

    settings.islandAccent.set(u"teal"_s);
    settings.islandAccent.set(u"teal"_s);   // unchanged: written, and told
    // Goes around the item and straight to the defaults, yet the item has to announce it.
    defaults.setBoolean(settings.paused.key(), true);   // another writer
    // Belongs to no item, so no count moves. It is stored for the reset below, which must clear it
    // as well.
    defaults.setBoolean(u"not.a.setting"_s, true);
    EXPECT_EQ(accent.count(), 2);
    EXPECT_EQ(paused.count(), 1);
    EXPECT_EQ(speed.count(), 0);

    // Each of the two stored settings is told once more: accent goes from 2 to 3 and paused from 1
    // to 2.
    settings.resetAll();
    EXPECT_EQ(accent.count(), 3);
    EXPECT_EQ(paused.count(), 2);
    EXPECT_EQ(speed.count(), 0) << "never stored: nothing changed";
    EXPECT_FALSE(defaults.contains(u"not.a.setting"_s));
    // With its key removed, the item reads as its default again.
    EXPECT_EQ(settings.islandAccent.value(), u"yellow"_s);

    // Storing the value and removing it are one announcement each, taking paused from 2 to 4.
    settings.paused.set(true);
    settings.paused.reset();
    EXPECT_EQ(paused.count(), 4);
    // Resetting removes the key; it does not store the default in its place.
    EXPECT_FALSE(settings.paused.isStored());
}

} // namespace

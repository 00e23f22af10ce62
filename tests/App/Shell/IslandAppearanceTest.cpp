/*
 * Checks the island's appearance choices: how they are stored, offered, captioned, sized and
 * coloured. A choice travels as a raw value, from the enumeration into the settings and back
 * through a stored... reader that falls back to a default when the value matches no case. The
 * tests cover both directions and compare the settings' own lists of choices with the
 * enumerations. The rest pins down fixed values, namely the compact sizes and the accent colours.
 */
#include "App/Shell/AnimationLevel.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Shell/ClipboardHotKeyPreset.h"
#include "App/Shell/IslandAccent.h"
#include "App/Shell/NotchHapticIntensity.h"
#include "App/Shell/NotchlessIslandStyle.h"

#include <gtest/gtest.h>

#include <functional>

#include "Kit/Support/Json.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// What is stored under a key (nothing, or one JSON value) and the case it must read as.
struct StoredCase
{
    const char *name;
    // Holds a JSON value rather than a text so that a row can also store a number or a boolean.
    std::optional<Json::Value> stored;
};

TEST(IslandAppearanceTest, StoredChoicesFallBackOnAnythingButAnExactRawValue)
{
    // Each row is written to both settings, so its value must be a raw value of neither. Teal and
    // Pill differ from the real raw values teal and pill only in their capital.
    const StoredCase unusable[] = {
        {"Missing", std::nullopt},
        {"Caption", Json::Value("Teal")},
        {"CapitalisedRawValue", Json::Value("Pill")},
        {"NoCase", Json::Value("magenta")},
        {"Empty", Json::Value("")},
        {"Number", Json::Value(3)},
        {"Boolean", Json::Value(true)},
    };
    for (const StoredCase &row : unusable) {
        SCOPED_TRACE(row.name);
        UserDefaults defaults;
        // With nothing stored, the readers must still give the defaults; that is the Missing row.
        if (row.stored) {
            defaults.setValue(AppSettings::of(defaults).islandAccent.key(), *row.stored);
            defaults.setValue(AppSettings::of(defaults).notchlessStyle.key(), *row.stored);
        }
        EXPECT_EQ(storedIslandAccent(AppSettings::of(defaults)), IslandAccent::yellow);
        EXPECT_EQ(storedNotchlessIslandStyle(AppSettings::of(defaults)), NotchlessIslandStyle::hidden);
    }

    // The counterpart of the rows above: the exact lower-case texts are accepted. Without it,
    // readers that returned the default every time would pass.
    UserDefaults defaults;
    defaults.setString(AppSettings::of(defaults).islandAccent.key(), u"teal"_s);
    defaults.setString(AppSettings::of(defaults).notchlessStyle.key(), u"pill"_s);
    EXPECT_EQ(storedIslandAccent(AppSettings::of(defaults)), IslandAccent::teal);
    EXPECT_EQ(storedNotchlessIslandStyle(AppSettings::of(defaults)), NotchlessIslandStyle::pill);
}

TEST(IslandAppearanceTest, EveryCaseRoundTripsByItsRawValue)
{
    // Going out and back must give the same case. Two cases sharing one raw value would fail here,
    // as the way back can return only one of them.
    for (IslandAccent accent : allIslandAccents())
        EXPECT_EQ(fromRawValue<IslandAccent>(rawValue(accent)), accent);
    for (NotchlessIslandStyle style : allNotchlessIslandStyles())
        EXPECT_EQ(fromRawValue<NotchlessIslandStyle>(rawValue(style)), style);
    for (AnimationLevel level : allAnimationLevels())
        EXPECT_EQ(fromRawValue<AnimationLevel>(rawValue(level)), level);
    // Raw values are matched with their case, so a capitalised one gives no level at all rather
    // than a near match.
    EXPECT_FALSE(fromRawValue<AnimationLevel>(u"Full"));
    EXPECT_EQ(caption(IslandAccent::graphite), u"Graphite"_s);
    // A caption is not just the raw value with a capital: this one is worded for the user.
    EXPECT_EQ(caption(NotchlessIslandStyle::icon), u"Latest Item Type"_s);
}

// The settings offer exactly the raw values of the enumerations they store, and their defaults
// are the cases the app starts with: the two lists can't drift apart unnoticed.
TEST(IslandAppearanceTest, ChoiceSettingsHoldTheRawValuesOfTheirCases)
{
    // Nothing is stored here, so each stored value read below is the setting's default.
    UserDefaults defaults;
    const AppSettings &settings = AppSettings::of(defaults);
    QStringList accents;
    for (IslandAccent accent : allIslandAccents())
        accents.append(rawValue(accent));
    // The lists are compared element by element, so the order must agree as well as the contents.
    EXPECT_EQ(settings.islandAccent.choices(), accents);
    EXPECT_EQ(storedIslandAccent(settings), IslandAccent::yellow);

    QStringList styles;
    for (NotchlessIslandStyle style : allNotchlessIslandStyles())
        styles.append(rawValue(style));
    EXPECT_EQ(settings.notchlessStyle.choices(), styles);
    EXPECT_EQ(storedNotchlessIslandStyle(settings), NotchlessIslandStyle::hidden);

    QStringList levels;
    for (AnimationLevel level : allAnimationLevels())
        levels.append(rawValue(level));
    EXPECT_EQ(settings.animationLevel.choices(), levels);
    EXPECT_EQ(fromRawValue<AnimationLevel>(settings.animationLevel.defaultValue()), AnimationLevel::full);

    // The intensity is stored as a number, unlike the other choices here, which are texts.
    QList<qint64> intensities;
    for (NotchHapticIntensity intensity : allNotchHapticIntensities())
        intensities.append(rawValue(intensity));
    EXPECT_EQ(settings.notchHapticIntensity.choices(), intensities);
    EXPECT_EQ(notchHapticIntensity(settings.notchHapticIntensity.defaultValue()), NotchHapticIntensity::medium);

    QStringList hotKeys;
    for (ClipboardHotKeyPreset preset : ClipboardHotKeyPreset::allCases())
        hotKeys.append(preset.rawValue());
    EXPECT_EQ(settings.clipboardHotKey.choices(), hotKeys);
    // The hot key preset's own reader has to arrive at the same default when nothing is stored.
    EXPECT_EQ(ClipboardHotKeyPreset::stored(settings), ClipboardHotKeyPreset::optionCommandV);
}

TEST(IslandAppearanceTest, NotchlessStylesInOrderWithTheirSizes)
{
    // Content size, and the island's width once the container adds the height.
    struct Row { NotchlessIslandStyle style; QSizeF size; qreal islandWidth; };
    // The rows are in the order of the enumeration's list. The last number is width plus height:
    // the pill is 72 wide and 10 high, which makes 82.
    const Row rows[] = {
        {NotchlessIslandStyle::hidden, {220, 5}, 225},
        {NotchlessIslandStyle::pill, {72, 10}, 82},
        {NotchlessIslandStyle::count, {220, 28}, 248},
        {NotchlessIslandStyle::icon, {48, 24}, 72},
    };
    // Stops the test before the loop if the count differs, since the loop indexes both lists up to
    // 3.
    ASSERT_EQ(allNotchlessIslandStyles().size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(allNotchlessIslandStyles()[i], rows[i].style);
        const QSizeF size = compactContentSize(rows[i].style);
        EXPECT_EQ(size, rows[i].size);
        // Follows from the size checked above and the table's own sum, so a changed size needs its
        // island width changed with it.
        EXPECT_EQ(size.width() + size.height(), rows[i].islandWidth);
    }
}

TEST(IslandAppearanceTest, AccentColoursAreOpaqueAndGraphiteIsNeutral)
{
    // An accent with any transparency would take on the colour of what lies behind it.
    for (IslandAccent accent : allIslandAccents())
        EXPECT_EQ(color(accent).alphaF(), 1.0f);
    // Equal red, green and blue make a grey without a tint.
    const QColor graphite = color(IslandAccent::graphite);
    EXPECT_EQ(graphite.red(), graphite.green());
    EXPECT_EQ(graphite.green(), graphite.blue());
    // The tolerance leaves room for a channel rounded to 8 bits: 0.66 becomes 168 of 255, about
    // 0.6588.
    EXPECT_NEAR(graphite.redF(), 0.66, 0.002);
    EXPECT_EQ(color(IslandAccent::yellow), QColor::fromRgbF(1.0f, 0.867f, 0.0f));
}

} // namespace

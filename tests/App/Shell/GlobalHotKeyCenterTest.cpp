/*
 * Drives the hot key centre against a fake key-grabbing backend, then checks the presets that name
 * its key combinations. A test registers a key with the centre, presses it on the backend and runs
 * the event loop, because a press only queues the action. The id returned by a registration ties
 * the later steps together: an incoming event and an unregistration both go by it. The preset
 * tests need no centre and link a stored text to a key code, a modifier mask and a title, with
 * Super+Alt+V as the fallback.
 */
#include "App/Shell/GlobalHotKeyCenter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeGlobalHotKeyBackend.h"
#include "App/Shell/ClipboardHotKeyPreset.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 superAlt = HotKeyModifier::super | HotKeyModifier::alt;
constexpr quint32 keyV = ClipboardHotKeyPreset::keyCodeV;
constexpr quint32 keyC = ClipboardHotKeyPreset::keyCodeC;

class GlobalHotKeyCenterTest : public ApplicationTest
{
protected:
    // Declared before the centre, which is built on it: members are constructed in this order and
    // destroyed in reverse, so the backend outlives the centre.
    FakeGlobalHotKeyBackend backend;
    GlobalHotKeyCenter center{backend};
    int fired = 0;
    // Shared by the tests as a plain action. It captures the fixture, so a queued call must run
    // while the fixture is alive.
    std::function<void()> count = [this] { ++fired; };
};

TEST_F(GlobalHotKeyCenterTest, IdsGrowAndAreUsedUpByRefusals)
{
    // Super+Alt+C is held by someone else, so only the middle one of the three registrations below
    // can fail.
    backend.takeByOtherClient(keyC, superAlt);
    const auto first = center.registerHotKey(keyV, superAlt, count);
    const auto refused = center.registerHotKey(keyC, superAlt, count);
    const auto second = center.registerHotKey(keyV, HotKeyModifier::control | HotKeyModifier::alt, count);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(refused);
    EXPECT_EQ(*first, 1u);
    // The refused attempt used up id 2: the ids run 1, 2 (refused), 3. An id is therefore not a
    // count of live hot keys.
    EXPECT_EQ(*second, *first + 2);
    // One handler for all of them.
    EXPECT_EQ(backend.installCount(), 1);
    // The two that succeeded; the refusal leaves no grab behind.
    EXPECT_EQ(backend.activeGrabCount(), 2);
}

TEST_F(GlobalHotKeyCenterTest, NoHandlerMeansNoRegistration)
{
    backend.setHandlerInstallFails(true);
    EXPECT_FALSE(center.registerHotKey(keyV, superAlt, count));
    // No grab without a handler: the key would be taken from every app for nothing.
    EXPECT_EQ(backend.activeGrabCount(), 0);
    EXPECT_FALSE(center.isHandlerInstalled());

    // The failure must not stick: the next registration tries the install again, so the count
    // below is 2, one failed attempt and one that worked.
    backend.setHandlerInstallFails(false);
    const auto id = center.registerHotKey(keyV, superAlt, count);
    ASSERT_TRUE(id);
    EXPECT_TRUE(center.isHandlerInstalled());
    EXPECT_EQ(backend.installCount(), 2);
}

TEST_F(GlobalHotKeyCenterTest, ActionRunsOnTheMainQueueAfterThePress)
{
    const auto id = center.registerHotKey(keyV, superAlt, count);
    ASSERT_TRUE(id);
    // True means the centre took the event as its own. It says nothing about the action having
    // run, which the next two checks separate.
    EXPECT_TRUE(backend.press(keyV, superAlt));
    EXPECT_EQ(fired, 0) << "never inside the event handling";
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
}

TEST_F(GlobalHotKeyCenterTest, StaleAndForeignEventsDoNothing)
{
    const auto id = center.registerHotKey(keyV, superAlt, count);
    ASSERT_TRUE(id);
    // Press and unregister race: the press is already on its way.
    EXPECT_TRUE(backend.press(keyV, superAlt));
    // The action is queued but has not run yet. Unregistering now has to cancel it, or a caller
    // could be called back after it had let go of the key.
    center.unregisterHotKey(*id);
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(backend.activeGrabCount(), 0);

    // Another signature is not this centre's: left for other handlers.
    const auto live = center.registerHotKey(keyV, superAlt, count);
    // Same key and modifiers as the first registration but a new id, so the checks below can tell
    // the live one from the stale one.
    ASSERT_TRUE(live);
    // The id is a live one, so only the signature can make the centre turn this event down.
    EXPECT_FALSE(backend.deliver({0x41424344, *live}));
    // An id never handed out.
    EXPECT_TRUE(backend.deliver({GlobalHotKeyCenter::signature, 999}));
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 0);

    // Removal goes by id, not by key: the old id shared its key with the live registration, which
    // must survive both calls.
    center.unregisterHotKey(*id); // twice
    center.unregisterHotKey(12345); // never existed
    EXPECT_TRUE(center.isRegistered(*live));
}

TEST_F(GlobalHotKeyCenterTest, AnActionMayUnregisterItself)
{
    // Captured by reference because the id is known only once registerHotKey has returned. The
    // action runs later, from the event loop, when the id is already set.
    std::optional<quint32> id;
    id = center.registerHotKey(keyV, superAlt, [&] {
        ++fired;
        center.unregisterHotKey(*id);
    });
    ASSERT_TRUE(id);
    // The centre has to cope with its registrations changing while it is running one of their
    // actions.
    backend.press(keyV, superAlt);
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(center.isRegistered(*id));
}

TEST(ClipboardHotKeyPresetTest, KeysMasksAndLabels)
{
    using HotKeyModifier::alt, HotKeyModifier::control, HotKeyModifier::shift, HotKeyModifier::super;
    // The raw texts are what the settings store. Renaming one would make an existing choice
    // unknown, and it would then read as the default.
    const struct
    {
        ClipboardHotKeyPreset preset;
        const char16_t *raw;
        std::optional<quint32> keyCode;
        quint32 mask;
        const char16_t *title;
    } rows[] = {
        {ClipboardHotKeyPreset::optionCommandV, u"optionCommandV", keyV, alt | super, u"Super+Alt+V"},
        {ClipboardHotKeyPreset::controlCommandV, u"controlCommandV", keyV, control | super, u"Ctrl+Super+V"},
        {ClipboardHotKeyPreset::shiftCommandV, u"shiftCommandV", keyV, shift | super, u"Shift+Super+V"},
        {ClipboardHotKeyPreset::controlOptionV, u"controlOptionV", keyV, control | alt, u"Ctrl+Alt+V"},
        {ClipboardHotKeyPreset::shiftCommandC, u"shiftCommandC", keyC, shift | super, u"Shift+Super+C"},
        {ClipboardHotKeyPreset::off, u"off", std::nullopt, 0, u"Off"},
    };
    // Collected from the rows, so the order of the table is itself the expected order of allCases.
    QList<ClipboardHotKeyPreset> order;
    for (const auto &row : rows) {
        SCOPED_TRACE(QString::fromUtf16(row.raw).toStdString());
        order.append(row.preset);
        EXPECT_EQ(row.preset.rawValue(), QString::fromUtf16(row.raw));
        EXPECT_EQ(ClipboardHotKeyPreset::fromRawValue(QString::fromUtf16(row.raw)), row.preset);
        EXPECT_EQ(row.preset.keyCode(), row.keyCode);
        EXPECT_EQ(row.preset.modifierMask(), row.mask);
        EXPECT_EQ(row.preset.title(), QString::fromUtf16(row.title));
    }
    EXPECT_EQ(ClipboardHotKeyPreset::allCases(), order);
}

TEST(ClipboardHotKeyPresetTest, StoredChoiceFallsBackToTheDefault)
{
    const struct
    {
        const char *name;
        std::optional<QString> stored;
        // Writes a boolean under the key in place of a text, to give the setting a value of the
        // wrong type.
        bool asBoolean;
        ClipboardHotKeyPreset expected;
    } cases[] = {
        {"Missing", std::nullopt, false, ClipboardHotKeyPreset::optionCommandV},
        {"OtherCase", u"OptionCommandV"_s, false, ClipboardHotKeyPreset::optionCommandV},
        {"OtherCaseOfAnother", u"SHIFTCOMMANDC"_s, false, ClipboardHotKeyPreset::optionCommandV},
        {"Unknown", u"hyperV"_s, false, ClipboardHotKeyPreset::optionCommandV},
        {"Empty", u""_s, false, ClipboardHotKeyPreset::optionCommandV},
        {"WrongType", std::nullopt, true, ClipboardHotKeyPreset::optionCommandV},
        {"Off", u"off"_s, false, ClipboardHotKeyPreset::off},
        {"Chosen", u"controlOptionV"_s, false, ClipboardHotKeyPreset::controlOptionV},
    };
    // SHIFTCOMMANDC is the row that proves matching is case-sensitive: a lax match would give
    // shiftCommandC, while a lax match of OptionCommandV would give the default anyway. Off is a
    // real choice and must not be taken for a missing one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults defaults;
        if (c.stored)
            defaults.setString(AppSettings::of(defaults).clipboardHotKey.key(), *c.stored);
        if (c.asBoolean)
            defaults.setBoolean(AppSettings::of(defaults).clipboardHotKey.key(), true);
        EXPECT_EQ(ClipboardHotKeyPreset::stored(AppSettings::of(defaults)), c.expected);
    }
}

} // namespace

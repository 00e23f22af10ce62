/*
 * Describes each hot key choice by one row of a constant table, from which the raw value, key
 * code, modifiers and title are all read. Settings hold only the raw value; stored turns it back
 * into a preset, and follow repeats that after each change signal so that a listener stays
 * current.
 */
#include "App/Shell/ClipboardHotKeyPreset.h"

#include "App/Platform/AppSettings.h"
#include "App/Platform/GlobalHotKeyBackend.h"
#include "App/Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace {

struct Row
{
    ClipboardHotKeyPreset::Value value;
    const char16_t *rawValue;
    // Empty for off, which tells "no key" apart from any key code.
    std::optional<quint32> keyCode;
    quint32 modifiers;
    const char16_t *title;
};

// Labels list the modifiers in one order (Ctrl, Shift, Super, Alt), then the key.
constexpr Row rows[] = {
    {ClipboardHotKeyPreset::optionCommandV, u"optionCommandV", ClipboardHotKeyPreset::keyCodeV,
     HotKeyModifier::alt | HotKeyModifier::super, u"Super+Alt+V"},
    {ClipboardHotKeyPreset::controlCommandV, u"controlCommandV", ClipboardHotKeyPreset::keyCodeV,
     HotKeyModifier::control | HotKeyModifier::super, u"Ctrl+Super+V"},
    {ClipboardHotKeyPreset::shiftCommandV, u"shiftCommandV", ClipboardHotKeyPreset::keyCodeV,
     HotKeyModifier::shift | HotKeyModifier::super, u"Shift+Super+V"},
    {ClipboardHotKeyPreset::controlOptionV, u"controlOptionV", ClipboardHotKeyPreset::keyCodeV,
     HotKeyModifier::control | HotKeyModifier::alt, u"Ctrl+Alt+V"},
    {ClipboardHotKeyPreset::shiftCommandC, u"shiftCommandC", ClipboardHotKeyPreset::keyCodeC,
     HotKeyModifier::shift | HotKeyModifier::super, u"Shift+Super+C"},
    {ClipboardHotKeyPreset::off, u"off", std::nullopt, 0, u"Off"},
};

const Row &rowOf(ClipboardHotKeyPreset::Value value)
{
    // The enum value is the index, so the table must keep the enum's order and hold a row for each
    // value; a row out of place would give one preset another's keys.
    return rows[int(value)];
}

} // namespace

QList<ClipboardHotKeyPreset> ClipboardHotKeyPreset::allCases()
{
    QList<ClipboardHotKeyPreset> all;
    for (const Row &row : rows)
        all.append(row.value);
    return all;
}

std::optional<ClipboardHotKeyPreset> ClipboardHotKeyPreset::fromRawValue(const QString &rawValue)
{
    for (const Row &row : rows) {
        if (rawValue == QStringView(row.rawValue))
            return ClipboardHotKeyPreset(row.value);
    }
    return std::nullopt;
}

ClipboardHotKeyPreset ClipboardHotKeyPreset::stored(const AppSettings &settings)
{
    // The item reads only its choices, which are the presets' raw values.
    return fromRawValue(settings.clipboardHotKey.value()).value_or(ClipboardHotKeyPreset());
}

void ClipboardHotKeyPreset::follow(const AppSettings &settings, QObject *context,
                                   std::function<void(ClipboardHotKeyPreset)> apply)
{
    // Called before the connection is made, because the next statement moves `apply` into the
    // lambda.
    apply(stored(settings));
    // The lambda holds `settings` by reference. The signal's sender is a member of that same
    // object, so the connection ends with it, or earlier when `context` is destroyed.
    QObject::connect(&settings.clipboardHotKey, &SettingItem::changed, context,
                     [&settings, apply = std::move(apply)] { apply(stored(settings)); });
}

QString ClipboardHotKeyPreset::rawValue() const
{
    return QString::fromUtf16(rowOf(m_value).rawValue);
}

std::optional<quint32> ClipboardHotKeyPreset::keyCode() const
{
    return rowOf(m_value).keyCode;
}

quint32 ClipboardHotKeyPreset::modifierMask() const
{
    return rowOf(m_value).modifiers;
}

QString ClipboardHotKeyPreset::title() const
{
    return QString::fromUtf16(rowOf(m_value).title);
}

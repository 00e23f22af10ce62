#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QObject;
class AppSettings;
class UserDefaults;

// The user's choice of the palette's global hot key. Command is Super and Option is Alt here, so
// the default Option-Command-V is Super+Alt+V.
class ClipboardHotKeyPreset
{
public:
    enum Value { optionCommandV, controlCommandV, shiftCommandV, controlOptionV, shiftCommandC, off };

    // Key positions (X keycodes of the evdev keyboard): the V and C keys.
    static constexpr quint32 keyCodeV = 55;
    static constexpr quint32 keyCodeC = 54;

    constexpr ClipboardHotKeyPreset(Value value = optionCommandV) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // Every choice in the order the settings list them.
    static QList<ClipboardHotKeyPreset> allCases();
    // Exact, case-sensitive match of a raw value (the case name).
    static std::optional<ClipboardHotKeyPreset> fromRawValue(const QString &rawValue);
    // The choice in `settings`, read afresh through its clipboardHotKey item (the raw value):
    // missing or unknown text gives the item's default.
    static ClipboardHotKeyPreset stored(const AppSettings &settings);
    // Hands `apply` the stored choice now, and again after every write of it while `context`
    // lives: how a view that shows the hot key keeps its own copy of it.
    static void follow(const AppSettings &settings, QObject *context, std::function<void(ClipboardHotKeyPreset)> apply);

    QString rawValue() const;
    // The key's X keycode; none for off.
    std::optional<quint32> keyCode() const;
    // HotKeyModifier bits; 0 for off.
    quint32 modifierMask() const;
    // The label the settings show: the keys pressed here ("Super+Alt+V"), or "Off".
    QString title() const;

private:
    Value m_value;
};

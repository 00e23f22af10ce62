#pragma once

#include "App/Settings/SettingBinding.h"
#include "App/Settings/SettingRow.h"

class SettingSwitch;

// A row with a switch: the title (13 points) and an optional description (11 points, secondary,
// wrapping) on the left, the switch on the right, 12 points apart; aligned to the top when there
// is a description, centred otherwise. The switch writes through the binding when the user flips
// it, and refresh() shows the owner's value without writing it back.
class SettingToggleRow final : public SettingRow
{
    Q_OBJECT
public:
    SettingToggleRow(const QString &title, const QString &description, SettingBinding<bool> isOn,
                     QWidget *parent = nullptr);

    void refresh();
    SettingSwitch *settingSwitch() const { return m_switch; }

private:
    SettingBinding<bool> m_isOn;
    SettingSwitch *m_switch;
};

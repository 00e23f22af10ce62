/*
 * Ties a switch to a bool binding. A flip goes from the switch through the binding to the owner,
 * then back through refresh(), which sets the switch silently, so the round trip ends there
 * instead of looping.
 */
#include "App/Settings/SettingToggleRow.h"

#include "App/Settings/SettingSwitch.h"

namespace {

SettingRow::Layout toggleLayout(bool hasDescription)
{
    SettingRow::Layout layout;
    layout.verticalInset = 11;
    layout.alignTop = hasDescription;
    layout.spacing = 12;
    layout.minimumGap = 12;
    return layout;
}

} // namespace

SettingToggleRow::SettingToggleRow(const QString &title, const QString &description, SettingBinding<bool> isOn,
                                   QWidget *parent)
    : SettingRow(title, description, new SettingSwitch, toggleLayout(!description.isEmpty()), parent)
    , m_isOn(std::move(isOn))
    , m_switch(static_cast<SettingSwitch *>(trailing()))
{
    m_switch->setAccessibleName(title);
    if (!description.isEmpty())
        m_switch->setAccessibleDescription(description);
    connect(m_switch, &SettingSwitch::toggled, this, [this](bool on) {
        m_isOn.set(on);
        refresh();   // an owner that refused keeps its value, and the switch shows it
    });
    // Shows the owner's value from the start, without a signal, so building the row writes nothing
    // to the binding.
    refresh();
}

void SettingToggleRow::refresh()
{
    m_switch->setOnSilently(m_isOn.get());
}

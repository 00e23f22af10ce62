#pragma once

#include "App/Platform/Scheduler.h"
#include "App/Settings/SettingsPage.h"

class QPushButton;
class QWidget;
class SettingPicker;
class SettingRow;
class SettingSwitch;
class SettingToggleRow;
class StepperField;
class SymbolView;

// The General pane: launch at login, the tray icon, how the island shows and moves, the copy
// notice and hover delays, the Ctrl+Q guard, and whether direct paste has the
// access it needs. Every row but two writes an AppState property. "Launch at login" reads and
// writes the login item itself (the desktop's autostart entry is its truth); when the entry
// cannot be changed the switch shows what is really there and the row says why in one line. The
// Accessibility row is checked when the pane comes on screen, every 2 s while it shows, and
// whenever the app becomes active.
class GeneralSettingsView final : public SettingsPage
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds permissionInterval{2000};

    explicit GeneralSettingsView(SettingsEnvironment environment, QWidget *parent = nullptr);

    static QString copyNoticeLabel(double seconds);   // "%.1fs"
    static QString hoverDelayLabel(double seconds);   // "%.2fs"

    void refreshPermissions();
    void grantAccessibility();
    bool isAccessibilityGranted() const { return m_accessibilityGranted; }

    SettingSwitch *launchAtLoginSwitch() const { return m_launchSwitch; }
    SettingRow *launchAtLoginRow() const { return m_launchRow; }
    QList<SettingToggleRow *> toggleRows() const { return m_toggles; }
    SettingPicker *notchlessPicker() const { return m_notchless; }
    SettingPicker *speedPicker() const { return m_speed; }
    StepperField *copyNoticeStepper() const { return m_copyNotice; }
    StepperField *hoverDelayStepper() const { return m_hoverDelay; }
    QPushButton *grantButton() const { return m_grant; }
    QWidget *grantedLabel() const { return m_granted; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setLaunchAtLogin(bool on);
    void showAccessibility();

    SettingRow *m_launchRow = nullptr;
    SettingSwitch *m_launchSwitch = nullptr;
    QList<SettingToggleRow *> m_toggles;
    SettingPicker *m_notchless = nullptr;
    SettingPicker *m_speed = nullptr;
    StepperField *m_copyNotice = nullptr;
    StepperField *m_hoverDelay = nullptr;
    SymbolView *m_accessibilitySymbol = nullptr;
    QPushButton *m_grant = nullptr;
    QWidget *m_granted = nullptr;
    bool m_accessibilityGranted = false;
    ScheduledWork m_permissionTimer;
    ScheduledWork m_grantFollowUp;
};

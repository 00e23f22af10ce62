#pragma once

#include <QMessageBox>
#include <QPointer>

#include "App/Island/ScreenDetector.h"
#include "App/Settings/SettingsPage.h"
#include "App/Updates/UpdateChecker.h"

class QLabel;
class QProgressBar;
class QPushButton;
class SettingPicker;
class SettingRow;

// The Advanced pane: the display the island lives on (kept valid while displays come and go),
// resetting every setting after a question, and the version with the release check. The only
// setting it writes is AppState's display choice.
class AdvancedSettingsView final : public SettingsPage
{
    Q_OBJECT
public:
    explicit AdvancedSettingsView(SettingsEnvironment environment, QWidget *parent = nullptr);

    // What the update row shows for a check state.
    struct UpdateRow
    {
        enum class Control { checkButton, progress, updateButton, none };
        QString status;         // empty: no status line
        QColor statusColor;
        Control control = Control::checkButton;
    };
    // `configured`: whether this build names an update service at all.
    static UpdateRow updateRow(const UpdateCheckState &state, bool configured = true);

    // Reads the displays again; a stored choice that names none of them goes back to automatic.
    void refreshScreenOptions();
    const QList<ScreenDetector::ScreenOption> &screenOptions() const { return m_screenOptions; }
    // Asks "Reset Settings"; its "Reset" runs resetAllSettings.
    void confirmReset();
    void resetAllSettings();
    void checkForUpdates();
    void installUpdate();

    SettingPicker *displayPicker() const { return m_display; }
    QPushButton *resetButton() const { return m_reset; }
    QMessageBox *resetAlert() const { return m_alert; }
    QLabel *versionLabel() const { return m_version; }
    QLabel *buildLabel() const { return m_build; }
    SettingRow *updatesRow() const { return m_updates; }
    QPushButton *checkButton() const { return m_check; }
    QPushButton *updateButton() const { return m_update; }
    QProgressBar *progress() const { return m_progress; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showScreenOptions();
    void showUpdateState();

    QList<ScreenDetector::ScreenOption> m_screenOptions;
    SettingPicker *m_display = nullptr;
    QPushButton *m_reset = nullptr;
    QPointer<QMessageBox> m_alert;
    QLabel *m_version = nullptr;
    QLabel *m_build = nullptr;
    SettingRow *m_updates = nullptr;
    QPushButton *m_check = nullptr;
    QPushButton *m_update = nullptr;
    QProgressBar *m_progress = nullptr;
};

/*
 * Builds the settings pane for the display choice, the reset and the update check, and keeps it in
 * step with the state behind it. Display changes flow from the screen list through
 * refreshScreenOptions into the picker, and a stored choice that no longer matches is cleared
 * there. Update states flow from the checker through showUpdateState, which asks the static
 * updateRow what to show and then sets the row's widgets. The real work of resetting, checking and
 * installing is done by callbacks in the environment, and each is tested before it is called
 * because it may be missing.
 */
#include "App/Settings/AdvancedSettingsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include "App/Island/AppButtonStyle.h"
#include "App/Island/MessageBoxSymbol.h"
#include "App/Content/SystemColor.h"
#include "App/Island/IslandFont.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/ScreenList.h"
#include "App/Settings/SettingGroup.h"
#include "App/Settings/SettingPicker.h"
#include "App/Settings/SettingRow.h"
#include "App/Settings/SettingRowDivider.h"
#include "App/Settings/SettingsText.h"
#include "App/Island/AppState.h"

using namespace Qt::StringLiterals;

namespace {

// Changes only the vertical inset; the other layout fields keep their defaults.
SettingRow::Layout rowLayout(int verticalInset)
{
    SettingRow::Layout layout;
    layout.verticalInset = verticalInset;
    return layout;
}

// The text can be selected with the mouse, so a version or build can be copied out of the pane.
QLabel *valueLabel(const QString &text)
{
    QLabel *label = SettingsText::makeLabel(text, IslandFont::system(13, QFont::Normal, IslandFont::Design::monospaced),
                                            SettingsText::secondary());
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

AdvancedSettingsView::AdvancedSettingsView(SettingsEnvironment environment, QWidget *parent)
    : SettingsPage(std::move(environment), parent)
{
    // The parameter hides the method of the same name and has already been handed to the base with
    // std::move, so this-> is needed throughout the constructor to reach the stored environment.
    Setting<QString> *displayIdentifier = &this->environment().appState->settings().displayIdentifier;
    watch({displayIdentifier});
    // Without a screen list the picker still gets one entry, whose empty identifier stands for the
    // automatic choice.
    if (this->environment().screens)
        m_screenOptions = ScreenDetector::options(*this->environment().screens);
    else
        m_screenOptions = {{QString(), u"Automatic"_s}};

    // Display.
    SettingGroup *display = addSection(u"Display"_s);
    m_display = bound(new SettingPicker(
        {}, choiceBindingOf(*displayIdentifier), 0));
    m_display->setMaximumWidth(240);
    m_display->setAccessibleName(u"Show island on"_s);
    display->add(new SettingRow(u"Show island on"_s, u"Pick a specific display or let Orbelle choose"_s, m_display,
                                rowLayout(11)));
    if (ScreenList *screens = this->environment().screens) {
        // Changes that arrive while the pane is hidden are skipped; showEvent reads the displays
        // again before they matter.
        connect(screens, &ScreenList::screensChanged, this, [this] {
            if (isVisible())
                refreshScreenOptions();
        });
    }

    // Debug.
    SettingGroup *debug = addSection(u"Debug"_s);
    m_reset = new QPushButton(u"Reset"_s);
    m_reset->setAccessibleDescription(u"Reset all settings"_s);
    AppButtonStyle::apply(m_reset, AppButtonStyle::windowSecondary);
    connect(m_reset, &QPushButton::clicked, this, &AdvancedSettingsView::confirmReset);
    debug->add(new SettingRow(u"Reset All Settings"_s, u"Restore all settings to their defaults"_s, m_reset,
                              rowLayout(12)));

    // About.
    SettingGroup *about = addSection(u"About"_s);
    m_version = valueLabel(this->environment().version);
    about->add(new SettingRow(u"Version"_s, {}, m_version, rowLayout(11)));
    about->add(new SettingRowDivider);
    m_build = valueLabel(this->environment().build);
    about->add(new SettingRow(u"Build"_s, {}, m_build, rowLayout(11)));
    about->add(new SettingRowDivider);
    // The row takes a single control, so one holder carries all three widgets; showUpdateState
    // leaves at most one of them visible.
    auto *control = new QWidget;
    auto *controlLayout = new QHBoxLayout(control);
    controlLayout->setContentsMargins(0, 0, 0, 0);
    m_check = new QPushButton(u"Check for Updates"_s, control);
    AppButtonStyle::apply(m_check, AppButtonStyle::windowSecondary);
    connect(m_check, &QPushButton::clicked, this, &AdvancedSettingsView::checkForUpdates);
    m_update = new QPushButton(u"Update"_s, control);
    AppButtonStyle::apply(m_update, AppButtonStyle::windowPrimary, this->environment().settings);
    connect(m_update, &QPushButton::clicked, this, &AdvancedSettingsView::installUpdate);
    m_progress = new QProgressBar(control);
    m_progress->setRange(0, 0);   // indeterminate
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(64, 6);
    m_progress->setAccessibleName(u"Checking for updates"_s);
    controlLayout->addWidget(m_check);
    controlLayout->addWidget(m_update);
    controlLayout->addWidget(m_progress);
    m_updates = new SettingRow(u"Updates"_s, {}, control, rowLayout(11));
    about->add(m_updates);
    if (UpdateChecker *checker = this->environment().updateChecker)
        connect(checker, &UpdateChecker::checkStateChanged, this, &AdvancedSettingsView::showUpdateState);
    // Called once by hand, because the signal only reports later changes and all three widgets
    // would otherwise start out visible together.
    showUpdateState();
    column()->addStretch(1);
    // Only fills the picker. The stored choice is not checked here, so building the pane never
    // writes the setting; that waits for refreshScreenOptions.
    showScreenOptions();
}

// Depends on its arguments alone, so the mapping can be used without a view. An unconfigured build
// is answered first, whatever the state says.
AdvancedSettingsView::UpdateRow AdvancedSettingsView::updateRow(const UpdateCheckState &state, bool configured)
{
    // A build without an update service: a plain fact, not a fault, and nothing to press.
    if (!configured)
        return {u"Updates are not set up for this build."_s, SettingsText::secondary(), UpdateRow::Control::none};
    using Kind = UpdateCheckState::Kind;
    switch (state.kind) {
    case Kind::idle:
        // An empty row has no status text, and its control defaults to the check button.
        return {};
    case Kind::checking:
        return {u"Checking…"_s, SettingsText::secondary(), UpdateRow::Control::progress};
    case Kind::upToDate:
        return {u"You're up to date"_s, systemColor(SystemColor::green), UpdateRow::Control::checkButton};
    case Kind::updateAvailable:
        return {u"Version %1 available"_s.arg(state.latestVersion), systemColor(SystemColor::orange),
                UpdateRow::Control::updateButton};
    case Kind::failed:
        // The check button comes back after a failure, so the user can try again.
        return {state.message, systemColor(SystemColor::red), UpdateRow::Control::checkButton};
    }
    return {};
}

void AdvancedSettingsView::showUpdateState()
{
    // Without a checker a default state stands in. Its content does not matter, since configured
    // is then false and updateRow returns before looking at it.
    const UpdateCheckState state = environment().updateChecker ? environment().updateChecker->checkState()
                                                               : UpdateCheckState{};
    const bool configured = environment().updateChecker && environment().updateChecker->isConfigured();
    const UpdateRow row = updateRow(state, configured);
    m_updates->setHint(row.status, row.statusColor);
    m_check->setVisible(row.control == UpdateRow::Control::checkButton);
    // Without a callback the button may still be shown, but it cannot be pressed.
    m_check->setEnabled(environment().checkForUpdates != nullptr);
    m_update->setVisible(row.control == UpdateRow::Control::updateButton);
    m_progress->setVisible(row.control == UpdateRow::Control::progress);
}

void AdvancedSettingsView::showScreenOptions()
{
    QList<SettingPicker::Option> options;
    for (const ScreenDetector::ScreenOption &option : std::as_const(m_screenOptions))
        options.append({option.name, option.id});
    m_display->setOptions(options);
}

// Runs on each show, on display changes while visible, and after a reset. The picker gets its new
// options before the stored choice is examined.
void AdvancedSettingsView::refreshScreenOptions()
{
    if (ScreenList *screens = environment().screens)
        m_screenOptions = ScreenDetector::options(*screens);
    showScreenOptions();
    Setting<QString> &displayIdentifier = environment().appState->settings().displayIdentifier;
    const QString chosen = displayIdentifier.value();
    // Empty already means automatic, so there is nothing to validate.
    if (chosen.isEmpty())
        return;
    // Any match keeps the choice. If the setting holds "A" and the options now offer only the
    // empty identifier and "B", the loop ends without a match and the setting is cleared below.
    for (const ScreenDetector::ScreenOption &option : std::as_const(m_screenOptions)) {
        if (option.id == chosen)
            return;
    }
    // "all" with one display left, or a display that is gone: back to automatic.
    displayIdentifier.set(QString());
}

void AdvancedSettingsView::confirmReset()
{
    // Keeps a second request from stacking another question on the open one. The pointer is a
    // QPointer, so it turns null once the closed box has been deleted.
    if (m_alert && m_alert->isVisible())
        return;
    auto *alert = new QMessageBox(QMessageBox::Warning, u"Reset Settings"_s,
                                  u"This will reset all Orbelle settings to their defaults."_s, QMessageBox::NoButton,
                                  this);
    // The box is created with new and opened without waiting, so it has to delete itself when
    // closed.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addButton(QMessageBox::Cancel);
    QPushButton *reset = alert->addButton(u"Reset"_s, QMessageBox::DestructiveRole);
    // Cancel is the default, so pressing Return at once does not reset anything.
    alert->setDefaultButton(qobject_cast<QPushButton *>(alert->button(QMessageBox::Cancel)));
    setMessageBoxSymbol(*alert, u"exclamationmark.triangle.fill"_s, systemColor(SystemColor::orange));
    // Tied to this one button, so Cancel or closing the box leaves the settings alone.
    connect(reset, &QPushButton::clicked, this, &AdvancedSettingsView::resetAllSettings);
    m_alert = alert;
    alert->open();   // window-modal, without a nested event loop
}

void AdvancedSettingsView::resetAllSettings()
{
    if (environment().resetAllSettings)
        environment().resetAllSettings();
    // Runs even without a callback, so the picker's list and the stored display are brought back
    // in line with the displays present.
    refreshScreenOptions();
}

void AdvancedSettingsView::checkForUpdates()
{
    if (environment().checkForUpdates)
        environment().checkForUpdates();
}

void AdvancedSettingsView::installUpdate()
{
    if (!environment().updateChecker || !environment().installUpdate)
        return;
    // The state is read afresh at the click, since it may have changed after the button was shown.
    // The release is asked for only while an update is available.
    const UpdateCheckState state = environment().updateChecker->checkState();
    if (state.kind != UpdateCheckState::Kind::updateAvailable)
        return;
    environment().installUpdate(state.release());
}

void AdvancedSettingsView::showEvent(QShowEvent *event)
{
    SettingsPage::showEvent(event);
    // Catches up with display changes that were ignored while the pane was hidden.
    refreshScreenOptions();
}

/*
 * Builds the general settings page once, section by section, then keeps two rows in step with
 * state that lives outside the stored settings: the login item and the input control permission.
 * Most controls are tied to a setting when they are created, so later edits need no code here.
 * Permission checks all go through refreshPermissions, which compares the answer with
 * m_accessibilityGranted and lets showAccessibility touch the widgets only when it differs. Those
 * checks are started by showing the page, by a repeating timer that runs until it is hidden, by
 * the app becoming active and by the grant button.
 */
#include "App/Settings/GeneralSettingsView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "App/Island/AppButtonStyle.h"
#include "App/Content/SystemColor.h"
#include "App/Shell/NotchlessIslandStyle.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/LoginItem.h"
#include "App/Settings/SettingGroup.h"
#include "App/Settings/SettingPicker.h"
#include "App/Settings/SettingRow.h"
#include "App/Settings/SettingRowDivider.h"
#include "App/Settings/SettingSwitch.h"
#include "App/Settings/SettingToggleRow.h"
#include "App/Settings/SettingsText.h"
#include "App/Settings/StepperField.h"
#include "App/Settings/SymbolView.h"
#include "App/Island/AppState.h"
#include "App/Shell/LaunchAtLogin.h"

using namespace Qt::StringLiterals;

namespace {

// Starts from the defaults of SettingRow::Layout and replaces three fields, so a field not named
// here, such as spacing, keeps its default. The result is a plain copy that a caller can adjust
// further, as the "Input control" row does.
SettingRow::Layout rowLayout(int verticalInset, bool alignTop = false, int minimumGap = 8)
{
    SettingRow::Layout layout;
    layout.verticalInset = verticalInset;
    layout.alignTop = alignTop;
    layout.minimumGap = minimumGap;
    return layout;
}

} // namespace

GeneralSettingsView::GeneralSettingsView(SettingsEnvironment environment, QWidget *parent)
    : SettingsPage(std::move(environment), parent)
{
    // The parameter was moved into the base class and hides the method of the same name, so
    // everything from here on has to read this->environment() instead.
    AppState *app = this->environment().appState;
    AppSettings &settings = app->settings();
    // Haptics, hiding from screen recordings and showing on every workspace change nothing on
    // X11, so their rows are not offered; their stored values are still read and kept.
    watch({&settings.showMenuBarIcon, &settings.hideOnFullscreen, &settings.animationSpeed,
           &settings.expandedAutoDismissDelay, &settings.hoverExpandDelay, &settings.allowQuitHotkey});
    // Rows land in m_toggles in the order of the calls below: tray icon, fullscreen, Ctrl+Q. Code
    // that indexes toggleRows() depends on that order, so a toggle added in between shifts the
    // later ones.
    const auto toggle = [this](SettingGroup *group, const QString &title, const QString &description,
                               Setting<bool> &item) {
        auto *row = bound(new SettingToggleRow(title, description, bindingOf(item)));
        group->add(row);
        m_toggles.append(row);
    };

    // Startup.
    SettingGroup *startup = addSection(u"Startup"_s);
    m_launchSwitch = new SettingSwitch;
    m_launchSwitch->setAccessibleName(u"Launch at login"_s);
    m_launchRow = new SettingRow(u"Launch at login"_s, {}, m_launchSwitch, rowLayout(11));
    LoginItem *loginItem = this->environment().loginItem;
    // The starting state is set before the toggled signal is connected, so filling in the switch
    // cannot itself run setLaunchAtLogin. Without a login item the switch reads off and is
    // disabled.
    m_launchSwitch->setOnSilently(loginItem && loginItem->isEnabled());
    m_launchSwitch->setEnabled(loginItem != nullptr);
    connect(m_launchSwitch, &SettingSwitch::toggled, this, &GeneralSettingsView::setLaunchAtLogin);
    startup->add(m_launchRow);
    startup->add(new SettingRowDivider);
    toggle(startup, u"Show tray icon"_s, {}, settings.showMenuBarIcon);

    // Display.
    SettingGroup *display = addSection(u"Display"_s);
    toggle(display, u"Hide on fullscreen"_s, {}, settings.hideOnFullscreen);
    display->add(new SettingRowDivider);
    QList<SettingPicker::Option> styles;
    for (NotchlessIslandStyle style : allNotchlessIslandStyles())
        styles.append({caption(style), QVariant::fromValue(int(style))});
    // The style travels as an int inside the QVariant in the options, the getter and the setter
    // alike. All three must keep the same representation, or the current style would not match any
    // option's tag.
    m_notchless = bound(new SettingPicker(
        styles,
        {[app] { return QVariant::fromValue(int(app->notchlessStyle())); },
         [app](const QVariant &tag) { app->setNotchlessStyle(NotchlessIslandStyle(tag.toInt())); }},
        150));
    m_notchless->setAccessibleName(u"When the island is closed"_s);
    // The style is not among the settings passed to watch() above, so a change made elsewhere
    // reaches the picker through this signal.
    connect(app, &AppState::notchlessStyleChanged, this, &SettingsPage::refresh);
    display->add(new SettingRow(
        u"When the island is closed"_s,
        u"What the closed island shows. With Nothing, press the shortcut or move the pointer to the top edge."_s,
        m_notchless, rowLayout(11, true)));
    display->add(new SettingRowDivider);
    // The stored number rises as the label promises less motion: "Normal" stores 1.0, "Reduced"
    // 1.5 and "Minimal" 2.0.
    m_speed = bound(new SettingPicker(
        {{u"Normal"_s, 1.0}, {u"Reduced"_s, 1.5}, {u"Minimal"_s, 2.0}},
        choiceBindingOf(settings.animationSpeed),
        120));
    m_speed->setAccessibleName(u"Animation Speed"_s);
    display->add(new SettingRow(u"Animation Speed"_s, {}, m_speed, rowLayout(11)));

    // Behavior.
    SettingGroup *behavior = addSection(u"Behavior"_s);
    // The limits come from the setting itself, so the setting must declare a range. The step of
    // 0.5 matches the single decimal that copyNoticeLabel prints.
    m_copyNotice = bound(new StepperField(
        bindingOf(settings.expandedAutoDismissDelay),
        0.5, settings.expandedAutoDismissDelay.range()->lower, settings.expandedAutoDismissDelay.range()->upper,
        &GeneralSettingsView::copyNoticeLabel));
    m_copyNotice->setAccessibleName(u"Copy notice duration"_s);
    behavior->add(new SettingRow(u"Copy notice duration"_s, u"How long the island shows what you just copied"_s,
                                 m_copyNotice, rowLayout(12, false, 12)));
    behavior->add(new SettingRowDivider);
    // Steps of 0.05 need the two decimals of hoverDelayLabel; with one decimal, neighbouring steps
    // could read the same.
    m_hoverDelay = bound(new StepperField(
        bindingOf(settings.hoverExpandDelay),
        0.05, settings.hoverExpandDelay.range()->lower, settings.hoverExpandDelay.range()->upper,
        &GeneralSettingsView::hoverDelayLabel));
    m_hoverDelay->setAccessibleName(u"Hover expand delay"_s);
    behavior->add(new SettingRow(u"Hover expand delay"_s, u"How long to hover the island before it peeks open"_s,
                                 m_hoverDelay, rowLayout(12, false, 12)));

    // Interaction.
    SettingGroup *interaction = addSection(u"Interaction"_s);
    toggle(interaction, u"Allow Ctrl+Q to quit"_s,
           u"Turn this off to prevent accidental quits while interacting with the island."_s,
           settings.allowQuitHotkey);

    // Permissions.
    SettingGroup *permissions = addSection(u"Permissions"_s);
    // The button and the "Granted" label share this one container as the row's control, and
    // showAccessibility switches between them in place.
    auto *status = new QWidget;
    auto *statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    m_grant = new QPushButton(u"Grant Access"_s, status);
    AppButtonStyle::apply(m_grant, AppButtonStyle::windowPrimary, this->environment().settings);
    connect(m_grant, &QPushButton::clicked, this, &GeneralSettingsView::grantAccessibility);
    m_granted = new QWidget(status);
    auto *grantedLayout = new QHBoxLayout(m_granted);
    grantedLayout->setContentsMargins(0, 0, 0, 0);
    grantedLayout->setSpacing(4);
    const QColor green = systemColor(SystemColor::green);
    grantedLayout->addWidget(new SymbolView(u"checkmark.circle.fill"_s, 11, green, 14, m_granted));
    grantedLayout->addWidget(SettingsText::makeLabel(u"Granted"_s, SettingsText::hintFont(), green, m_granted));
    m_granted->setAccessibleName(u"Granted"_s);
    statusLayout->addWidget(m_grant);
    statusLayout->addWidget(m_granted);
    SettingRow::Layout accessibilityLayout = rowLayout(11);
    accessibilityLayout.spacing = 12;
    auto *accessibility = new SettingRow(u"Input control"_s,
                                         u"Lets Orbelle paste into other apps through the X server's XTest extension"_s, status,
                                         accessibilityLayout);
    m_accessibilitySymbol = new SymbolView(u"keyboard"_s, 13, SettingsText::secondary(), 18);
    accessibility->setLeading(m_accessibilitySymbol);
    permissions->add(accessibility);
    // Puts the widgets into the "not granted" state that m_accessibilityGranted starts with; the
    // real check waits for showEvent. It has to come after the button, the label and the symbol
    // exist, since it uses all three.
    showAccessibility();

    // A hidden page can skip the check because showEvent makes one anyway. With this as the
    // context object, the connection ends when the page is destroyed.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible())
            refreshPermissions();
    });
    // The stretch takes up spare height, so the sections stay packed at the top.
    column()->addStretch(1);
}

// One decimal is enough for half-second steps: 2.5 gives "2.5s".
QString GeneralSettingsView::copyNoticeLabel(double seconds)
{
    return QString::asprintf("%.1fs", seconds);
}

QString GeneralSettingsView::hoverDelayLabel(double seconds)
{
    return QString::asprintf("%.2fs", seconds);
}

// Runs when the user flips the switch, which by then already shows the wanted state. On success
// only the hint needs clearing; on failure the switch is set back to what the login item reports.
void GeneralSettingsView::setLaunchAtLogin(bool on)
{
    LoginItem *item = environment().loginItem;
    if (!item)
        return;
    QString error;
    const bool done = on ? LaunchAtLogin::enable(*item, &error) : LaunchAtLogin::disable(*item, &error);
    if (done) {
        // Removes the message a failed earlier attempt may have left in the row.
        m_launchRow->setHint({}, SettingsText::secondary());
        return;
    }
    // The switch shows what the desktop will really do, and the row says why it differs.
    m_launchSwitch->setOnSilently(item->isEnabled());
    // The wording follows the requested state, not the resulting one: a failed attempt to switch
    // on reads "Could not turn on launch at login", followed by the reported error.
    const QString what = on ? u"Could not turn on launch at login: %1"_s : u"Could not turn off launch at login: %1"_s;
    m_launchRow->setHint(what.arg(error), systemColor(SystemColor::red));
}

// An environment without the isAccessibilityTrusted callback counts as not granted. The early
// return matters because the timer calls this repeatedly: an unchanged answer costs no widget
// updates.
void GeneralSettingsView::refreshPermissions()
{
    const bool granted = environment().isAccessibilityTrusted && environment().isAccessibilityTrusted();
    if (granted == m_accessibilityGranted)
        return;
    m_accessibilityGranted = granted;
    showAccessibility();
}

// Exactly one of the button and the label is left visible, and the symbol's colour follows the
// same flag.
void GeneralSettingsView::showAccessibility()
{
    m_grant->setVisible(!m_accessibilityGranted);
    m_granted->setVisible(m_accessibilityGranted);
    m_accessibilitySymbol->setColor(m_accessibilityGranted ? systemColor(SystemColor::green)
                                                           : SettingsText::secondary());
}

// Asks for access if the environment offers a way to, then checks right away and twice more later,
// so a quick answer shows without waiting for the page's regular timer.
void GeneralSettingsView::grantAccessibility()
{
    if (environment().requestAccessibility)
        environment().requestAccessibility();
    refreshPermissions();
    // The desktop may take a moment to report a grant made from its prompt.
    m_grantFollowUp = environment().scheduler->asyncAfter(std::chrono::milliseconds(300), [this] {
        refreshPermissions();
        // This delay starts only when the first follow-up runs, so the last check comes about 300
        // + 900 = 1200 ms after the click.
        m_grantFollowUp = environment().scheduler->asyncAfter(std::chrono::milliseconds(900),
                                                              [this] { refreshPermissions(); });
    });
}

// The immediate check replaces whatever state was left from the last time the page was visible,
// rather than leaving it up until a timer tick.
void GeneralSettingsView::showEvent(QShowEvent *event)
{
    SettingsPage::showEvent(event);
    refreshPermissions();
    m_permissionTimer = environment().scheduler->repeating(permissionInterval, [this] { refreshPermissions(); });
}

// Only the repeating check stops here. Follow-ups pending in m_grantFollowUp are left alone and
// may still update the state while the page is hidden.
void GeneralSettingsView::hideEvent(QHideEvent *event)
{
    SettingsPage::hideEvent(event);
    m_permissionTimer.cancel();
}

/*
 * Builds the permissions step and keeps its rows in line with the model. Requests go out through
 * the actions and results come back only as model signals, each of which leads to refreshRows, so
 * a click on "Grant" never marks a row granted by itself. The screen's own contribution is
 * m_askedForAccessibility, which together with the model's values selects the restart offer. The
 * model is held by reference and has to outlive the screen.
 */
#include "App/Onboarding/PermissionsScreen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/Island/AppStyle.h"
#include "App/Island/IslandFont.h"
#include "App/Onboarding/NavBackButton.h"
#include "App/Onboarding/OnboardingPermissionsViewModel.h"
#include "App/Onboarding/PermissionRow.h"
#include "App/Onboarding/PrimaryButton.h"
#include "App/Onboarding/ScreenFrame.h"
#include "App/Shell/RestartToFinishRow.h"

using namespace Qt::StringLiterals;

const QString PermissionsScreen::title = u"Two quick permissions"_s;
const QString PermissionsScreen::subtitle =
    u"Both are optional, but pasting directly into apps needs input control."_s;
const QString PermissionsScreen::inputControlTitle = u"Input control"_s;
const QString PermissionsScreen::accessibilityDetail =
    u"Lets Orbelle paste into other apps through the X server's XTest extension, so Return pastes straight into "
    u"the app you were using."_s;
const QString PermissionsScreen::restartHintText =
    u"Switched it on and still see Grant? It takes effect after a restart."_s;

// Checked in order of priority. A needed restart wins whatever the other two values are; with none
// needed, asked and not granted gives the hint, while not asked, or asked and since granted, gives
// none.
PermissionsScreen::RestartOffer PermissionsScreen::restartOffer(bool restartNeeded, bool askedForAccessibility,
                                                                bool accessibility)
{
    if (restartNeeded)
        return RestartOffer::restartRow;
    if (askedForAccessibility && !accessibility)
        return RestartOffer::hint;
    return RestartOffer::none;
}

QString PermissionsScreen::clipboardDetail(ClipboardAccessState pasteboard)
{
    if (pasteboard == ClipboardAccessState::allowed)
        return u"Your desktop lets us read your clipboard in the background."_s;
    // Every state other than allowed gets this text, not just an outright refusal.
    return u"Copies made in other apps are recorded only where the X server reports clipboard changes (XFixes)."_s;
}

PermissionsScreen::PermissionsScreen(OnboardingPermissionsViewModel &permissions, PermissionActions actions,
                                     std::function<void()> back, std::function<void()> next, QWidget *parent)
    : QWidget(parent)
    , m_permissions(permissions)
    , m_actions(std::move(actions))
{
    auto *rows = new QWidget(this);
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(10);
    m_accessibilityRow = new PermissionRow(u"keyboard"_s, inputControlTitle, accessibilityDetail,
                                           permissions.accessibility(), [this] { grantAccessibility(); }, rows);
    // This row gets its own copy of the relaunch callback, while the link below reads m_actions
    // when clicked.
    m_restartRow = new RestartToFinishRow(true, m_actions.relaunch, rows);
    m_restartHint = new QWidget(rows);
    {
        auto *hint = new QHBoxLayout(m_restartHint);
        hint->setContentsMargins(0, 0, 0, 0);
        hint->setSpacing(6);
        QLabel *text = makeOnboardingLabel(restartHintText, 11, QFont::Normal, QColor::fromRgbF(1, 1, 1, 0.55f),
                                           m_restartHint);
        hint->addWidget(text);
        // The link carries a 2-pixel transparent border even without focus, so gaining the focus
        // only recolours it and the text does not shift.
        auto *link = new QPushButton(u"Restart Orbelle"_s, m_restartHint);
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setFont(IslandFont::system(11));
        // The link look: the system's link colour, no bezel; the focus ring's colour around it while
        // it has the focus.
        link->setStyleSheet(u"QPushButton { color: rgb(10, 132, 255); border: 2px solid transparent; border-radius: 4px; "
                            u"padding: 0; background: transparent; }"
                            u"QPushButton:focus { border-color: %1; }"_s.arg(AppStyle::colors().focusRing.name()));
        connect(link, &QPushButton::clicked, this, [this] {
            if (m_actions.relaunch)
                m_actions.relaunch();
        });
        hint->addWidget(link);
        hint->addStretch(1);
    }
    m_clipboardRow = new PermissionRow(u"doc.on.clipboard"_s, u"Clipboard access"_s,
                                       clipboardDetail(permissions.pasteboard()),
                                       permissions.pasteboard() == ClipboardAccessState::allowed,
                                       [this] { grantClipboardAccess(); }, rows);
    // Both offers have their place between the permission rows. A hidden widget takes no room in
    // the layout, so with no offer the two rows sit next to each other.
    rowsLayout->addWidget(m_accessibilityRow);
    rowsLayout->addWidget(m_restartRow);
    rowsLayout->addWidget(m_restartHint);
    rowsLayout->addWidget(m_clipboardRow);

    auto *backButton = new NavBackButton(std::move(back), this);
    m_primary = new PrimaryButton(u"Continue"_s, std::move(next), this);
    m_frame = new ScreenFrame(title, subtitle, {rows}, this);
    layOutStepScreen(this, m_frame, new StepActions(backButton, m_primary, nullptr, this));

    // All three signals share one slot that reads the whole state afresh, so neither their order
    // nor a repeated signal matters.
    connect(&permissions, &OnboardingPermissionsViewModel::accessibilityChanged, this, &PermissionsScreen::refreshRows);
    connect(&permissions, &OnboardingPermissionsViewModel::pasteboardChanged, this, &PermissionsScreen::refreshRows);
    connect(&permissions, &OnboardingPermissionsViewModel::restartNeededChanged, this, &PermissionsScreen::refreshRows);
    // Needed before any signal arrives: child widgets show with their parent by default, so the
    // hint would appear without being called for.
    refreshRows();
}

void PermissionsScreen::grantAccessibility()
{
    if (m_actions.requestAccessibility)
        m_actions.requestAccessibility();
    if (m_actions.openDesktopSettings)
        m_actions.openDesktopSettings(DesktopSettings::Page::accessibility);
    // Set even when the actions are empty, and never reset, so the hint can stay on offer until
    // access is granted or a restart is needed. A newly built screen starts with it false.
    m_askedForAccessibility = true;
    // Called directly because asking need not change the model, and then no signal would bring up
    // the hint.
    refreshRows();
}

// Leaves m_askedForAccessibility alone, so asking for the clipboard never brings up the restart
// hint. The row itself changes once the model reports a new pasteboard state.
void PermissionsScreen::grantClipboardAccess()
{
    if (m_actions.openDesktopSettings)
        m_actions.openDesktopSettings(DesktopSettings::Page::clipboardPrivacy);
}

void PermissionsScreen::refreshRows()
{
    m_accessibilityRow->setGranted(m_permissions.accessibility());
    const bool clipboard = m_permissions.pasteboard() == ClipboardAccessState::allowed;
    m_clipboardRow->setGranted(clipboard);
    m_clipboardRow->setDetail(clipboardDetail(m_permissions.pasteboard()));
    // Kept for shownRestartOffer(). Both visibilities derive from this single value, so the row
    // and the hint cannot be on offer together. For example, after a "Grant" click the hint shows;
    // when accessibility turns true with no restart needed, the value becomes none and the hint
    // goes.
    m_shownOffer = restartOffer(m_permissions.restartNeeded(), m_askedForAccessibility, m_permissions.accessibility());
    m_restartRow->setVisible(m_shownOffer == RestartOffer::restartRow);
    m_restartHint->setVisible(m_shownOffer == RestartOffer::hint);
}

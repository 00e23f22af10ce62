#pragma once

#include <QWidget>

#include <functional>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/DesktopSettings.h"

class OnboardingPermissionsViewModel;
class PermissionRow;
class PrimaryButton;
class ScreenFrame;

// What the permissions step's buttons do, handed in by the setup window's owner.
struct PermissionActions
{
    std::function<void()> requestAccessibility;                 // asks the system, when not trusted
    std::function<void(DesktopSettings::Page)> openDesktopSettings;
    std::function<void()> relaunch;                             // "Restart Orbelle"
};

// The second step: one row per permission, following the model, and between them at most one
// offer to restart; "Continue" whatever the permissions.
class PermissionsScreen final : public QWidget
{
    Q_OBJECT
public:
    static const QString title;
    static const QString subtitle;
    // The permission to post keys through XTest, named for what it lets the app do here.
    static const QString inputControlTitle;
    static const QString accessibilityDetail;
    static const QString restartHintText;

    // What sits between the two rows.
    enum class RestartOffer { none, restartRow, hint };
    static RestartOffer restartOffer(bool restartNeeded, bool askedForAccessibility, bool accessibility);
    static QString clipboardDetail(ClipboardAccessState pasteboard);

    PermissionsScreen(OnboardingPermissionsViewModel &permissions, PermissionActions actions,
                      std::function<void()> back, std::function<void()> next, QWidget *parent = nullptr);

    // The Accessibility row's "Grant": asks the system, opens the desktop's accessibility
    // settings, and lets the step offer the restart hint.
    void grantAccessibility();
    // The clipboard row's "Grant": the desktop's clipboard privacy settings.
    void grantClipboardAccess();

    bool askedForAccessibility() const { return m_askedForAccessibility; }
    RestartOffer shownRestartOffer() const { return m_shownOffer; }
    PermissionRow *accessibilityRow() const { return m_accessibilityRow; }
    PermissionRow *clipboardRow() const { return m_clipboardRow; }
    QWidget *restartRow() const { return m_restartRow; }
    QWidget *restartHint() const { return m_restartHint; }
    PrimaryButton *primaryButton() const { return m_primary; }
    ScreenFrame *frame() const { return m_frame; }

private:
    void refreshRows();

    OnboardingPermissionsViewModel &m_permissions;
    PermissionActions m_actions;
    bool m_askedForAccessibility = false;
    RestartOffer m_shownOffer = RestartOffer::none;
    ScreenFrame *m_frame;
    PermissionRow *m_accessibilityRow;
    PermissionRow *m_clipboardRow;
    QWidget *m_restartRow;
    QWidget *m_restartHint;
    PrimaryButton *m_primary;
};

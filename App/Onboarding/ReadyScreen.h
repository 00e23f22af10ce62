#pragma once

#include <QWidget>

#include <functional>

class OnboardingPermissionsViewModel;
class PrimaryButton;
class QAbstractButton;
class QLabel;
class ScreenFrame;

// The last step: what works now (state only, following the model), "Start using it" and
// "Open Settings instead". While finishing ("launching") the main button reads "Opening…" and is
// disabled; "Open Settings instead" stays usable.
class ReadyScreen final : public QWidget
{
    Q_OBJECT
public:
    static const QString title;

    struct Status
    {
        bool on = false;
        QString title;
        QString detail;
        friend bool operator==(const Status &, const Status &) = default;
    };
    static Status accessibilityStatus(bool accessibility);
    static Status clipboardStatus(bool clipboardAllowed);
    static QString primaryTitle(bool launching);

    ReadyScreen(OnboardingPermissionsViewModel &permissions, bool launching, std::function<void()> back,
                std::function<void()> getStarted, std::function<void()> openSettings, QWidget *parent = nullptr);

    void setLaunching(bool launching);
    bool isLaunching() const { return m_launching; }

    QList<Status> shownStatuses() const;
    PrimaryButton *primaryButton() const { return m_primary; }
    QAbstractButton *openSettingsButton() const { return m_openSettings; }
    ScreenFrame *frame() const { return m_frame; }

private:
    class StatusRow;
    void refreshRows();

    OnboardingPermissionsViewModel &m_permissions;
    bool m_launching;
    ScreenFrame *m_frame;
    StatusRow *m_accessibilityRow;
    StatusRow *m_clipboardRow;
    PrimaryButton *m_primary;
    QAbstractButton *m_openSettings;
};

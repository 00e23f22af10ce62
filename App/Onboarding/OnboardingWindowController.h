#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

#include "App/Onboarding/OnboardingView.h"
#include "App/Platform/Scheduler.h"
#include "App/Platform/Workspace.h"

class DesktopSettings;
class QWidget;

// The first-run setup window: fixed at 680 x 560, dark, titled "Orbelle Setup" for window lists,
// no maximise button; closing it (its close button, or Escape) only hides it. It hosts
// OnboardingView and passes its two callbacks on unchanged. The owner sizes, centres, shows and
// finally hides the window.
//
// While the window shows, it comes back to the front 0.3 s after another app lost the front — the
// user coming back from the desktop's settings, where the permission steps send them — unless the
// desktop's settings app is then in front. Activations are followed through the workspace the app
// already watches with (the frontmost-app tracker's), not a watcher of its own; the app that lost
// the front is the one active before each activation. A hidden window is left alone.
class OnboardingWindowController final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds refrontDelay{300};

    struct Environment
    {
        OnboardingView::Environment view;
        Workspace *workspace = nullptr;              // required: activations, the frontmost app
        DesktopSettings *desktopSettings = nullptr;  // which app is the desktop's settings; none: no such app
        Scheduler *scheduler = nullptr;              // required: the refront delay
        RunningApplication ownApplication;           // this app, as the workspace reports it
    };

    OnboardingWindowController(const Environment &environment, std::function<void()> onComplete,
                               std::function<void()> onOpenSettings, QObject *parent = nullptr);
    ~OnboardingWindowController() override;

    QWidget *window() const { return m_window; }
    OnboardingView *view() const { return m_view; }

    // What happens 0.3 s after `deactivated` lost the front (none: it is not known).
    enum class Refront { none, afterDelay };
    Refront refrontFor(const std::optional<RunningApplication> &deactivated) const;
    // The delayed step: whether the window is brought forward now.
    bool shouldBringForward(const std::optional<RunningApplication> &frontmost) const;
    // Shows the window again (restored when minimised), activates this app and focuses the window.
    void bringForward();

private:
    void noteActivated(const RunningApplication &app);

    Environment m_env;
    QPointer<QWidget> m_window;
    OnboardingView *m_view;
    std::optional<RunningApplication> m_lastActive;
    ScheduledWork m_refront;
};

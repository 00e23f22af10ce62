/*
 * Hosts the setup view in a parentless window and returns that window to the front after another
 * app loses it. Each activation the workspace reports goes through noteActivated, which judges the
 * app that was active before it and may schedule a delayed step. That step decides again, on the
 * app in front once the delay is over, so a change in between still counts. m_lastActive links one
 * activation to the next.
 */
#include "App/Onboarding/OnboardingWindowController.h"

#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include "App/Island/AccessibleWindow.h"
#include "App/Onboarding/OnboardingBackdrop.h"
#include "App/Platform/DesktopSettings.h"
#include "App/Onboarding/OnboardingLogging.h"

using namespace Qt::StringLiterals;

OnboardingWindowController::OnboardingWindowController(const Environment &environment,
                                                       std::function<void()> onComplete,
                                                       std::function<void()> onOpenSettings, QObject *parent)
    : QObject(parent)
    , m_env(environment)
{
    Q_ASSERT(m_env.workspace && m_env.scheduler);
    // No maximise button: the window has one size.
    m_window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                                        | Qt::WindowMinimizeButtonHint);
    exposeAccessibleWindow(m_window, QAccessible::Window);
    m_window->setWindowTitle(u"Orbelle Setup"_s);
    m_window->setAccessibleName(u"Orbelle Setup"_s);
    m_window->setFixedSize(OnboardingView::viewWidth, OnboardingView::viewHeight);
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, OnboardingBackdrop::background());
    palette.setColor(QPalette::WindowText, Qt::white);
    m_window->setPalette(palette);
    m_window->setAutoFillBackground(true);

    m_view = new OnboardingView(m_env.view, std::move(onComplete), std::move(onOpenSettings), m_window);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    // Escape does what the window's close button does, wherever the focus is in it.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_window);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, m_window, &QWidget::close);

    // Seeded before the signal is connected: otherwise the first activation would find no previous
    // app and refrontFor would answer none.
    m_lastActive = m_env.workspace->frontmostApplication();
    connect(m_env.workspace, &Workspace::applicationActivated, this, &OnboardingWindowController::noteActivated);
}

OnboardingWindowController::~OnboardingWindowController()
{
    // No QObject parent deletes this window, so it is done here; the view, layout and shortcut are
    // its children and go with it. The QPointer is null if the window is already gone, and
    // deleting null does nothing.
    delete m_window;
}

OnboardingWindowController::Refront
OnboardingWindowController::refrontFor(const std::optional<RunningApplication> &deactivated) const
{
    if (!deactivated)
        return Refront::none;
    // This app losing the front is the user leaving the window: let them.
    if (deactivated->isSameProcess(m_env.ownApplication))
        return Refront::none;
    return Refront::afterDelay;
}

bool OnboardingWindowController::shouldBringForward(const std::optional<RunningApplication> &frontmost) const
{
    if (frontmost && m_env.desktopSettings && m_env.desktopSettings->isSettingsApp(*frontmost))
        return false;
    // Qt counts a minimised window as visible, so one passes this check and bringForward then
    // restores it.
    return m_window && m_window->isVisible();
}

void OnboardingWindowController::noteActivated(const RunningApplication &app)
{
    // Exchanged before the early return, so the record stays current even when nothing is
    // scheduled. Going from this app to a browser yields this app and stops here; going on from
    // the browser to an editor yields the browser and schedules the step.
    const std::optional<RunningApplication> deactivated = std::exchange(m_lastActive, app);
    if (refrontFor(deactivated) == Refront::none)
        return;
    m_refront = m_env.scheduler->asyncAfter(refrontDelay, [this] {
        if (shouldBringForward(m_env.workspace->frontmostApplication()))
            bringForward();
    });
}

void OnboardingWindowController::bringForward()
{
    if (!m_window)
        return;
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    // Through the window manager as a pager asks, so that focus-stealing rules let it through.
    RunningApplication own = m_env.ownApplication;
    // Set on a copy, so the stored ownApplication, which refrontFor compares with, is left as it
    // was given.
    own.window = quint32(m_window->winId());
    m_env.workspace->activate(own);
    qCDebug(lcOnboarding) << "setup window brought forward";
}

/*
 * Keeps the last known permission states and announces the ones that differ at each refresh(). The
 * constructor reads first values without signals, and the scheduler then repeats refresh() between
 * startPolling() and stopPolling().
 */
#include "App/Onboarding/OnboardingPermissionsViewModel.h"

#include "App/Platform/EventPoster.h"
#include "App/Shell/PasteAccessWatcher.h"

OnboardingPermissionsViewModel::OnboardingPermissionsViewModel(const Environment &environment, QObject *parent)
    : QObject(parent)
    , m_env(environment)
{
    Q_ASSERT(m_env.poster && m_env.scheduler);
    m_accessibility = PasteAccessWatcher::compute(*m_env.poster) == PasteAccess::ready;
    // With no clipboardWatched function the watch counts as working, here and in refresh().
    m_pasteboard = clipboardAccess(!m_env.clipboardWatched || m_env.clipboardWatched());
}

ClipboardAccessState OnboardingPermissionsViewModel::clipboardAccess(bool watched)
{
    return watched ? ClipboardAccessState::allowed : ClipboardAccessState::denied;
}

void OnboardingPermissionsViewModel::refresh()
{
    // One reading of the app's paste-access check gives both flags, so they cannot contradict
    // each other.
    const PasteAccess access = PasteAccessWatcher::compute(*m_env.poster);
    const bool accessibility = access == PasteAccess::ready;
    if (accessibility != m_accessibility) {
        // Each value is stored before its signal, so a receiver that reads the getter sees the new
        // one. The values announced further down are still the old ones at that moment.
        m_accessibility = accessibility;
        Q_EMIT accessibilityChanged(accessibility);
    }
    const ClipboardAccessState pasteboard = clipboardAccess(!m_env.clipboardWatched || m_env.clipboardWatched());
    if (pasteboard != m_pasteboard) {
        m_pasteboard = pasteboard;
        Q_EMIT pasteboardChanged(pasteboard);
    }
    const bool restartNeeded = access == PasteAccess::restartNeeded;
    if (restartNeeded != m_restartNeeded) {
        m_restartNeeded = restartNeeded;
        Q_EMIT restartNeededChanged(restartNeeded);
    }
}

void OnboardingPermissionsViewModel::startPolling()
{
    // Ends an earlier poll first, so a second start never leaves two running.
    m_poll.cancel();
    m_poll = m_env.scheduler->repeating(pollInterval, [this] { refresh(); });
}

void OnboardingPermissionsViewModel::stopPolling()
{
    m_poll.cancel();
}

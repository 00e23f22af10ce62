/*
 * Counts grab and release requests even when they change nothing, and signals only when the hold
 * or its window changes; lost() comes after heldChanged(false).
 */
#include "App/Platform/fake/FakeKeyboardGrab.h"

void FakeKeyboardGrab::grab(QWindow *window)
{
    ++m_requests;
    if (m_refuses || (m_held && m_window == window))
        return;
    m_window = window;
    m_held = true;
    Q_EMIT heldChanged(true);
}

void FakeKeyboardGrab::release()
{
    ++m_releases;
    if (!m_held)
        return;
    m_held = false;
    Q_EMIT heldChanged(false);
}

void FakeKeyboardGrab::loseGrab()
{
    if (!m_held)
        return;
    m_held = false;
    Q_EMIT heldChanged(false);
    Q_EMIT lost();
}

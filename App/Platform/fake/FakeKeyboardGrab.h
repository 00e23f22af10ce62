#pragma once

#include "App/Platform/KeyboardGrab.h"

#include <QPointer>
#include <QWindow>

// A keyboard grab the test controls: taken at once unless told to wait, lost on request.
class FakeKeyboardGrab final : public KeyboardGrab
{
    Q_OBJECT
public:
    using KeyboardGrab::KeyboardGrab;

    void grab(QWindow *window) override;
    void release() override;
    void renew() override
    {
        if (m_held)
            ++m_renewals;
    }
    bool isHeld() const override { return m_held; }
    QWindow *heldWindow() const override { return m_held ? m_window.data() : nullptr; }

    // While set, grab() only records the request (another client holds the keyboard).
    void setRefuses(bool refuses) { m_refuses = refuses; }
    void loseGrab();

    int grabRequests() const { return m_requests; }
    int releaseCount() const { return m_releases; }
    int renewals() const { return m_renewals; }
    QWindow *window() const { return m_window; }

private:
    bool m_held = false;
    bool m_refuses = false;
    int m_requests = 0;
    int m_releases = 0;
    int m_renewals = 0;
    QPointer<QWindow> m_window;
};

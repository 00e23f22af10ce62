#pragma once

#include "App/Platform/DesktopWindows.h"

// Fullscreen windows, compositor and overview as the test sets them.
class FakeDesktopWindows final : public DesktopWindows
{
    Q_OBJECT
public:
    using DesktopWindows::DesktopWindows;

    QList<QRectF> fullscreenWindowFrames() const override
    {
        ++m_queries;
        return m_fullscreen;
    }
    bool hasCompositingManager() const override { return m_compositing; }
    bool isOverviewShowing() const override { return m_overview; }

    void setFullscreenWindowFrames(QList<QRectF> frames) { m_fullscreen = std::move(frames); }
    void setCompositingManager(bool running) { m_compositing = running; }
    void setOverviewShowing(bool showing) { m_overview = showing; }
    // As the window manager would announce a desktop switch.
    void switchDesktop() { Q_EMIT currentDesktopChanged(); }
    // Off by default: the fake is polled. On, it behaves as the X11 one, and announce() tells of
    // a change as a window manager's property events would.
    bool announcesFullscreenChanges() const override { return m_announces; }
    void setAnnouncesFullscreenChanges(bool announces) { m_announces = announces; }
    void announce() { Q_EMIT fullscreenWindowsMayHaveChanged(); }
    int queryCount() const { return m_queries; }

private:
    QList<QRectF> m_fullscreen;
    bool m_compositing = true;
    bool m_overview = false;
    bool m_announces = false;
    mutable int m_queries = 0;
};

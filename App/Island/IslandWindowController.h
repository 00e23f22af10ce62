#pragma once

#include "App/Island/IslandPanel.h"
#include "App/Platform/Scheduler.h"
#include "App/Platform/ScreenList.h"
#include "App/Island/IslandState.h"
#include "App/Shell/IslandWindows.h"
#include "App/Shell/NotchlessIslandStyle.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <list>
#include <map>

class AppSettings;
class AppState;
class DesktopWindows;
class ScreenCaptureExclusion;
class UserDefaults;

// The island's windows: one IslandPanel for each display the displayIdentifier setting
// chooses, keyed by the display's id. It sizes and places every panel for the island's state and
// its display's notch, grows the panels at once when the island opens and shrinks them 0.55 s
// after it closes, hides the panel of a display that shows a fullscreen window, and follows
// display changes, settings and desktop switches. The island's state itself is AppState's.
//
// Panels are made once per display and then shown, hidden and resized; a panel goes only when its
// display stops being chosen. A reused panel takes its display's notch measured afresh at each
// rebuild, so panel and surface always agree.
//
// Seams for the keyboard session, the paste pipeline and the preview panel: current(),
// panelForPresentation(), refrontKeyPanels(), isPointerOverIsland() and the signal
// trackingAreasRefreshed() (emitted after every resize that can move a panel's edge under a still
// pointer: views re-check hover then).
//
// Main thread only. Every timer and delayed step is a scheduler work item owned here.
class IslandWindowController final : public QObject, public IslandWindows
{
    Q_OBJECT
public:
    // Builds the root view of a new panel (the panel takes it as its root view and owns it). The
    // root reads the panel's IslandMetrics through IslandPanel::of and follows its changes.
    using RootViewFactory = std::function<QWidget *(IslandPanel *panel)>;

    // Collaborators; not owned, and they must outlive the controller.
    struct Environment
    {
        AppState *appState = nullptr;                    // required
        ScreenList *screens = nullptr;                   // required
        DesktopWindows *windows = nullptr;               // required: fullscreen, compositor
        ScreenCaptureExclusion *captureExclusion = nullptr; // required
        Scheduler *scheduler = nullptr;                  // required: the shrink and the polls
        AppSettings *settings = nullptr;                 // required: settings changes, quit key
        RootViewFactory rootViewFactory;                 // none: an empty root view
    };

    static constexpr std::chrono::milliseconds shrinkDelay{550};
    static constexpr std::chrono::milliseconds shrinkRetryDelay{250};
    static constexpr std::chrono::milliseconds growSettleDelay{800};
    static constexpr std::chrono::milliseconds fullscreenPollInterval{2000};

    // Makes no panel yet; current() is this controller from now on.
    explicit IslandWindowController(const Environment &environment, QObject *parent = nullptr);
    // Removes every panel, observer and timer, and hands the island windows back to AppState.
    ~IslandWindowController() override;

    // The live controller, or nullptr.
    static IslandWindowController *current();

    // Starts: makes and shows the panels, then follows the state, the displays, the settings,
    // desktop switches and fullscreen windows (as the window manager announces them, or by a 2 s
    // poll where they are not announced). Called once.
    void show();

    // The panel that should take the keyboard or anchor the preview: the key island panel (the
    // one with Qt's focus), else the panel of the display under the pointer, else the first
    // visible panel; nullptr when there is none.
    IslandPanel *panelForPresentation() const;
    // Every key panel is hidden and shown again at once, which takes key status away from it.
    // Called when the island returns to compact, and before a paste re-activates the target. (A
    // keyboard session releases its own keyboard grab.)
    void refrontKeyPanels();
    // The pointer lies inside the frame of a visible panel.
    bool isPointerOverIsland() const override;
    // Gives every panel its frame for the open (expanded and fullExpanded) or the compact size.
    void resizePanels(bool expanded);

    // The panels by display id, and the displays whose panel is hidden for a fullscreen window.
    const std::map<QString, IslandPanel *> &panels() const { return m_panels; }
    const QSet<QString> &hiddenForFullscreen() const { return m_hiddenForFullscreen; }

    // A panel's size: the open size (per axis the larger open island surface, with 104 points of
    // width and 40 of height for shadows) or the compact island surface, on a display with the
    // given notch (none: without a notch).
    static QSizeF panelSize(bool expanded, std::optional<QSizeF> notch, bool compactHoverHint,
                            NotchlessIslandStyle style);
    // Where a panel of `size` stands on `screen`: its top edge on the display's top edge, centred
    // on the notch (or on the display without one).
    static QRect panelFrame(const DisplayScreen &screen, QSizeF size);
    // A fullscreen window covers the display: one of `windowFrames` matches the display's frame
    // in position and size, each within 1.5 points.
    static bool coversScreen(const QList<QRectF> &windowFrames, const DisplayScreen &screen);

Q_SIGNALS:
    void trackingAreasRefreshed();

private:
    QList<DisplayScreen> targetScreens() const;
    std::optional<DisplayScreen> presentationScreen(const QList<DisplayScreen> &targets) const;
    void rebuildPanels();
    IslandPanel *makePanel(const DisplayScreen &screen);
    void applyCaptureSetting();
    void handleStateChange(IslandState state);
    void handleCompactHoverHint(bool hint);
    void handleNotchlessStyle();
    void handleDisplayChoice();
    void handleHideOnFullscreen();
    void scheduleShrink(std::chrono::milliseconds delay);
    void updateFullscreenVisibility();
    void refreshTrackingAreas();
    QSizeF sizeFor(const IslandPanel *panel, bool expanded) const;

    AppState *m_appState;
    ScreenList *m_screens;
    DesktopWindows *m_windows;
    ScreenCaptureExclusion *m_captureExclusion;
    Scheduler *m_scheduler;
    AppSettings *m_settings;
    RootViewFactory m_rootViewFactory;

    std::map<QString, IslandPanel *> m_panels;   // owned
    QSet<QString> m_hiddenForFullscreen;
    ScheduledWork m_fullscreenPoll;
    ScheduledWork m_shrinkWorkItem;
    std::list<ScheduledWork> m_growSettleWork;
    QList<QMetaObject::Connection> m_connections;
    bool m_isShowing = false;
    // The last values delivered, for dropping repeats.
    IslandState m_lastState = IslandState::compact;
    bool m_lastHoverHint = false;
    NotchlessIslandStyle m_lastStyle = NotchlessIslandStyle::hidden;
    QString m_lastDisplayIdentifier;
    bool m_lastHideOnFullscreen = true;
};

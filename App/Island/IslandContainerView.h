#pragma once

#include <QPointer>
#include <QWidget>

#include "App/Island/IslandState.h"
#include "App/Island/NotchlessIslandStyle.h"
#include "App/Island/PillShape.h"

class AppState;
class ClipboardCompactView;
class ClipboardExpandedView;
class ClipboardFullExpandedView;
class ClipboardHistoryStore;
class IslandPanel;
class Scheduler;

// The root view of an island panel: the island surface, black in the island's outline, at the
// top centre of the panel, sized for the island's state and the panel's notch, with the content
// view of the state inside (the count view when compact on a display without a notch, the peek
// when expanded, the palette when full-expanded). It hands its outline to the panel, which uses it
// as the window's shape without a compositor.
//
// A minimal form: the surface follows the state at once (no animation, no shadows) and takes no
// pointer input. Hover, clicks, long presses, the cross-fades and the hover watchdog come with
// the island container's full design.
class IslandContainerView : public QWidget
{
    Q_OBJECT
public:
    // `appState`, `store` and `scheduler` are observed and must outlive the view; `store` may be
    // absent (no content views then).
    IslandContainerView(AppState *appState, ClipboardHistoryStore *store, Scheduler *scheduler,
                        IslandPanel *panel);

    // The surface's size for `state` on a display with `notch` (none: without a notch).
    static QSizeF surfaceSize(const AppState &appState, IslandState state, std::optional<QSizeF> notch);
    // The surface's outline measures for `state`.
    static PillShape surfaceShape(IslandState state, bool hasNotch, NotchlessIslandStyle style);
    // The surface in this view's coordinates: centred, on the top edge.
    QRectF surfaceRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    AppState *m_appState;
    ClipboardHistoryStore *m_store;
    Scheduler *m_scheduler;
    QPointer<IslandPanel> m_panel;
    ClipboardCompactView *m_compact = nullptr;
    ClipboardExpandedView *m_expanded = nullptr;
    ClipboardFullExpandedView *m_fullExpanded = nullptr;
};

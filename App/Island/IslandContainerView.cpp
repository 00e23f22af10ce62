#include "App/Island/IslandContainerView.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QWindow>

#include <cmath>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Island/CompactView.h"
#include "App/Island/ExpandedView.h"
#include "App/Island/FullExpandedView.h"
#include "App/Island/IslandPanel.h"
#include "App/Shell/AppState.h"

IslandContainerView::IslandContainerView(AppState *appState, ClipboardHistoryStore *store,
                                         Scheduler *scheduler, IslandPanel *panel,
                                         const IslandContent &content)
    : QWidget(panel)
    , m_appState(appState)
    , m_store(store)
    , m_scheduler(scheduler)
    , m_panel(panel)
    , m_pointer([] { return QCursor::pos(); })
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    if (m_store) {
        m_compact = new CompactView(m_appState, m_store, &m_store->defaults(), content.makeCountView, this);
        m_expanded = new ExpandedView(content.makePeek, this);
        m_fullExpanded = new FullExpandedView(content.makePalette, this);
    }
    connect(m_appState, &AppState::currentStateChanged, this, &IslandContainerView::handleStateChange);
    connect(m_appState, &AppState::compactHoverHintChanged, this, &IslandContainerView::refresh);
    connect(m_appState, &AppState::notchlessStyleChanged, this, &IslandContainerView::refresh);
    connect(m_appState, &AppState::isHoveringChanged, this, &IslandContainerView::handleHoveringChange);
    if (m_panel) {
        connect(m_panel, &IslandPanel::islandMetricsChanged, this, &IslandContainerView::refresh);
        connect(m_panel, &IslandPanel::compositingChanged, this, qOverload<>(&QWidget::update));
    }
    // As when the view appears: an open island is the content state.
    if (m_appState->currentState() != IslandState::compact)
        m_closingState = m_appState->currentState();
    handleHoveringChange(m_appState->isHovering());
    refresh();
}

IslandContainerView::~IslandContainerView()
{
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
}

QSizeF IslandContainerView::surfaceSize(const AppState &appState, IslandState state,
                                        std::optional<QSizeF> notch)
{
    const QSizeF island = appState.islandSize(state, notch);
    qreal extra = 44;
    switch (state) {
    case IslandState::compact:
        extra = notch ? 12 : compactContentSize(appState.notchlessStyle()).height();
        break;
    case IslandState::expanded:
        extra = notch ? 20 : 36;
        break;
    case IslandState::fullExpanded:
        break;
    }
    return {island.width() + extra, island.height()};
}

PillShape IslandContainerView::surfaceShape(IslandState state, bool hasNotch, NotchlessIslandStyle style)
{
    qreal top = 22, bottom = 40;
    if (state == IslandState::compact) {
        top = hasNotch ? 6 : compactContentSize(style).height() / 2;
        bottom = hasNotch ? 10 : top;
    } else if (state == IslandState::expanded) {
        top = hasNotch ? 10 : 18;
        bottom = hasNotch ? 12 : 18;
    }
    PillShape shape;
    shape.topLeadingRadius = shape.topTrailingRadius = top;
    shape.bottomLeadingRadius = shape.bottomTrailingRadius = bottom;
    shape.outwardTopCorners = true;
    return shape;
}

QRectF IslandContainerView::surfaceRect() const
{
    const auto notch = m_panel ? m_panel->islandMetrics().notchSize : std::nullopt;
    const QSizeF size = surfaceSize(*m_appState, m_appState->currentState(), notch);
    // On whole pixels, as the panel centres this view: the window's shape then matches the
    // panel's frame exactly.
    return QRectF(std::floor((width() - size.width()) / 2), 0, size.width(), size.height());
}

QPainterPath IslandContainerView::surfacePath() const
{
    const bool hasNotch = m_panel && m_panel->islandMetrics().notchSize;
    return surfaceShape(m_appState->currentState(), hasNotch, m_appState->notchlessStyle()).path(surfaceRect());
}

std::optional<IslandState> IslandContainerView::contentState() const
{
    const IslandState state = m_appState->currentState();
    if (state != IslandState::compact)
        return state;
    return m_closingState;
}

void IslandContainerView::handleStateChange(IslandState state)
{
    m_closingWork.cancel();
    if (state != IslandState::compact) {
        m_closingState = state;
    } else if (m_closingState) {
        // The open content leaves the view a moment after the island closed.
        QPointer<IslandContainerView> self(this);
        m_closingWork = m_scheduler->asyncAfter(closingContentDelay, [self] {
            if (self && self->m_appState->currentState() == IslandState::compact) {
                self->m_closingState.reset();
                self->refresh();
            }
        });
    }
    refresh();
}

void IslandContainerView::refresh()
{
    const IslandState state = m_appState->currentState();
    const auto notch = m_panel ? m_panel->islandMetrics().notchSize : std::nullopt;
    if (m_compact) {
        // The closed layer keeps the compact surface's frame whatever the state.
        const QSizeF compactSize = surfaceSize(*m_appState, IslandState::compact, notch);
        m_compact->setNotchSize(notch);
        m_compact->setGeometry(QRectF(std::floor((width() - compactSize.width()) / 2), 0,
                                      compactSize.width(), compactSize.height()).toRect());
        m_compact->setVisible(state == IslandState::compact);

        const std::optional<IslandState> content = contentState();
        const bool open = state != IslandState::compact;
        if (content) {
            const QSizeF island = m_appState->islandSize(*content, notch);
            const QSizeF contentSurface = surfaceSize(*m_appState, *content, notch);
            const qreal left = std::floor((width() - contentSurface.width()) / 2)
                + (contentSurface.width() - island.width()) / 2;
            QRectF box(left, 0, island.width(), island.height());
            // The palette insets its own content by 20 on the sides: its card row reaches into
            // those margins.
            if (state == IslandState::fullExpanded)
                box.adjust(0, 0, 0, -14);
            else if (state == IslandState::expanded && !notch)
                box.adjust(12, 0, -12, 0);
            QWidget *shell = *content == IslandState::fullExpanded ? static_cast<QWidget *>(m_fullExpanded)
                                                                   : static_cast<QWidget *>(m_expanded);
            shell->setGeometry(box.toRect());
        }
        // While compact the open content is faded out (opacity 0): hidden.
        m_expanded->setVisible(open && content == IslandState::expanded);
        m_fullExpanded->setVisible(open && content == IslandState::fullExpanded);
    }
    if (m_panel)
        m_panel->setSurfaceOutline(surfacePath());
    update();
}

void IslandContainerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void IslandContainerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    watchWindow();
    handleHoveringChange(m_appState->isHovering());
}

void IslandContainerView::hideEvent(QHideEvent *event)
{
    m_watchdog.cancel();
    QWidget::hideEvent(event);
}

// Every pointer event of the panel's window comes here first, whichever child is under it, so the
// surface reacts inside its outline while the children keep their own handling.
void IslandContainerView::watchWindow()
{
    QWindow *handle = window()->windowHandle();
    if (!handle || handle == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = handle;
    handle->installEventFilter(this);
}

bool IslandContainerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow) {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            const auto *mouse = static_cast<const QMouseEvent *>(event);
            const QPointF local = mapFromGlobal(mouse->globalPosition());
            if (event->type() == QEvent::MouseMove)
                pointerMoved(local);
            else if (mouse->button() == Qt::LeftButton && event->type() == QEvent::MouseButtonPress)
                pointerPressed(local);
            else if (mouse->button() == Qt::LeftButton)
                pointerReleased(local);
            break;
        }
        case QEvent::Leave:
            pointerLeft();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void IslandContainerView::setSurfaceHover(bool hovering)
{
    if (m_isHoveringIslandSurface == hovering)
        return;
    m_isHoveringIslandSurface = hovering;
    m_appState->setHovering(hovering);
}

void IslandContainerView::pointerMoved(const QPointF &position)
{
    const bool inside = surfacePath().contains(position);
    setSurfaceHover(inside);
    if (m_pressOrigin && QLineF(*m_pressOrigin, position).length() > longPressSlop) {
        m_longPressWork.cancel();
        m_pressOrigin.reset();
    }
}

void IslandContainerView::pointerLeft()
{
    setSurfaceHover(false);
    m_longPressWork.cancel();
    m_pressOrigin.reset();
}

void IslandContainerView::pointerPressed(const QPointF &position)
{
    if (!surfacePath().contains(position))
        return;
    m_pressOrigin = position;
    m_longPressFired = false;
    QPointer<IslandContainerView> self(this);
    m_longPressWork = m_scheduler->asyncAfter(longPressDuration, [self] {
        if (self)
            self->m_longPressFired = true;
    });
}

void IslandContainerView::pointerReleased(const QPointF &position)
{
    if (!m_pressOrigin)
        return;
    const bool longPress = m_longPressFired && QLineF(*m_pressOrigin, position).length() <= longPressSlop;
    const bool click = !m_longPressFired && m_longPressWork.isActive();
    m_longPressWork.cancel();
    m_pressOrigin.reset();
    m_longPressFired = false;
    if (longPress) {
        if (m_longPressAction)
            m_longPressAction();
        return;
    }
    if (click && surfacePath().contains(position) && m_appState->currentState() != IslandState::fullExpanded)
        m_appState->expandToFull();
}

void IslandContainerView::handleHoveringChange(bool hovering)
{
    // Runs only while the island counts as hovered and this view is on screen: a closed,
    // untouched island, or a panel hidden for a fullscreen window, wakes nothing up.
    if (!hovering || !isVisible()) {
        m_watchdog.cancel();
        return;
    }
    if (!m_watchdog.isActive()) {
        QPointer<IslandContainerView> self(this);
        m_watchdog = m_scheduler->repeating(hoverWatchdogInterval, [self] {
            if (self)
                self->checkHover();
        });
    }
}

void IslandContainerView::refreshHover()
{
    const QPoint pointer = m_pointer();
    if (window()->frameGeometry().contains(pointer))
        pointerMoved(mapFromGlobal(QPointF(pointer)));
    else
        pointerLeft();
}

void IslandContainerView::checkHover()
{
    if (!m_appState->isHovering())
        return;
    bool anyPanel = false;
    const QPoint pointer = m_pointer();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *widget : windows) {
        if (!qobject_cast<IslandPanel *>(widget))
            continue;
        anyPanel = true;
        if (widget->frameGeometry().adjusted(-1, -1, 1, 1).contains(pointer))
            return;
    }
    if (!anyPanel)
        return;
    m_isHoveringIslandSurface = false;
    m_appState->setHovering(false);
}

namespace {

// A soft shadow of the outline: the shape offset down, its edge spread over `radius` in layers.
void drawShadow(QPainter &painter, const QPainterPath &outline, qreal opacity, qreal radius, qreal offset)
{
    constexpr int layers = 4;
    const QPainterPath shifted = outline.translated(0, offset);
    painter.setPen(Qt::NoPen);
    for (int i = layers; i >= 1; --i) {
        QPainterPathStroker stroker;
        stroker.setWidth(2 * radius * i / layers);
        stroker.setJoinStyle(Qt::RoundJoin);
        const QPainterPath layer = stroker.createStroke(shifted).united(shifted);
        QColor colour(0, 0, 0);
        colour.setAlphaF(float(opacity / layers));
        painter.fillPath(layer, colour);
    }
}

} // namespace

void IslandContainerView::paintEvent(QPaintEvent *)
{
    const IslandState state = m_appState->currentState();
    const auto notch = m_panel ? m_panel->islandMetrics().notchSize : std::nullopt;
    QPainter painter(this);
    const bool blended = !m_panel || m_panel->isCompositing();
    painter.setRenderHint(QPainter::Antialiasing, blended);
    const QPainterPath outline = surfacePath();
    if (blended && state != IslandState::compact) {
        drawShadow(painter, outline, 0.38, 8, 6);
        drawShadow(painter, outline, 0.58, 14, 10);
    }
    // The "hidden" style is all but invisible, yet still there to be hovered; without a
    // compositor nothing can be nearly transparent, and the sliver is drawn black.
    if (blended && state == IslandState::compact && !notch
        && m_appState->notchlessStyle() == NotchlessIslandStyle::hidden)
        painter.setOpacity(0.012);
    painter.fillPath(outline, Qt::black);
}

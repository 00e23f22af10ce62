#include "App/Island/IslandContainerView.h"

#include <QPainter>

#include <cmath>

#include "App/Clipboard/ClipboardCompactView.h"
#include "App/Clipboard/ClipboardExpandedView.h"
#include "App/Clipboard/ClipboardFullExpandedView.h"
#include "App/Island/IslandPanel.h"
#include "App/Shell/AppState.h"

IslandContainerView::IslandContainerView(AppState *appState, ClipboardHistoryStore *store,
                                         Scheduler *scheduler, IslandPanel *panel)
    : QWidget(panel)
    , m_appState(appState)
    , m_store(store)
    , m_scheduler(scheduler)
    , m_panel(panel)
{
    setAttribute(Qt::WA_TranslucentBackground);
    if (m_store) {
        m_compact = new ClipboardCompactView(m_store, m_scheduler, this);
        m_expanded = new ClipboardExpandedView(m_store, this);
        m_fullExpanded =
            new ClipboardFullExpandedView(nullptr, nullptr, m_store, m_appState, nullptr, this);
    }
    connect(m_appState, &AppState::currentStateChanged, this, &IslandContainerView::refresh);
    connect(m_appState, &AppState::compactHoverHintChanged, this, &IslandContainerView::refresh);
    connect(m_appState, &AppState::notchlessStyleChanged, this, &IslandContainerView::refresh);
    if (m_panel) {
        connect(m_panel, &IslandPanel::islandMetricsChanged, this, &IslandContainerView::refresh);
        connect(m_panel, &IslandPanel::compositingChanged, this, qOverload<>(&QWidget::update));
    }
    refresh();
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

void IslandContainerView::refresh()
{
    const IslandState state = m_appState->currentState();
    const auto notch = m_panel ? m_panel->islandMetrics().notchSize : std::nullopt;
    const QRectF surface = surfaceRect();
    if (m_compact) {
        const bool counts = state == IslandState::compact && !notch
            && m_appState->notchlessStyle() == NotchlessIslandStyle::count;
        m_compact->setGeometry(surface.toRect());
        m_compact->setVisible(counts);
        const QSizeF open = m_appState->islandSize(state, notch);
        const QRect content(int((width() - open.width()) / 2), 0, int(open.width()), int(open.height()));
        m_expanded->setGeometry(content);
        m_expanded->setVisible(state == IslandState::expanded);
        m_fullExpanded->setGeometry(content.adjusted(20, 0, -20, -14));
        m_fullExpanded->setVisible(state == IslandState::fullExpanded);
    }
    if (m_panel) {
        const PillShape shape = surfaceShape(state, notch.has_value(), m_appState->notchlessStyle());
        m_panel->setSurfaceOutline(shape.path(surface));
    }
    update();
}

void IslandContainerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void IslandContainerView::paintEvent(QPaintEvent *)
{
    const IslandState state = m_appState->currentState();
    const auto notch = m_panel ? m_panel->islandMetrics().notchSize : std::nullopt;
    QPainter painter(this);
    const bool blended = !m_panel || m_panel->isCompositing();
    painter.setRenderHint(QPainter::Antialiasing, blended);
    // The "hidden" style is all but invisible, yet still there to be hovered; without a
    // compositor nothing can be nearly transparent, and the sliver is drawn black.
    if (blended && state == IslandState::compact && !notch
        && m_appState->notchlessStyle() == NotchlessIslandStyle::hidden)
        painter.setOpacity(0.012);
    const PillShape shape = surfaceShape(state, notch.has_value(), m_appState->notchlessStyle());
    painter.fillPath(shape.path(surfaceRect()), Qt::black);
}

#include "App/Island/IslandContainerView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Island/AnimationFrames.h"
#include "App/Island/CompactView.h"
#include "App/Island/ExpandedView.h"
#include "App/Island/FullExpandedView.h"
#include "App/Island/IslandPanel.h"
#include "App/Island/AppState.h"

using namespace Qt::StringLiterals;

namespace {

// The island as a screen reader meets it: a button while a click opens the palette (pressing it
// does what the click does, "Open Settings" what the long press does), the group around the
// palette once it is open.
class IslandAccessible final : public QAccessibleWidget
{
public:
    explicit IslandAccessible(IslandContainerView *island)
        : QAccessibleWidget(island, QAccessible::Button)
    {
    }
    QAccessible::Role role() const override { return opensOnClick() ? QAccessible::Button : QAccessible::Grouping; }
    QStringList actionNames() const override
    {
        if (opensOnClick())
            return {pressAction(), openSettingsAction()};
        return {openSettingsAction()};
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            island()->click();
        else if (name == openSettingsAction())
            island()->longPress();
    }
    static QString openSettingsAction() { return u"Open Settings"_s; }

private:
    IslandContainerView *island() const { return static_cast<IslandContainerView *>(widget()); }
    bool opensOnClick() const { return island()->clickOpensPalette(); }
};

QAccessibleInterface *islandAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("IslandContainerView") && object && object->isWidgetType())
        return new IslandAccessible(static_cast<IslandContainerView *>(object));
    return nullptr;
}

} // namespace

IslandContainerView::IslandContainerView(AppState *appState, ClipboardHistoryStore *store,
                                         AppSettings *settings, Scheduler *scheduler, IslandPanel *panel,
                                         const IslandContent &content)
    : QWidget(panel)
    , m_appState(appState)
    , m_store(store)
    , m_settings(settings)
    , m_scheduler(scheduler)
    , m_frames(&AnimationFrames::on(*scheduler))
    , m_panel(panel)
    , m_pointer([] { return QCursor::pos(); })
{
    QAccessible::installFactory(islandAccessible);
    setAccessibleName(u"Clipboard history"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    if (m_store) {
        m_compact = new CompactView(m_appState, m_store, m_settings, content.makeCountView, this);
        m_compact->setAnimationFrames(m_frames);
        m_expanded = new ExpandedView(content.makePeek, this);
        m_fullExpanded = new FullExpandedView(content.makePalette, this);
        const auto blend = [](QWidget *layer) {
            auto *effect = new BlurFadeEffect;
            effect->setEnabled(false);
            layer->setGraphicsEffect(effect);
            return effect;
        };
        m_closedEffect = blend(m_compact);
        m_expandedEffect = blend(m_expanded);
        m_fullExpandedEffect = blend(m_fullExpanded);
    }
    connect(m_appState, &AppState::currentStateChanged, this, &IslandContainerView::handleStateChange);
    connect(m_appState, &AppState::compactHoverHintChanged, this, &IslandContainerView::follow);
    connect(m_appState, &AppState::notchlessStyleChanged, this, &IslandContainerView::refresh);
    connect(m_appState, &AppState::isHoveringChanged, this, &IslandContainerView::handleHoveringChange);
    if (m_panel) {
        connect(m_panel, &IslandPanel::islandMetricsChanged, this, &IslandContainerView::refresh);
        // The window's shape comes or goes with the compositor: all of it is painted again.
        connect(m_panel, &IslandPanel::compositingChanged, this, [this] {
            refresh();
            update();
        });
    }
    // As when the view appears: an open island is the content state.
    if (m_appState->currentState() != IslandState::compact)
        m_closingState = m_appState->currentState();
    handleHoveringChange(m_appState->isHovering());
    refresh();
}

IslandContainerView::~IslandContainerView()
{
    if (m_frames)
        m_frames->stop(this);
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

IslandContainerView::Appearance IslandContainerView::Appearance::interpolated(const Appearance &from,
                                                                              const Appearance &to,
                                                                              qreal progress)
{
    const auto mix = [progress](qreal a, qreal b) { return a + (b - a) * progress; };
    Appearance a;
    a.surface = QSizeF(std::max<qreal>(0, mix(from.surface.width(), to.surface.width())),
                       std::max<qreal>(0, mix(from.surface.height(), to.surface.height())));
    a.shape = PillShape::interpolated(from.shape, to.shape, progress);
    a.fillOpacity = std::clamp<qreal>(mix(from.fillOpacity, to.fillOpacity), 0, 1);
    a.shadow = std::max<qreal>(0, mix(from.shadow, to.shadow));
    a.closedLayer = BlurFade::interpolated(from.closedLayer, to.closedLayer, progress);
    a.openLayer = BlurFade::interpolated(from.openLayer, to.openLayer, progress);
    return a;
}

IslandContainerView::Appearance IslandContainerView::appearance(const AppState &appState, IslandState state,
                                                                std::optional<QSizeF> notch, bool reducedMotion)
{
    const bool open = state != IslandState::compact;
    // Reduced motion cross-fades without the blur.
    const BlurFade shown{0, 1};
    const BlurFade faded{reducedMotion ? 0 : layerBlur, 0};
    Appearance a;
    a.surface = surfaceSize(appState, state, notch);
    a.shape = surfaceShape(state, notch.has_value(), appState.notchlessStyle());
    // The "hidden" style is all but invisible, yet still there to be hovered.
    a.fillOpacity = !open && !notch && appState.notchlessStyle() == NotchlessIslandStyle::hidden ? 0.012 : 1;
    a.shadow = open ? 1 : 0;
    a.closedLayer = open ? faded : shown;
    a.openLayer = open ? shown : faded;
    return a;
}

std::optional<QSizeF> IslandContainerView::notch() const
{
    return m_panel ? m_panel->islandMetrics().notchSize : std::nullopt;
}

bool IslandContainerView::isCompositing() const
{
    return !m_panel || m_panel->isCompositing();
}

bool IslandContainerView::isAnimating() const
{
    return m_curve.has_value();
}

QRectF IslandContainerView::surfaceRectFor(const QSizeF &size) const
{
    // On whole pixels, as the panel centres this view: the window's shape then matches the
    // panel's frame exactly.
    return QRectF(std::floor((width() - size.width()) / 2), 0, size.width(), size.height());
}

QRectF IslandContainerView::surfaceRect() const
{
    return surfaceRectFor(surfaceSize(*m_appState, m_appState->currentState(), notch()));
}

QPainterPath IslandContainerView::surfacePath() const
{
    return surfaceShape(m_appState->currentState(), notch().has_value(), m_appState->notchlessStyle())
        .path(surfaceRect());
}

QRectF IslandContainerView::presentedSurfaceRect() const
{
    return surfaceRectFor(m_presented.surface);
}

QPainterPath IslandContainerView::presentedSurfacePath() const
{
    return m_presented.shape.path(presentedSurfaceRect());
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
    placeLayers();
    follow();
}

void IslandContainerView::refresh()
{
    // Sizes, the notch, the style or the compositor changed: the look follows at once.
    placeLayers();
    const Appearance target = appearance(*m_appState, m_appState->currentState(), notch(),
                                         m_appState->prefersReducedMotion());
    if (!isAnimating() || !(target == m_to)) {
        if (m_frames)
            m_frames->stop(this);
        m_curve.reset();
        m_from = m_to = target;
    }
    present(isAnimating() ? m_presented : target);
}

void IslandContainerView::follow()
{
    const bool reduced = m_appState->prefersReducedMotion();
    const Appearance target = appearance(*m_appState, m_appState->currentState(), notch(), reduced);
    const std::optional<IslandAnimation> curve = m_appState->changeAnimation();
    if (!m_presentedOnce || !curve || curve->duration().count() <= 0 || target == m_presented || !m_frames) {
        if (m_frames)
            m_frames->stop(this);
        m_curve.reset();
        m_from = m_to = target;
        present(target);
        return;
    }
    // From where the island is drawn now, also halfway through another change.
    m_from = m_presented;
    m_to = target;
    if (reduced) {
        // The cross-fade under reduced motion has no blur, whatever the layers had at rest.
        m_from.closedLayer.blur = 0;
        m_from.openLayer.blur = 0;
    }
    if (!isCompositing()) {
        // Nothing can be blended: only the outline moves.
        m_from.fillOpacity = target.fillOpacity;
        m_from.shadow = target.shadow;
        m_from.closedLayer = target.closedLayer;
        m_from.openLayer = target.openLayer;
    }
    m_animationStart = m_frames->now();
    m_curve = curve;
    QPointer<IslandContainerView> self(this);
    m_frames->run(this, [self](const QDateTime &now) { return self && self->animationStep(now); });
    present(m_from);
}

bool IslandContainerView::animationStep(const QDateTime &now)
{
    const AnimationProgress progress = animationProgress(m_curve, m_animationStart, now);
    if (progress.ended) {
        m_curve.reset();
        m_from = m_to;
        present(m_to);
        return false;
    }
    present(Appearance::interpolated(m_from, m_to, progress.value));
    return true;
}

void IslandContainerView::placeLayers()
{
    if (!m_compact)
        return;
    const auto panelNotch = notch();
    // The closed layer keeps the compact surface's frame whatever the state.
    const QSizeF compactSize = surfaceSize(*m_appState, IslandState::compact, panelNotch);
    m_compact->setNotchSize(panelNotch);
    m_compact->setGeometry(QRectF(std::floor((width() - compactSize.width()) / 2), 0, compactSize.width(),
                                  compactSize.height())
                               .toRect());
    // The open layer keeps its content state's box while it fades out: the palette is not laid
    // out again on its way out.
    if (const std::optional<IslandState> content = contentState()) {
        const QSizeF island = m_appState->islandSize(*content, panelNotch);
        const QSizeF contentSurface = surfaceSize(*m_appState, *content, panelNotch);
        const qreal left = std::floor((width() - contentSurface.width()) / 2)
            + (contentSurface.width() - island.width()) / 2;
        QRectF box(left, 0, island.width(), island.height());
        // The palette insets its own content by 20 on the sides: its card row reaches into
        // those margins.
        if (*content == IslandState::fullExpanded)
            box.adjust(0, 0, 0, -14);
        else if (!panelNotch)
            box.adjust(12, 0, -12, 0);
        QWidget *shell = *content == IslandState::fullExpanded ? static_cast<QWidget *>(m_fullExpanded)
                                                               : static_cast<QWidget *>(m_expanded);
        shell->setGeometry(box.toRect());
    }
}

void IslandContainerView::updateLayers()
{
    if (!m_compact)
        return;
    const bool blending = isAnimating() && isCompositing();
    const QPainterPath outline = blending ? presentedSurfacePath() : QPainterPath();
    const auto blend = [&](QWidget *layer, BlurFadeEffect *effect, const BlurFade &look, const BlurFade &target,
                           bool present) {
        // A layer faded out for good is not there at all (nor does it take the pointer); one on
        // its way in is there from the start, so that the palette can take the keyboard at once.
        const bool shows = present && (look.opacity > 0 || target.opacity > 0);
        if (shows && blending) {
            effect->setBlurFade(look);
            effect->setClipPath(outline.translated(-layer->pos()));
            effect->setEnabled(true);
        } else if (effect->isEnabled()) {
            effect->setEnabled(false);
        }
        if (layer->isVisible() != shows)
            layer->setVisible(shows);
    };
    blend(m_compact, m_closedEffect, m_presented.closedLayer, m_to.closedLayer, true);
    const std::optional<IslandState> content = contentState();
    blend(m_expanded, m_expandedEffect, m_presented.openLayer, m_to.openLayer, content == IslandState::expanded);
    blend(m_fullExpanded, m_fullExpandedEffect, m_presented.openLayer, m_to.openLayer,
          content == IslandState::fullExpanded);
}

void IslandContainerView::present(const Appearance &appearance)
{
    const QRectF before = m_presentedOnce ? presentedSurfaceRect() : QRectF();
    m_presented = appearance;
    m_presentedOnce = true;
    updateLayers();
    const QPainterPath outline = presentedSurfacePath();
    if (m_panel)
        m_panel->setSurfaceOutline(outline);
    if (isCompositing()) {
        // The surface as it was and as it is, with room for the shadows below and beside it.
        const QRectF after = presentedSurfaceRect();
        const QRectF dirty = (before.isNull() ? after : before.united(after)).adjusted(-30, 0, 30, 40);
        m_presentedRegion = QRegion();
        update(dirty.toAlignedRect());
        return;
    }
    // Without a compositor the window's shape is the outline and everything inside it is
    // painted: only what the outline newly takes in needs paint.
    const QRegion region(outline.toFillPolygon().toPolygon(), Qt::WindingFill);
    const QRegion exposed = m_presentedRegion.isEmpty() ? region : region.subtracted(m_presentedRegion);
    m_presentedRegion = region;
    if (!exposed.isEmpty())
        update(exposed);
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
        this->longPress();
        return;
    }
    if (click && surfacePath().contains(position))
        this->click();
}

bool IslandContainerView::clickOpensPalette() const
{
    return m_appState->currentState() != IslandState::fullExpanded;
}

void IslandContainerView::click()
{
    if (clickOpensPalette())
        m_appState->expandToFull();
}

void IslandContainerView::longPress()
{
    if (m_longPressAction)
        m_longPressAction();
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

// A soft shadow of the outline: the shape offset down, filled into a picture at 1/radius of its
// size and drawn back at full size with smooth scaling, which spreads its edge over about the
// radius. Cheap enough for every frame while the island moves (no path arithmetic, no full-size
// blur).
void drawShadow(QPainter &painter, const QPainterPath &outline, qreal opacity, qreal radius, qreal offset)
{
    if (opacity <= 0 || radius <= 0.5)
        return;
    const QPainterPath shifted = outline.translated(0, offset);
    const QRectF area = shifted.boundingRect().adjusted(-2 * radius, -2 * radius, 2 * radius, 2 * radius);
    const qreal scale = 1 / radius;
    QImage small(std::max(1, int(std::ceil(area.width() * scale))), std::max(1, int(std::ceil(area.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    {
        QPainter shape(&small);
        shape.setRenderHint(QPainter::Antialiasing);
        shape.scale(scale, scale);
        shape.translate(-area.topLeft());
        shape.fillPath(shifted, Qt::black);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(std::min<qreal>(opacity, 1));
    painter.drawImage(QRectF(area.topLeft(), QSizeF(small.width() / scale, small.height() / scale)), small);
    painter.restore();
}

} // namespace

void IslandContainerView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (!isCompositing()) {
        // The window's shape is the outline: everything inside it is the surface, opaque black
        // (also the "hidden" sliver, which nothing could make nearly transparent here).
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = presentedSurfacePath();
    const qreal shadow = m_presented.shadow;
    if (shadow > 0) {
        drawShadow(painter, outline, 0.38 * shadow, 8 * shadow, 6 * shadow);
        drawShadow(painter, outline, 0.58 * shadow, 14 * shadow, 10 * shadow);
    }
    painter.setOpacity(m_presented.fillOpacity);
    painter.fillPath(outline, Qt::black);
}

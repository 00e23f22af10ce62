#include "App/Island/IslandPanel.h"

#include <QKeyEvent>
#include <QRegion>

#include "App/Island/AccessibleWindow.h"

namespace {

constexpr quint32 qKeyPosition = 24;  // X keycode of the Q key on evdev
constexpr quint32 capsLockMask = 2;   // X LockMask in the native modifiers

} // namespace

IslandPanel::IslandPanel(std::optional<QSizeF> mainNotchSize)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::BypassWindowManagerHint | Qt::NoDropShadowWindowHint)
{
    // An ARGB window from the start: the compositor may come or go while the panel lives.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Orbelle"));
    exposeAccessibleWindow(this, QAccessible::Window);
    resize(mainNotchSize.value_or(QSizeF(220, 28)).toSize());
}

IslandPanel::~IslandPanel() = default;

IslandPanel *IslandPanel::of(const QWidget *widget)
{
    return widget ? qobject_cast<IslandPanel *>(widget->window()) : nullptr;
}

void IslandPanel::setRootView(QWidget *view)
{
    if (m_root == view)
        return;
    delete m_root;
    m_root = view;
    if (m_root) {
        m_root->setParent(this);
        m_root->show();
        layoutRoot();
    }
}

void IslandPanel::setIslandMetrics(const IslandMetrics &metrics)
{
    if (m_metrics == metrics)
        return;
    m_metrics = metrics;
    Q_EMIT islandMetricsChanged();
}

void IslandPanel::setCompositing(bool compositing)
{
    if (m_compositing == compositing)
        return;
    m_compositing = compositing;
    applyShape();
    Q_EMIT compositingChanged();
    update();
}

void IslandPanel::setSurfaceOutline(const QPainterPath &outline)
{
    m_outline = outline;
    if (!m_compositing)
        applyShape();
}

void IslandPanel::applyShape()
{
    if (m_compositing || m_outline.isEmpty()) {
        clearMask();
        return;
    }
    // A polygon region is cheap enough to rebuild on every animation frame; a bitmap is not.
    const QPoint offset = m_root ? m_root->pos() : QPoint();
    const QRegion shape(m_outline.translated(offset).toFillPolygon().toPolygon(), Qt::WindingFill);
    if (shape == mask())
        return;
    setMask(shape);
    if (m_sendShape)
        m_sendShape();
}

void IslandPanel::setFrame(const QRect &frame)
{
    setGeometry(frame);
    // A hidden window gets its resize event only when shown: lay out now.
    layoutRoot();
}

void IslandPanel::orderFront()
{
    if (!isVisible())
        show();
    raise();
}

void IslandPanel::orderOut()
{
    hide();
}

bool IslandPanel::consumesQuitKey(const QKeyEvent &event, bool quitAllowed)
{
    return !quitAllowed && isQuitKey(event);
}

bool IslandPanel::isQuitKey(const QKeyEvent &event)
{
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::ShortcutOverride)
        return false;
    if (event.modifiers() != Qt::ControlModifier || (event.nativeModifiers() & capsLockMask))
        return false;
    // The key position where the platform reports one, as Ctrl+Q should quit from any layout
    // just as the menu shortcut would; else the key's meaning.
    if (event.nativeScanCode() != 0)
        return event.nativeScanCode() == qKeyPosition;
    return event.key() == Qt::Key_Q;
}

bool IslandPanel::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (consumesQuitKey(*key, m_quitAllowed ? m_quitAllowed() : true)) {
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void IslandPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutRoot();
}

void IslandPanel::layoutRoot()
{
    if (!m_root)
        return;
    const QSize size = m_root->size();
    const QPoint position((width() - size.width()) / 2, 0);
    if (m_root->pos() == position)
        return;
    m_root->move(position);
    if (!m_compositing)
        applyShape();
}

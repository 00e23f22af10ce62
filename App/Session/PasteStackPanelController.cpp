/*
 * Builds a frameless window around the stack's view and puts it on screen on demand. The
 * constructor fills in whichever environment callbacks are missing, so show() can call both
 * without testing them, then creates the window and a view that covers it exactly. show() settles
 * the position and the window's shape before it maps and raises the window, and hide() keeps both
 * window and view for the next time.
 */
#include "App/Session/PasteStackPanelController.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include "App/Island/AccessibleWindow.h"
#include "App/Platform/UserDefaults.h"
#include "App/Session/PasteStack.h"
#include "App/Session/PasteStackView.h"

PasteStackPanelController::PasteStackPanelController(PasteStack &stack, const AppSettings &settings,
                                                     Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    // Calling an empty std::function throws, so a default has to be in place before the first
    // show().
    if (!m_env.mainVisibleFrame) {
        m_env.mainVisibleFrame = []() -> std::optional<QRect> {
            const QScreen *screen = QGuiApplication::primaryScreen();
            if (!screen)
                return std::nullopt;
            return screen->availableGeometry();
        };
    }
    if (!m_env.isCompositing)
        m_env.isCompositing = [] { return false; };

    // Outside the window manager: above other windows, on every desktop, never in a task bar, and
    // never given the focus, so that Ctrl+V keeps going to the app being pasted into.
    m_panel = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                                     | Qt::BypassWindowManagerHint
                                                     | Qt::WindowDoesNotAcceptFocus);
    m_panel->setAttribute(Qt::WA_TranslucentBackground);
    m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
    m_panel->setAttribute(Qt::WA_QuitOnClose, false);
    m_panel->setWindowTitle(QStringLiteral("Paste Stack"));
    exposeAccessibleWindow(m_panel.get(), QAccessible::Window);
    m_panel->setFixedSize(panelSize);
    // Deleted by the panel as its Qt child, so a plain pointer is enough here.
    m_view = new PasteStackView(stack, settings, m_panel.get());
    m_view->setGeometry(QRect(QPoint(0, 0), panelSize));
}

// Defaulted here, where QWidget is a complete type; the header only declares it, and the
// unique_ptr cannot delete an incomplete type.
PasteStackPanelController::~PasteStackPanelController() = default;

QPoint PasteStackPanelController::placement(const QRect &visibleFrame, QSize size)
{
    // For a frame at (0, 0) that is 1920 wide, x is 1920 - 280 - 16 = 1624 and y is 12.
    return {visibleFrame.x() + visibleFrame.width() - size.width() - rightInset, visibleFrame.y() + topInset};
}

void PasteStackPanelController::show()
{
    if (const std::optional<QRect> frame = m_env.mainVisibleFrame())
        m_panel->move(placement(*frame));
    // Without a compositor translucent corners would show black: the rounded outline becomes the
    // window's shape instead.
    if (m_env.isCompositing())
        m_panel->clearMask();
    else
        m_panel->setMask(QRegion(PasteStackView::outline(QRectF(QPointF(0, 0), panelSize)).toFillPolygon().toPolygon(),
                                 Qt::WindingFill));
    m_panel->show();
    m_panel->raise();
}

void PasteStackPanelController::hide()
{
    m_panel->hide();
}

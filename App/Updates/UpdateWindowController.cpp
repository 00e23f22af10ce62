#include "App/Updates/UpdateWindowController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "App/Island/AccessibleWindow.h"
#include "App/Island/AppStyle.h"
#include "App/Updates/UpdateDialogView.h"

using namespace Qt::StringLiterals;

UpdateWindowController::UpdateWindowController(const UpdateServiceClient::Release &release, AutoUpdater &updater,
                                               QObject *parent)
    : QObject(parent)
{
    // A title bar of the window manager's, with its title and a close button (a close counts as
    // "Later"), and no buttons that would resize it: there is always a way out by keyboard and by
    // mouse, and the title shows in the window manager's lists.
    m_window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                        | Qt::WindowCloseButtonHint);
    exposeAccessibleWindow(m_window, QAccessible::Dialog);
    m_window->setWindowTitle(UpdateDialogView::title());
    m_window->setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, AppStyle::colors().windowBackground);
    m_window->setPalette(palette);
    m_window->setAutoFillBackground(true);
    QPointer<UpdateWindowController> self(this);
    m_dialog = new UpdateDialogView(release,
                                    [self] {
                                        if (self)
                                            self->close();
                                    },
                                    updater, m_window);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window takes the dialog's size, which grows with a longer status.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_dialog);
    m_window->installEventFilter(this);
}

UpdateWindowController::~UpdateWindowController()
{
    delete m_window;
}

void UpdateWindowController::show()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), m_window->size());
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void UpdateWindowController::close()
{
    m_window->hide();
}

bool UpdateWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // A close from the window manager (its close button, Alt+F4) counts as "Later". The app's own
    // closing of its windows when it quits is not refused.
    if (watched == m_window && event->type() == QEvent::Close && event->spontaneous()) {
        event->ignore();
        m_dialog->later();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

#include "App/Shell/MenuTrackingMonitor.h"

#include <QEvent>
#include <QMenu>

void MenuTrackingMonitor::watch(QObject *application)
{
    application->installEventFilter(this);
}

bool MenuTrackingMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees every event of the application: test the type before the cast.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && qobject_cast<QMenu *>(watched)) {
        if (type == QEvent::Show)
            Q_EMIT didBeginTracking();
        else
            Q_EMIT didEndTracking();
    }
    return QObject::eventFilter(watched, event);
}

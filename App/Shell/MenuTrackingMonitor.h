#pragma once

#include <QObject>

// Tells when a menu of the application opens and closes, so that the island keeps its palette open
// under a context menu. Every menu shown (a submenu too) begins a tracking and its hiding ends it,
// so the two signals come in pairs. Main thread only.
class MenuTrackingMonitor : public QObject
{
    Q_OBJECT
public:
    // Watches nothing until watch() is called; tests emit the signals themselves.
    using QObject::QObject;

    // Watches every menu of the application (an event filter on `application`).
    void watch(QObject *application);

Q_SIGNALS:
    void didBeginTracking();
    void didEndTracking();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

#include "App/Updates/UpdateServiceClient.h"

class AutoUpdater;
class QWidget;
class UpdateDialogView;

// The update window: a small dark window, 300 by 210 (taller when its status needs it), with the
// window manager's title bar and close button, that holds the update dialog. The dialog's "Later",
// "Close" and "Open Release Page" and Escape hide it, and so does a close from the window manager
// (counted as "Later"); it is kept, not destroyed, until the controller goes.
class UpdateWindowController final : public QObject
{
    Q_OBJECT
public:
    UpdateWindowController(const UpdateServiceClient::Release &release, AutoUpdater &updater,
                           QObject *parent = nullptr);
    ~UpdateWindowController() override;

    QWidget *window() const { return m_window; }
    UpdateDialogView *dialog() const { return m_dialog; }
    // Centres the window on the primary screen's available area and brings it to the front.
    void show();
    // Hides the window.
    void close();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    UpdateDialogView *m_dialog = nullptr;
};

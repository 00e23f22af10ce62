#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

// The window that announces a new release: its version and a link to its page (and download).
class UpdateWindowController final : public QObject
{
    Q_OBJECT
public:
    UpdateWindowController(const QString &version, const QUrl &releasePage,
                           const std::optional<QUrl> &download, QObject *parent = nullptr);
    ~UpdateWindowController() override;

    QWidget *window() const { return m_window; }
    // Centres the window on the primary screen's available area and brings it to the front.
    void show();

private:
    QPointer<QWidget> m_window;
};

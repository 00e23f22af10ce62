#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// One permission with its state: a symbol tile, the title over a wrapped detail, and at the end
// either "Granted" with a check mark in gold or a "Grant" button that runs `grant`.
class PermissionRow final : public QWidget
{
    Q_OBJECT
public:
    PermissionRow(const QString &icon, const QString &title, const QString &detail, bool granted,
                  std::function<void()> grant, QWidget *parent = nullptr);

    QString icon() const { return m_icon; }
    QString title() const;
    QString detail() const;
    bool isGranted() const { return m_granted; }
    void setGranted(bool granted);
    void setDetail(const QString &detail);

    QPushButton *grantButton() const { return m_grant; }
    QLabel *grantedLabel() const { return m_grantedLabel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class IconTile;

    QString m_icon;
    bool m_granted;
    IconTile *m_tile;
    QLabel *m_title;
    QLabel *m_detail;
    QWidget *m_grantedBadge;
    QLabel *m_grantedLabel;
    QPushButton *m_grant;
};

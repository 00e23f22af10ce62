#pragma once

#include <QColor>

#include <functional>

#include "App/Island/StyledButton.h"

// A plain button (no chrome of its own) whose face is the island's icon tile (BarIconLabel, not
// highlighted). Shows `help` as its tooltip and the pointing hand while the pointer is over it; a
// click runs `action` and nothing else.
class BarIconButton : public StyledButton
{
    Q_OBJECT
public:
    BarIconButton(const QString &icon, const QColor &tint, const QString &help, std::function<void()> action,
                  QWidget *parent = nullptr);

    QString icon() const { return m_icon; }
    QColor tint() const { return m_tint; }
    QString help() const { return toolTip(); }
    void setTint(const QColor &tint);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QString m_icon;
    QColor m_tint;
};

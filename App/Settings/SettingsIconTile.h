#pragma once

#include <QColor>
#include <QWidget>

// A 22-point rounded tile (radius 6) in `tint` with a white symbol at 11 points semibold: the
// sidebar's pane icons and the quit row's icon.
class SettingsIconTile final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int side = 22;
    static constexpr qreal cornerRadius = 6;

    SettingsIconTile(QString systemName, QColor tint, QWidget *parent = nullptr);

    QString systemName() const { return m_systemName; }
    QColor tint() const { return m_tint; }

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_systemName;
    QColor m_tint;
};

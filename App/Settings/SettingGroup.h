#pragma once

#include <QWidget>

class QVBoxLayout;

// A rounded group of rows (radius 10): the rows stacked without spacing on the palette's group
// fill, with a 1-point outline drawn over them. The group draws no dividers of its own: panes put
// a SettingRowDivider between neighbouring rows.
class SettingGroup final : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 10;

    explicit SettingGroup(QWidget *parent = nullptr);

    // Appends a row (the group takes it over) and returns it.
    QWidget *add(QWidget *row);
    QVBoxLayout *rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QVBoxLayout *m_rows;
    QWidget *m_outline;
};

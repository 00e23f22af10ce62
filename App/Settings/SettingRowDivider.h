#pragma once

#include <QWidget>

// The hairline between two rows of a group: half a point high in the palette's divider colour,
// across the width but 16 points in from the leading edge.
class SettingRowDivider final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int leadingInset = 16;

    explicit SettingRowDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

#pragma once

#include <QLabel>

// The caption above a settings group: 13 points semibold in the primary colour, 2 points in from
// the leading edge and 4 from the top. It takes all the width it is given, so a control placed
// after it in a row ends up at the trailing edge.
class SettingSectionLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit SettingSectionLabel(const QString &title, QWidget *parent = nullptr);
};

#pragma once

#include <QColor>

#include <functional>

#include "App/Island/StyledButton.h"

// A borderless text button (the sections' "Reset"): the text at 11 points in the colour `color`
// gives at each drawing, so a colour read from a setting is current whenever it is drawn.
class SettingsTextButton final : public StyledButton
{
    Q_OBJECT
public:
    SettingsTextButton(const QString &text, std::function<QColor()> color, QWidget *parent = nullptr);

    QColor currentColor() const { return m_color(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QColor()> m_color;
};

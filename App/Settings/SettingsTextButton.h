#pragma once

#include <QColor>

#include "App/Island/StyledButton.h"

// A borderless text button (the sections' "Reset"): the text at 11 points in the colour it is
// given; the owner hands it a new one when the colour's setting changes.
class SettingsTextButton final : public StyledButton
{
    Q_OBJECT
public:
    SettingsTextButton(const QString &text, const QColor &color, QWidget *parent = nullptr);

    QColor currentColor() const { return m_color; }
    void setColor(const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

#pragma once

#include <functional>

#include "App/Island/StyledButton.h"

// The step screens' way back: a left chevron on a faint 42 x 42 rounded square, no text (its
// accessible name is "Back"), brighter and ringed while the keyboard is on it.
class NavBackButton final : public StyledButton
{
    Q_OBJECT
public:
    static constexpr int side = 42;

    explicit NavBackButton(std::function<void()> action, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

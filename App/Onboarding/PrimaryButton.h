#pragma once

#include <functional>

#include "App/Island/StyledButton.h"

// The setup window's main button: its title in black on a gold rounded rectangle that takes the
// whole width it is offered, 42 high; the gold is full while the pointer is over the button and at
// 0.92 otherwise, with the focus ring while the keyboard is on it. Space (or Return, as everywhere
// in the app) presses it while it has the focus.
class PrimaryButton final : public StyledButton
{
    Q_OBJECT
public:
    static constexpr int buttonHeight = 42;
    static constexpr qreal cornerRadius = 12;

    PrimaryButton(const QString &title, std::function<void()> action, QWidget *parent = nullptr);

    // The gold's opacity for the hover state.
    static qreal fillOpacity(bool hovering) { return hovering ? 1.0 : 0.92; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

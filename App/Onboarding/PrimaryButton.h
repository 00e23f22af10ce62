#pragma once

#include <QAbstractButton>

#include <functional>

// The setup window's main button: its title in black on a gold rounded rectangle that takes the
// whole width it is offered, 42 high; the gold is full while the pointer is over the button and at
// 0.92 otherwise. Space or Return presses it while it has the focus.
class PrimaryButton final : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int buttonHeight = 42;
    static constexpr qreal cornerRadius = 12;

    PrimaryButton(const QString &title, std::function<void()> action, QWidget *parent = nullptr);

    bool isHovering() const { return m_hovering; }
    // The gold's opacity for the hover state.
    static qreal fillOpacity(bool hovering) { return hovering ? 1.0 : 0.92; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setHovering(bool hovering);

    std::function<void()> m_action;
    bool m_hovering = false;
};

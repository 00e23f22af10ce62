#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

// A checkable button of the settings window as a screen reader sees it: a check box or a radio
// button with the button's name, checkable and checked while the button is, and a press and a
// toggle action that click it, as the pointer does, while it is enabled. A check box lists the
// toggle first (it flips); a radio button the press (it chooses, and choosing the chosen one
// again changes nothing).
class CheckableButtonAccessible final : public QAccessibleWidget
{
public:
    CheckableButtonAccessible(QAbstractButton *button, QAccessible::Role role);

    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &name) override;

private:
    QAbstractButton *button() const;
};

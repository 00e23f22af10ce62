/*
 * Asks the button for its state each time and keeps no copy, so nothing here needs updating when
 * the button is toggled.
 */
#include "App/Settings/CheckableButtonAccessible.h"

#include <QAbstractButton>

CheckableButtonAccessible::CheckableButtonAccessible(QAbstractButton *button, QAccessible::Role role)
    : QAccessibleWidget(button, role)
{
}

QAccessible::State CheckableButtonAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = button()->isChecked();
    return state;
}

QStringList CheckableButtonAccessible::actionNames() const
{
    if (role() == QAccessible::CheckBox)
        return {toggleAction(), pressAction()};
    return {pressAction(), toggleAction()};
}

void CheckableButtonAccessible::doAction(const QString &name)
{
    if ((name == pressAction() || name == toggleAction()) && button()->isEnabled())
        button()->click();
}

QAbstractButton *CheckableButtonAccessible::button() const
{
    // The constructor accepts nothing but a QAbstractButton, which is why a static cast is enough
    // here.
    return static_cast<QAbstractButton *>(widget());
}

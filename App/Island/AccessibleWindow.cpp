#include "App/Island/AccessibleWindow.h"

#include <QAccessibleWidget>
#include <QDialogButtonBox>
#include <QLayout>
#include <QVariant>
#include <QWidget>

namespace {

// The role a window asked for, kept on the widget so that the factory finds it whatever the
// window's class.
constexpr char windowRoleProperty[] = "orbelleAccessibleWindowRole";

QAccessibleInterface *windowAccessibleFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    const QVariant role = widget->property(windowRoleProperty);
    // Without a parent it is a window, whether or not it has been made one on screen yet.
    if (!role.isValid() || widget->parentWidget())
        return nullptr;
    // A window's name is its title: QAccessibleWidget reads it while no accessible name is set.
    return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
}

} // namespace

void exposeAccessibleWindow(QWidget *window, QAccessible::Role role)
{
    QAccessible::installFactory(windowAccessibleFactory);
    window->setProperty(windowRoleProperty, int(role));
    // An interface made before the role was set (setting a title makes one while a screen reader
    // listens) is dropped, so that the next one asked for has the role.
    if (QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(window);
        existing && existing->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

void listButtonsInScreenOrder(QDialogButtonBox *box)
{
    QLayout *row = box ? box->layout() : nullptr;
    if (!row)
        return;
    // raise() moves a widget to the end of its parent's children, the list a screen reader reads.
    for (int index = 0; index < row->count(); ++index) {
        if (QWidget *button = row->itemAt(index)->widget())
            button->raise();
    }
}

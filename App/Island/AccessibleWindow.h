#pragma once

#include <QAccessible>

class QDialogButtonBox;
class QWidget;

// A top-level window built from a plain QWidget (or a view of the app's own) reads to a screen
// reader as a nameless container. This makes `window` read as what it is, a window
// (QAccessible::Window) or a dialog (QAccessible::Dialog), named by its title. Call it before the
// window is shown.
void exposeAccessibleWindow(QWidget *window, QAccessible::Role role);

// A button box places its buttons in the desktop's order of roles, not in the order they were
// added, and a screen reader lists them in the order they were added. This makes them the box's
// last children in the order they stand, so that both orders are the screen's. Call it once the
// buttons are added.
void listButtonsInScreenOrder(QDialogButtonBox *box);

#pragma once

#include <QAccessible>

class QWidget;

// A top-level window built from a plain QWidget (or a view of the app's own) reads to a screen
// reader as a nameless container. This makes `window` read as what it is, a window
// (QAccessible::Window) or a dialog (QAccessible::Dialog), named by its title. Call it before the
// window is shown.
void exposeAccessibleWindow(QWidget *window, QAccessible::Role role);

#pragma once

#include <QAccessible>
#include <QApplication>
#include <QList>
#include <QStringList>
#include <QTest>
#include <QWidget>

// Walks a window's focus with the Tab key, as a keyboard user does, for tests of the order in
// which Tab reaches the controls. The window must be shown and active.
namespace TabWalk {

// The accessible name of `widget`, as a screen reader reads it.
inline QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return face ? face->text(QAccessible::Name) : QString();
}

// Puts the focus on `start`, then presses Tab until the focus comes back to it (or `limit`
// presses): the widgets Tab stopped at, `start` first. A focus that stays put ends the walk.
inline QList<QWidget *> cycle(QWidget *start, int limit = 100)
{
    QList<QWidget *> stops;
    start->setFocus(Qt::TabFocusReason);
    QWidget *current = QApplication::focusWidget();
    if (!current)
        return stops;
    stops.append(current);
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(current, Qt::Key_Tab);
        QWidget *next = QApplication::focusWidget();
        if (!next || next == stops.first() || next == current)
            break;
        stops.append(next);
        current = next;
    }
    return stops;
}

inline QStringList names(const QList<QWidget *> &widgets)
{
    QStringList result;
    for (QWidget *widget : widgets)
        result.append(accessibleName(widget));
    return result;
}

} // namespace TabWalk

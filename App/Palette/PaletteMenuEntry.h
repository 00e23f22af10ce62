#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "Kit/Model/Pinboard.h"

class QMenu;

// One entry of a palette menu (filter, More, pinboard), as a value: what the menu shows is computed
// by pure functions into a list of these, and only then rendered into a QMenu. Tests read the list
// and run the entries' actions.
struct PaletteMenuEntry
{
    enum class Kind { action, separator, submenu };

    Kind kind = Kind::action;
    QString title;
    // A symbol drawn before the title ("checkmark" for the current choice); empty: none.
    QString icon;
    // A pinboard colour's dot before the title (colour menus and board lists).
    std::optional<PinboardColor> dot;
    bool enabled = true;
    // A checkbox entry and its state.
    bool checkable = false;
    bool checked = false;
    bool destructive = false;
    QList<PaletteMenuEntry> children;   // submenu entries
    std::function<void()> action;       // run when chosen

    static PaletteMenuEntry separator()
    {
        PaletteMenuEntry entry;
        entry.kind = Kind::separator;
        return entry;
    }
    static PaletteMenuEntry item(const QString &title, std::function<void()> action, const QString &icon = {})
    {
        PaletteMenuEntry entry;
        entry.title = title;
        entry.icon = icon;
        entry.action = std::move(action);
        return entry;
    }
    static PaletteMenuEntry submenu(const QString &title, QList<PaletteMenuEntry> children)
    {
        PaletteMenuEntry entry;
        entry.kind = Kind::submenu;
        entry.title = title;
        entry.children = std::move(children);
        return entry;
    }
};

// The entries' titles, "-" for a separator, a submenu as its title followed by " >" (for tests and
// logs).
QStringList menuTitles(const QList<PaletteMenuEntry> &entries);
// The first entry with this title at the top level, or inside a submenu named by the path
// ("Date/Today"); none when there is none.
const PaletteMenuEntry *findMenuEntry(const QList<PaletteMenuEntry> &entries, const QString &path);

// Adds the entries to the menu as actions, separators and submenus (children of the menu, made by
// `makeSubmenu` when given, else island menus under an IslandMenu and plain menus otherwise). Choosing an entry runs its action after
// the menu has closed, on the main loop, so that the action may change or delete what the menu
// was built from.
void fillMenu(QMenu *menu, const QList<PaletteMenuEntry> &entries,
              const std::function<QMenu *(QWidget *parent)> &makeSubmenu = {});

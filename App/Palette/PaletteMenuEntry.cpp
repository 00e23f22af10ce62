/*
 * Turns a list of entry values into a live QMenu, and also reads the same list as titles or looks
 * an entry up by path, with no menu needed. Submenus nest in the list, and both the lookup and the
 * filling follow them by recursion. The menu keeps copies of what it needs, so the list may go
 * once fillMenu returns.
 */
#include "App/Palette/PaletteMenuEntry.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "App/Island/IslandMenu.h"
#include "App/Island/Symbols.h"
#include "App/Palette/ClipboardItemMenu.h"
#include "App/Island/AppState.h"

using namespace Qt::StringLiterals;

QStringList menuTitles(const QList<PaletteMenuEntry> &entries)
{
    QStringList titles;
    for (const PaletteMenuEntry &entry : entries) {
        switch (entry.kind) {
        case PaletteMenuEntry::Kind::separator: titles.append(u"-"_s); break;
        case PaletteMenuEntry::Kind::submenu: titles.append(entry.title + u" >"_s); break;
        case PaletteMenuEntry::Kind::action: titles.append(entry.title); break;
        }
    }
    return titles;
}

const PaletteMenuEntry *findMenuEntry(const QList<PaletteMenuEntry> &entries, const QString &path)
{
    // Just the first slash splits: "A/B/C" looks for "A" here and hands "B/C" to its children. A
    // title that itself contains a slash can't be found.
    const qsizetype slash = path.indexOf(u'/');
    const QString head = slash < 0 ? path : path.left(slash);
    for (const PaletteMenuEntry &entry : entries) {
        if (entry.kind == PaletteMenuEntry::Kind::separator || entry.title != head)
            continue;
        // The pointer is into the caller's list and holds only while that list is alive and
        // unchanged.
        if (slash < 0)
            return &entry;
        // The first submenu with the title decides, even if the rest of the path isn't in it; an
        // action of the same title is passed over.
        if (entry.kind == PaletteMenuEntry::Kind::submenu)
            return findMenuEntry(entry.children, path.mid(slash + 1));
    }
    return nullptr;
}

void fillMenu(QMenu *menu, const QList<PaletteMenuEntry> &entries,
              const std::function<QMenu *(QWidget *parent)> &makeSubmenu)
{
    for (const PaletteMenuEntry &entry : entries) {
        switch (entry.kind) {
        case PaletteMenuEntry::Kind::separator:
            menu->addSeparator();
            break;
        case PaletteMenuEntry::Kind::submenu: {
            QMenu *submenu = nullptr;
            // The result is used at once, so a given makeSubmenu must not return null.
            if (makeSubmenu)
                submenu = makeSubmenu(menu);
            else if (auto *island = qobject_cast<IslandMenu *>(menu))
                submenu = new IslandMenu(island->appState(), menu);   // tells the island too
            else
                submenu = new QMenu(menu);
            submenu->setTitle(entry.title);
            submenu->setEnabled(entry.enabled);
            fillMenu(submenu, entry.children, makeSubmenu);
            menu->addMenu(submenu);
            break;
        }
        case PaletteMenuEntry::Kind::action: {
            QAction *action = menu->addAction(entry.title);
            action->setEnabled(entry.enabled);
            if (entry.checkable) {
                action->setCheckable(true);
                action->setChecked(entry.checked);
            }
            // A symbol wins over a dot when an entry has both.
            if (!entry.icon.isEmpty())
                action->setIcon(Symbols::icon(entry.icon, QColor(255, 255, 255, 217)));
            else if (entry.dot)
                action->setIcon(PinboardDotImage::image(*entry.dot));
            if (entry.destructive) {
                QFont font = action->font();
                font.setBold(true);
                action->setFont(font);
            }
            // A copy, since the entry may be gone when the menu item is chosen.
            std::function<void()> run = entry.action;
            QObject::connect(action, &QAction::triggered, action, [run] {
                if (!run)
                    return;
                // After the menu has closed (a menu that deletes itself on close included): the
                // action may change or remove what the menu was built from. The actions act on
                // the application's long-lived objects.
                QTimer::singleShot(0, QCoreApplication::instance(), run);
            });
            break;
        }
        }
    }
}

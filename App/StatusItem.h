#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AppState;
class QMenu;
class QSystemTrayIcon;

// One entry of the status menu, as the menu is built from it.
struct StatusMenuEntry
{
    enum class Action { none, showClipboardHistory, togglePaused, openSettings, quitApp };
    QString title;              // empty for a separator
    Action action = Action::none;
    QString shortcut;           // with Ctrl: "," or "q"; empty for none

    bool isSeparator() const { return title.isEmpty(); }
    friend bool operator==(const StatusMenuEntry &, const StatusMenuEntry &) = default;
};

// The status icon in the desktop's tray and its menu. The icon is its menu: a plain click opens it
// as a right click does. The menu is rebuilt as a whole (buildMenu, setMenu); one that is on screen
// when it is replaced goes once it has closed. Main thread only.
class StatusItem final : public QObject
{
    Q_OBJECT
public:
    // What the menu's entries do, and what they show.
    struct Actions
    {
        std::function<bool()> isPaused;   // the history's paused state, for the second entry
        std::function<void()> showClipboardHistory;
        std::function<void()> togglePaused;
        std::function<void()> openSettings;
        std::function<void()> quitApp;
    };

    // The icon, not shown yet, without a menu. `appState` (none: nobody) is told while a menu of
    // the item is open, so that the island holds off its dismissals.
    StatusItem(Actions actions, AppState *appState, QObject *parent = nullptr);
    ~StatusItem() override;

    // Shows the icon with a fresh menu.
    void show();
    // A new menu of menuEntries for the paused state now.
    QMenu *buildMenu();
    // Gives the icon `menu` (taking it). The menu it had goes once it is no longer shown.
    void setMenu(QMenu *menu);
    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *icon() const { return m_icon; }

    static QList<StatusMenuEntry> menuEntries(bool paused);
    // The icon's picture: two overlapping cards, light strokes with a dark outline, so that it
    // reads on a light panel and on a dark one.
    static QIcon picture();
    static inline const QColor traySymbolColor{0xE8, 0xE8, 0xEA};
    static inline const QColor trayOutlineColor{0x1E, 0x1E, 0x22};

private:
    static void retireMenu(QMenu *menu);

    Actions m_actions;
    AppState *m_appState = nullptr;
    QSystemTrayIcon *m_icon = nullptr;
    QPointer<QMenu> m_menu;
};

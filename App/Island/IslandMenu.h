#pragma once

#include <QMenu>
#include <QPointer>

class AppState;

// A menu shown from inside the island. While it is open it tells the island state (AppState) that a
// menu is being tracked, so the full-expanded palette is not dismissed when the pointer leaves the
// island for the menu. Begin and end come in pairs: a menu deleted while open ends its tracking.
// Its submenus are island menus too (addIslandMenu).
class IslandMenu : public QMenu
{
    Q_OBJECT
public:
    // `state` may be none (tests): then nobody is told.
    explicit IslandMenu(AppState *state, QWidget *parent = nullptr);
    IslandMenu(const QString &title, AppState *state, QWidget *parent = nullptr);
    ~IslandMenu() override;

    // A submenu, owned by this menu, that tells the same state.
    IslandMenu *addIslandMenu(const QString &title);

    bool isTracking() const { return m_tracking; }
    AppState *appState() const;

    // A menu opened from the keyboard starts with its first enabled entry active, where the keys
    // (and a screen reader) are.
    static void activateFirstEntry(QMenu &menu);

private:
    void beginTracking();
    void endTracking();

    QPointer<AppState> m_state;
    bool m_tracking = false;
};

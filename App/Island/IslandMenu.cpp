/*
 * Reports a menu's opening and closing to the island state as one balanced pair. The constructor
 * ties the menu's own show and hide signals to beginTracking and endTracking, which share
 * m_tracking so that a repeated call is ignored; the destructor closes a pair that is still open.
 */
#include "App/Island/IslandMenu.h"

#include <QAction>

#include "App/Island/AppState.h"

IslandMenu::IslandMenu(AppState *state, QWidget *parent)
    : IslandMenu(QString(), state, parent)
{
}

IslandMenu::IslandMenu(const QString &title, AppState *state, QWidget *parent)
    : QMenu(title, parent)
    , m_state(state)
{
    connect(this, &QMenu::aboutToShow, this, &IslandMenu::beginTracking);
    connect(this, &QMenu::aboutToHide, this, &IslandMenu::endTracking);
}

IslandMenu::~IslandMenu()
{
    // Hidden while still a menu, so that every watcher of menus sees the end of its tracking.
    if (isVisible())
        hide();
    // Does nothing when hide() has already ended the tracking through aboutToHide.
    endTracking();
}

AppState *IslandMenu::appState() const
{
    return m_state;
}

IslandMenu *IslandMenu::addIslandMenu(const QString &title)
{
    auto *menu = new IslandMenu(title, m_state, this);
    addMenu(menu);
    return menu;
}

void IslandMenu::beginTracking()
{
    if (m_tracking)
        return;
    m_tracking = true;
    if (m_state)
        m_state->menuDidBeginTracking();
}

void IslandMenu::activateFirstEntry(QMenu &menu)
{
    // Without an enabled entry the active action stays as it was.
    for (QAction *action : menu.actions()) {
        if (action->isEnabled() && !action->isSeparator()) {
            menu.setActiveAction(action);
            return;
        }
    }
}

void IslandMenu::endTracking()
{
    if (!m_tracking)
        return;
    m_tracking = false;
    if (m_state)
        m_state->menuDidEndTracking();
}

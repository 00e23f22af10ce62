#include "App/StatusItem.h"

#include <QCursor>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include "App/Island/AppState.h"

using namespace Qt::StringLiterals;

StatusItem::StatusItem(Actions actions, AppState *appState, QObject *parent)
    : QObject(parent)
    , m_actions(std::move(actions))
    , m_appState(appState)
    , m_icon(new QSystemTrayIcon(picture(), this))
{
    m_icon->setToolTip(u"Orbelle"_s);
    // The item is its menu: a plain click opens it too (only a right click would, here).
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger)
            return;
        if (QMenu *menu = m_icon->contextMenu(); menu && !menu->isVisible())
            menu->popup(QCursor::pos());
    });
}

StatusItem::~StatusItem()
{
    m_icon->hide();
    m_icon->setContextMenu(nullptr);
    retireMenu(m_menu);
}

void StatusItem::show()
{
    setMenu(buildMenu());
    m_icon->show();
}

QList<StatusMenuEntry> StatusItem::menuEntries(bool paused)
{
    using A = StatusMenuEntry::Action;
    return {
        {u"Open Orbelle"_s, A::showClipboardHistory, {}},
        {paused ? u"Resume History"_s : u"Pause History"_s, A::togglePaused, {}},
        {{}, A::none, {}},
        {u"Settings..."_s, A::openSettings, u","_s},
        {{}, A::none, {}},
        {u"Quit Orbelle"_s, A::quitApp, u"q"_s},
    };
}

QIcon StatusItem::picture()
{
    // Drawn, not loaded: two cards, the back one tilted, in one colour like a template image.
    QIcon icon;
    for (const int size : {16, 18, 22, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 18.0, size / 18.0);
        QPen pen(QColor(0xE8, 0xE8, 0xEA), 1.5);
        painter.setPen(pen);
        painter.save();
        painter.translate(9, 9);
        painter.rotate(-12);
        painter.drawRoundedRect(QRectF(-6.5, -7, 10, 12), 2, 2);
        painter.restore();
        painter.setBrush(QColor(0xE8, 0xE8, 0xEA));
        painter.drawRoundedRect(QRectF(6, 4.5, 9, 11), 2, 2);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QMenu *StatusItem::buildMenu()
{
    auto *menu = new QMenu;
    using A = StatusMenuEntry::Action;
    const bool paused = m_actions.isPaused && m_actions.isPaused();
    for (const StatusMenuEntry &entry : menuEntries(paused)) {
        if (entry.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(entry.title);
        if (!entry.shortcut.isEmpty())
            action->setShortcut(QKeySequence(u"Ctrl+"_s + entry.shortcut));
        std::function<void()> run;
        switch (entry.action) {
        case A::showClipboardHistory:
            run = m_actions.showClipboardHistory;
            break;
        case A::togglePaused:
            run = m_actions.togglePaused;
            break;
        case A::openSettings:
            run = m_actions.openSettings;
            break;
        case A::quitApp:
            run = m_actions.quitApp;
            break;
        case A::none:
            break;
        }
        if (run)
            connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    }
    // The island holds off its dismissals while a menu of the app is open.
    if (m_appState) {
        connect(menu, &QMenu::aboutToShow, m_appState, &AppState::menuDidBeginTracking);
        connect(menu, &QMenu::aboutToHide, m_appState, &AppState::menuDidEndTracking);
    }
    return menu;
}

void StatusItem::setMenu(QMenu *menu)
{
    QMenu *old = m_menu;
    m_menu = menu;
    m_icon->setContextMenu(menu);
    if (old != menu)
        retireMenu(old);
}

void StatusItem::retireMenu(QMenu *menu)
{
    if (!menu)
        return;
    // A menu on screen (its action may be what changed the settings) goes once it has closed.
    if (menu->isVisible())
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    else
        menu->deleteLater();
}

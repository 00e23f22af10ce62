#include "App/StatusItem.h"

#include <QCursor>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include "App/Island/AppState.h"

using namespace Qt::StringLiterals;

namespace {

// The keys the tray menu shows beside its entries, working while that menu is open. The menu
// belongs to no window of the app, so the toolkit's shortcuts never match there: the menu, which
// has the keyboard while it is open, runs them itself.
class TrayMenuKeys final : public QObject
{
public:
    explicit TrayMenuKeys(QMenu *menu)
        : QObject(menu)
        , m_menu(menu)
    {
        menu->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_menu || event->type() != QEvent::KeyPress)
            return false;
        const auto *press = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers = press->modifiers() & ~Qt::KeypadModifier;
        if (!modifiers.testFlag(Qt::ControlModifier))
            return false;
        const QKeySequence pressed(QKeyCombination(modifiers, Qt::Key(press->key())));
        const QList<QAction *> actions = m_menu->actions();
        for (QAction *action : actions) {
            if (!action->isEnabled() || !action->isVisible() || action->shortcut().isEmpty())
                continue;
            if (action->shortcut().matches(pressed) != QKeySequence::ExactMatch)
                continue;
            // As a click on the entry: the menu closes, then the entry runs.
            m_menu->close();
            action->trigger();
            return true;
        }
        return false;
    }

private:
    QMenu *m_menu;
};

} // namespace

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
        {u"Settings…"_s, A::openSettings, u","_s},
        {{}, A::none, {}},
        {u"Quit Orbelle"_s, A::quitApp, u"q"_s},
    };
}

QIcon StatusItem::picture()
{
    // Drawn, not loaded: two cards, the back one tilted, light with a dark outline. A tray's panel
    // may be light or dark and says neither (trayer's is light by default, many others are dark):
    // the light strokes read on a dark panel, the outline on a light one.
    QIcon icon;
    for (const int size : {16, 18, 22, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 18.0, size / 18.0);
        const auto drawCards = [&painter](const QColor &color, qreal width) {
            painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.save();
            painter.translate(9, 9);
            painter.rotate(-12);
            painter.drawRoundedRect(QRectF(-6.5, -7, 10, 12), 2, 2);
            painter.restore();
            painter.setBrush(color);
            painter.drawRoundedRect(QRectF(6, 4.5, 9, 11), 2, 2);
        };
        drawCards(trayOutlineColor, 1.5 + 2 * 1.1);
        drawCards(traySymbolColor, 1.5);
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
    new TrayMenuKeys(menu);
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

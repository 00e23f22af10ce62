#include "App/StatusItem.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPointer>

#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

using StatusItemAction = StatusMenuEntry::Action;

TEST(StatusItemTest, MenuFollowsThePausedState)
{
    const QList<StatusMenuEntry> running = StatusItem::menuEntries(false);
    const QList<StatusMenuEntry> expected{
        {u"Open Orbelle"_s, StatusItemAction::showClipboardHistory, {}},
        {u"Pause History"_s, StatusItemAction::togglePaused, {}},
        {{}, StatusItemAction::none, {}},
        {u"Settings..."_s, StatusItemAction::openSettings, u","_s},
        {{}, StatusItemAction::none, {}},
        {u"Quit Orbelle"_s, StatusItemAction::quitApp, u"q"_s},
    };
    EXPECT_EQ(running, expected);
    const QList<StatusMenuEntry> paused = StatusItem::menuEntries(true);
    ASSERT_EQ(paused.size(), expected.size());
    EXPECT_EQ(paused.at(1).title, u"Resume History"_s);
    EXPECT_EQ(paused.at(1).action, StatusItemAction::togglePaused);
}

} // namespace

namespace {

using StatusItemMenuTest = ApplicationTest;

// A menu replaced while it is on screen (its own entry may have changed the settings) stays until
// it has closed; one that is not shown goes at once.
TEST_F(StatusItemMenuTest, MenuShownIsNotDeletedUntilItCloses)
{
    StatusItem item({}, nullptr);
    QPointer<QMenu> shown = new QMenu;
    shown->addAction(u"Open Orbelle"_s);
    item.setMenu(shown);
    shown->popup(QPoint(10, 10));
    ASSERT_TRUE(shown->isVisible());

    QPointer<QMenu> hidden = new QMenu;
    item.setMenu(hidden);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown.isNull()) << "deleted while on screen";
    EXPECT_EQ(item.menu(), hidden.data());

    shown->hide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull()) << "kept after it closed";

    item.setMenu(new QMenu);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(hidden.isNull());
}

} // namespace

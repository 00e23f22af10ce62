#include "App/StatusItem.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTest>

#include "App/Island/AppStyle.h"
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
        {u"Settings…"_s, StatusItemAction::openSettings, u","_s},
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

namespace {

using StatusItemKeysTest = ApplicationTest;

// The keys beside the entries work while the menu is open (nothing else of the app has the
// keyboard then); a key no entry shows does nothing and leaves the menu open.
TEST_F(StatusItemKeysTest, TheMenusKeysWorkWhileItIsOpen)
{
    struct Case { const char *name; Qt::Key key; QString ran; };
    const Case cases[] = {
        {"Settings", Qt::Key_Comma, u"settings"_s},
        {"Quit", Qt::Key_Q, u"quit"_s},
        {"NoEntry", Qt::Key_W, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList ran;
        StatusItem::Actions actions;
        actions.isPaused = [] { return false; };
        actions.showClipboardHistory = [&] { ran.append(u"open"_s); };
        actions.togglePaused = [&] { ran.append(u"pause"_s); };
        actions.openSettings = [&] { ran.append(u"settings"_s); };
        actions.quitApp = [&] { ran.append(u"quit"_s); };
        StatusItem item(actions, nullptr);
        item.setMenu(item.buildMenu());
        QMenu *menu = item.menu();
        menu->popup(QPoint(10, 10));
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
        QTest::keyClick(menu, c.key, Qt::ControlModifier);
        if (c.ran.isEmpty()) {
            EXPECT_TRUE(ran.isEmpty());
            EXPECT_TRUE(menu->isVisible());
            menu->hide();
        } else {
            EXPECT_EQ(ran, QStringList{c.ran});
            EXPECT_FALSE(menu->isVisible());
        }
    }
}

} // namespace

namespace {

using StatusItemIconTest = ApplicationTest;

// The tray's symbol on trayer's default light panel and on a dark one: in each, a good part of
// what it draws stands out from the panel at 3:1 or more (the light strokes on the dark panel,
// their dark outline on the light one). The one-colour light symbol read at 1.14:1 on the light
// panel.
TEST_F(StatusItemIconTest, ReadsOnALightAndADarkPanel)
{
    const QIcon icon = StatusItem::picture();
    struct Panel { const char *name; QColor color; };
    const Panel panels[] = {{"LightPanel", QColor(0xDC, 0xDA, 0xD5)}, {"DarkPanel", QColor(0x2B, 0x2B, 0x2B)}};
    for (const int side : {16, 22, 24}) {
        const QImage symbol = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(symbol.size(), QSize(side, side));
        for (const Panel &panel : panels) {
            SCOPED_TRACE(std::string(panel.name) + " at " + std::to_string(side));
            QImage onPanel(symbol.size(), QImage::Format_RGB32);
            onPanel.fill(panel.color);
            {
                QPainter painter(&onPanel);
                painter.drawImage(0, 0, symbol);
            }
            int drawn = 0;
            int readable = 0;
            double best = 1;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    if (qAlpha(symbol.pixel(x, y)) < 128)
                        continue;
                    ++drawn;
                    const double contrast = AppStyle::contrastRatio(onPanel.pixelColor(x, y), panel.color);
                    best = std::max(best, contrast);
                    readable += contrast >= 3.0 ? 1 : 0;
                }
            }
            ASSERT_GT(drawn, side * side / 6);
            EXPECT_GE(best, 3.0);
            // On the light panel only the outline reads, about a third of what is drawn; the
            // one-colour symbol had nothing at 3:1 there.
            EXPECT_GE(double(readable) / drawn, 0.3) << readable << " of " << drawn << " pixels read at 3:1";
        }
    }
}

} // namespace

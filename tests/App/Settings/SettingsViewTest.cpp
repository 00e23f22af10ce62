/*
 * Exercises the whole settings window: choosing a pane, building its content, laying it out,
 * drawing it and moving through it with the keyboard. A pane is chosen by the constructor's
 * argument, a request on the shared navigation object, a click on a sidebar row or a direct call;
 * the tests then look at the selected pane, its content widget and its header. What the window
 * asks of the app, such as quitting, arrives in the fixture through the environment handed to the
 * view. Checks on positions and pixels come after the window is shown and its events are handled.
 */
#include "App/Settings/SettingsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "App/Platform/AppSettings.h"
#include "App/Settings/AdvancedSettingsView.h"
#include "App/Settings/AppearanceSettingsView.h"
#include "App/Settings/GeneralSettingsView.h"
#include "App/Settings/ModuleSettingsView.h"
#include "tests/App/Settings/SettingsFixture.h"
#include "tests/support/TabWalk.h"

using namespace Qt::StringLiterals;

namespace {

// The navigation object belongs to the fixture and so outlives the views, which the tests create
// as local variables.
class SettingsViewTest : public SettingsFixture
{
protected:
    SettingsViewTest()
    {
        // A view takes a pending request when it is shown, and that would replace the pane the
        // test passed to the constructor.
        navigation.setRequested(std::nullopt);
    }

    SettingsNavigation navigation;
};

TEST_F(SettingsViewTest, PanesParseFromTheirRawValuesOnlyAsWritten)
{
    struct Row { QString raw; std::optional<SettingsPane> pane; };
    // Two raw values lead to the clipboard pane, "clipboard" and "modules". Matching is exact: a
    // capital letter, a trailing space or an empty string gives no pane, not a default one.
    const Row rows[] = {
        {u"general"_s, SettingsPane::general},   {u"clipboard"_s, SettingsPane::clipboard},
        {u"modules"_s, SettingsPane::clipboard}, {u"appearance"_s, SettingsPane::appearance},
        {u"advanced"_s, SettingsPane::advanced}, {u"Clipboard"_s, std::nullopt},
        {u""_s, std::nullopt},                   {u"general "_s, std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(settingsPaneFromRawValue(row.raw), row.pane) << row.raw.toStdString();
}

TEST_F(SettingsViewTest, RequestsAreTakenWhenShownAndWhileOpen)
{
    navigation.setRequested(SettingsPane::appearance);   // before the window exists
    SettingsView view(SettingsPane::general, navigation, environment());
    // Building the view does not take the request; the constructor's pane stands until show(),
    // which switches to the requested one and clears it.
    EXPECT_EQ(view.selectedPane(), SettingsPane::general);
    view.show();
    EXPECT_EQ(view.selectedPane(), SettingsPane::appearance);
    EXPECT_EQ(navigation.requested(), std::nullopt);
    EXPECT_TRUE(qobject_cast<AppearanceSettingsView *>(view.paneContent()));
    EXPECT_EQ(view.paneHeader()->text(), u"Appearance"_s);

    // No event loop turn follows, so the view has to switch and clear the request within this very
    // call.
    navigation.setRequested(SettingsPane::advanced);
    EXPECT_EQ(view.selectedPane(), SettingsPane::advanced) << "at once";
    EXPECT_EQ(navigation.requested(), std::nullopt);
    EXPECT_TRUE(qobject_cast<AdvancedSettingsView *>(view.paneContent()));
}

TEST_F(SettingsViewTest, SidebarRowsSelectFromAnywhereAndRebuildOnlyOnAChange)
{
    SettingsView view(SettingsPane::general, navigation, environment());
    view.resize(SettingsView::idealSize);
    view.show();
    // Kept to tell whether the content was rebuilt. Once another pane has been selected the
    // pointer is only compared, never followed, since the view builds its content anew.
    QWidget *general = view.paneContent();
    ASSERT_TRUE(qobject_cast<GeneralSettingsView *>(general));
    QAbstractButton *generalRow = view.sidebarRow(SettingsPane::general);
    EXPECT_LE(generalRow->mapTo(&view, QPoint(0, 0)).y(), 12) << "the window manager draws the title bar: no band above";
    QTest::mouseClick(generalRow, Qt::LeftButton);
    EXPECT_EQ(view.paneContent(), general) << "the selected row again changes nothing";
    EXPECT_TRUE(generalRow->isChecked());

    QAbstractButton *clipboardRow = view.sidebarRow(SettingsPane::clipboard);
    // Makes sure the row is wide enough for the next click, 4 pixels from its right edge, to land
    // well away from the title.
    EXPECT_GT(clipboardRow->width(), 180);
    QTest::mouseClick(clipboardRow, Qt::LeftButton, {}, QPoint(clipboardRow->width() - 4, clipboardRow->height() / 2));
    EXPECT_EQ(view.selectedPane(), SettingsPane::clipboard) << "the empty space right of the title takes the click";
    EXPECT_TRUE(qobject_cast<ModuleSettingsView *>(view.paneContent()));
    EXPECT_FALSE(generalRow->isChecked());

    QTest::mouseClick(generalRow, Qt::LeftButton);
    EXPECT_NE(view.paneContent(), general) << "built afresh";
    EXPECT_EQ(view.sidebarRow(SettingsPane::advanced)->accessibleName(), u"Advanced"_s);
}

TEST_F(SettingsViewTest, QuitRowSendsTheAppsNormalTerminateRequest)
{
    SettingsView view(SettingsPane::general, navigation, environment());
    view.show();
    EXPECT_EQ(view.quitButton()->accessibleName(), u"Quit Orbelle"_s);
    // Clicks near the right edge, so the whole row has to act as the button and not just its text.
    // The selected pane must stay, because this row stands for an action and not for a pane.
    QTest::mouseClick(view.quitButton(), Qt::LeftButton, {}, QPoint(view.quitButton()->width() - 3, 5));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(view.selectedPane(), SettingsPane::general);
}

TEST_F(SettingsViewTest, WindowKeepsItsMinimumAndThePageColumnStaysCentredAndNarrow)
{
    SettingsView view(SettingsPane::general, navigation, environment());
    EXPECT_EQ(view.minimumSize(), QSize(760, 540));
    // Far wider than the column needs, so a column that stretched with the window would fail the
    // width check.
    view.resize(1600, 700);
    view.show();
    QCoreApplication::processEvents();
    QWidget *column = view.paneHeader()->parentWidget();
    EXPECT_EQ(column->width(), 640);
    // The column sits inside the scrolled page, so its origin is mapped to the viewport before the
    // centres are compared. QRect::center() rounds down, to left + 319 for a width of 640, which
    // the tolerance covers.
    const QRect inPage(column->mapTo(view.page()->viewport(), QPoint()), column->size());
    EXPECT_NEAR(inPage.center().x(), view.page()->viewport()->width() / 2.0, 1.5);
    EXPECT_EQ(view.paneHeader()->geometry().topLeft(), QPoint(28, 40));
}

// A pane taller than the window scrolls to its last row (the Clipboard pane with its warnings and
// the General pane are both taller than the ideal window).
TEST_F(SettingsViewTest, ATallPaneScrollsToItsEnd)
{
    // Set before the view is built, so that the clipboard pane comes up with the warnings that
    // make it tall.
    clipboardAccess = ClipboardAccessState::denied;
    for (SettingsPane pane : {SettingsPane::general, SettingsPane::clipboard}) {
        SCOPED_TRACE(rawValue(pane).toStdString());
        SettingsView view(pane, navigation, environment());
        view.resize(SettingsView::idealSize);
        view.show();
        QCoreApplication::processEvents();
        QScrollBar *bar = view.page()->verticalScrollBar();
        // Without a scroll range the foot would be in view from the start, and the checks below
        // would prove nothing about scrolling.
        ASSERT_GT(bar->maximum(), 0);
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        const QWidget *content = view.paneContent();
        // This point lies just below the pane's last row. In a viewport 500 high it must fall
        // between 441 and 500: lower would mean the end is cut off, higher that a long blank
        // stretch follows the pane.
        const QPoint end = content->mapTo(view.page()->viewport(), QPoint(0, content->height()));
        EXPECT_LE(end.y(), view.page()->viewport()->height()) << "the pane's foot is in view";
        EXPECT_GT(end.y(), view.page()->viewport()->height() - 60);
    }
}

TEST_F(SettingsViewTest, TheTintFollowsTheStoredHighlight)
{
    SettingsView view(SettingsPane::general, navigation, environment());
    EXPECT_EQ(view.palette().color(QPalette::Highlight), color(IslandAccent::yellow));
    // The view is not told to refresh; it must notice the change in the app state and update its
    // palette before this call returns.
    appState->setIslandAccent(IslandAccent::purple);
    EXPECT_EQ(view.palette().color(QPalette::Highlight), color(IslandAccent::purple));
}

// Pictures of the three panes, kept under the test's working folder for a look, and a few pixels
// that must be so: the window background, the sidebar's fill, the selected row and the tile.
TEST_F(SettingsViewTest, PanesRenderDarkWithTheirSidebar)
{
    ASSERT_TRUE(QFontInfo(QFont()).exactMatch() || !QFontInfo(QFont()).family().isEmpty()) << "a font was found";
    QDir().mkpath(u"settings-pictures"_s);
    for (SettingsPane pane : {SettingsPane::general, SettingsPane::appearance, SettingsPane::advanced}) {
        SCOPED_TRACE(rawValue(pane).toStdString());
        SettingsView view(pane, navigation, environment());
        view.resize(SettingsView::idealSize);
        view.show();
        QCoreApplication::processEvents();
        // A format without alpha, so the pixels read below are plain opaque colours.
        const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The pixel positions below are in widget coordinates and match the picture only when it
        // has one pixel per unit; on a scaled display the grab would be larger.
        ASSERT_EQ(image.size(), SettingsView::idealSize);
        image.save(u"settings-pictures/%1.png"_s.arg(rawValue(pane)));
        // The page's background, far from any control.
        const QColor page = image.pixelColor(SettingsView::sidebarWidth + 14, image.height() - 5);
        // In 8-bit terms red may be 3 to 7 here, and blue 6 to 10 on the next line.
        EXPECT_NEAR(page.redF(), 0.02, 0.01);
        EXPECT_NEAR(page.blueF(), 0.03, 0.01);
        // The sidebar: white 3 % over the background; the selected row: 10 % more.
        const QColor sidebar = image.pixelColor(5, image.height() - 60);
        // White at 3 % over a red of 0.02 gives 0.02 + 0.03 * 0.98, about 0.049: above the page
        // and below the limit of 0.07.
        EXPECT_GT(sidebar.redF(), page.redF());
        EXPECT_LT(sidebar.redF(), 0.07);
        QAbstractButton *row = view.sidebarRow(pane);
        // Eight pixels from the right edge, where the row shows its fill and no title.
        const QPoint inRow = row->mapTo(&view, QPoint(row->width() - 8, row->height() / 2));
        // A further 10 % of white lifts 0.049 to about 0.144, a gain of 0.095, so the margin of
        // 0.05 separates a selected row from a plain one.
        EXPECT_GT(image.pixelColor(inRow).redF(), sidebar.redF() + 0.05);
        // The title in the page.
        EXPECT_EQ(view.paneHeader()->text(), title(pane));
    }
}

// Escape and Ctrl+W close the window wherever the keyboard is in it: on a sidebar row or on a
// control of the pane. Closing hides the window; it opens again as it was.
TEST_F(SettingsViewTest, EscapeAndCtrlWCloseTheWindow)
{
    struct Case
    {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool onPane;   // else on the sidebar
        bool closes;
    };
    const Case cases[] = {
        {"EscapeOnTheSidebar", Qt::Key_Escape, Qt::NoModifier, false, true},
        {"EscapeOnThePane", Qt::Key_Escape, Qt::NoModifier, true, true},
        {"CtrlWOnTheSidebar", Qt::Key_W, Qt::ControlModifier, false, true},
        {"CtrlWOnThePane", Qt::Key_W, Qt::ControlModifier, true, true},
        {"WAloneDoesNot", Qt::Key_W, Qt::NoModifier, false, false},
        {"AltWDoesNot", Qt::Key_W, Qt::AltModifier, false, false},
    };
    SettingsView view(SettingsPane::general, navigation, environment());
    // The view is a local variable reused by all the cases; deleting itself on close would free an
    // object that was not allocated with new.
    view.setAttribute(Qt::WA_DeleteOnClose, false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Shown again for each case, because the case before may have closed it.
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        // Differs from the constructor's pane and from the sidebar row that gets the focus, so the
        // last check notices both a key that activates the row and a close that resets the
        // selection.
        view.selectPane(SettingsPane::clipboard);
        QWidget *target = view.sidebarRow(SettingsPane::appearance);
        if (c.onPane) {
            const QList<QWidget *> controls = view.paneContent()->findChildren<QWidget *>();
            // Takes the first visible control that Tab can reach, whichever it is, so the test
            // does not depend on the pane's contents.
            const auto control = std::find_if(controls.begin(), controls.end(), [](QWidget *widget) {
                return widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus);
            });
            ASSERT_NE(control, controls.end());
            target = *control;
        }
        target->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(target->hasFocus());
        QTest::keyClick(target, Qt::Key(c.key), c.modifiers);
        // The two cases with plain W and Alt+W must leave the window open, which shows that the
        // shortcut needs Ctrl.
        EXPECT_EQ(view.isVisible(), !c.closes);
        EXPECT_EQ(view.selectedPane(), SettingsPane::clipboard);
    }
}

// Tab on each pane: the sidebar's rows, the quit row, then every control of the pane, top to
// bottom and left to right within a line, each with a name a screen reader can say; then around.
TEST_F(SettingsViewTest, TabWalksEachPaneInReadingOrder)
{
    SettingsView view(SettingsPane::general, navigation, environment());
    view.resize(SettingsView::idealSize);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // The names in the order Tab should meet them; the quit row follows the panes although it
    // selects none.
    const QStringList sidebar{u"General"_s, u"Clipboard"_s, u"Appearance"_s, u"Advanced"_s, u"Quit Orbelle"_s};
    for (SettingsPane pane : allSettingsPanes()) {
        SCOPED_TRACE(rawValue(pane).toStdString());
        view.selectPane(pane);
        // A pane put into the shown window shows on the next turn of the event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.paneContent()->isVisible(); }, 5000));
        // Laid out, so that its controls are where the user sees them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        // Handling the events above can post new layout requests, so these are delivered once more
        // before positions are read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Starts at the first sidebar row, so the stops begin with the names in `sidebar` and
        // whatever follows belongs to the pane.
        const QList<QWidget *> stops = TabWalk::cycle(view.sidebarRow(SettingsPane::general), 400);
        const QStringList names = TabWalk::names(stops);
        // At least one stop beyond the sidebar, or the checks on the pane would pass with nothing
        // to compare.
        ASSERT_GE(names.size(), sidebar.size() + 1) << names.join(u" | "_s).toStdString();
        EXPECT_EQ(names.mid(0, sidebar.size()), sidebar);

        // Every control of the pane is reached, and only those.
        QWidget *canvas = view.page()->widget();
        QList<QWidget *> controls;
        for (QWidget *child : view.paneContent()->findChildren<QWidget *>()) {
            // Hidden and disabled controls are left out, since Tab skips them.
            if (child->isVisibleTo(&view) && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus))
                controls.append(child);
        }
        const QList<QWidget *> paneStops = stops.mid(sidebar.size());
        // Sets ignore order and repeats, so this finds only missing or foreign stops; the size
        // check after it catches a control visited twice.
        EXPECT_EQ(QSet<QWidget *>(paneStops.begin(), paneStops.end()), QSet<QWidget *>(controls.begin(), controls.end()));
        EXPECT_EQ(paneStops.size(), controls.size()) << "each once";
        for (qsizetype i = 0; i < paneStops.size(); ++i) {
            QWidget *stop = paneStops.at(i);
            EXPECT_FALSE(TabWalk::accessibleName(stop).isEmpty()) << stop->metaObject()->className();
            if (i == 0)
                continue;
            // Positions on the page itself: the page scrolls as the focus goes down.
            QWidget *previous = paneStops.at(i - 1);
            const QRect before(previous->mapTo(canvas, QPoint()), previous->size());
            const QRect after(stop->mapTo(canvas, QPoint()), stop->size());
            // Two controls share a line when their vertical spans overlap. If one covers 100 to
            // 129, a next one starting at 110 must lie further right, and one starting at 140
            // counts as a new line. A jump upwards is neither and fails, because its top is above
            // the earlier bottom.
            const bool sameLine = after.top() < before.bottom() && before.top() < after.bottom();
            EXPECT_TRUE(sameLine ? after.left() > before.left() : after.top() >= before.bottom())
                << TabWalk::accessibleName(previous).toStdString() << " then "
                << TabWalk::accessibleName(stop).toStdString();
        }
    }
}

} // namespace

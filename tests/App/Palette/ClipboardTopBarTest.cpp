/*
 * Checks the palette's top bar at three levels: the pure functions for its sizes and filter look,
 * the menus as plain lists of entries, and the bar as a live widget. The menu tests build a list
 * from the model, run an entry's action and build the list again, because titles and checkmarks
 * are fixed when a list is built. The widget tests put the bar into the fixture's panel, drive it
 * by key, mouse, model or presenter, and read both the widgets and the model. Most of them call
 * settle between an action and its check, since focus does not move at once.
 */
#include "App/Palette/ClipboardTopBar.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "App/Content/ClipboardItemDisplay.h"
#include "App/Island/BarIconButton.h"
#include "App/Island/BarIconLabel.h"
#include "App/Palette/ScopeBar.h"
#include "App/Platform/AppSettings.h"
#include "tests/App/Palette/PaletteViewFixture.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// --- Sizes ------------------------------------------------------------------------------------------

TEST(TopBarMetricsTest, BarHeightAndGapFollowTheNotch)
{
    // With a notch, the bar takes the notch's height and the gap is its width plus 16: 200 + 16 =
    // 216, 2 + 16 = 18. A notch of zero width still counts as one and gives 16, while no notch at
    // all gives the fixed 36 and 12.
    struct Case
    {
        std::optional<QSizeF> notch;
        qreal height;
        qreal gap;
    };
    const Case cases[] = {
        {std::nullopt, 36, 12},
        {QSizeF(200, 32), 32, 216},
        {QSizeF(2, 20), 20, 18},
        {QSizeF(0, 24), 24, 16},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TopBarMetrics::barHeight(c.notch), c.height);
        EXPECT_EQ(TopBarMetrics::notchGap(c.notch), c.gap);
    }
}

TEST(TopBarMetricsTest, SearchFieldWidensWhileFocusedOrHoldingText)
{
    // Focus or text alone is enough for the wide field; only an empty field without focus is
    // narrow.
    EXPECT_EQ(TopBarMetrics::searchFieldWidth(false, QString()), 150);
    EXPECT_EQ(TopBarMetrics::searchFieldWidth(true, QString()), 196);
    EXPECT_EQ(TopBarMetrics::searchFieldWidth(false, u"a"_s), 196);   // focus lost, text kept
    EXPECT_EQ(TopBarMetrics::searchFieldWidth(true, u"a"_s), 196);
}

TEST(TopBarLookTest, FilterButtonShowsTheFilterAndWhetherAnyIsActive)
{
    struct Case
    {
        // The type filter picks the symbol, while active alone decides the white tint and the
        // raised tile. They are separate inputs because a date or app filter can be active while
        // the type is still "all".
        ClipboardFilter filter;
        bool active;
        BarIconLook look;
    };
    const Case cases[] = {
        {ClipboardFilter::all, false,
         {u"line.3.horizontal.decrease"_s, IslandPalette::secondaryText(), false}},
        {ClipboardFilter::code, true, {u"chevron.left.forwardslash.chevron.right"_s, Qt::white, true}},
        // Only a date or app filter: the funnel, raised.
        {ClipboardFilter::all, true, {u"line.3.horizontal.decrease"_s, Qt::white, true}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(filterButtonLook(c.filter, c.active), c.look);
}

// --- Menus ------------------------------------------------------------------------------------------

class TopBarMenuTest : public ApplicationTest
{
protected:
    // Runs the entry's action (the menu would run it after closing).
    static void choose(const QList<PaletteMenuEntry> &entries, const QString &path)
    {
        // The path joins the titles of nested entries with a slash, as in "Date/Last 7 Days". A
        // failed ASSERT leaves only this helper: the action is not called through a null pointer,
        // but the calling test goes on.
        const PaletteMenuEntry *entry = findMenuEntry(entries, path);
        ASSERT_NE(entry, nullptr) << qPrintable(path);
        ASSERT_TRUE(entry->action);
        entry->action();
    }
    // A missing entry gives a marker text, so it cannot pass for an entry that is there without an
    // icon.
    static QString iconOf(const QList<PaletteMenuEntry> &entries, const QString &path)
    {
        const PaletteMenuEntry *entry = findMenuEntry(entries, path);
        return entry ? entry->icon : u"<missing>"_s;
    }

    PaletteViewFixture f;
};

TEST_F(TopBarMenuTest, FilterMenuListsTypesAppsAndDatesAndClearsOnlyWhenActive)
{
    // With no filter set, the "all" or "any" entry of each group carries the checkmark. In the
    // title list "-" is a separator and " >" marks a submenu.
    const QList<PaletteMenuEntry> idle = filterMenuEntries(f.model());
    EXPECT_EQ(menuTitles(idle), QStringList({u"All Types"_s, u"-"_s, u"Text"_s, u"Code"_s, u"Links"_s,
                                             u"Images"_s, u"Colors"_s, u"Files"_s, u"-"_s,
                                             u"Copied From >"_s, u"Date >"_s}));
    EXPECT_EQ(iconOf(idle, u"All Types"_s), u"checkmark"_s);
    EXPECT_EQ(iconOf(idle, u"Code"_s), QString());
    EXPECT_EQ(iconOf(idle, u"Copied From/Any App"_s), u"checkmark"_s);
    EXPECT_EQ(iconOf(idle, u"Date/Any Date"_s), u"checkmark"_s);

    // Type and date are independent: choosing a date afterwards leaves the code filter in place.
    choose(idle, u"Code"_s);
    choose(filterMenuEntries(f.model()), u"Date/Last 7 Days"_s);
    EXPECT_EQ(f.model().filter(), ClipboardFilter::code);
    EXPECT_EQ(f.model().dateFilter(), ClipboardDateFilter::week);

    const QList<PaletteMenuEntry> active = filterMenuEntries(f.model());
    EXPECT_EQ(iconOf(active, u"Code"_s), u"checkmark"_s);
    EXPECT_EQ(iconOf(active, u"All Types"_s), QString());
    // The first nine entries, 0 to 8, are "All Types", the six types and two separators, so mid(9)
    // starts at the submenus. The date submenu now carries the chosen range as its title, which is
    // why the path below names "Last 7 Days" twice.
    EXPECT_EQ(menuTitles(active).mid(9), QStringList({u"Copied From >"_s, u"Last 7 Days >"_s, u"-"_s,
                                                      u"Clear Filters"_s}));
    EXPECT_EQ(iconOf(active, u"Last 7 Days/Last 7 Days"_s), u"checkmark"_s);

    // Set after the active list was built. The old list's "Clear Filters" must still remove it, so
    // the action has to work on the model as it is when run.
    f.model().setAppFilter(u"org.example.Editor"_s);
    choose(active, u"Clear Filters"_s);
    EXPECT_EQ(f.model().filter(), ClipboardFilter::all);
    EXPECT_EQ(f.model().appFilter(), std::nullopt);
    EXPECT_EQ(f.model().dateFilter(), ClipboardDateFilter::any);
    EXPECT_FALSE(findMenuEntry(filterMenuEntries(f.model()), u"Clear Filters"_s));
}

TEST_F(TopBarMenuTest, SourceAppsSubmenuListsTwelveAppsMostFirstAndNamesTheChosenOne)
{
    QList<ClipboardItem> items;
    const QDateTime now = f.scheduler.now();
    // App k has k items: app 13 leads; app 1 falls beyond the twelve.
    for (int app = 1; app <= 13; ++app) {
        // Item 0 of each app is dated now, so the apps tie on their latest copy and only the
        // number of items can order them.
        for (int n = 0; n < app; ++n) {
            items.append(PaletteViewFixture::textItem(u"app %1 item %2"_s.arg(app).arg(n), now.addSecs(-n),
                                                      std::nullopt, false, u"org.example.app%1"_s.arg(app),
                                                      u"App %1"_s.arg(app)));
        }
    }
    f.load(items);

    // Kept in a named list because findMenuEntry returns a pointer into it; the pointer is used
    // for several lines and must not outlive the entries.
    const QList<PaletteMenuEntry> entries = filterMenuEntries(f.model());
    const PaletteMenuEntry *apps = findMenuEntry(entries, u"Copied From"_s);
    ASSERT_NE(apps, nullptr);
    // 2 + 12 = 14 children. Index 2 holds the app with the most items and index 13 the twelfth,
    // App 2, which leaves App 1 out.
    ASSERT_EQ(apps->children.size(), 14);   // "Any App", a separator, twelve apps
    EXPECT_EQ(apps->children.at(2).title, u"App 13"_s);
    EXPECT_EQ(apps->children.at(13).title, u"App 2"_s);

    apps->children.at(2).action();
    EXPECT_EQ(f.model().appFilter(), u"org.example.app13"_s);
    const QList<PaletteMenuEntry> filtered = filterMenuEntries(f.model());
    // The submenu's title now names the app, so the path to its entries changes with the filter.
    EXPECT_EQ(iconOf(filtered, u"Copied from App 13/App 13"_s), u"checkmark"_s);
    EXPECT_EQ(iconOf(filtered, u"Copied from App 13/Any App"_s), QString());

    // An app beyond the twelve: the filter stays, the title is plain and nothing is checked.
    f.model().setAppFilter(u"org.example.app1"_s);
    const QList<PaletteMenuEntry> unlistedEntries = filterMenuEntries(f.model());
    const PaletteMenuEntry *unlisted = findMenuEntry(unlistedEntries, u"Copied From"_s);
    ASSERT_NE(unlisted, nullptr);
    // "Any App" is unchecked too, since a filter is set even though no row stands for it.
    for (const PaletteMenuEntry &entry : unlisted->children)
        EXPECT_TRUE(entry.icon.isEmpty()) << qPrintable(entry.title);
}

TEST_F(TopBarMenuTest, MoreMenuFollowsPauseAndLockAndStartsEditorsAndNaming)
{
    int settingsShown = 0;
    // Builds the menu anew at each call, so each check sees the state left by the action before
    // it. The last argument only counts how often the settings are asked for.
    auto more = [&] { return moreMenuEntries(*f.presenter, AppSettings::of(f.defaults), f.appState.get(), [&] { ++settingsShown; }); };
    EXPECT_EQ(menuTitles(more()), QStringList({u"New Prompt"_s, u"New Pinboard"_s, u"-"_s, u"Pause History"_s,
                                               u"Keep Island Open"_s, u"-"_s, u"Settings…"_s}));
    EXPECT_FALSE(findMenuEntry(more(), u"Keep Island Open"_s)->checked);

    choose(more(), u"Pause History"_s);
    EXPECT_TRUE(AppSettings::of(f.defaults).paused.value());
    EXPECT_TRUE(findMenuEntry(more(), u"Resume History"_s));
    // The same entry switches the lock on and, chosen again, off. Its title stays, so only the
    // checked flag tells the two states apart, unlike the pause entry, which changes its title.
    choose(more(), u"Keep Island Open"_s);
    EXPECT_TRUE(f.appState->lockFullExpandedInPlace());
    EXPECT_TRUE(findMenuEntry(more(), u"Keep Island Open"_s)->checked);
    choose(more(), u"Keep Island Open"_s);
    EXPECT_FALSE(f.appState->lockFullExpandedInPlace());
    choose(more(), u"Settings…"_s);
    EXPECT_EQ(settingsShown, 1);

    // "New Prompt" in the history: the editor on the AI Prompts board, a session, no search focus.
    const int focusRequests = f.model().focusRequest();
    choose(more(), u"New Prompt"_s);
    ASSERT_TRUE(f.model().editor());
    EXPECT_EQ(f.model().editor()->pinboardID, Pinboard::promptsID());
    // The editor needs the keyboard, so a session must run; yet the focus counter must not move,
    // as raising it would ask for the search field instead.
    EXPECT_TRUE(f.presenter->isKeyboardSession());
    EXPECT_EQ(f.model().focusRequest(), focusRequests);

    f.model().setEditor(std::nullopt);
    choose(more(), u"New Pinboard"_s);
    EXPECT_EQ(f.model().pinboardNaming(), PinboardNaming::newBoard());
}

// --- The bar on screen --------------------------------------------------------------------------------

class TopBarViewTest : public ApplicationTest
{
protected:
    TopBarViewTest()
    {
        // The dates are one second apart, which fixes the order of the results, newest first. The
        // texts overlap on purpose: "alp" finds the first two, "b" the last two.
        const QDateTime now = f.scheduler.now();
        f.load({PaletteViewFixture::textItem(u"alpha"_s, now.addSecs(-1)),
                PaletteViewFixture::textItem(u"alphabet"_s, now.addSecs(-2)),
                PaletteViewFixture::textItem(u"beta"_s, now.addSecs(-3))});
        bar = new ClipboardTopBar(*f.presenter, *f.store, AppSettings::of(f.defaults), f.appState.get(), f.scheduler, std::nullopt,
                                  [] {});
        f.show(bar);
    }

    // The results' texts in the order shown; an item without text gives an empty string, so the
    // number of entries still matches.
    QStringList resultTexts()
    {
        QStringList texts;
        for (const ClipboardItem &item : f.model().results())
            texts.append(item.text().value_or(QString()));
        return texts;
    }

    PaletteViewFixture f;
    ClipboardTopBar *bar = nullptr;
};

TEST_F(TopBarViewTest, TypingRecomputesTheResultsOncePerKeystroke)
{
    f.presenter->beginKeyboardSession(true);
    f.settle();
    ASSERT_TRUE(bar->isSearchFocused());
    // Created once the session has settled, so refreshes from its start are not counted.
    QSignalSpy refreshed(&f.model(), &ClipboardPaletteModel::resultsRefreshed);

    QTest::keyClicks(bar->searchField(), u"alp"_s);
    // Three keys, three refreshes: a field that set the query twice per key would give more.
    EXPECT_EQ(refreshed.count(), 3);
    EXPECT_EQ(f.model().query(), u"alp"_s);
    EXPECT_EQ(resultTexts(), QStringList({u"alpha"_s, u"alphabet"_s}));

    QTest::keyClick(bar->searchField(), Qt::Key_Backspace);
    EXPECT_EQ(refreshed.count(), 4);
    EXPECT_EQ(f.model().query(), u"al"_s);

    // A query set elsewhere is shown without being assigned back.
    f.model().setQuery(u"beta"_s);
    EXPECT_EQ(refreshed.count(), 5);
    EXPECT_EQ(bar->searchField()->text(), u"beta"_s);
}

TEST_F(TopBarViewTest, ClearButtonShowsWithTextAndEmptiesTheQuery)
{
    EXPECT_FALSE(bar->clearButton()->isVisible());
    bar->searchField()->setFocus();
    QTest::keyClicks(bar->searchField(), u"b"_s);
    EXPECT_TRUE(bar->clearButton()->isVisible());
    // The search matches inside words as well: "alphabet" is found by its "b", and "alpha" has
    // none.
    EXPECT_EQ(resultTexts(), QStringList({u"alphabet"_s, u"beta"_s}));

    // One click has to bring the model, the field and the button itself back to the empty state.
    QTest::mouseClick(bar->clearButton(), Qt::LeftButton);
    EXPECT_EQ(f.model().query(), QString());
    EXPECT_EQ(bar->searchField()->text(), QString());
    EXPECT_FALSE(bar->clearButton()->isVisible());
    EXPECT_EQ(resultTexts().size(), 3);
}

TEST_F(TopBarViewTest, FocusIsTakenOnRequestOnlyWhileTheIslandHoldsTheKeyboard)
{
    // No session: the island does not hold the keyboard, the request is dropped.
    f.model().setFocusRequest(f.model().focusRequest() + 1);
    f.settle();
    EXPECT_FALSE(bar->isSearchFocused());
    EXPECT_EQ(bar->searchFieldCurrentWidth(), 150);

    // Another client holds the keyboard: the session asks, nothing is focused.
    f.keyboard.setRefuses(true);
    f.presenter->beginKeyboardSession(true);
    // A longer wait than elsewhere, so that focus arriving late would be noticed too.
    f.settle(300ms);
    EXPECT_FALSE(bar->isSearchFocused());
    // Ends the refused session, so that the next beginKeyboardSession starts a new one and asks
    // for the keyboard again.
    f.presenter->endSession();
    f.settle();

    f.keyboard.setRefuses(false);
    f.presenter->beginKeyboardSession(true);
    f.settle();
    EXPECT_TRUE(bar->isSearchFocused());
    EXPECT_EQ(f.panel.focusWidget(), bar->searchField());
    EXPECT_EQ(bar->searchFieldCurrentWidth(), 196);

    // A request while the editor is open leaves the focus where it is.
    f.model().beginNewItem();
    // Focus is taken away first, otherwise the check below could not tell a dropped request from a
    // field that was focused all along.
    bar->searchField()->clearFocus();
    f.model().setFocusRequest(f.model().focusRequest() + 1);
    f.settle();
    EXPECT_FALSE(bar->isSearchFocused());
    // The same request now succeeds, which shows that the open editor was what held it back.
    f.model().setEditor(std::nullopt);
    f.model().setFocusRequest(f.model().focusRequest() + 1);
    f.settle();
    EXPECT_TRUE(bar->isSearchFocused());

    // Keys the island's window receives reach the field.
    QTest::keyClick(f.panel.windowHandle(), Qt::Key_B);
    // Sent to the window and not to the field, so the key arrives only if the window passes it on
    // to its focused widget.
    QTest::keyClick(f.panel.windowHandle(), Qt::Key_E);
    EXPECT_EQ(f.model().query(), u"be"_s);

    // The session ends: the field is no longer focused but keeps its width for its text.
    f.presenter->endSession();
    f.settle();
    EXPECT_FALSE(bar->isSearchFocused());
    EXPECT_EQ(bar->searchFieldCurrentWidth(), 196);
    // The field is already without focus, so removing the text takes away the last reason for the
    // wide form, and it narrows without a settle.
    f.model().setQuery(QString());
    EXPECT_EQ(bar->searchFieldCurrentWidth(), 150);
}

TEST_F(TopBarViewTest, ClickingIntoTheFieldStartsAKeyboardSessionOnce)
{
    ASSERT_FALSE(f.presenter->isKeyboardSession());
    QTest::mouseClick(bar->searchField(), Qt::LeftButton);
    f.settle();
    EXPECT_TRUE(f.presenter->isKeyboardSession());
    EXPECT_TRUE(bar->isSearchFocused());
    // Read after the first click's session has started. The second click lands in a field that is
    // already focused and must leave this number as it is.
    const int grabs = f.keyboard.grabRequests();

    QTest::mouseClick(bar->searchField(), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(f.keyboard.grabRequests(), grabs);   // no new session
}

TEST_F(TopBarViewTest, ComingOnScreenDuringASessionFocusesTheFieldALittleLater)
{
    auto *other = new QLineEdit;   // another field of the island's window
    f.layout->addWidget(other);
    bar->hide();
    other->setFocus();
    // Passing false starts the session without asking for search focus, so any focus seen later
    // comes from the bar appearing.
    f.presenter->beginKeyboardSession(false);
    f.settle();
    bar->show();
    // An ordinary settle is too short: the field must wait for the delay and not take the focus as
    // soon as the bar is shown.
    f.settle();
    EXPECT_FALSE(bar->isSearchFocused());
    f.settle(ClipboardTopBar::appearFocusDelay);
    EXPECT_TRUE(bar->isSearchFocused());

    // With an editor open the focus stays where it is.
    bar->hide();
    other->setFocus();
    // Lets the hiding and the move of focus finish before the editor opens, so the full delay
    // below tests only the bar's return.
    f.settle();
    f.model().beginNewItem();
    bar->show();
    f.settle(ClipboardTopBar::appearFocusDelay);
    EXPECT_EQ(f.panel.focusWidget(), other);
    EXPECT_FALSE(bar->isSearchFocused());
}

TEST_F(TopBarViewTest, PausedIndicatorShowsWhilePausedAndResumes)
{
    EXPECT_FALSE(bar->pausedButton()->isVisible());
    AppSettings::of(f.defaults).paused.set(true);
    // No settle in between: the button follows the setting directly, and clicking it writes the
    // same setting back.
    EXPECT_TRUE(bar->pausedButton()->isVisible());
    QTest::mouseClick(bar->pausedButton(), Qt::LeftButton);
    EXPECT_FALSE(AppSettings::of(f.defaults).paused.value());
    EXPECT_FALSE(bar->pausedButton()->isVisible());
}

TEST_F(TopBarViewTest, FilterTileFollowsTheModelsFilters)
{
    EXPECT_EQ(bar->filterButton()->icon(), u"line.3.horizontal.decrease"_s);
    EXPECT_FALSE(bar->filterButton()->isHighlighted());
    // Set through the model and not the menu, so the tile must follow the filter whoever changes
    // it.
    f.model().setFilter(ClipboardFilter::code);
    EXPECT_EQ(bar->filterButton()->icon(), u"chevron.left.forwardslash.chevron.right"_s);
    EXPECT_TRUE(bar->filterButton()->isHighlighted());
    EXPECT_EQ(bar->filterButton()->tint(), QColor(Qt::white));
    ASSERT_NE(bar->filterButton()->menu(), nullptr);
    ASSERT_NE(bar->moreButton()->menu(), nullptr);
}

TEST_F(TopBarViewTest, GapSitsOverTheNotchBetweenTwoEqualHalves)
{
    f.panel.resize(940, 266);
    bar->setNotchSize(QSizeF(200, 32));
    f.settle();
    EXPECT_EQ(bar->height(), 32);
    // Geometry is relative to the parent widget. The search field's container and the scope bar
    // each sit inside a half of the bar, so their positions count from that half's left edge.
    const QRect search = bar->searchField()->parentWidget()->geometry();
    const QRect scope = bar->scopeBar()->geometry();
    // QRect::right() is left + width - 1, so 1 is added to get the edge where the gap starts.
    const int leadingRight = bar->searchField()->parentWidget()->parentWidget()->geometry().right() + 1;
    const int trailingLeft = bar->scopeBar()->parentWidget()->geometry().left();
    // The halves are equal whole pixels, and an odd remainder goes to the gap. A bar 940 wide
    // leaves 724, so 362 each and a gap of 216; one 941 wide leaves 725, again 362 each, and the
    // gap becomes 217.
    EXPECT_EQ(trailingLeft - leadingRight, 216 + (bar->width() - 216) % 2);
    EXPECT_EQ(leadingRight, bar->width() - trailingLeft);
    // Zero for both: the search side starts at the bar's outer edge, and the scope bar starts
    // right where the gap ends.
    EXPECT_EQ(search.left(), 0);
    EXPECT_EQ(scope.left(), 0);
}

} // namespace

/*
 * Tests the full palette: its choice of content, its texts and its card geometry as pure
 * functions, then the assembled view. The fixture puts the store, the presenter and the view on
 * fakes that share one hand-driven clock, so no scheduled step runs until a test advances it.
 * Items go into the store, the presenter's model turns them into results, and the view shows those
 * as cards in a strip. Two queues need turning, Qt's event loop for posted events and the fake
 * scheduler for timed steps, and the order in which a test turns them decides which stage of an
 * opening it sees.
 */
#include "App/Palette/ClipboardFullExpandedView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Content/AppIconCache.h"
#include "App/Island/AnimationFrames.h"
#include "App/Island/StripScrollAnimator.h"
#include "App/Palette/ClipboardCardStrip.h"
#include "App/Palette/ClipboardCardHost.h"
#include "App/Palette/ClipboardCardView.h"
#include "App/Palette/ClipboardTopBar.h"
#include "App/Palette/ScopeBar.h"
#include "App/Island/BarIconLabel.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeAppCatalog.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeKeyboardGrab.h"
#include "App/Platform/fake/FakePasteboard.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Island/AppState.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"
#include "tests/App/Session/FakeIslandSessionHost.h"
#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Content = ClipboardFullExpandedView::Content;

// The one time serves as both dates. The hash is made from kind and text, so items of one kind
// must differ in text to count as different content. The source app starts out the same for each
// item, and it is the one whose icon a later test looks up.
ClipboardItem makeItem(const QString &text, const QDateTime &lastUsed, ClipboardItemKind kind = ClipboardItemKind::text,
                       std::optional<QUuid> board = std::nullopt, bool manual = false,
                       std::optional<QString> imageFile = std::nullopt)
{
    return ClipboardItem(QUuid::createUuid(), kind, text, std::nullopt, std::nullopt, imageFile, std::nullopt,
                         std::nullopt, u"org.example.Editor"_s, u"Editor"_s, lastUsed, lastUsed, board, std::nullopt,
                         manual, ClipboardItem::makeContentHash(kind, text.toUtf8()));
}

Pinboard board(const QString &name, Pinboard::Kind kind = Pinboard::Kind::standard)
{
    return Pinboard(QUuid::createUuid(), name, PinboardColor::blue, kind, QDateTime::currentDateTimeUtc());
}

// --- The rules as tables ----------------------------------------------------------------------------

TEST(ClipboardFullExpandedViewRules, ContentChoice)
{
    // The first rule that fits wins: an open editor, then transforms if there is a current item,
    // then cards if there are results, else the empty state. Transforms without a current item
    // fall through to the last two, so false, true, false, true gives cards and false, true,
    // false, false gives empty.
    struct
    {
        bool editor, transforms, currentItem, results;
        Content expected;
    } cases[] = {
        {true, true, true, true, Content::editor},        // an open editor wins over everything
        {true, false, false, false, Content::editor},
        {false, true, true, true, Content::transforms},
        {false, true, false, true, Content::cards},       // transforms without a current item
        {false, true, false, false, Content::empty},
        {false, false, true, true, Content::cards},
        {false, false, false, false, Content::empty},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.editor << c.transforms << c.currentItem << c.results);
        EXPECT_EQ(ClipboardFullExpandedView::contentFor(c.editor, c.transforms, c.currentItem, c.results), c.expected);
    }
}

TEST(ClipboardFullExpandedViewRules, EmptyStateTexts)
{
    // A board explains its own emptiness only while no query and no filter narrow it; with either,
    // the answer is No results. An empty history is different: it says Nothing copied yet even
    // with a query and a filter set, since no search could find anything. A board that no longer
    // exists gets No results even when the history is empty, because historyScope is false. The
    // hot key is spelled out in the history's message, and with the hot key off another message
    // takes its place.
    const Pinboard prompts = board(u"AI Prompts"_s, Pinboard::Kind::prompts);
    const Pinboard work = board(u"Work"_s);
    const QString noResults = u"No results"_s;
    const QString nothingCopied = u"Nothing copied yet"_s;
    struct
    {
        const char *name;
        std::optional<Pinboard> board;
        QString query;
        bool filters, historyEmpty, historyScope;
        ClipboardHotKeyPreset preset;
        EmptyState expected;
    } cases[] = {
        {"empty prompts board", prompts, {}, false, true, false, ClipboardHotKeyPreset::optionCommandV,
         {u"text.quote"_s, u"Keep your best prompts here"_s,
          u"Write prompts once, paste them into ChatGPT, Claude or Cursor with a keystroke."_s, u"New Prompt"_s}},
        {"empty standard board", work, {}, false, false, false, ClipboardHotKeyPreset::optionCommandV,
         {u"pin"_s, u"Work is empty"_s,
          u"Right-click any card and choose Save to › Work, or press Ctrl+P to save to Favorites."_s, u"New Item"_s}},
        {"prompts board with a type filter", prompts, {}, true, false, false, ClipboardHotKeyPreset::optionCommandV,
         {u"magnifyingglass"_s, noResults, u"Try a different search or type."_s, std::nullopt}},
        {"board with a query", work, u"abc"_s, false, true, false, ClipboardHotKeyPreset::optionCommandV,
         {u"magnifyingglass"_s, noResults, u"Try a different search or type."_s, std::nullopt}},
        {"a board that is gone", std::nullopt, {}, false, true, false, ClipboardHotKeyPreset::optionCommandV,
         {u"magnifyingglass"_s, noResults, u"Try a different search or type."_s, std::nullopt}},
        {"empty history with a query and a filter", std::nullopt, u"abc"_s, true, true, true,
         ClipboardHotKeyPreset::controlOptionV,
         {u"doc.on.clipboard"_s, nothingCopied, u"Copy something, then press Ctrl+Alt+V to bring it back anywhere."_s,
          std::nullopt}},
        {"empty history, hot key off", std::nullopt, {}, false, true, true, ClipboardHotKeyPreset::off,
         {u"doc.on.clipboard"_s, nothingCopied, u"Copy text, links, images or files and they'll show up here."_s,
          std::nullopt}},
        {"history with items but no match", std::nullopt, u"abc"_s, false, false, true,
         ClipboardHotKeyPreset::optionCommandV,
         {u"magnifyingglass"_s, noResults, u"Try a different search or type."_s, std::nullopt}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Compared field by field below, so that a failure says which text is wrong.
        const EmptyState state = ClipboardFullExpandedView::emptyStateFor(c.board, c.query, c.filters, c.historyEmpty,
                                                                          c.historyScope, c.preset);
        EXPECT_EQ(state.icon, c.expected.icon);
        EXPECT_EQ(state.title, c.expected.title);
        EXPECT_EQ(state.message, c.expected.message);
        EXPECT_EQ(state.actionTitle, c.expected.actionTitle);
    }
}

TEST(ClipboardFullExpandedViewRules, ShortcutsSelectionBannerAndButtonColours)
{
    // Positions count from 0 and shortcuts from 1, so the ninth card, at 8, gets 9 and the tenth
    // gets none.
    EXPECT_EQ(ClipboardFullExpandedView::shortcutIndex(0), 1);
    EXPECT_EQ(ClipboardFullExpandedView::shortcutIndex(8), 9);
    EXPECT_EQ(ClipboardFullExpandedView::shortcutIndex(9), std::nullopt);

    // Selected in the model is drawn only in a keyboard session or with the preview open.
    EXPECT_FALSE(ClipboardFullExpandedView::drawsSelected(false, false, true));
    EXPECT_TRUE(ClipboardFullExpandedView::drawsSelected(true, false, true));
    EXPECT_TRUE(ClipboardFullExpandedView::drawsSelected(false, true, true));
    EXPECT_FALSE(ClipboardFullExpandedView::drawsSelected(true, true, false));

    // The banner needs both auto-paste and an access of restartNeeded; notAllowed does not raise
    // it even with auto-paste on.
    for (PasteAccess access : {PasteAccess::ready, PasteAccess::notAllowed, PasteAccess::restartNeeded}) {
        EXPECT_FALSE(ClipboardFullExpandedView::showsRestartBanner(false, access));
        EXPECT_EQ(ClipboardFullExpandedView::showsRestartBanner(true, access), access == PasteAccess::restartNeeded);
    }

    // The same label as the prominent buttons: dark on every accent, where white would not read.
    for (IslandAccent accent : allIslandAccents())
        EXPECT_EQ(EmptyStateView::buttonTextColor(accent), QColor::fromRgbF(0, 0, 0, 0.85f)) << rawValue(accent).toStdString();
}

TEST(ClipboardCardStripRules, GeometryAndEntrance)
{
    // The 8-point anchor and the spacing put the first card 20 points in; 20 points close the row.
    EXPECT_EQ(ClipboardCardStrip::cardX(0), 20);
    // A card is 204 wide with a gap of 12, so each place adds 216: card 1 starts at 236, and a row
    // of two is 460 wide. No gap follows the last card, only the closing 20.
    EXPECT_EQ(ClipboardCardStrip::cardX(1), 20 + 216);
    EXPECT_EQ(ClipboardCardStrip::rowWidth(2), 20 + 204 + 12 + 204 + 20);
    // Each card waits 0.03 s longer than the one before it, up to six steps: card 3 waits 0.09 s,
    // cards 6 and 40 both 0.18 s. The cap keeps a long row from dragging out the entrance.
    EXPECT_DOUBLE_EQ(ClipboardCardStrip::entranceDelay(0), 0);
    EXPECT_DOUBLE_EQ(ClipboardCardStrip::entranceDelay(3), 0.09);
    EXPECT_DOUBLE_EQ(ClipboardCardStrip::entranceDelay(6), 0.18);
    EXPECT_DOUBLE_EQ(ClipboardCardStrip::entranceDelay(40), 0.18);

    // Card 2 waits 0.06 s, so at 0.05 s it has not started: transparent and 10 points above its
    // place.
    const auto start = ClipboardCardStrip::entranceFrame(2, 0.05);   // before its delay
    EXPECT_EQ(start.opacity, 0);
    EXPECT_EQ(start.offsetY, -10);
    // The duration counts milliseconds while entranceFrame takes seconds. Card 7 already has the
    // longest delay there is, so once it is in place the cards behind it are too.
    const auto end = ClipboardCardStrip::entranceFrame(7, ClipboardCardStrip::entranceDuration().count() / 1000.0);
    EXPECT_EQ(end.opacity, 1);
    EXPECT_EQ(end.offsetY, 0);
}

// --- The palette on fakes ---------------------------------------------------------------------------

// The palette on the fake clock: a store on a fake clipboard, the presenter on fakes, an app state
// and the paste-access watcher; 984 x 252 as the island gives it.
class ClipboardFullExpandedViewTest : public ApplicationTest
{
protected:
    // Construction follows the pointers: the store and the permissions first, then the presenter
    // that uses both, then the view, which needs the presenter's model. The environments hold raw
    // pointers to the fixture's members, so those must outlive the objects built here.
    void SetUp() override
    {
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
            root.filePath(u"Clipboard"_s), &defaults, &AppSettings::of(defaults), &scheduler, &pasteboard, &workspace});
        // The callbacks that would show an offer and start another program do nothing here, so no
        // test brings up a dialog or runs a command through them.
        PermissionsManager::Environment permissionsEnv;
        permissionsEnv.poster = &poster;
        permissionsEnv.settings = &AppSettings::of(defaults);
        permissionsEnv.scheduler = &scheduler;
        permissionsEnv.showRestartOffer = [](std::function<void(bool)>) {};
        permissionsEnv.exec = [](const QString &, const QStringList &) {};
        permissions = std::make_unique<PermissionsManager>(permissionsEnv);
        // Asking for the id makes Qt create the panel's native window without showing the panel.
        panel.winId();
        presenter = std::make_unique<ClipboardIslandPresenter>(ClipboardIslandPresenter::Environment{
            store.get(), &AppSettings::of(defaults), &island, &scheduler, &workspace, &keyboard, &poster, &watcher, permissions.get(), &tracker,
            [this] { return &panel; }, [] {}, [this](const QWidget *widget) { return widget && widget->window() == &panel; }});
        appState = std::make_unique<AppState>(AppState::Environment{.scheduler = &scheduler, .settings = &AppSettings::of(defaults)});
        workspace.setFrontmostApplication(RunningApplication{u"org.example.Editor"_s, u"Editor"_s});

        ClipboardFullExpandedView::Environment environment;

        environment.settings = &AppSettings::of(defaults);

        environment.scheduler = &scheduler;
        environment.scroller = &scroller;
        environment.refreshSync = [this] { ++syncRefreshes; };
        environment.relaunch = [this] { ++relaunches; };
        palette = std::make_unique<ClipboardFullExpandedView>(presenter.get(), &model(), store.get(), appState.get(),
                                                              &watcher, environment);
        palette->resize(984, 252);
    }
    void TearDown() override
    {
        // The view goes first because it holds pointers to the presenter, its model and the app
        // state. The presenter goes next, while the store, the panel and the fakes it points to
        // still exist.
        palette.reset();
        presenter.reset();
        appState.reset();
    }

    // The presenter owns the model, so the reference holds only from SetUp until TearDown resets
    // the presenter.
    ClipboardPaletteModel &model() { return presenter->model(); }

    // Items "card 1" (newest) ... "card n" in the history, the model told at once.
    QList<ClipboardItem> load(int n)
    {
        // Card i is 10 * i seconds old, which makes the list newest first: index 0 holds "card 1"
        // and index 5 holds "card 6".
        QList<ClipboardItem> made;
        for (int i = 1; i <= n; ++i)
            made.append(makeItem(u"card %1"_s.arg(i), scheduler.now().addSecs(-10 * i)));
        replace(made);
        return made;
    }
    void replace(const QList<ClipboardItem> &items)
    {
        // Only the items are swapped; the boards stay as they are. The events are turned next, so
        // that whatever the change posted is delivered before the results are refreshed.
        store->replaceLibrary([&](QList<ClipboardItem> &all, QList<Pinboard> &) { all = items; });
        QCoreApplication::processEvents();
        model().refreshResults(false);
    }
    // On screen, and the turn after it.
    void open()
    {
        // Showing lays the cards out hidden; the zero-length advance then runs what is due at this
        // very moment, which includes the step that brings the cards in. Without it cardsShown()
        // would still be false.
        palette->show();
        QCoreApplication::processEvents();
        scheduler.advance(0ms);
    }
    int offset() const { return palette->strip()->horizontalScrollBar()->value(); }

    // Members are destroyed from the bottom up, so the fakes stand above the objects that point to
    // them. Initialisation depends on the order too: watcher takes poster and scheduler, tracker
    // takes workspace and scroller takes scheduler, each declared above its user.
    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    FakeEventPoster poster;
    FakeKeyboardGrab keyboard;
    PasteAccessWatcher watcher{poster, scheduler};
    FrontmostAppTracker tracker{workspace};
    FakeIslandSessionHost island;
    StripScrollAnimator scroller{scheduler};
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<PermissionsManager> permissions;
    QWidget panel;
    std::unique_ptr<ClipboardIslandPresenter> presenter;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<ClipboardFullExpandedView> palette;
    int syncRefreshes = 0;
    int relaunches = 0;
};

TEST_F(ClipboardFullExpandedViewTest, A121stResultHasNoCardAndOnlyCardsNearTheViewAreBuilt)
{
    // One item more than the strip takes: the limit is 120 cards, so index 119 is the last with a
    // card and index 120 the first without.
    const QList<ClipboardItem> items = load(121);
    open();
    ClipboardCardStrip *strip = palette->strip();
    ASSERT_EQ(palette->content(), Content::cards);
    EXPECT_EQ(strip->count(), 120);
    EXPECT_EQ(strip->indexOf(items[119].id()), 119);
    EXPECT_EQ(strip->indexOf(items[120].id()), -1) << "the 121st result has no card";
    EXPECT_EQ(strip->cards()[8].shortcutIndex, 9);
    EXPECT_EQ(strip->cards()[9].shortcutIndex, std::nullopt);
    // At 216 points a card, a view 984 wide shows about five cards, which leaves room within 12
    // for neighbours built ahead.
    EXPECT_LE(strip->builtCount(), 12) << "a screenful and its neighbours, not the whole row";
    EXPECT_NE(strip->cardWidget(items[0].id()), nullptr);
    EXPECT_EQ(strip->cardWidget(items[100].id()), nullptr);

    // Scrolling to the end builds the cards there.
    strip->horizontalScrollBar()->setValue(strip->horizontalScrollBar()->maximum());
    EXPECT_NE(strip->cardWidget(items[119].id()), nullptr);
    EXPECT_LT(strip->builtCount(), 120);
}

TEST_F(ClipboardFullExpandedViewTest, CardsKeepTheirWidgetAcrossAStoreChange)
{
    QList<ClipboardItem> items = load(5);
    open();
    // The address is kept to tell a card that moved from one that was built anew.
    QWidget *card = palette->strip()->cardWidget(items[2].id());
    ASSERT_NE(card, nullptr);
    const QPoint before = card->pos();

    // A new copy in front and the last item gone: the third item's card is the same widget, one
    // place further along.
    items.removeLast();
    items.prepend(makeItem(u"new copy"_s, scheduler.now()));
    replace(items);
    // After the prepend the old third item sits at index 3, hence one place of 216 further along.
    // Five cards less the last plus the new one are five again.
    EXPECT_EQ(palette->strip()->cardWidget(items[3].id()), card);
    EXPECT_EQ(card->pos().x(), before.x() + 216);
    EXPECT_EQ(palette->strip()->count(), 5);
}

TEST_F(ClipboardFullExpandedViewTest, KeyboardSelectionScrollsTheRowOnTheFakeClock)
{
    const QList<ClipboardItem> items = load(30);
    open();
    ClipboardCardStrip *strip = palette->strip();

    // Hovering outside a keyboard session makes a card current but moves nothing.
    model().setSelectedID(items[8].id());
    // Longer than the 160 ms that a scroll takes further down, so a scroll set off by the hover
    // would show by now.
    scheduler.advance(300ms);
    EXPECT_EQ(offset(), 0);
    EXPECT_FALSE(strip->cards()[8].isSelected) << "no card is drawn selected without a session";

    presenter->beginKeyboardSession(false);
    model().setSelectedID(items[0].id());
    EXPECT_TRUE(strip->cards()[0].isSelected);
    model().moveSelection(8);
    // Card 8 starts at 20 + 8 * 216 = 1748 and ends at 1952. The least scroll brings that right
    // edge to the right edge of the view: with a viewport 984 wide, 1952 - 984 = 968.
    const int target = strip->offsetShowing(8);
    EXPECT_GT(target, 0);
    EXPECT_EQ(target, ClipboardCardStrip::cardX(8) + 204 - strip->viewport()->width()) << "the least scroll";
    EXPECT_EQ(offset(), 0) << "eased, not jumped";
    scheduler.advance(80ms);
    EXPECT_GT(offset(), target / 2) << "ease-out: more than half the way at half the time";
    EXPECT_LT(offset(), target);
    scheduler.advance(80ms);
    EXPECT_EQ(offset(), target);
    // The easing shares its frames with the other animations: it ends on the first of them at or
    // after its end.
    scheduler.advance(AnimationFrames::interval);
    EXPECT_EQ(offset(), target);
    EXPECT_FALSE(scroller.isAnimating());

    // A card in view already: no scroll.
    model().moveSelection(-1);
    // With that same viewport the view spans 968 to 1952, and card 7 spans 1532 to 1736, so
    // stepping back to it needs no scroll. 200 ms would have been enough to finish one.
    scheduler.advance(200ms);
    EXPECT_EQ(offset(), target);

    // A query leaves the row where it is; a new kind filter or scope jumps back to its start.
    model().setQuery(u"card"_s);
    EXPECT_EQ(offset(), target);
    model().setFilter(ClipboardFilter::text);
    EXPECT_EQ(offset(), 0);
}

// A keyboard step gives new values to the two cards it moves the selection between and leaves the
// rest of the built cards alone; a change of the results gives every built card its value again.
TEST_F(ClipboardFullExpandedViewTest, AStepOfTheSelectionReReadsOnlyTheCardsItChanges)
{
    const QList<ClipboardItem> items = load(12);
    open();
    ClipboardCardStrip *strip = palette->strip();
    presenter->beginKeyboardSession(false);
    model().setSelectedID(items[0].id());
    // Reads the age text held by the built card, or an empty string if that card is not built. The
    // text is made when the card gets its value, so an unchanged text shows that the card was left
    // alone.
    const auto age = [&](int index) {
        const auto *card = static_cast<ClipboardCardView *>(strip->cardWidget(items[index].id()));
        return card ? card->value().age : QString();
    };
    // Card 5 starts at 1100, beyond a view 984 wide, so it is one of those built ahead. The
    // assertion makes sure that it was built at all, because two empty strings would compare
    // equal.
    const QString left = age(0), reached = age(1), other = age(5);
    ASSERT_FALSE(other.isEmpty());
    // Ages read anew would now read differently.
    scheduler.advance(std::chrono::hours(30));

    model().moveSelection(1);
    EXPECT_TRUE(strip->cards()[1].isSelected);
    EXPECT_NE(age(0), left) << "the card the selection left";
    EXPECT_NE(age(1), reached) << "the card the selection reached";
    EXPECT_EQ(age(5), other) << "a card the step did not change";

    model().setQuery(u"card 5"_s);
    EXPECT_NE(age(5), other) << "new results give every card its value";
}

// The palette opens on its current card, wherever the row was left: moved there before the first
// frame, so that the card shows whole as the palette appears.
TEST_F(ClipboardFullExpandedViewTest, APaletteOpensOnItsCurrentCard)
{
    const QList<ClipboardItem> items = load(30);
    open();
    ClipboardCardStrip *strip = palette->strip();
    // Whole means that both edges of the card, 204 apart, lie inside the visible stretch of the
    // row.
    const auto showsWhole = [&](int index) {
        return ClipboardCardStrip::cardX(index) >= offset()
            && ClipboardCardStrip::cardX(index) + 204 <= offset() + strip->viewport()->width();
    };
    for (int index : {0, 17, 29}) {
        SCOPED_TRACE(index);
        // The row is first left at the end farther from the card, so that there is something to
        // move: at its maximum for card 0, at 0 for cards 17 and 29. The selection then changes
        // while the palette is hidden, and the position is read right after the show.
        strip->horizontalScrollBar()->setValue(index == 0 ? strip->horizontalScrollBar()->maximum() : 0);
        palette->hide();
        model().setSelectedID(items[index].id());
        palette->show();   // no turn of the loop: as the first frame would be painted
        EXPECT_TRUE(showsWhole(index));
        if (index == 0)
            EXPECT_EQ(offset(), 0) << "the row's start";
        QCoreApplication::processEvents();
        scheduler.advance(0ms);
    }
}

// To a screen reader the row's cards are listed in the order they stand on screen, also after a
// new copy arrives in front (its card made last) and after a delete (a card reused).
TEST_F(ClipboardFullExpandedViewTest, TheRowsAccessibleCardsFollowTheScreen)
{
    QList<ClipboardItem> items = load(6);
    open();
    ClipboardCardStrip *strip = palette->strip();
    // Walks the row's accessible children in their own order and notes where each card's widget
    // stands. Each child must also lead back to its own index, since a screen reader uses that to
    // tell a card's place in the list.
    const auto listed = [&] {
        QList<int> xs;
        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(strip->widget());
        for (int i = 0; row && i < row->childCount(); ++i) {
            QAccessibleInterface *card = row->child(i);
            EXPECT_EQ(row->indexOfChild(card), i);
            xs.append(static_cast<QWidget *>(card->object())->x());
        }
        return xs;
    };
    // The expected order comes from the strip's card list, leaving out cards that are not built,
    // since those have no accessible child. Comparing positions catches both a wrong order and a
    // card missing from the list.
    const auto onScreen = [&] {
        QList<int> xs;
        for (int i = 0; i < strip->count(); ++i) {
            if (strip->cardWidget(strip->cards()[i].item.id()))
                xs.append(ClipboardCardStrip::cardX(i));
        }
        return xs;
    };
    EXPECT_EQ(listed(), onScreen());

    items.prepend(makeItem(u"new copy"_s, scheduler.now()));
    replace(items);
    ASSERT_EQ(strip->count(), 7);
    EXPECT_EQ(listed(), onScreen()) << "after a new copy";

    // The delete goes through the presenter, and the test's own list is changed alike so that
    // replace() does not bring the item back. The newer copy is a second ahead, which keeps the
    // list newest first. Six items plus one, less one, plus one make the final seven.
    presenter->deleteItem(items[2].id());
    QCoreApplication::processEvents();
    items.removeAt(2);
    items.prepend(makeItem(u"newer copy"_s, scheduler.now().addSecs(1)));
    replace(items);
    EXPECT_EQ(listed(), onScreen()) << "after a delete and another copy";
    EXPECT_EQ(strip->count(), 7);
}

// With the accessibility cache's debug log on (as `*.debug=true` asks), the row's interface is
// printed, children and all, the moment the row is named, while the strip is still being made: it
// lists no card then, and reads nothing of the strip that is not there yet. A strip made and gone
// again, with cards, the same.
TEST_F(ClipboardFullExpandedViewTest, TheRowIsSafeToReadWhileTheStripIsMadeAndGoes)
{
    // Static because a message handler is a plain function and cannot capture a local; emptied
    // first because it outlives a single run of the test.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context,
                                                                const QString &text) {
        if (context.category && qstrcmp(context.category, "qt.accessibility.cache") == 0)
            logged.append(text);
    });
    QLoggingCategory::setFilterRules(u"qt.accessibility.cache.debug=true"_s);
    // Runs on each way out, also when an ASSERT returns early, and puts back the previous handler
    // and empty filter rules. Otherwise later tests would go on logging into this list.
    const auto restore = qScopeGuard([previous] {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
    });
    int built = 0;
    // Plain widgets do for the strip, which is handed the function that makes a card. The second
    // function, given the widget and its card, does nothing here. The count proves at the end that
    // cards were really built.
    const auto build = [&built](const ClipboardStripCard &, QWidget *parent) {
        ++built;
        auto *card = new QWidget(parent);
        card->resize(ClipboardCardStrip::cardSize, ClipboardCardStrip::cardSize);
        return card;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // On the heap: what the strip's lists would be before they are made is whatever was there.
        auto strip = std::make_unique<ClipboardCardStrip>(scheduler, scroller, build,
                                                          [](QWidget *, const ClipboardStripCard &) {});
        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(strip->widget());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->childCount(), 0);
        // Qt prints this line as the interface enters its cache. The childc= part appears only
        // when there are children, so its absence shows that the row was read as empty.
        const auto rowLine = std::find_if(logged.cbegin(), logged.cend(),
                                          [](const QString &line) { return line.contains(u"name=\"Clips\""_s); });
        ASSERT_NE(rowLine, logged.cend()) << logged.join(u'\n').toStdString();
        EXPECT_FALSE(rowLine->contains(u"childc="_s)) << rowLine->toStdString();
        // Emptied so that each round finds its own line and not one from the round before.
        logged.clear();

        QList<ClipboardStripCard> cards;
        for (int i = 1; i <= 3; ++i)
            cards.append({makeItem(u"card %1"_s.arg(i), scheduler.now().addSecs(-i))});
        strip->resize(984, ClipboardCardStrip::height);
        strip->setCards(cards);
        ASSERT_GT(strip->builtCount(), 0);
        EXPECT_EQ(row->childCount(), strip->builtCount());
        // The strip goes with its cards still in it and the log still on. The row's interface goes
        // with its widget, so row must not be used after this.
        strip.reset();
    }
    EXPECT_GT(built, 0);
}

// A card's menu takes the keyboard while it shows and lets go of it as it closes: during a keyboard
// session the island takes it back, so that Escape still reaches the palette.
TEST_F(ClipboardFullExpandedViewTest, ClosingACardsMenuGivesTheKeyboardBackToTheIsland)
{
    const QList<ClipboardItem> items = load(3);
    open();
    presenter->beginKeyboardSession(false);
    // Leaves time for the session to take the keyboard; that it comes back after the menu means
    // something only if it was held before.
    scheduler.advance(100ms);
    ASSERT_TRUE(keyboard.isHeld());
    QWidget *card = palette->strip()->cardWidget(items[1].id());
    // The event is sent straight to the card, at a point inside it, in place of a real right
    // click. The menu it opens is a child of the card, which is how it is found.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 100), card->mapToGlobal(QPoint(100, 100)));
    QCoreApplication::sendEvent(card, &event);
    QMenu *menu = card->findChild<QMenu *>();
    ASSERT_TRUE(menu);
    // This waits in real time, up to two seconds, turning the event loop meanwhile; the fake clock
    // has no part in showing the popup.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    QTest::keyClick(menu, Qt::Key_Escape);
    QCoreApplication::processEvents();
    // One renewal means that the keyboard was taken again once after the menu closed, and the
    // session lasted through it.
    EXPECT_EQ(keyboard.renewals(), 1);
    EXPECT_TRUE(presenter->isKeyboardSession());
}

TEST_F(ClipboardFullExpandedViewTest, CardsComeInTheTurnAfterTheyAppearAndLeaveHidden)
{
    const QList<ClipboardItem> items = load(10);
    // The steps of open() are written out here because the first checks lie between them: after
    // the show, but before the zero-length advance.
    palette->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(palette->cardsShown());
    // Paste access is watched while the palette is on screen and no longer once it hides. The sync
    // is refreshed once for each opening, so its count is 2 after the second.
    EXPECT_EQ(watcher.watchers(), 1);
    EXPECT_EQ(syncRefreshes, 1);
    QWidget *first = palette->strip()->cardWidget(items[0].id());
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isVisible()) << "laid out hidden first";

    scheduler.advance(0ms);
    EXPECT_TRUE(palette->cardsShown());
    EXPECT_TRUE(palette->strip()->isEntering());
    EXPECT_FALSE(first->isVisible()) << "drawn from its picture while it drops in";
    // The extra 20 ms leave room for the closing frame, which may fall a little after the nominal
    // end.
    scheduler.advance(ClipboardCardStrip::entranceDuration() + 20ms);
    EXPECT_FALSE(palette->strip()->isEntering());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(scheduler.pendingCount(), 0) << "nothing ticks once the cards are in";

    palette->hide();
    EXPECT_FALSE(palette->cardsShown());
    EXPECT_EQ(watcher.watchers(), 0);

    // Under reduced motion they are there at once, without an entrance.
    appState->settings().reduceMotion.set(true);
    open();
    EXPECT_TRUE(palette->cardsShown());
    EXPECT_FALSE(palette->strip()->isEntering());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(watcher.watchers(), 1);
    EXPECT_EQ(syncRefreshes, 2);
}

TEST_F(ClipboardFullExpandedViewTest, CardsInViewWaitBrieflyForWhatTheyDraw)
{
    // Only the editor's app is in the catalog, with a plain red icon. The first lookup therefore
    // finds something, while the app used later in this test is not installed.
    FakeAppCatalog catalog;
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    catalog.install(u"org.example.Editor"_s, red);
    AppIconCache icons(catalog);
    ClipboardCardServices services;
    services.store = store.get();
    services.presenter = presenter.get();
    services.scheduler = &scheduler;
    services.settings = &AppSettings::of(defaults);
    services.icons = &icons;
    ClipboardFullExpandedView::Environment environment;
    environment.settings = &AppSettings::of(defaults);
    environment.scheduler = &scheduler;
    environment.scroller = &scroller;
    environment.cardServices = &services;
    // The new palette is built before the assignment destroys the one from SetUp. The fixture
    // holds it although it points to locals of this test, so it has to be reset by hand before
    // they go out of scope.
    palette = std::make_unique<ClipboardFullExpandedView>(presenter.get(), &model(), store.get(), appState.get(),
                                                          &watcher, environment);
    palette->resize(984, 252);
    QList<ClipboardItem> items = load(3);
    ClipboardCardStrip *strip = palette->strip();

    // The lookups' answers wait in the event queue until delivered here.
    palette->show();
    // open() would not do here: its turn of the event loop could deliver the icon before the wait
    // is seen.
    scheduler.advance(0ms);
    EXPECT_TRUE(palette->cardsShown());
    EXPECT_TRUE(strip->isWaitingForCards()) << "the editor's icon is being looked up";
    EXPECT_FALSE(strip->isEntering());
    EXPECT_FALSE(strip->cardWidget(items[0].id())->isVisible());
    scheduler.advance(48ms);
    EXPECT_TRUE(strip->isWaitingForCards());
    // Waiting here brings the answer in, and the strip notices it at its next step, 16 ms later,
    // rather than sitting out the whole limit.
    icons.waitForLookups();
    scheduler.advance(16ms);
    EXPECT_FALSE(strip->isWaitingForCards());
    EXPECT_TRUE(strip->isEntering()) << "in as soon as they have it";
    EXPECT_TRUE(palette->cardHost()->readFinalForm(items[0]));

    // Known by now: the next opening shows them at once.
    palette->hide();
    palette->show();
    scheduler.advance(0ms);
    EXPECT_FALSE(strip->isWaitingForCards());
    EXPECT_TRUE(strip->isEntering());

    // A lookup that does not answer holds them back at most 120 ms.
    palette->hide();
    items[0].setSourceBundleID(u"org.example.Slow"_s);
    // Replaced while hidden, so the next opening meets an app it has no icon for. The other two
    // cards have what they need, yet one card that lacks something holds back the whole row.
    replace(items);
    palette->show();
    scheduler.advance(0ms);
    EXPECT_TRUE(strip->isWaitingForCards());
    // 112 ms are seven steps of 16 and still under the limit of 120; the eighth step, at 128 ms,
    // is the first past it.
    scheduler.advance(112ms);
    EXPECT_TRUE(strip->isWaitingForCards());
    scheduler.advance(16ms);
    EXPECT_FALSE(strip->isWaitingForCards());
    EXPECT_TRUE(strip->isEntering());
    scheduler.advance(1s);
    EXPECT_EQ(scheduler.pendingCount(), 0) << "nothing ticks once the cards are in";
    // The order matters: first the palette, which uses the services and the icons, then the wait
    // for lookups still under way, so that none is running when the cache and the catalog are
    // destroyed.
    palette.reset();
    icons.waitForLookups();
}

TEST_F(ClipboardFullExpandedViewTest, ContentFollowsTheModelAndClosingAnEditorInASessionFocusesSearch)
{
    load(3);
    open();
    EXPECT_EQ(palette->content(), Content::cards);
    model().setShowingTransforms(true);
    EXPECT_EQ(palette->content(), Content::transforms);
    // An open editor hides the transform strip, which is still asked for.
    model().setEditor(ClipboardEditorState{std::nullopt, Pinboard::promptsID(), QString(), QString(), true});
    EXPECT_EQ(palette->content(), Content::editor);
    EXPECT_FALSE(palette->strip()->isVisible());

    // Outside a session closing the editor asks for nothing.
    const int requests = model().focusRequest();
    model().setEditor(std::nullopt);
    EXPECT_EQ(model().focusRequest(), requests);
    EXPECT_EQ(palette->content(), Content::transforms) << "the strip again, with a current item";

    presenter->beginKeyboardSession(false);
    model().beginNewItem();
    // Read once the editor is open, so that a request made by opening it is not counted; closing
    // must add exactly one.
    const int inSession = model().focusRequest();
    model().setEditor(std::nullopt);
    EXPECT_EQ(model().focusRequest(), inSession + 1);
    model().setShowingTransforms(false);
    EXPECT_EQ(palette->content(), Content::cards);
}

TEST_F(ClipboardFullExpandedViewTest, EmptyStatesAndTheirButton)
{
    open();
    ASSERT_EQ(palette->content(), Content::empty);
    ASSERT_NE(palette->emptyStateView(), nullptr);
    EXPECT_EQ(palette->emptyStateView()->state().title, u"Nothing copied yet");
    EXPECT_EQ(palette->emptyStateView()->button(), nullptr);

    // A manual item on the prompts board: the history still says nothing was copied; the board
    // shows its card.
    replace({makeItem(u"my prompt"_s, scheduler.now(), ClipboardItemKind::text, Pinboard::promptsID(), true)});
    EXPECT_EQ(palette->emptyStateView()->state().title, u"Nothing copied yet");
    model().setScope(ClipboardScope::pinboard(Pinboard::promptsID()));
    EXPECT_EQ(palette->content(), Content::cards);

    // An empty board offers a new item; the button opens the editor on that board.
    model().setScope(ClipboardScope::pinboard(Pinboard::favoritesID()));
    ASSERT_EQ(palette->content(), Content::empty);
    QAbstractButton *button = palette->emptyStateView()->button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), u"New Item");
    // The click opens the editor on the board in view and starts a keyboard session, without which
    // typing would not reach it. The button belongs to the empty state, which has now given way to
    // the editor, so it is not touched again.
    button->click();
    ASSERT_TRUE(model().editor().has_value());
    EXPECT_EQ(model().editor()->pinboardID, Pinboard::favoritesID());
    EXPECT_TRUE(presenter->isKeyboardSession());
    EXPECT_EQ(palette->content(), Content::editor);
}

TEST_F(ClipboardFullExpandedViewTest, TheRestartBannerFollowsAutoPasteAndPasteAccess)
{
    poster.setTrusted(true);
    poster.setCanPostEvents(false);   // trusted, but posting needs a new process
    load(2);
    open();
    // The access already needs a restart here, so switching the setting off and on shows that
    // auto-paste decides, and that the banner follows it without a turn of the event loop.
    AppSettings::of(defaults).autoPaste.set(false);
    EXPECT_FALSE(palette->restartBanner()->isVisible());
    AppSettings::of(defaults).autoPaste.set(true);
    ASSERT_TRUE(palette->restartBanner()->isVisible()) << "at once";
    // QRect::bottom() is the last row inside the rectangle, one less than the real edge, hence the
    // + 1: the banner ends 8 points above the palette's lower edge.
    EXPECT_EQ(palette->restartBanner()->geometry().bottom() + 1, palette->height() - 8);
    auto *restart = palette->restartBanner()->findChild<QPushButton *>();
    ASSERT_NE(restart, nullptr);
    restart->click();
    EXPECT_EQ(relaunches, 1);

    poster.setCanPostEvents(true);
    // The refresh makes the watcher read the poster again; the access is then no longer
    // restartNeeded, and the banner goes although auto-paste is still on.
    watcher.refresh();
    EXPECT_FALSE(palette->restartBanner()->isVisible());
}

TEST_F(ClipboardFullExpandedViewTest, PastingACardWhoseImageIsGoneBeepsAndLeavesTheClipboard)
{
    // The item names a file that this test never writes, so its picture cannot be read when the
    // paste asks for it.
    const ClipboardItem image = makeItem(u"Screenshot"_s, scheduler.now(), ClipboardItemKind::image, std::nullopt,
                                         false, u"missing.png"_s);
    const ClipboardItem text = makeItem(u"plain words"_s, scheduler.now().addSecs(-5));
    replace({image, text});
    open();
    // Something known must be on the clipboard beforehand to show that the failed paste neither
    // cleared nor replaced it. The island is expanded for a like reason: otherwise its change to
    // compact could not be seen.
    pasteboard.simulateCopy({{u"text/plain"_s, "before"}});
    island.setState(FakeIslandSessionHost::State::fullExpanded);
    presenter->beginKeyboardSession(false);

    // A plain click on the card, as the card asks it: the presenter's paste closes its island.
    palette->cardHost()->handle({ClipboardCardRequest::Kind::click, image.id()});
    EXPECT_EQ(workspace.beepCount(), 1);
    EXPECT_EQ(island.state(), FakeIslandSessionHost::State::compact);
    EXPECT_FALSE(presenter->isKeyboardSession());
    EXPECT_EQ(QString::fromUtf8(pasteboard.data(u"text/plain"_s)), u"before");

    // A card that can be copied lands on the clipboard, without a beep.
    palette->cardHost()->handle({ClipboardCardRequest::Kind::click, text.id()});
    // The count is still the one beep of the failed paste. This second paste works although the
    // first has already closed the island and ended the session.
    EXPECT_EQ(workspace.beepCount(), 1);
    EXPECT_EQ(QString::fromUtf8(pasteboard.data(u"text/plain"_s)), u"plain words");
}

// --- What a screen reader finds ---------------------------------------------------------------------

void collectPaletteAccessibles(QAccessibleInterface *node, QList<QAccessibleInterface *> &found)
{
    // An invisible node is left out with all that lies below it, whatever state its children
    // report. Parents come before their children, and a null node, as for a widget with no
    // interface, adds nothing.
    if (!node || node->state().invisible)
        return;
    found.append(node);
    for (int i = 0; i < node->childCount(); ++i)
        collectPaletteAccessibles(node->child(i), found);
}

QList<QAccessibleInterface *> paletteAccessibles(QWidget *root)
{
    QList<QAccessibleInterface *> found;
    collectPaletteAccessibles(QAccessible::queryAccessibleInterface(root), found);
    return found;
}

// The name must match exactly. The first match in tree order is returned, or null if there is
// none, which callers have to check before use.
QAccessibleInterface *paletteAccessible(QWidget *root, QAccessible::Role role, const QString &name)
{
    for (QAccessibleInterface *node : paletteAccessibles(root)) {
        if (node->role() == role && node->text(QAccessible::Name) == name)
            return node;
    }
    return nullptr;
}

TEST_F(ClipboardFullExpandedViewTest, EveryControlOfThePaletteHasARoleANameAndItsActions)
{
    appState->settings().reduceMotion.set(true);   // the cards in place at once, not drawn from pictures
    replace({makeItem(u"example.com"_s, scheduler.now(), ClipboardItemKind::url),
             makeItem(u"hello"_s, scheduler.now().addSecs(-5))});
    open();

    const QString press = QAccessibleActionInterface::pressAction();
    const QString menu = QAccessibleActionInterface::showMenuAction();
    // The order counts, because the expected and the actual lists are compared as a whole.
    const QStringList cardActions{u"Paste"_s, u"Preview"_s, u"Save to Favorites"_s, u"Delete"_s, menu};
    const struct
    {
        const char *name;
        QAccessible::Role role;
        QString accessibleName;
        QStringList actions;
    } rows[] = {
        {"search field", QAccessible::EditableText, u"Search"_s, {QAccessibleActionInterface::setFocusAction()}},
        {"filter menu", QAccessible::ButtonMenu, u"Filter by type, app or date"_s, {menu, press}},
        {"More menu", QAccessible::ButtonMenu, u"More"_s, {menu, press}},
        {"chip row", QAccessible::PageTabList, u"Pinboards"_s, {}},
        {"history chip", QAccessible::PageTab, u"Clipboard"_s, {press}},
        {"board chip", QAccessible::PageTab, u"Favorites"_s, {press, menu}},
        {"new board chip", QAccessible::Button, u"New pinboard"_s, {press}},
        {"card list", QAccessible::List, u"Clips"_s, {}},
        {"link card", QAccessible::ListItem, u"Link, example.com"_s, cardActions},
        {"text card", QAccessible::ListItem, u"Text, hello"_s, cardActions},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QAccessibleInterface *node = paletteAccessible(palette.get(), row.role, row.accessibleName);
        ASSERT_NE(node, nullptr);
        // A node without an action interface counts as one with no actions, which is what the chip
        // row and the card list expect.
        EXPECT_EQ(node->actionInterface() ? node->actionInterface()->actionNames() : QStringList(), row.actions);
        if (row.role == QAccessible::ListItem) {
            ASSERT_NE(node->parent(), nullptr);
            EXPECT_EQ(node->parent()->role(), QAccessible::List) << "a card is an item of the list";
        }
    }
    EXPECT_TRUE(paletteAccessible(palette.get(), QAccessible::PageTab, u"Clipboard"_s)->state().selected);
    EXPECT_FALSE(paletteAccessible(palette.get(), QAccessible::PageTab, u"Favorites"_s)->state().selected);

    // Whatever the rows above do not name: in each of the palette's contents every control on
    // screen has a name, and every control but a text field something to do.
    const QList<QAccessible::Role> controls{QAccessible::Button,   QAccessible::ButtonMenu, QAccessible::PageTab,
                                            QAccessible::ListItem, QAccessible::CheckBox,   QAccessible::RadioButton,
                                            QAccessible::ComboBox, QAccessible::EditableText};
    // Gives the class and object name of each control that lacks a name or something to do, so a
    // failure points at the widgets concerned and an empty string means there are none. A name
    // made of blanks counts as no name.
    const auto unusable = [&] {
        QStringList found;
        for (QAccessibleInterface *node : paletteAccessibles(palette.get())) {
            if (!controls.contains(node->role()))
                continue;
            const bool named = !node->text(QAccessible::Name).trimmed().isEmpty();
            // A disabled control (Save with nothing written) rightly offers nothing to do.
            const bool acts = node->role() == QAccessible::EditableText || node->state().disabled
                || (node->actionInterface() && !node->actionInterface()->actionNames().isEmpty());
            if (!named || !acts)
                found.append(QString::fromLatin1(node->object()->metaObject()->className()) + u" "_s
                             + node->object()->objectName());
        }
        return found.join(u", "_s).toStdString();
    };
    EXPECT_EQ(unusable(), "") << "the cards";
    model().setQuery(u"e"_s);   // the clear button shows
    EXPECT_EQ(unusable(), "") << "a query";
    model().setQuery(QString());
    presenter->beginKeyboardSession(false);
    // Transforms show only with a current item, hence the selection first; index 1 is the text
    // card.
    model().setSelectedID(store->items().at(1).id());
    model().setShowingTransforms(true);
    ASSERT_EQ(palette->content(), Content::transforms);
    EXPECT_EQ(unusable(), "") << "the transforms";
    model().setShowingTransforms(false);
    model().setEditor(ClipboardEditorState{std::nullopt, Pinboard::promptsID(), QString(), QString(), true});
    ASSERT_EQ(palette->content(), Content::editor);
    EXPECT_EQ(unusable(), "") << "the editor";
    model().setEditor(std::nullopt);
    presenter->startNamingPinboard(PinboardNaming::newBoard());
    QCoreApplication::processEvents();
    EXPECT_EQ(unusable(), "") << "a new board's name";
}

TEST_F(ClipboardFullExpandedViewTest, AnAccessibleActionDoesWhatAClickDoes)
{
    // Looks in the store and not at the test's own copy, which does not follow later changes. No
    // value means that the item is gone.
    const auto storedItem = [this](const QUuid &id) -> std::optional<ClipboardItem> {
        for (const ClipboardItem &item : store->items())
            if (item.id() == id)
                return item;
        return std::nullopt;
    };
    // The mouse is moved over the card first, because its pin and preview buttons are there for a
    // hovered card. The cast relies on the palette's cards being ClipboardCardViews.
    const auto hoverButton = [](QWidget *card, bool pin) {
        QTest::mouseMove(card, QPoint(100, 100));
        auto *view = static_cast<ClipboardCardView *>(card);
        return pin ? view->pinButton() : view->previewButton();
    };
    appState->settings().reduceMotion.set(true);
    // Each row pairs an accessible action with the mouse's way to the same effect and one check of
    // that effect. The check serves both ways, each on its own item. Delete has no click to
    // compare with, so its empty function skips that half.
    const struct
    {
        const char *name;
        QString action;
        std::function<void(QWidget *card)> click;   // the mouse's way, on the other card; none: no click
        std::function<bool(const ClipboardItem &item)> done;
    } rows[] = {
        {"paste", u"Paste"_s, [](QWidget *card) { QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(100, 120)); },
         [&](const ClipboardItem &item) { return QString::fromUtf8(pasteboard.data(u"text/plain"_s)) == *item.text(); }},
        {"pin", u"Save to Favorites"_s,
         [&](QWidget *card) { QTest::mouseClick(hoverButton(card, true), Qt::LeftButton); },
         [&](const ClipboardItem &item) {
             const std::optional<ClipboardItem> stored = storedItem(item.id());
             return stored && stored->pinboardID() == Pinboard::favoritesID();
         }},
        {"preview", u"Preview"_s, [&](QWidget *card) { QTest::mouseClick(hoverButton(card, false), Qt::LeftButton); },
         [&](const ClipboardItem &item) { return model().previewID() == item.id(); }},
        {"delete", u"Delete"_s, {}, [&](const ClipboardItem &item) { return !storedItem(item.id()); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The texts carry the row's name, so that what one row left on the clipboard cannot pass
        // for the result of another. The preview is cleared below for the same reason.
        const ClipboardItem first = makeItem(QString::fromLatin1(row.name) + u" by action"_s, scheduler.now());
        const ClipboardItem second = makeItem(QString::fromLatin1(row.name) + u" by click"_s,
                                              scheduler.now().addSecs(-5));
        palette->hide();
        model().setPreviewID(std::nullopt);
        replace({first, second});
        open();
        if (row.click) {
            QWidget *card = palette->strip()->cardWidget(second.id());
            ASSERT_NE(card, nullptr);
            row.click(card);
            QCoreApplication::processEvents();
            ASSERT_TRUE(row.done(second)) << "the click's own effect";
        }
        // Looked up only now, since the click before it may have changed the cards in the row.
        QAccessibleInterface *card = QAccessible::queryAccessibleInterface(palette->strip()->cardWidget(first.id()));
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(card->actionInterface()->actionNames().contains(row.action));
        // doAction returns before the effect: the work is queued and done at the next turn of the
        // event loop, which is why the same check is false before processEvents and true after it.
        card->actionInterface()->doAction(row.action);
        EXPECT_FALSE(row.done(first)) << "not before the main loop's turn";
        QCoreApplication::processEvents();
        EXPECT_TRUE(row.done(first));
    }

    // The chips: a click and the press action both show their board.
    model().setScope(ClipboardScope::history());
    open();
    ScopeBar *chips = palette->topBar()->scopeBar();
    // A chip is found by its board's id, written without braces.
    const QString prompts = Pinboard::promptsID().toString(QUuid::WithoutBraces);
    const QString favorites = Pinboard::favoritesID().toString(QUuid::WithoutBraces);
    QTest::mouseClick(chips->chip(prompts), Qt::LeftButton);
    EXPECT_EQ(model().scope(), ClipboardScope::pinboard(Pinboard::promptsID()));
    QAccessible::queryAccessibleInterface(chips->chip(favorites))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_EQ(model().scope(), ClipboardScope::pinboard(Pinboard::favoritesID()));

    // The top bar's menus open as a click opens them.
    for (BarIconLabel *tile : {palette->topBar()->filterButton(), palette->topBar()->moreButton()}) {
        SCOPED_TRACE(tile->objectName().toStdString());
        QAccessible::queryAccessibleInterface(tile)->actionInterface()->doAction(
            QAccessibleActionInterface::showMenuAction());
        EXPECT_TRUE(tile->menu()->isVisible());
        tile->menu()->close();
        // A press without a release is enough to open the menu with the mouse. The menu was closed
        // just before, or it would still be open from the accessible action and this check would
        // prove nothing.
        QTest::mousePress(tile, Qt::LeftButton);
        EXPECT_TRUE(tile->menu()->isVisible());
        tile->menu()->close();
    }
}

} // namespace

/*
 * Checks the row of scope chips, from the plain functions that decide its content to the bar on
 * screen. Tables cover the row's elements, a chip's look and width, the delete title and what a
 * name field does when it loses the focus. The menu tests call entry actions directly and read the
 * result from the store, model or presenter. The view tests click, type or change the model, then
 * settle so that queued updates and the fake clock run before the chips are looked up again by
 * identity.
 */
#include "App/Palette/ScopeBar.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Content/ClipboardItemDisplay.h"
#include "App/Platform/AppSettings.h"
#include "tests/App/Palette/PaletteViewFixture.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Fixed, so that a board, a scope and a naming built separately all refer to the same pinboard.
const QUuid workID = QUuid::fromString(u"{11111111-2222-4333-8444-555555555555}"_s);

Pinboard workBoard(PinboardColor color = PinboardColor::blue)
{
    return Pinboard(workID, u"Work"_s, color, Pinboard::Kind::standard, QDateTime::fromSecsSinceEpoch(0));
}

// Flattens each element to one string so a whole row compares at once: a selected Work chip
// becomes "Work*", a name field holding Work becomes "[field Work]".
QStringList describe(const QList<ScopeRowElement> &row)
{
    QStringList out;
    for (const ScopeRowElement &e : row) {
        QString text = e.kind == ScopeRowElement::Kind::nameField ? u"[field %1]"_s.arg(e.initial) : e.title;
        if (e.isSelected)
            text += u"*"_s;
        out.append(text);
    }
    return out;
}

// --- The row ----------------------------------------------------------------------------------------

TEST(ScopeRowTest, RowFollowsBoardsScopeAndNaming)
{
    // The two built-in boards come first and Work follows. Their names are read from the defaults,
    // so a changed name does not break the expected rows.
    QList<Pinboard> boards = Pinboard::defaults();
    boards.append(workBoard());
    const QString favorites = boards.at(0).name;
    const QString prompts = boards.at(1).name;

    struct Case
    {
        const char *name;
        ClipboardScope scope;
        std::optional<PinboardNaming> naming;
        QStringList row;
    };
    // Naming swaps one element and leaves the row's length alone: a rename puts the field in the
    // board's own place, a new board puts it in place of the last chip. The renamed board is the
    // current scope, yet its field carries no selection mark.
    const Case cases[] = {
        {"history", ClipboardScope::history(), std::nullopt,
         {u"Clipboard*"_s, favorites, prompts, u"Work"_s, u"New pinboard"_s}},
        {"a board", ClipboardScope::pinboard(workID), std::nullopt,
         {u"Clipboard"_s, favorites, prompts, u"Work*"_s, u"New pinboard"_s}},
        {"renaming", ClipboardScope::pinboard(workID), PinboardNaming::rename(workID),
         {u"Clipboard"_s, favorites, prompts, u"[field Work]"_s, u"New pinboard"_s}},
        {"new board", ClipboardScope::history(), PinboardNaming::newBoard(),
         {u"Clipboard*"_s, favorites, prompts, u"Work"_s, u"[field ]"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(scopeRow(boards, c.scope, c.naming)), c.row) << c.name;

    const QList<ScopeRowElement> row = scopeRow(boards, ClipboardScope::history(), PinboardNaming::newBoard());
    EXPECT_EQ(row.first().identity, u"history"_s);
    EXPECT_EQ(row.first().icon, u"clock"_s);
    // Index 3 is Work, after the history chip and the two defaults. The view tests find board
    // chips by this same form of the ID, without braces.
    EXPECT_EQ(row.at(3).identity, workID.toString(QUuid::WithoutBraces));
    EXPECT_EQ(row.last().identity, u"pinboard-naming"_s);
    // The colour the store will give the new board.
    QList<PinboardColor> used;
    for (const Pinboard &board : boards)
        used.append(board.color);
    EXPECT_EQ(row.last().color, suggestedPinboardColor(used));
    EXPECT_EQ(scopeRow(boards, ClipboardScope::history(), std::nullopt).last().icon, u"plus"_s);
}

TEST(ScopeChipTest, LookAndWidthFollowSelectionAndHover)
{
    struct Case
    {
        bool selected;
        bool hovering;
        ScopeChipLook look;
    };
    // The first two rows differ only in hovering and expect the same look: selection wins over
    // hover.
    const Case cases[] = {
        {true, false, {true, Qt::white, IslandPalette::strongFill()}},
        {true, true, {true, Qt::white, IslandPalette::strongFill()}},
        {false, true, {false, QColor(255, 255, 255, 230), QColor(255, 255, 255, 20)}},
        {false, false, {false, QColor(255, 255, 255, 158), QColor(Qt::transparent)}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scopeChipLook(c.selected, c.hovering, false), c.look) << c.selected << c.hovering;
    // The third argument alone makes a chip show its title, even when it is neither selected nor
    // hovered.
    EXPECT_TRUE(scopeChipLook(false, false, true).showsTitle);

    // Without a title the width is 26 and the 80 of title text is ignored. With one, the parts add
    // up: 75 when the second argument is true, 79 when it is false, as the 9 becomes 13.
    EXPECT_EQ(ScopeChipMetrics::width(false, true, 80), 26);
    EXPECT_EQ(ScopeChipMetrics::width(true, true, 40), 10 + 9 + 6 + 40 + 10);
    EXPECT_EQ(ScopeChipMetrics::width(true, false, 40), 10 + 13 + 6 + 40 + 10);
}

TEST(PinboardMenuTextTest, DeleteConfirmationSaysWhatHappensToTheItems)
{
    struct Case
    {
        int copies;
        int written;
        QString title;
    };
    // Copies are mentioned without their number, while written items are counted and change the
    // verb: 1 gives "item is", 4 gives "items are". When both exist, a semicolon joins the two
    // parts.
    const Case cases[] = {
        {0, 0, u"Delete “Work”"_s},
        {3, 0, u"Delete “Work” (copies return to Clipboard)"_s},
        {0, 1, u"Delete “Work” (1 written item is deleted for good)"_s},
        {2, 4, u"Delete “Work” (copies return to Clipboard; 4 written items are deleted for good)"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(deletePinboardTitle(u"Work"_s, c.copies, c.written), c.title);
}

TEST(NameFieldTest, FocusLossCommitsCancelsOrKeepsNaming)
{
    struct Case
    {
        bool hadFocus;
        bool namingOpen;
        QString name;
        bool windowIsKey;
        NameFieldFocusLoss result;
    };
    // The third row commits although the window is not key, so a usable name is kept when the user
    // switches away. A blank name cancels only inside the key window; otherwise naming stays open.
    const Case cases[] = {
        {false, true, u"Work"_s, true, NameFieldFocusLoss::nothing},   // never had the focus
        {true, false, u"Work"_s, true, NameFieldFocusLoss::nothing},   // naming already ended
        {true, true, u"  Work "_s, false, NameFieldFocusLoss::commit},
        {true, true, u" \n"_s, true, NameFieldFocusLoss::cancel},
        {true, true, QString(), false, NameFieldFocusLoss::nothing},   // another window took over
    };
    for (const Case &c : cases)
        EXPECT_EQ(nameFieldFocusLoss(c.hadFocus, c.namingOpen, c.name, c.windowIsKey), c.result) << c.name.size();
}

// --- The pinboard menu --------------------------------------------------------------------------------

class PinboardMenuTest : public ApplicationTest
{
protected:
    PaletteViewFixture f;
};

TEST_F(PinboardMenuTest, EntriesDependOnTheBoardAndItsPlace)
{
    // A new board goes to the end of the list, which is why Move Right is disabled for it further
    // down.
    const Pinboard work = f.store->createPinboard(u"Work"_s, PinboardColor::red);
    const QList<Pinboard> boards = f.store->pinboards();   // Favorites, AI Prompts, Work
    ASSERT_EQ(boards.size(), 3);

    const QList<PaletteMenuEntry> first = pinboardMenuEntries(boards.at(0), *f.store, *f.presenter);
    EXPECT_EQ(menuTitles(first), QStringList({u"Rename…"_s, u"Color >"_s, u"-"_s, u"Move Left"_s,
                                              u"Move Right"_s, u"-"_s, u"Delete Pinboard >"_s}));
    EXPECT_FALSE(findMenuEntry(first, u"Move Left"_s)->enabled);
    EXPECT_TRUE(findMenuEntry(first, u"Move Right"_s)->enabled);

    // The second default board has no delete entry, nor the separator before it, while both of its
    // moves are offered.
    const QList<PaletteMenuEntry> prompts = pinboardMenuEntries(boards.at(1), *f.store, *f.presenter);
    EXPECT_EQ(menuTitles(prompts), QStringList({u"Rename…"_s, u"Color >"_s, u"-"_s, u"Move Left"_s,
                                                u"Move Right"_s}));

    const QList<PaletteMenuEntry> last = pinboardMenuEntries(work, *f.store, *f.presenter);
    EXPECT_TRUE(findMenuEntry(last, u"Move Left"_s)->enabled);
    EXPECT_FALSE(findMenuEntry(last, u"Move Right"_s)->enabled);
    const PaletteMenuEntry *colors = findMenuEntry(last, u"Color"_s);
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(menuTitles(colors->children),
              QStringList({u"Red"_s, u"Orange"_s, u"Yellow"_s, u"Green"_s, u"Mint"_s, u"Teal"_s, u"Blue"_s,
                           u"Indigo"_s, u"Purple"_s, u"Pink"_s, u"Gray"_s}));
    EXPECT_EQ(colors->children.at(4).dot, PinboardColor::mint);

    // A slash in the path steps into a submenu. These entries were built before the recolouring,
    // and Move Left still has to find the right board after it, taking Work from index 2 to 1.
    findMenuEntry(last, u"Color/Teal"_s)->action();
    EXPECT_EQ(f.store->pinboardWithID(work.id())->color, PinboardColor::teal);
    findMenuEntry(last, u"Move Left"_s)->action();
    EXPECT_EQ(f.store->pinboards().at(1).id(), work.id());
    // Renaming from the menu must also start a keyboard session, since the name is typed.
    findMenuEntry(last, u"Rename…"_s)->action();
    EXPECT_EQ(f.model().pinboardNaming(), PinboardNaming::rename(work.id()));
    EXPECT_TRUE(f.presenter->isKeyboardSession());
}

TEST_F(PinboardMenuTest, DeletingABoardReturnsItsCopiesAndDeletesWhatWasWrittenInIt)
{
    AppSettings::of(f.defaults).maxItems.set(2);
    const Pinboard work = f.store->createPinboard(u"Work"_s, PinboardColor::red);
    const QDateTime now = f.scheduler.now();
    // The ages set the expected order, newest first: history at 1 second, copy a at 50, copy b at
    // 60. The last item is marked as manual, which makes it written in the board and not a copy.
    const ClipboardItem history = PaletteViewFixture::textItem(u"history"_s, now.addSecs(-1));
    const ClipboardItem copyA = PaletteViewFixture::textItem(u"copy a"_s, now.addSecs(-50), work.id());
    const ClipboardItem copyB = PaletteViewFixture::textItem(u"copy b"_s, now.addSecs(-60), work.id());
    const ClipboardItem written = PaletteViewFixture::textItem(u"written"_s, now.addSecs(-5), work.id(), true);
    f.load({history, copyA, copyB, written});

    const QList<PaletteMenuEntry> entries = pinboardMenuEntries(work, *f.store, *f.presenter);
    // The confirmation's title carries the counts, so this lookup also proves that the two copies
    // and the one written item were told apart.
    const PaletteMenuEntry *confirm = findMenuEntry(entries,
                                                    u"Delete Pinboard/Delete “Work” (copies return to Clipboard; "
                                                    u"1 written item is deleted for good)"_s);
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->destructive);
    confirm->action();

    EXPECT_FALSE(f.store->pinboardWithID(work.id()));
    QStringList texts;
    // The written item must be missing from this list, as it goes with its board.
    for (const ClipboardItem &item : f.store->historyItems())
        texts.append(*item.text());
    // Both copies are back, though the cap of 2 is exceeded and they are the oldest.
    EXPECT_EQ(texts, QStringList({u"history"_s, u"copy a"_s, u"copy b"_s}));
}

// --- The bar on screen --------------------------------------------------------------------------------

class ScopeBarViewTest : public ApplicationTest
{
protected:
    // The fixture is a member and so is complete before the bar takes references to its parts.
    // Showing the bar hands it to the panel, which is destroyed before the presenter and app
    // state.
    ScopeBarViewTest()
    {
        bar = new ScopeBar(*f.presenter, *f.store, AppSettings::of(f.defaults), f.appState.get(), f.scheduler);
        f.show(bar);
    }

    PaletteViewFixture f;
    ScopeBar *bar = nullptr;
};

TEST_F(ScopeBarViewTest, ClickingAChipSelectsItsScopeAndOnlyTheSelectedChipShowsItsTitle)
{
    const QString favorites = Pinboard::favoritesID().toString(QUuid::WithoutBraces);
    ScopeChip *history = bar->chip(u"history"_s);
    ScopeChip *favoritesChip = bar->chip(favorites);
    ASSERT_TRUE(history && favoritesChip);
    // The palette starts in the history scope, so that chip is wide, and the favourites chip has
    // the bare width of 26 with its name in the tooltip.
    EXPECT_GT(history->width(), 26);
    EXPECT_EQ(favoritesChip->width(), 26);
    EXPECT_EQ(favoritesChip->toolTip(), Pinboard::defaults().at(0).name);

    QTest::mouseClick(favoritesChip, Qt::LeftButton);
    f.settle();
    EXPECT_EQ(f.model().scope(), ClipboardScope::pinboard(Pinboard::favoritesID()));
    // The same chips, re-dressed: the old one narrows, the new one widens.
    EXPECT_EQ(bar->chip(u"history"_s), history);
    EXPECT_EQ(history->width(), 26);
    // The fixture turns on reduced motion, so the width is final without advancing the clock. The
    // target can be fractional while a widget's width is whole, hence the rounding.
    EXPECT_EQ(favoritesChip->width(), qRound(favoritesChip->targetWidth()));
    EXPECT_GT(favoritesChip->width(), 26);
}

TEST_F(ScopeBarViewTest, NewPinboardChipOpensANameFieldThatTakesTheFocusAndCreatesTheBoard)
{
    // An empty identity finds the New pinboard chip. It gives null while the name field stands in
    // that chip's place and finds the chip again once naming ends.
    QTest::mouseClick(bar->chip(QString()), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(f.model().pinboardNaming(), PinboardNaming::newBoard());
    PinboardNameField *field = bar->nameField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(bar->chip(QString()), nullptr);

    // The focus is taken on the fake clock, so the time has to be advanced; a plain settle only
    // delivers queued events.
    f.settle(80ms);
    EXPECT_TRUE(field->hadFocus());
    // Asks the panel for its own focus widget, which is known even if the platform never activates
    // the window.
    EXPECT_EQ(f.panel.focusWidget(), field->field());

    // The typed spaces must be trimmed: the store is expected to hold "Travel".
    QTest::keyClicks(field->field(), u"  Travel "_s);
    QTest::keyClick(field->field(), Qt::Key_Return);
    f.settle();
    EXPECT_FALSE(f.model().pinboardNaming());
    const Pinboard created = f.store->pinboards().last();
    EXPECT_EQ(created.name, u"Travel"_s);
    EXPECT_EQ(f.model().scope(), ClipboardScope::pinboard(created.id()));
    EXPECT_EQ(bar->nameField(), nullptr);
    EXPECT_NE(bar->chip(QString()), nullptr);
}

TEST_F(ScopeBarViewTest, NameFieldWaitsForTheKeyboardAndAnEmptyOneCancelsOnLeaving)
{
    // Naming while another client holds the keyboard: no attempt takes the focus.
    f.keyboard.setRefuses(true);
    f.presenter->startNamingPinboard(PinboardNaming::rename(Pinboard::favoritesID()));
    f.settle(600ms);   // three of the four attempts; the session's key check comes at 0.7 s
    PinboardNameField *field = bar->nameField();
    ASSERT_NE(field, nullptr);
    // A rename starts with the board's current name in the field, even while the keyboard is
    // refused.
    EXPECT_EQ(field->name(), Pinboard::defaults().at(0).name);
    EXPECT_FALSE(field->hadFocus());
    f.presenter->endSession();
    f.settle();
    EXPECT_EQ(bar->nameField(), nullptr);   // the session's end closes naming

    f.keyboard.setRefuses(false);
    f.presenter->startNamingPinboard(PinboardNaming::newBoard());
    f.settle(80ms);
    field = bar->nameField();
    ASSERT_TRUE(field && field->hadFocus());
    // Leaving the empty field inside the key window cancels naming.
    f.panel.setFocus();
    f.settle();
    EXPECT_FALSE(f.model().pinboardNaming());
    // Only the two default boards remain, so the cancelled field created nothing.
    EXPECT_EQ(f.store->pinboards().size(), 2);
}

TEST_F(ScopeBarViewTest, NewScopeIsCentredWhenTheRowDoesNotFit)
{
    // With the two defaults this makes 14 boards, far more than the narrow bar below can show.
    for (int i = 0; i < 12; ++i)
        f.store->createPinboard(u"Board %1"_s.arg(i), std::nullopt);
    f.settle();
    bar->setFixedWidth(160);
    f.settle();
    // Without overflow there is nothing to scroll and the centring check would mean nothing.
    ASSERT_GT(bar->horizontalScrollBar()->maximum(), 0);
    // Index 8 is "Board 6", with enough neighbours on both sides that the scroll range does not
    // stop it from being centred.
    const Pinboard target = f.store->pinboards().at(8);
    f.model().setScope(ClipboardScope::pinboard(target.id()));
    f.settle();
    ScopeChip *chip = bar->chip(target.id().toString(QUuid::WithoutBraces));
    ASSERT_NE(chip, nullptr);
    // Subtracting the scroll offset turns the chip's place in the row into a place in the
    // viewport: a centre at 380 scrolled by 300 lies at 80, the middle of a viewport 160 wide.
    const int centre = chip->geometry().center().x() - bar->horizontalScrollBar()->value();
    EXPECT_NEAR(centre, bar->viewport()->width() / 2, 2);
}

} // namespace

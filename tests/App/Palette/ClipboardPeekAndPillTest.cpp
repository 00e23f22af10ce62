// The expanded peek and the compact count pill: what they show, as tables, and the pill's shared
// ticker on the fake clock.

#include "App/Palette/ClipboardCompactView.h"
#include "App/Palette/ClipboardExpandedView.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using PeekForm = ClipboardExpandedView::IconForm;
using Label = ClipboardCompactView::Label;

// Builds an item with a new UUID each time, so two copies of the same text stay separate items
// though their content hashes are made from equal input. lastUsed is passed for both dates, and
// the optional details stay empty. Pass manual as true for an item that historyCount leaves out.
ClipboardItem peekItem(const QString &text, const QDateTime &lastUsed, ClipboardItemKind kind = ClipboardItemKind::text,
                       bool manual = false)
{
    return ClipboardItem(QUuid::createUuid(), kind, text, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, lastUsed, lastUsed, std::nullopt, std::nullopt,
                         manual, ClipboardItem::makeContentHash(kind, text.toUtf8()));
}

TEST(ClipboardExpandedViewRules, IconStatusBadgeAndWings)
{
    struct
    {
        // Each row switches off the flag that won the row before, while the weaker ones stay on.
        // The table therefore fixes the order lock, thumbnail, swatch, app icon, with the kind's
        // symbol as the last resort. A concealed item must win over its own thumbnail, or the peek
        // would show what it hides.
        bool concealed, thumbnail, swatch, appIcon;
        PeekForm expected;
    } icons[] = {
        {true, true, true, true, PeekForm::lock},
        {false, true, true, true, PeekForm::thumbnail},
        {false, false, true, true, PeekForm::swatch},
        {false, false, false, true, PeekForm::appIcon},
        {false, false, false, false, PeekForm::kindSymbol},   // an image without a thumbnail, no app
    };
    for (const auto &c : icons)
        EXPECT_EQ(ClipboardExpandedView::iconForm(c.concealed, c.thumbnail, c.swatch, c.appIcon), c.expected);
    EXPECT_EQ(ClipboardExpandedView::kindSymbol(ClipboardItemKind::code), u"chevron.left.forwardslash.chevron.right");
    EXPECT_EQ(ClipboardExpandedView::kindSymbol(ClipboardItemKind::color), u"paintpalette.fill");

    // Pausing wins over a known source: Firefox is passed in, yet no source comes back, since
    // nothing was saved from it.
    const auto paused = ClipboardExpandedView::status(true, u"Firefox"_s);
    EXPECT_EQ(paused.text, u"Not saved, history is paused");
    EXPECT_EQ(paused.source, std::nullopt);
    EXPECT_EQ(ClipboardExpandedView::status(false, u"Firefox"_s).source, u"from Firefox");
    EXPECT_EQ(ClipboardExpandedView::status(false, std::nullopt).text, u"Copied");
    EXPECT_EQ(ClipboardExpandedView::status(false, std::nullopt).source, std::nullopt) << "\"Copied\" alone";

    // The keys as pressed here; none with the hot key off or nothing copied.
    EXPECT_EQ(ClipboardExpandedView::badgeText(true, ClipboardHotKeyPreset::controlOptionV), u"Ctrl+Alt+V");
    EXPECT_EQ(ClipboardExpandedView::badgeText(true, ClipboardHotKeyPreset::off), std::nullopt);
    EXPECT_EQ(ClipboardExpandedView::badgeText(false, ClipboardHotKeyPreset::optionCommandV), std::nullopt);

    // A 200-point notch in the 540-point area: two 170-point wings either side of it.
    const auto frames = ClipboardExpandedView::notchFrames(540, 32, 200);
    // The wings share what the notch leaves: (540 - 200) / 2 = 170. The right one starts at 170 +
    // 200 = 370 and ends at 370 + 170 = 540, so the three frames fill the row without overlap.
    EXPECT_EQ(frames.left, QRectF(0, 0, 170, 32));
    EXPECT_EQ(frames.gap, QRectF(170, 0, 200, 32));
    EXPECT_EQ(frames.right, QRectF(370, 0, 170, 32));
}

TEST(ClipboardCompactViewRules, Label)
{
    // A fixed instant handed to labelFor as an argument, so each age in the table is exact and no
    // clock is read.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, QTimeZone::utc());
    const auto text = peekItem(u"hello"_s, now.addSecs(-3));
    // Together the rows fix the order of choice. A fresh copy's title comes first, even while
    // paused; then "Paused", even with 7 items; then the count; and with nothing copied, an empty
    // label. Fresh means younger than 8 s: 3 s passes, exactly 8 s does not, and a copy dated 5 s
    // ahead has a negative age and still passes.
    struct
    {
        const char *name;
        std::optional<ClipboardItem> latest;
        bool paused;
        qsizetype count;
        // Label holds the kind, the text and a flag that is set here only for the code copy.
        Label expected;
    } cases[] = {
        {"empty and not paused", std::nullopt, false, 0, {}},
        {"only manual items", std::nullopt, false, 0, {}},
        {"paused with a copy 3 s old", text, true, 4, {Label::Kind::title, u"hello"_s, false}},
        {"a code copy", peekItem(u"int x;"_s, now, ClipboardItemKind::code), false, 1,
         {Label::Kind::title, u"int x;"_s, true}},
        {"a copy dated after now", peekItem(u"later"_s, now.addSecs(5)), false, 1, {Label::Kind::title, u"later"_s, false}},
        {"a copy exactly 8 s old", peekItem(u"old"_s, now.addSecs(-8)), false, 7, {Label::Kind::count, u"7"_s, false}},
        {"paused, nothing fresh", peekItem(u"old"_s, now.addSecs(-60)), true, 7, {Label::Kind::paused, u"Paused"_s, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipboardCompactView::labelFor(c.latest, c.paused, c.count, now), c.expected);
    }
    // Two items go in and one is counted, because the second is marked manual.
    EXPECT_EQ(ClipboardCompactView::historyCount({text, peekItem(u"mine"_s, now, ClipboardItemKind::text, true)}), 1);
    EXPECT_EQ(ClipboardCompactView::stateSymbol(true), u"pause.circle");
    EXPECT_EQ(ClipboardCompactView::stateSymbolOpacity(true), 0.6);
    EXPECT_EQ(ClipboardCompactView::stateSymbol(false), u"doc.on.clipboard");
}

class ClipboardPeekAndPillTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        // The store gets the addresses of the fixture's own settings and fake clock, so time moves
        // for it only when a test advances the scheduler.
        store = std::make_unique<ClipboardHistoryStore>(
            ClipboardHistoryStore::Environment{root.filePath(u"Clipboard"_s), &defaults, &AppSettings::of(defaults), &scheduler});
    }
    // Adds a copy made at the fake clock's present moment, so its age starts at zero. Queued
    // events are then run, so that an update posted by the store arrives before the test's next
    // check.
    void copy(const QString &text)
    {
        const ClipboardItem item = peekItem(text, scheduler.now());
        store->replaceLibrary([&](QList<ClipboardItem> &all, QList<Pinboard> &) { all.append(item); });
        QCoreApplication::processEvents();
    }

    // The order of these members matters. They are destroyed from last to first, so the store goes
    // while the scheduler, the defaults and the folder it was given still exist.
    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    std::unique_ptr<ClipboardHistoryStore> store;
};

TEST_F(ClipboardPeekAndPillTest, AFreshTitleGivesWayToTheCountAtTheFirstTickPastEightSeconds)
{
    ClipboardCompactView pill(store.get(), &AppSettings::of(defaults), &scheduler);
    pill.resize(196, 28);
    // Copied and shown at the same fake instant, so the 2 s ticks and the copy's age run in step.
    copy(u"just copied"_s);
    pill.show();
    EXPECT_EQ(pill.label().text, u"just copied");
    // 7.5 s falls between two ticks, and the last one, at 6 s, still found a fresh copy.
    scheduler.advance(7500ms);   // ticks at 2, 4 and 6 s
    EXPECT_EQ(pill.label().kind, Label::Kind::title);
    scheduler.advance(500ms);    // the tick at 8 s
    EXPECT_EQ(pill.label(), (Label{Label::Kind::count, u"1"_s, false}));
    EXPECT_FALSE(pill.grab().isNull());
}

TEST_F(ClipboardPeekAndPillTest, OneTickerServesEveryShownPillAndStopsWhenNoneShows)
{
    ClipboardCompactView first(store.get(), &AppSettings::of(defaults), &scheduler), second(store.get(), &AppSettings::of(defaults), &scheduler);
    // A pill without a fresh title does not subscribe, so this copy has to come before the counts
    // below.
    copy(u"just copied"_s);
    scheduler.advance(1s);   // the history's save is written: only the pills' timer is left
    first.show();
    second.show();
    EXPECT_EQ(ClipboardCompactView::tickerSubscribers(scheduler), 2);
    EXPECT_EQ(scheduler.pendingCount(), 1) << "one timer for both";
    // The copy is now 1 + 2 = 3 s old, still fresh, so both pills stay subscribed and take their
    // time from the same tick.
    scheduler.advance(2s);
    EXPECT_EQ(first.now(), scheduler.now());
    EXPECT_EQ(second.now(), scheduler.now());
    // Hiding ends a pill's subscription, and the timer goes with the last of them.
    first.hide();
    second.hide();
    EXPECT_EQ(ClipboardCompactView::tickerSubscribers(scheduler), 0);
    EXPECT_EQ(scheduler.pendingCount(), 0) << "a closed island wakes nothing up";
}

// Only a fresh copy's title changes with time: the count, "Paused" and the bare symbol wait for
// the store, so a shown pill without a fresh copy runs no timer.
TEST_F(ClipboardPeekAndPillTest, ThePillTicksOnlyWhileAFreshTitleWaitsToGiveWay)
{
    ClipboardCompactView pill(store.get(), &AppSettings::of(defaults), &scheduler);
    pill.show();
    EXPECT_EQ(scheduler.pendingCount(), 0) << "nothing copied";
    // The pill is already on screen here: the store's change alone must give it the title and
    // subscribe it.
    copy(u"first"_s);
    EXPECT_EQ(pill.label().kind, Label::Kind::title);
    EXPECT_EQ(ClipboardCompactView::tickerSubscribers(scheduler), 1);
    // Ticks at 2, 4 and 6 s keep the title. The one at 8 s brings the count and ends the pill's
    // own subscription.
    scheduler.advance(8s);
    EXPECT_EQ(pill.label(), (Label{Label::Kind::count, u"1"_s, false}));
    EXPECT_EQ(ClipboardCompactView::tickerSubscribers(scheduler), 0);
    scheduler.advance(1min);
    EXPECT_EQ(scheduler.pendingCount(), 0) << "at rest with the count";
    // The setting's change reaches the label directly, as no ticker is running to pick it up.
    AppSettings::of(defaults).paused.set(true);
    EXPECT_EQ(pill.label().kind, Label::Kind::paused);
    EXPECT_EQ(scheduler.pendingCount(), 0);

    // A copy long after the last tick is fresh at once and gives way as before.
    copy(u"second"_s);
    EXPECT_EQ(pill.label().text, u"second");
    EXPECT_EQ(ClipboardCompactView::tickerSubscribers(scheduler), 1);
    // The tick 8 s after this copy ends its title. History is still paused, so "Paused" follows
    // and not a count of 2.
    scheduler.advance(10s);
    EXPECT_EQ(pill.label().kind, Label::Kind::paused);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(ClipboardPeekAndPillTest, ThePeekShowsTheBadgeOnlyWithAHotKeyAndAnItem)
{
    ClipboardExpandedView peek(store.get(), &AppSettings::of(defaults));
    // The width matters below: the badge must end 6 points short of it, at 450.
    peek.resize(456, 36);
    peek.show();
    EXPECT_TRUE(peek.badgeFrame().isEmpty()) << "nothing copied yet";
    // Longer than the row, so the badge has to keep its place against text that would fill the
    // whole width.
    copy(u"a very long line of copied text that cannot fit into the peek's one row at all, not even close"_s);
    const QRectF badge = peek.badgeFrame();
    ASSERT_FALSE(badge.isEmpty());
    EXPECT_EQ(badge.right(), 456 - 6);
    EXPECT_EQ(badge.height(), 20);
    // Written as a raw string under the setting's key, past the setting object itself. The next
    // badgeFrame call must look the value up again, or the old badge would remain.
    defaults.setString(AppSettings::of(defaults).clipboardHotKey.key(), u"off"_s);
    EXPECT_TRUE(peek.badgeFrame().isEmpty()) << "read anew at each drawing";
    EXPECT_FALSE(peek.grab().isNull());
}

} // namespace

/*
 * Exercises ClipboardPaletteModel over a real history store in a temporary folder, with in-memory
 * defaults and a fake clock. A test describes clips by age, kind, app and board, loads them into
 * the store, then drives the model and compares its results, selection, editor and signals. The
 * model is created on first use, so what is loaded before that is there from its start, while
 * later store changes reach it when the event loop runs. Tests use that gap to tell a
 * recomputation from a delivered notice. The time zone is fixed to Berlin because the date filter
 * works on local calendar days.
 */
#include "App/Session/ClipboardPaletteModel.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A fixed identity lets the tables below name the board before a store exists.
const QUuid workBoardID = QUuid::fromString(u"{0B0A0D00-1111-4222-8333-444444444444}"_s);

// Sets TZ for the lifetime of the object and restores the previous value, also when a check fails.
class ScopedTimeZone
{
public:
    // The old value is read in the member initialisers, before qputenv() overwrites it. tzset()
    // makes the C library take up the new zone, since changing the variable alone need not do
    // that.
    explicit ScopedTimeZone(const char *zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        // An unset variable has to be removed again and not restored as empty, because an empty TZ
        // is a setting of its own to the C library.
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from an empty one; qgetenv() returns an empty array for both.
    bool m_had;
    QByteArray m_previous;
};

// One clip of a test library. `text` is the text, an image's file name or a file's path.
struct Clip
{
    // The tables use designated initialisers, which have to follow the order of these members.
    QString text{};
    ClipboardItemKind kind = ClipboardItemKind::text;
    // How long before the fake clock's present moment the clip was last used; a smaller age lists
    // it earlier.
    std::chrono::seconds age{0};
    QString app{};                     // bundle identifier; empty: none
    std::optional<QUuid> board{};
    // Marks a clip written by the user and not captured. Such clips are listed in their board but
    // not in the history.
    bool manual = false;
    bool concealed = false;
    std::optional<QString> title{};
    QString appName = u"Tool"_s;       // empty: none
};

// `text` lands in a different field depending on the kind: an image gets it as file name, a file
// as its single path, and the other kinds as text. Clip{.text = "shot.png", .kind = image}
// therefore gives an item whose text is absent. The app name is dropped when there is no app, and
// the hash of text-like kinds is made with the text kind, so a link and a plain text with equal
// characters hash alike.
ClipboardItem makeItem(const Clip &c, const QDateTime &now)
{
    const bool image = c.kind == ClipboardItemKind::image;
    const bool file = c.kind == ClipboardItemKind::file;
    const QDateTime lastUsed = now.addSecs(-c.age.count());
    std::optional<QString> text;
    if (!image && !file)
        text = c.text;
    return ClipboardItem(
        QUuid::createUuid(), c.kind, text, std::nullopt,
        file ? std::optional<QStringList>(QStringList{c.text}) : std::nullopt,
        image ? std::optional<QString>(c.text) : std::nullopt, image ? std::optional<qint64>(64) : std::nullopt,
        image ? std::optional<qint64>(48) : std::nullopt,
        c.app.isEmpty() ? std::nullopt : std::optional<QString>(c.app),
        c.app.isEmpty() || c.appName.isEmpty() ? std::nullopt : std::optional<QString>(c.appName), lastUsed,
        lastUsed, c.board, c.title, c.manual,
        ClipboardItem::makeContentHash(image || file ? c.kind : ClipboardItemKind::text, c.text.toUtf8()),
        c.concealed);
}

// Reverses makeItem(): whichever field the clip's `text` went into is read back, so lists of
// labels can be compared with the texts in the tables.
QString labelOf(const ClipboardItem &item)
{
    if (item.text())
        return *item.text();
    if (item.imageFileName())
        return *item.imageFileName();
    return item.filePaths() ? item.filePaths()->join(u'\n') : u"?"_s;
}

template <typename Items>   // a list or a view of items
QStringList labels(const Items &items)
{
    QStringList result;
    for (const ClipboardItem &item : items)
        result.append(labelOf(item));
    return result;
}

// A store on a temporary folder with in-memory defaults and a fake clock (2024-05-01T09:00Z, which
// is 11:00 in Berlin), and the model over it. Calendar days are Berlin's.
class ClipboardPaletteModelTest : public ApplicationTest
{
protected:
    // The store keeps pointers to the defaults, the settings and the scheduler, all of which this
    // fixture holds. Without a valid temporary folder there is nowhere to put the library, hence
    // the assertion first.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        store = std::make_unique<ClipboardHistoryStore>(
            ClipboardHistoryStore::Environment{root.filePath(u"Clipboard"_s), &defaults, &AppSettings::of(defaults), &scheduler});
    }

    QDateTime now() const { return scheduler.now(); }

    // Replaces the store's items (and adds the work board when asked); returns the items in `clips`
    // order. A model that exists learns of it on the main run loop.
    QList<ClipboardItem> load(const QList<Clip> &clips, bool withWorkBoard = false)
    {
        // The items are built before the store is changed, so their identities can be returned to
        // the test in the order of `clips`.
        QList<ClipboardItem> made;
        for (const Clip &clip : clips)
            made.append(makeItem(clip, now()));
        store->replaceLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &boards) {
            items = made;
            // A test may call load() several times on one store. Items are replaced but boards are
            // kept, so without this check a second call would add the work board twice.
            const bool hasWorkBoard = std::any_of(boards.cbegin(), boards.cend(),
                                                  [](const Pinboard &board) { return board.id() == workBoardID; });
            if (withWorkBoard && !hasWorkBoard)
                boards.append(Pinboard(workBoardID, u"Work"_s, PinboardColor::blue, Pinboard::Kind::standard, now()));
        });
        return made;
    }
    // "card 1" ... "card n", in that display order.
    QList<ClipboardItem> loadCards(int n)
    {
        // Ages grow by 10 s per card: card 1 is 10 s old and card 3 is 30 s old, so newest first
        // equals the order of the numbers.
        QList<Clip> clips;
        for (int i = 1; i <= n; ++i)
            clips.append(Clip{.text = u"card %1"_s.arg(i), .age = std::chrono::seconds(i * 10)});
        return load(clips);
    }

    // Created on the first call and kept afterwards. Where a test calls this decides whether the
    // model starts with the store's content or has to hear of it through the event loop.
    ClipboardPaletteModel &model()
    {
        if (!m_model)
            m_model = std::make_unique<ClipboardPaletteModel>(*store, scheduler);
        return *m_model;
    }
    void destroyModel() { m_model.reset(); }

    // Reads the store itself, past the model's filters, so a test can check what was really saved
    // even when the clip is not listed.
    std::optional<ClipboardItem> storeItem(const QUuid &id) const
    {
        for (const ClipboardItem &item : store->items()) {
            if (item.id() == id)
                return item;
        }
        return std::nullopt;
    }
    // Deletes from the store without the model hearing of it yet.
    void removeFromStore(const QList<QUuid> &ids)
    {
        store->replaceLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &) {
            items.removeIf([&](const ClipboardItem &item) { return ids.contains(item.id()); });
        });
    }
    // Runs the event loop once, which is when queued store notices reach the model.
    static void deliver() { QCoreApplication::processEvents(); }

    // Declared first, so the zone is in force before the other members are built and is restored
    // after they are gone.
    ScopedTimeZone zone{"Europe/Berlin"};
    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    // Declared after the defaults and the scheduler it points to, so it is destroyed before them.
    std::unique_ptr<ClipboardHistoryStore> store;

private:
    // Last member, hence the first to be destroyed: the model refers to the store and the
    // scheduler.
    std::unique_ptr<ClipboardPaletteModel> m_model;
};

// Positions count from 0 in display order, so {0, 2, 4} stands for cards 1, 3 and 5.
QList<QUuid> idsOf(const QList<ClipboardItem> &items, std::initializer_list<int> positions)
{
    QList<QUuid> ids;
    for (int position : positions)
        ids.append(items.at(position).id());
    return ids;
}

// --- Results --------------------------------------------------------------------------------------

enum class ScopeChoice { history, work, prompts };

// The defaults restrict nothing, so a row states just the conditions it tests.
struct ResultCase
{
    const char *name = "";
    QString query{};
    ClipboardFilter filter = ClipboardFilter::all;
    std::optional<QString> app{};
    ClipboardDateFilter date = ClipboardDateFilter::any;
    ScopeChoice scope = ScopeChoice::history;
    // Labels in display order, newest first; the comparison is on order as well as content.
    QStringList expected{};
};

// Lets GoogleTest print the row's name instead of the raw bytes of the struct.
void PrintTo(const ResultCase &c, std::ostream *os)
{
    *os << c.name;
}

class ClipboardPaletteResultsTest : public ClipboardPaletteModelTest,
                                    public ::testing::WithParamInterface<ResultCase>
{
protected:
    // The clock stands at 11:00 on 1 May in Berlin. The first four clips (1 h to 5 h) fall on that
    // day, 30 h on the day before, 72 h within the week, 240 h (10 days) within the month, and 960
    // h (40 days) outside it. The last two are manual, so they appear in their boards and not in
    // the history. Apps, kinds and the word "alpha" are spread so that each condition cuts the
    // list at a different place.
    void loadLibrary()
    {
        load({
            Clip{.text = u"alpha note"_s, .age = 1h, .app = u"com.one"_s},
            Clip{.text = u"https://alpha.example/x"_s, .kind = ClipboardItemKind::url, .age = 2h, .app = u"com.two"_s},
            Clip{.text = u"alpha secret"_s, .age = 150min, .app = u"com.one"_s, .concealed = true,
                 .title = u"Bank"_s},
            Clip{.text = u"alpha pinned"_s, .age = 5h, .app = u"com.one"_s, .board = workBoardID},
            // 30 hours ago is 05:00 yesterday in Berlin.
            Clip{.text = u"#ff0000"_s, .kind = ClipboardItemKind::color, .age = 30h, .app = u"com.one"_s},
            Clip{.text = u"shot.png"_s, .kind = ClipboardItemKind::image, .age = 72h, .app = u"com.two"_s},
            Clip{.text = u"/home/u/report.pdf"_s, .kind = ClipboardItemKind::file, .age = 240h},
            Clip{.text = u"let alpha = 1;"_s, .kind = ClipboardItemKind::code, .age = 960h, .app = u"com.three"_s},
            Clip{.text = u"Summarise alpha"_s, .age = 5min, .board = Pinboard::promptsID(), .manual = true},
            Clip{.text = u"Beta draft"_s, .age = 20min, .board = workBoardID, .manual = true},
        }, true);
    }
};

TEST_P(ClipboardPaletteResultsTest, ListsWhatQueryKindAppDateAndScopeLetThrough)
{
    const ResultCase &c = GetParam();
    loadLibrary();
    ClipboardPaletteModel &m = model();
    // The scope is set first and the four conditions are then assigned in each row, defaults
    // included. The results compared are those after the last assignment.
    switch (c.scope) {
    case ScopeChoice::history: break;
    case ScopeChoice::work: m.setScope(ClipboardScope::pinboard(workBoardID)); break;
    case ScopeChoice::prompts: m.setScope(ClipboardScope::pinboard(Pinboard::promptsID())); break;
    }
    m.setQuery(c.query);
    m.setFilter(c.filter);
    m.setAppFilter(c.app);
    m.setDateFilter(c.date);
    // Each assignment after the scope can only narrow the list. A current item that was first is
    // therefore either still first or gone, and then the new first one replaces it, which is why
    // the checks below can expect the first result.
    EXPECT_EQ(labels(m.results()), c.expected);
    // The current item is always a listed one.
    if (c.expected.isEmpty())
        EXPECT_EQ(m.selectedID(), std::nullopt);
    else
        EXPECT_EQ(m.selectedID(), m.results().first().id());
}

// The captured clips, newest first, without the two manual ones. The date rows take prefixes of
// it: the first six end before the 10-day-old file, the first seven before the 40-day-old code.
const QStringList wholeHistory = {u"alpha note"_s, u"https://alpha.example/x"_s, u"alpha secret"_s,
                                  u"alpha pinned"_s, u"#ff0000"_s, u"shot.png"_s, u"/home/u/report.pdf"_s,
                                  u"let alpha = 1;"_s};

// Several rows pin down a rule. The query ignores case and surrounding spaces. A concealed clip is
// found by its title, not by its text, so "ALPHA" skips "alpha secret" while "bank" finds it. The
// app has to match in full: "com.on" finds nothing. Manual clips carry no app, so an app filter
// hides them in a board. Different conditions are combined, so today, com.one and "alpha" leave
// two of the clips.
INSTANTIATE_TEST_SUITE_P(
    Library, ClipboardPaletteResultsTest,
    ::testing::Values(
        ResultCase{.name = "Everything", .expected = wholeHistory},
        ResultCase{.name = "QueryOfSpacesListsEverything", .query = u"   "_s, .expected = wholeHistory},
        ResultCase{.name = "QueryInCapitalsSkipsConcealedText", .query = u"ALPHA"_s,
                   .expected = {u"alpha note"_s, u"https://alpha.example/x"_s, u"alpha pinned"_s,
                                u"let alpha = 1;"_s}},
        ResultCase{.name = "ConcealedFoundByTitle", .query = u"bank"_s, .expected = {u"alpha secret"_s}},
        ResultCase{.name = "KindUrlIsNotTextWithALink", .filter = ClipboardFilter::url,
                   .expected = {u"https://alpha.example/x"_s}},
        ResultCase{.name = "KindText", .filter = ClipboardFilter::text,
                   .expected = {u"alpha note"_s, u"alpha secret"_s, u"alpha pinned"_s}},
        ResultCase{.name = "KindImage", .filter = ClipboardFilter::image, .expected = {u"shot.png"_s}},
        ResultCase{.name = "KindColor", .filter = ClipboardFilter::color, .expected = {u"#ff0000"_s}},
        ResultCase{.name = "KindFile", .filter = ClipboardFilter::file, .expected = {u"/home/u/report.pdf"_s}},
        ResultCase{.name = "KindCodeWithQuery", .query = u"alpha"_s, .filter = ClipboardFilter::code,
                   .expected = {u"let alpha = 1;"_s}},
        ResultCase{.name = "App", .app = u"com.one"_s,
                   .expected = {u"alpha note"_s, u"alpha secret"_s, u"alpha pinned"_s, u"#ff0000"_s}},
        ResultCase{.name = "AppIsExact", .app = u"com.on"_s, .expected = {}},
        ResultCase{.name = "Today", .date = ClipboardDateFilter::today,
                   .expected = {u"alpha note"_s, u"https://alpha.example/x"_s, u"alpha secret"_s,
                                u"alpha pinned"_s}},
        ResultCase{.name = "Yesterday", .date = ClipboardDateFilter::yesterday, .expected = {u"#ff0000"_s}},
        ResultCase{.name = "Week", .date = ClipboardDateFilter::week, .expected = wholeHistory.mid(0, 6)},
        ResultCase{.name = "Month", .date = ClipboardDateFilter::month, .expected = wholeHistory.mid(0, 7)},
        ResultCase{.name = "TodayAppAndQueryTogether", .query = u"alpha"_s, .app = u"com.one"_s,
                   .date = ClipboardDateFilter::today, .expected = {u"alpha note"_s, u"alpha pinned"_s}},
        ResultCase{.name = "BoardListsManualAndCapturedItems", .scope = ScopeChoice::work,
                   .expected = {u"Beta draft"_s, u"alpha pinned"_s}},
        ResultCase{.name = "AppFilterHidesWrittenClips", .app = u"com.one"_s, .scope = ScopeChoice::work,
                   .expected = {u"alpha pinned"_s}},
        ResultCase{.name = "PromptsBoard", .query = u"alpha"_s, .filter = ClipboardFilter::text,
                   .scope = ScopeChoice::prompts, .expected = {u"Summarise alpha"_s}},
        ResultCase{.name = "PromptsBoardOtherKind", .filter = ClipboardFilter::code,
                   .scope = ScopeChoice::prompts, .expected = {}}),
    [](const auto &info) { return std::string(info.param.name); });

// 11 h before 11:00 is exactly 00:00 and counts as today. One second more is 23:59:59 of the day
// before and counts as yesterday, so midnight belongs to the day it starts.
TEST_F(ClipboardPaletteModelTest, DateFilterTakesCalendarDaysInTheLocalTimeZone)
{
    // Now is 11:00 in Berlin: local midnight was 11 hours ago (in UTC it was 9 hours ago).
    load({
        Clip{.text = u"at midnight"_s, .age = 11h},
        Clip{.text = u"just before midnight"_s, .age = 11h + 1s},
    });
    ClipboardPaletteModel &m = model();
    m.setDateFilter(ClipboardDateFilter::today);
    EXPECT_EQ(labels(m.results()), (QStringList{u"at midnight"_s}));
    m.setDateFilter(ClipboardDateFilter::yesterday);
    EXPECT_EQ(labels(m.results()), (QStringList{u"just before midnight"_s}));

    // The clock moves on: the filter is measured from the current date at every recomputation.
    scheduler.setNow(now().addDays(1));
    // Assigning the same query still recomputes. The date filter is still "yesterday", but a day
    // has passed, so the midnight clip has moved into it and the older one has dropped out.
    m.setQuery(QString());
    EXPECT_EQ(labels(m.results()), (QStringList{u"at midnight"_s}));
}

// A TZ that names no known zone leaves the C library on UTC; the date filter must still restrict.
TEST_F(ClipboardPaletteModelTest, DateFilterStillAppliesWhenTheSystemZoneIsUnknown)
{
    // Replaces the fixture's Berlin zone for this test and puts it back at the end. In UTC the
    // clock reads 09:00, so the clip from an hour ago is today's and the one from 48 h ago is not.
    const ScopedTimeZone unknown("Nowhere/Unknown");
    load({
        Clip{.text = u"an hour ago"_s, .age = 1h},
        Clip{.text = u"two days ago"_s, .age = 48h},
    });
    ClipboardPaletteModel &m = model();
    m.setDateFilter(ClipboardDateFilter::today);
    EXPECT_EQ(labels(m.results()), (QStringList{u"an hour ago"_s}));
}

TEST_F(ClipboardPaletteModelTest, EmptyStoreHasNoResultsAndNoSelection)
{
    ClipboardPaletteModel &m = model();
    EXPECT_TRUE(m.results().isEmpty());
    EXPECT_EQ(m.selectedID(), std::nullopt);
    EXPECT_EQ(m.previewID(), std::nullopt);
    // Resetting makes the first result current; with no results the selection has to stay empty.
    m.reset();
    EXPECT_TRUE(m.multiSelection().isEmpty());
    EXPECT_EQ(m.selectedID(), std::nullopt);
}

// Assigning a value that is already set must recompute the results without signalling a change.
// The test adds a clip behind the model's back and assigns again: if the clip shows up, the list
// was recomputed, and the signal count has to remain 1.
TEST_F(ClipboardPaletteModelTest, EveryAssignmentRecomputesButSignalsOnlyRealChanges)
{
    loadCards(2);
    ClipboardPaletteModel &m = model();

    QSignalSpy query(&m, &ClipboardPaletteModel::queryChanged);
    QSignalSpy filter(&m, &ClipboardPaletteModel::filterChanged);
    QSignalSpy appFilter(&m, &ClipboardPaletteModel::appFilterChanged);
    QSignalSpy dateFilter(&m, &ClipboardPaletteModel::dateFilterChanged);
    struct Setter
    {
        const char *name;
        std::function<void()> assign;
        QSignalSpy *changed;
    };
    // The setters run in this order and their values stay set, so by the last row all four
    // conditions apply. The clip added in each round passes them all: its text contains "card",
    // its kind is text, its app is com.one and it is from today.
    const QList<Setter> setters = {
        {"query", [&] { m.setQuery(u"card"_s); }, &query},
        {"filter", [&] { m.setFilter(ClipboardFilter::text); }, &filter},
        {"appFilter", [&] { m.setAppFilter(u"com.one"_s); }, &appFilter},
        {"dateFilter", [&] { m.setDateFilter(ClipboardDateFilter::today); }, &dateFilter},
    };
    int added = 0;
    for (const Setter &setter : setters) {
        SCOPED_TRACE(setter.name);
        setter.assign();
        // A copy the model has not been told of yet: only a recomputation can list it.
        const QString label = u"card new %1"_s.arg(++added);
        store->replaceLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &) {
            items.append(makeItem(Clip{.text = label, .app = u"com.one"_s}, now()));
        });
        // The store's notice is queued and the event loop is not run in this test, so the model
        // cannot have heard of the new clip by another way.
        ASSERT_FALSE(labels(m.results()).contains(label));
        setter.assign();
        EXPECT_TRUE(labels(m.results()).contains(label));
        EXPECT_EQ(setter.changed->count(), 1);
    }
}

TEST_F(ClipboardPaletteModelTest, ResultsSignalOnlyWhenTheListChanges)
{
    loadCards(3);
    ClipboardPaletteModel &m = model();
    QSignalSpy results(&m, &ClipboardPaletteModel::resultsChanged);
    QSignalSpy selected(&m, &ClipboardPaletteModel::selectedIDChanged);
    // The query is already empty, and the refresh finds the same three cards, so neither call may
    // signal.
    m.setQuery(QString());
    m.refreshResults(false);
    EXPECT_EQ(results.count(), 0);
    EXPECT_EQ(selected.count(), 0);
    // Narrows three cards to one and drops the current card 1, so the list and the current
    // identity each change once.
    m.setQuery(u"card 2"_s);
    EXPECT_EQ(results.count(), 1);
    EXPECT_EQ(selected.count(), 1);
}

// Assigning the present scope is a no-op that keeps the current card and the multi-selection.
// Another scope starts over: its first clip becomes current, and the multi-selection and its
// anchor are cleared.
TEST_F(ClipboardPaletteModelTest, SameScopeKeepsTheSelectionAnotherBoardResetsIt)
{
    const QList<ClipboardItem> items = load({
        Clip{.text = u"one"_s, .age = 1s},
        Clip{.text = u"two"_s, .age = 2s},
        Clip{.text = u"three"_s, .age = 3s},
        Clip{.text = u"w1"_s, .age = 4s, .board = workBoardID},
        Clip{.text = u"w2"_s, .age = 5s, .board = workBoardID},
    }, true);
    ClipboardPaletteModel &m = model();
    m.toggleSelection(items.at(2).id());   // [one, three], three current
    QSignalSpy scope(&m, &ClipboardPaletteModel::scopeChanged);

    m.setScope(ClipboardScope::history());
    EXPECT_EQ(scope.count(), 0);
    EXPECT_EQ(m.selectedID(), items.at(2).id());
    EXPECT_EQ(m.multiSelection().size(), 2);

    m.setScope(ClipboardScope::pinboard(workBoardID));
    EXPECT_EQ(scope.count(), 1);
    EXPECT_EQ(labels(m.results()), (QStringList{u"w1"_s, u"w2"_s}));
    EXPECT_EQ(m.selectedID(), items.at(3).id());
    EXPECT_TRUE(m.multiSelection().isEmpty());
    EXPECT_EQ(m.selectionAnchor(), std::nullopt);
}

TEST_F(ClipboardPaletteModelTest, StoreChangesArriveOnTheRunLoopAndMoveAStaleSelection)
{
    const QList<ClipboardItem> cards = loadCards(3);
    ClipboardPaletteModel &m = model();
    ASSERT_EQ(m.selectedID(), cards.at(0).id());

    // Removes the current card from the store. The model still lists three cards, because the
    // change waits for the event loop.
    removeFromStore({cards.at(0).id()});
    // Not inside the store's write.
    EXPECT_EQ(m.results().size(), 3);
    QSignalSpy results(&m, &ClipboardPaletteModel::resultsChanged);
    // wait() runs an event loop until the signal arrives, for at most 1000 ms, which delivers the
    // queued change.
    ASSERT_TRUE(results.wait(1000));
    EXPECT_EQ(labels(m.results()), (QStringList{u"card 2"_s, u"card 3"_s}));
    // The removed card was current, so the first card still listed takes over.
    EXPECT_EQ(m.selectedID(), cards.at(1).id());
}

TEST_F(ClipboardPaletteModelTest, TypingAndStoreChangesKeepAStillListedCurrentItem)
{
    const QList<ClipboardItem> cards = loadCards(3);
    ClipboardPaletteModel &m = model();
    // Two steps from card 1 make card 3 current. It stays listed through the query and the removal
    // of card 1, so its identity must not be signalled again.
    m.moveSelection(2);
    QSignalSpy selected(&m, &ClipboardPaletteModel::selectedIDChanged);

    m.setQuery(u"card"_s);
    EXPECT_EQ(m.selectedID(), cards.at(2).id());
    removeFromStore({cards.at(0).id()});
    deliver();
    EXPECT_EQ(labels(m.results()), (QStringList{u"card 2"_s, u"card 3"_s}));
    EXPECT_EQ(m.selectedID(), cards.at(2).id());
    EXPECT_EQ(selected.count(), 0);
}

// When cards leave the results, their identities leave the multi-selection and the rest keep their
// order. The anchor is kept even though its card is among the removed ones.
TEST_F(ClipboardPaletteModelTest, PrunesTheMultiSelectionInOrderAndKeepsTheAnchor)
{
    const QList<ClipboardItem> cards = loadCards(5);
    ClipboardPaletteModel &m = model();
    m.toggleSelection(cards.at(2).id());
    m.toggleSelection(cards.at(4).id());   // [1, 3, 5], anchor 5
    // Two toggles give three identities, because the first one also takes in card 1, which was
    // current.
    ASSERT_EQ(m.multiSelection(), idsOf(cards, {0, 2, 4}));

    removeFromStore({cards.at(2).id(), cards.at(4).id()});
    deliver();
    EXPECT_EQ(m.multiSelection(), idsOf(cards, {0}));
    EXPECT_EQ(m.selectionAnchor(), cards.at(4).id());

    m.setQuery(u"nothing like it"_s);
    EXPECT_TRUE(m.multiSelection().isEmpty());
}

TEST_F(ClipboardPaletteModelTest, PreviewClosesOnlyWhenItsItemLeavesTheResults)
{
    const QList<ClipboardItem> cards = loadCards(3);
    ClipboardPaletteModel &m = model();
    m.setSelectedID(cards.at(2).id());
    m.setPreviewID(cards.at(0).id());   // a preview need not be on the current item

    // Card 3 drops out, so the current item falls back to card 1. The preview already shows card
    // 1, which is still listed, and therefore stays open.
    m.setQuery(u"card 1"_s);
    EXPECT_EQ(m.selectedID(), cards.at(0).id());
    EXPECT_EQ(m.previewID(), cards.at(0).id());

    // Now card 1 itself leaves the results, and the preview has nothing left to show.
    m.setQuery(u"card 2"_s);
    EXPECT_EQ(m.previewID(), std::nullopt);
}

TEST_F(ClipboardPaletteModelTest, DeletedScopeBoardReturnsToHistoryRenamedBoardChangesNothing)
{
    load({
        Clip{.text = u"history one"_s, .age = 1s},
        Clip{.text = u"w1"_s, .age = 2s, .board = workBoardID},
    }, true);
    ClipboardPaletteModel &m = model();
    m.setScope(ClipboardScope::pinboard(workBoardID));

    // A recomputation would replace a stale current identity with the first result.
    const QUuid stale = QUuid::createUuid();
    // Plants an identity that is in no result. If it survives the rename, the results were not
    // recomputed.
    m.setSelectedID(stale);
    store->updatePinboard(workBoardID, u"Renamed"_s, PinboardColor::red);
    deliver();
    EXPECT_EQ(m.scope(), ClipboardScope::pinboard(workBoardID));
    EXPECT_EQ(m.selectedID(), stale);

    // Deleting the board keeps its clip: w1 is listed in the history afterwards, and the planted
    // identity is replaced by the first result.
    store->deletePinboard(workBoardID);
    deliver();
    EXPECT_EQ(m.scope(), ClipboardScope::history());
    EXPECT_EQ(labels(m.results()), (QStringList{u"history one"_s, u"w1"_s}));
    EXPECT_EQ(m.selectedID(), m.results().first().id());
}

TEST_F(ClipboardPaletteModelTest, DeliveriesAfterTheModelIsGoneAreDropped)
{
    loadCards(2);
    // Creates the model before the changes, so that the removal and the new board each have
    // something to notify. Both notices may still be queued when the model is destroyed.
    model();
    removeFromStore({store->items().first().id()});
    store->createPinboard(u"Later"_s);
    destroyModel();
    deliver();   // nothing to run against: must not touch the freed model
    SUCCEED();
}

TEST_F(ClipboardPaletteModelTest, ActiveFiltersAndScopeBoard)
{
    load({}, true);
    ClipboardPaletteModel &m = model();
    EXPECT_FALSE(m.hasActiveFilters());
    // Neither a query nor a board scope counts as an active filter; kind, app and date do.
    m.setQuery(u"x"_s);
    m.setScope(ClipboardScope::pinboard(workBoardID));
    EXPECT_FALSE(m.hasActiveFilters());
    ASSERT_TRUE(m.scopePinboard());
    EXPECT_EQ(m.scopePinboard()->name, u"Work"_s);

    for (const std::function<void()> &set :
         {std::function<void()>([&] { m.setFilter(ClipboardFilter::file); }),
          std::function<void()>([&] { m.setAppFilter(u"com.one"_s); }),
          std::function<void()>([&] { m.setDateFilter(ClipboardDateFilter::month); })}) {
        // Clears the previous filter, so that each one is shown to be enough on its own.
        m.reset();
        set();
        EXPECT_TRUE(m.hasActiveFilters());
    }
    EXPECT_EQ(m.scopePinboard(), std::nullopt);   // reset returned to the history
    // A scope may name a board that the store does not have. There is then no board to return, and
    // the caller gets an empty optional.
    m.setScope(ClipboardScope::pinboard(QUuid::createUuid()));
    EXPECT_EQ(m.scopePinboard(), std::nullopt);
}

// Apps are ordered by how many clips they have, equal counts stay in the order in which they first
// appear, and the list stops at 12. com.big has 1 + 4 = 5 clips and com.mid has 3, so they lead;
// ten of the twenty single apps fill the rest. com.nameless has ten clips but no name and is left
// out. The name comes from the app's first clip, so com.big stays "Big".
TEST_F(ClipboardPaletteModelTest, SourceAppsCountsEveryItemByApp)
{
    QList<Clip> clips;
    clips.append(Clip{.text = u"big 0"_s, .app = u"com.big"_s, .appName = u"Big"_s});
    for (int i = 0; i < 20; ++i)
        clips.append(Clip{.text = u"single %1"_s.arg(i), .app = u"com.single%1"_s.arg(i)});
    for (int i = 0; i < 3; ++i)
        clips.append(Clip{.text = u"mid %1"_s.arg(i), .app = u"com.mid"_s, .appName = u"Mid"_s});
    for (int i = 1; i < 5; ++i)   // later items with another name do not rename the app
        clips.append(Clip{.text = u"big %1"_s.arg(i), .app = u"com.big"_s, .appName = u"Bigger"_s});
    for (int i = 0; i < 10; ++i)   // no app name: not counted at all
        clips.append(Clip{.text = u"nameless %1"_s.arg(i), .app = u"com.nameless"_s, .appName = QString()});
    clips.append(Clip{.text = u"pinned single"_s, .board = Pinboard::favoritesID()});
    load(clips);

    const QList<ClipboardPaletteModel::SourceApp> apps = model().sourceApps();
    ASSERT_EQ(apps.size(), 12);
    EXPECT_EQ(apps.at(0), (ClipboardPaletteModel::SourceApp{u"com.big"_s, u"Big"_s}));
    EXPECT_EQ(apps.at(1), (ClipboardPaletteModel::SourceApp{u"com.mid"_s, u"Mid"_s}));
    for (int i = 2; i < 12; ++i)
        EXPECT_EQ(apps.at(i).bundleID, u"com.single%1"_s.arg(i - 2));
}

// --- Selection -----------------------------------------------------------------------------------

TEST_F(ClipboardPaletteModelTest, CommandClickTogglesCardsInResultsOrder)
{
    const QList<ClipboardItem> cards = loadCards(7);
    ClipboardPaletteModel &m = model();

    // On the current card alone: one identity, still a single selection.
    m.toggleSelection(cards.at(0).id());
    EXPECT_EQ(m.multiSelection(), idsOf(cards, {0}));
    EXPECT_FALSE(m.isSelected(cards.at(1).id()));
    m.toggleSelection(cards.at(0).id());
    ASSERT_TRUE(m.multiSelection().isEmpty());

    // Toggling card 5 on an empty selection also takes in the current card 1. Card 2 is then put
    // between them, because the identities follow the order of the results and not of the clicks.
    m.toggleSelection(cards.at(4).id());
    m.toggleSelection(cards.at(1).id());
    EXPECT_EQ(m.multiSelection(), idsOf(cards, {0, 1, 4}));
    EXPECT_EQ(m.selectedID(), cards.at(1).id());
    EXPECT_EQ(labels(m.selectedItems()), (QStringList{u"card 1"_s, u"card 2"_s, u"card 5"_s}));
    EXPECT_TRUE(m.isSelected(cards.at(4).id()));
    EXPECT_FALSE(m.isSelected(cards.at(2).id()));

    // Card 5 is deselected but still becomes the anchor. The current card does not change, since
    // card 2 remains selected.
    m.toggleSelection(cards.at(4).id());
    EXPECT_EQ(m.multiSelection(), idsOf(cards, {0, 1}));
    EXPECT_EQ(m.selectedID(), cards.at(1).id());
    EXPECT_EQ(m.selectionAnchor(), cards.at(4).id());

    // This deselects the current card itself, so the current identity moves to a card that is
    // still selected.
    m.toggleSelection(cards.at(1).id());
    EXPECT_EQ(m.multiSelection(), idsOf(cards, {0}));
    EXPECT_EQ(m.selectedID(), cards.at(0).id());
    EXPECT_EQ(labels(m.selectedItems()), (QStringList{u"card 1"_s}));
}

TEST_F(ClipboardPaletteModelTest, ShiftClickSelectsFromTheAnchor)
{
    const QList<ClipboardItem> cards = loadCards(8);
    ClipboardPaletteModel &m = model();
    m.setSelectedID(cards.at(2).id());

    // There is no anchor yet, so the current card at index 2 becomes it and the range runs from 2
    // to 6.
    m.extendSelection(cards.at(6).id());
    EXPECT_EQ(m.multiSelection(), idsOf(cards, {2, 3, 4, 5, 6}));
    EXPECT_EQ(m.selectedID(), cards.at(6).id());
    EXPECT_EQ(m.selectionAnchor(), cards.at(2).id());

    // The range is measured again from the same anchor, now backwards from 2 to 0. The earlier
    // cards 3 to 6 are dropped and not added to.
    m.extendSelection(cards.at(0).id());
    EXPECT_EQ(m.multiSelection(), idsOf(cards, {0, 1, 2}));
    EXPECT_EQ(m.selectedID(), cards.at(0).id());

    // An unlisted end changes nothing.
    m.extendSelection(QUuid::createUuid());
    EXPECT_EQ(m.multiSelection(), idsOf(cards, {0, 1, 2}));
}

TEST_F(ClipboardPaletteModelTest, ShiftArrowsGrowAndShrinkTheRange)
{
    const QList<ClipboardItem> cards = loadCards(6);
    ClipboardPaletteModel &m = model();

    // A step before the first card is held at index 0, yet it starts a range there, so one card is
    // selected.
    m.extendSelection(-1);
    EXPECT_EQ(m.multiSelection(), idsOf(cards, {0}));
    EXPECT_EQ(m.selectedID(), cards.at(0).id());

    for (int i = 0; i < 3; ++i)
        m.extendSelection(1);
    EXPECT_EQ(m.multiSelection(), idsOf(cards, {0, 1, 2, 3}));
    EXPECT_EQ(m.selectedID(), cards.at(3).id());
    // Moves the far end from index 3 back to 2 while the anchor stays at 0, so the range shrinks.
    m.extendSelection(-1);
    EXPECT_EQ(m.multiSelection(), idsOf(cards, {0, 1, 2}));
    EXPECT_EQ(m.selectedID(), cards.at(2).id());

    // An arrow move ends the range; the next Shift-arrow starts a new one at the current card.
    m.moveSelection(2);
    EXPECT_TRUE(m.multiSelection().isEmpty());
    EXPECT_EQ(m.selectionAnchor(), std::nullopt);
    m.extendSelection(1);
    EXPECT_EQ(m.multiSelection(), idsOf(cards, {4, 5}));
}

// The multi-selection is capped at 120 identities, here the first 120 of 500 cards. The anchor
// goes to the first card, while the current one stays at card 8.
TEST_F(ClipboardPaletteModelTest, SelectAllTakesTheFirst120)
{
    const QList<ClipboardItem> cards = loadCards(500);
    ClipboardPaletteModel &m = model();
    m.setSelectedID(cards.at(7).id());
    m.selectAll();
    ASSERT_EQ(m.multiSelection().size(), 120);
    EXPECT_EQ(m.multiSelection().first(), cards.at(0).id());
    EXPECT_EQ(m.multiSelection().last(), cards.at(119).id());
    EXPECT_EQ(m.selectionAnchor(), cards.at(0).id());
    EXPECT_EQ(m.selectedID(), cards.at(7).id());
    const QList<ClipboardItem> selected = m.selectedItems();
    ASSERT_EQ(selected.size(), 120);
    EXPECT_EQ(selected.at(119).id(), cards.at(119).id());
}

TEST_F(ClipboardPaletteModelTest, ArrowsClampAndAnOpenPreviewFollows)
{
    const QList<ClipboardItem> cards = loadCards(4);
    ClipboardPaletteModel &m = model();

    m.moveSelection(-1);
    EXPECT_EQ(m.selectedID(), cards.at(0).id());
    m.moveSelection(1);
    EXPECT_EQ(m.previewID(), std::nullopt);   // a closed preview stays closed

    m.togglePreview();
    EXPECT_EQ(m.previewID(), cards.at(1).id());
    // Four steps from index 1 would lead to 5; the move is held at the last index, 3, and the open
    // preview goes along.
    m.moveSelection(int(m.results().size()));
    EXPECT_EQ(m.selectedID(), cards.at(3).id());
    EXPECT_EQ(m.previewID(), cards.at(3).id());
    m.moveSelection(-int(m.results().size()));
    EXPECT_EQ(m.selectedID(), cards.at(0).id());
    m.togglePreview();
    EXPECT_EQ(m.previewID(), std::nullopt);
}

TEST_F(ClipboardPaletteModelTest, AStaleCurrentIdentityFallsBackToTheFirstCard)
{
    const QList<ClipboardItem> cards = loadCards(3);
    ClipboardPaletteModel &m = model();
    // An identity that no card has. The model keeps it but acts as if the first card were current,
    // so the step below leads from index 0 to index 1.
    m.setSelectedID(QUuid::createUuid());
    ASSERT_TRUE(m.selectedItem());
    EXPECT_EQ(m.selectedItem()->id(), cards.at(0).id());
    EXPECT_TRUE(m.isSelected(cards.at(0).id()));
    m.moveSelection(1);
    EXPECT_EQ(m.selectedID(), cards.at(1).id());
}

// With nothing listed, these calls must leave the current identity, the preview, the
// multi-selection and the anchor empty and must not reach into the empty list.
TEST_F(ClipboardPaletteModelTest, WithoutResultsSelectionOperationsDoNothing)
{
    ClipboardPaletteModel &m = model();
    const QUuid someone = QUuid::createUuid();
    EXPECT_EQ(m.selectedItem(), std::nullopt);
    EXPECT_TRUE(m.selectedItems().isEmpty());
    EXPECT_FALSE(m.isSelected(someone));
    m.moveSelection(1);
    m.extendSelection(1);
    m.togglePreview();
    EXPECT_EQ(m.selectedID(), std::nullopt);
    EXPECT_EQ(m.previewID(), std::nullopt);
    EXPECT_TRUE(m.multiSelection().isEmpty());
    m.selectAll();
    EXPECT_TRUE(m.multiSelection().isEmpty());
    EXPECT_EQ(m.selectionAnchor(), std::nullopt);
    EXPECT_TRUE(m.availableTransforms().isEmpty());
}

TEST_F(ClipboardPaletteModelTest, TransformStripHighlightWraps)
{
    load({Clip{.text = u"hello world"_s}});
    ClipboardPaletteModel &m = model();
    const qsizetype n = m.availableTransforms().size();
    // With a single transform, wrapping and staying put would look the same.
    ASSERT_GE(n, 2);
    const std::optional<QUuid> selected = m.selectedID();
    m.setShowingTransforms(true);
    // While the strip is shown, moveSelection() moves the transform highlight and not the card.
    // Unlike the cards, the strip wraps: one step back from 0 gives n - 1, and one step on returns
    // to 0.
    m.moveSelection(-1);
    EXPECT_EQ(m.transformIndex(), n - 1);
    m.moveSelection(1);
    EXPECT_EQ(m.transformIndex(), 0);
    EXPECT_EQ(m.selectedID(), selected);
}

TEST_F(ClipboardPaletteModelTest, ScopesCycleThroughTheBoardsAndWrap)
{
    load({Clip{.text = u"h"_s}, Clip{.text = u"w"_s, .age = 1s, .board = workBoardID}}, true);
    ClipboardPaletteModel &m = model();
    // The history comes first and the boards follow in the store's order. The work board was added
    // last, so a step back from the history has to reach it.
    QList<ClipboardScope> expected{ClipboardScope::history()};
    for (const Pinboard &board : store->pinboards())
        expected.append(ClipboardScope::pinboard(board.id()));
    ASSERT_EQ(m.availableScopes(), expected);
    ASSERT_EQ(expected.last(), ClipboardScope::pinboard(workBoardID));

    m.toggleSelection(m.results().first().id());
    m.cycleScope(false);
    EXPECT_EQ(m.scope(), ClipboardScope::pinboard(workBoardID));
    EXPECT_EQ(labels(m.results()), (QStringList{u"w"_s}));
    EXPECT_TRUE(m.multiSelection().isEmpty());
    m.cycleScope(true);
    EXPECT_EQ(m.scope(), ClipboardScope::history());

    // A scope that is not in the list counts as position 0, so the next one is the first board.
    m.setScope(ClipboardScope::pinboard(QUuid::createUuid()));
    m.cycleScope(true);
    EXPECT_EQ(m.scope(), expected.at(1));
}

// Moves fields away from their defaults and then checks that one reset() brings all of them back,
// lists the whole history with its first card current, and asks for focus exactly once.
TEST_F(ClipboardPaletteModelTest, ResetPreparesAFreshPalette)
{
    const QList<ClipboardItem> items = load({
        Clip{.text = u"first"_s, .age = 1s},
        Clip{.text = u"second"_s, .age = 2s},
        Clip{.text = u"w1"_s, .age = 3s, .board = workBoardID},
        Clip{.text = u"w2"_s, .age = 4s, .board = workBoardID},
    }, true);
    ClipboardPaletteModel &m = model();
    m.setScope(ClipboardScope::pinboard(workBoardID));
    m.setQuery(u"w"_s);
    m.setFilter(ClipboardFilter::text);
    m.setAppFilter(u"com.none"_s);
    m.setDateFilter(ClipboardDateFilter::week);
    // No clip comes from com.none, so that filter empties the list. It is lifted again because the
    // toggle and the preview below need listed cards.
    m.setAppFilter(std::nullopt);
    m.toggleSelection(items.at(3).id());
    m.togglePreview();
    m.setShowingTransforms(true);
    m.setTransformIndex(2);
    m.beginNewItem();
    m.setPinboardNaming(PinboardNaming::newBoard());
    const int focus = m.focusRequest();
    QSignalSpy focusSpy(&m, &ClipboardPaletteModel::focusRequestChanged);

    m.reset();
    EXPECT_EQ(m.query(), QString());
    EXPECT_EQ(m.filter(), ClipboardFilter::all);
    EXPECT_EQ(m.appFilter(), std::nullopt);
    EXPECT_EQ(m.dateFilter(), ClipboardDateFilter::any);
    EXPECT_EQ(m.scope(), ClipboardScope::history());
    EXPECT_EQ(labels(m.results()), (QStringList{u"first"_s, u"second"_s, u"w1"_s, u"w2"_s}));
    EXPECT_EQ(m.selectedID(), items.at(0).id());
    EXPECT_TRUE(m.multiSelection().isEmpty());
    EXPECT_EQ(m.selectionAnchor(), std::nullopt);
    EXPECT_EQ(m.previewID(), std::nullopt);
    EXPECT_FALSE(m.isShowingTransforms());
    EXPECT_EQ(m.transformIndex(), 0);
    EXPECT_EQ(m.editor(), std::nullopt);
    EXPECT_EQ(m.pinboardNaming(), std::nullopt);
    EXPECT_EQ(m.focusRequest(), focus + 1);
    EXPECT_EQ(focusSpy.count(), 1);

    // Already in the history, reset still makes the first card current.
    m.setSelectedID(items.at(1).id());
    // The scope is already the history, and assigning an unchanged scope keeps the selection, so
    // reset() has to choose the first card by itself.
    m.reset();
    EXPECT_EQ(m.selectedID(), items.at(0).id());
}

TEST_F(ClipboardPaletteModelTest, PlainFieldsSignalOnlyRealChanges)
{
    loadCards(2);
    ClipboardPaletteModel &m = model();
    const QUuid first = m.results().first().id();
    QSignalSpy selected(&m, &ClipboardPaletteModel::selectedIDChanged);
    QSignalSpy multi(&m, &ClipboardPaletteModel::multiSelectionChanged);
    QSignalSpy preview(&m, &ClipboardPaletteModel::previewIDChanged);
    QSignalSpy strip(&m, &ClipboardPaletteModel::showingTransformsChanged);
    QSignalSpy index(&m, &ClipboardPaletteModel::transformIndexChanged);
    QSignalSpy focus(&m, &ClipboardPaletteModel::focusRequestChanged);
    QSignalSpy editor(&m, &ClipboardPaletteModel::editorChanged);
    QSignalSpy naming(&m, &ClipboardPaletteModel::pinboardNamingChanged);
    // The second round assigns the same values again, so each of the eight signals may have fired
    // just once afterwards.
    for (int i = 0; i < 2; ++i) {
        m.setSelectedID(m.results().last().id());
        m.setMultiSelection({first});
        m.setPreviewID(first);
        m.setShowingTransforms(true);
        m.setTransformIndex(1);
        m.setFocusRequest(3);
        m.setEditor(ClipboardEditorState{std::nullopt, workBoardID, u"t"_s, u"x"_s, true});
        m.setPinboardNaming(PinboardNaming::rename(workBoardID));
    }
    for (QSignalSpy *spy : {&selected, &multi, &preview, &strip, &index, &focus, &editor, &naming})
        EXPECT_EQ(spy->count(), 1);
    // Another payload is another value.
    m.setPinboardNaming(PinboardNaming::rename(Pinboard::favoritesID()));
    m.setPinboardNaming(PinboardNaming::newBoard());
    // One change to the work board's rename, one to the favourites' and one to a new board make
    // three.
    EXPECT_EQ(naming.count(), 3);
}

// --- Editor and pinboard naming --------------------------------------------------------------------

TEST_F(ClipboardPaletteModelTest, NewClipGoesIntoTheScopeBoardOrThePromptsBoard)
{
    const QList<ClipboardItem> items = load({
        Clip{.text = u"h1"_s, .age = 1s},
        Clip{.text = u"w1"_s, .age = 2s, .board = workBoardID},
    }, true);
    ClipboardPaletteModel &m = model();
    m.togglePreview();
    m.setShowingTransforms(true);

    // Opening the editor closes the preview and the strip but leaves the current card and the
    // scope as they were.
    m.beginNewItem();
    EXPECT_EQ(m.editor(), (ClipboardEditorState{std::nullopt, Pinboard::promptsID(), QString(), QString(), true}));
    EXPECT_EQ(m.previewID(), std::nullopt);
    EXPECT_FALSE(m.isShowingTransforms());
    EXPECT_EQ(m.selectedID(), items.at(0).id());
    EXPECT_EQ(m.scope(), ClipboardScope::history());

    m.setScope(ClipboardScope::pinboard(workBoardID));
    m.beginNewItem();
    ASSERT_TRUE(m.editor());
    EXPECT_EQ(m.editor()->pinboardID, workBoardID);
}

struct BeginEditingCase
{
    const char *name;
    Clip clip;
    bool inWorkScope;
    // The board the editor is expected to propose, which can differ from the clip's own when the
    // clip has none.
    QUuid board;
    // The text expected in the editor, empty for clips that can only be renamed.
    QString text;
    bool allowsTextEditing;
};

void PrintTo(const BeginEditingCase &c, std::ostream *os)
{
    *os << c.name;
}

class ClipboardPaletteBeginEditingTest : public ClipboardPaletteModelTest,
                                         public ::testing::WithParamInterface<BeginEditingCase> {};

// Compares the whole editor state at once: identity, board, title, text and whether the text may
// be edited. A clip without a title gives an empty title.
TEST_P(ClipboardPaletteBeginEditingTest, FillsTheEditorFromTheClip)
{
    const BeginEditingCase &c = GetParam();
    const ClipboardItem item = load({c.clip}, true).first();
    ClipboardPaletteModel &m = model();
    if (c.inWorkScope)
        m.setScope(ClipboardScope::pinboard(workBoardID));
    m.beginEditing(item);
    EXPECT_EQ(m.editor(), (ClipboardEditorState{item.id(), c.board, c.clip.title.value_or(QString()), c.text,
                                                c.allowsTextEditing}));
}

// The proposed board is the clip's own if it has one, otherwise the board in view, otherwise the
// prompts board. The favourite clip keeps its board even when seen from the work scope. Text and
// code are editable; image, file and concealed clips open with an empty text and allow only a new
// title.
INSTANTIATE_TEST_SUITE_P(
    Clips, ClipboardPaletteBeginEditingTest,
    ::testing::Values(
        BeginEditingCase{"TextInTheHistory", Clip{.text = u"some text"_s, .title = u"Note"_s}, false,
                         Pinboard::promptsID(), u"some text"_s, true},
        BeginEditingCase{"TextKeepsItsOwnBoard", Clip{.text = u"fav"_s, .board = Pinboard::favoritesID()}, true,
                         Pinboard::favoritesID(), u"fav"_s, true},
        BeginEditingCase{"UnpinnedTextSeenInABoardScope", Clip{.text = u"loose"_s}, true, workBoardID,
                         u"loose"_s, true},
        BeginEditingCase{"CodeIsEditable", Clip{.text = u"int x;"_s, .kind = ClipboardItemKind::code}, false,
                         Pinboard::promptsID(), u"int x;"_s, true},
        BeginEditingCase{"ImageIsRenameOnly", Clip{.text = u"shot.png"_s, .kind = ClipboardItemKind::image,
                                                   .title = u"Screen"_s},
                         false, Pinboard::promptsID(), QString(), false},
        BeginEditingCase{"FileIsRenameOnly", Clip{.text = u"/tmp/a.txt"_s, .kind = ClipboardItemKind::file}, false,
                         Pinboard::promptsID(), QString(), false},
        // The concealed text must not reach editor state that could later be saved as a clip.
        BeginEditingCase{"ConcealedIsRenameOnlyWithoutItsText",
                         Clip{.text = u"hunter2"_s, .concealed = true, .title = u"Bank"_s}, false,
                         Pinboard::promptsID(), QString(), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ClipboardPaletteModelTest, NamingANewBoardCreatesItAndShowsIt)
{
    loadCards(2);
    ClipboardPaletteModel &m = model();
    const qsizetype before = store->pinboards().size();
    m.setPinboardNaming(PinboardNaming::newBoard());
    // Surrounding white space is trimmed, so the board is called "Recipes". The scope moves to the
    // new board, which is empty, hence no results and no current item.
    m.commitPinboardName(u"  Recipes \n"_s);
    ASSERT_EQ(store->pinboards().size(), before + 1);
    const Pinboard board = store->pinboards().last();
    EXPECT_EQ(board.name, u"Recipes"_s);
    EXPECT_EQ(board.kind, Pinboard::Kind::standard);
    EXPECT_EQ(m.scope(), ClipboardScope::pinboard(board.id()));
    EXPECT_TRUE(m.results().isEmpty());
    EXPECT_EQ(m.selectedID(), std::nullopt);
    EXPECT_EQ(m.pinboardNaming(), std::nullopt);
}

TEST_F(ClipboardPaletteModelTest, NameFieldAlwaysClosesAndChangesOnlyWhatItNames)
{
    struct Case
    {
        const char *name;
        std::optional<PinboardNaming> naming;
        QString typed;
        QString workName;   // the work board's name afterwards
    };
    const QList<Case> cases = {
        {"BlankNewName", PinboardNaming::newBoard(), u" \t\n "_s, u"Work"_s},
        {"Rename", PinboardNaming::rename(workBoardID), u"  Projects "_s, u"Projects"_s},
        {"BlankRename", PinboardNaming::rename(workBoardID), u"   "_s, u"Work"_s},
        {"RenameOfAVanishedBoard", PinboardNaming::rename(QUuid::createUuid()), u"Other"_s, u"Work"_s},
        {"FieldNotOpen", std::nullopt, u"Other"_s, u"Work"_s},
    };
    // The rows share one store and one model. load() does not touch an existing work board, so its
    // name is set back at the end of each round.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load({}, true);
        ClipboardPaletteModel &m = model();
        m.setPinboardNaming(c.naming);
        const QList<Pinboard> before = store->pinboards();
        m.commitPinboardName(c.typed);
        EXPECT_EQ(m.pinboardNaming(), std::nullopt);
        EXPECT_EQ(m.scope(), ClipboardScope::history());
        // None of the rows may add a board, not even the one that names a new board with a blank
        // text.
        ASSERT_EQ(store->pinboards().size(), before.size());
        const std::optional<Pinboard> work = store->pinboardWithID(workBoardID);
        ASSERT_TRUE(work);
        EXPECT_EQ(work->name, c.workName);
        EXPECT_EQ(work->color, PinboardColor::blue);
        // Reset the board's name for the next row.
        store->updatePinboard(workBoardID, u"Work"_s, std::nullopt);
    }
}

// The title is trimmed when saved, while the text keeps its outer spaces, since they may be part
// of the content. The clip is changed in place: its identity is the same and the store still has
// two items.
TEST_F(ClipboardPaletteModelTest, CommittingAnEditedClipSavesTitleAndText)
{
    const QList<ClipboardItem> items = load({
        Clip{.text = u"first"_s, .age = 1s},
        Clip{.text = u"old text"_s, .age = 2s},
    });
    ClipboardPaletteModel &m = model();
    m.beginEditing(items.at(1));
    ClipboardEditorState state = *m.editor();
    state.title = u"  Renamed \n"_s;
    state.text = u" new text "_s;
    m.setEditor(state);

    EXPECT_TRUE(m.commitEditor());
    const std::optional<ClipboardItem> saved = storeItem(items.at(1).id());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->customTitle(), u"Renamed"_s);
    EXPECT_EQ(saved->text(), u" new text "_s);
    EXPECT_EQ(store->items().size(), 2);
    EXPECT_EQ(m.selectedID(), items.at(1).id());
    EXPECT_EQ(m.editor(), std::nullopt);
}

// For an image, commitEditor() stores the trimmed title and ignores whatever is in the text field.
// Text, kind and content hash stay as they were.
TEST_F(ClipboardPaletteModelTest, RenameOnlyEditorSavesOnlyTheTitle)
{
    const ClipboardItem image = load({Clip{.text = u"shot.png"_s, .kind = ClipboardItemKind::image}}).first();
    ClipboardPaletteModel &m = model();
    m.beginEditing(image);
    ClipboardEditorState state = *m.editor();
    state.title = u"  Holiday  "_s;
    state.text = u"typed into a field that is not saved"_s;
    m.setEditor(state);

    EXPECT_TRUE(m.commitEditor());
    const std::optional<ClipboardItem> saved = storeItem(image.id());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->customTitle(), u"Holiday"_s);
    EXPECT_EQ(saved->text(), std::nullopt);
    EXPECT_EQ(saved->kind(), ClipboardItemKind::image);
    EXPECT_EQ(saved->contentHash(), image.contentHash());
}

TEST_F(ClipboardPaletteModelTest, SavingANewClipShowsItInItsBoard)
{
    load({Clip{.text = u"card 1"_s, .age = 1s}});
    ClipboardPaletteModel &m = model();
    m.setQuery(u"card"_s);
    m.beginNewItem();
    m.setEditor(ClipboardEditorState{std::nullopt, Pinboard::promptsID(), u"Poem"_s, u"Write a haiku"_s, true});

    EXPECT_TRUE(m.commitEditor());
    // The view follows the saved clip into its board and the query is cleared. The old query
    // "card" does not occur in "Write a haiku" and would have hidden the clip.
    EXPECT_EQ(m.scope(), ClipboardScope::pinboard(Pinboard::promptsID()));
    EXPECT_EQ(m.query(), QString());
    EXPECT_EQ(m.editor(), std::nullopt);
    ASSERT_TRUE(m.selectedID());
    const std::optional<ClipboardItem> saved = storeItem(*m.selectedID());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->text(), u"Write a haiku"_s);
    EXPECT_EQ(saved->customTitle(), u"Poem"_s);
    EXPECT_TRUE(saved->isManual());
    EXPECT_EQ(saved->pinboardID(), Pinboard::promptsID());
    EXPECT_EQ(labels(m.results()), (QStringList{u"Write a haiku"_s}));
}

// A written clip has no source app, so the app filter that stays set hides it. selectedID() still
// names the new clip, while selectedItem() falls back to the first visible result, "captured".
TEST_F(ClipboardPaletteModelTest, ANewClipHiddenByAFilterLeavesTheFirstVisibleResultCurrent)
{
    load({Clip{.text = u"captured"_s, .age = 1s, .app = u"com.one"_s, .board = workBoardID}}, true);
    ClipboardPaletteModel &m = model();
    m.setScope(ClipboardScope::pinboard(workBoardID));
    m.setAppFilter(u"com.one"_s);
    m.beginNewItem();
    m.setEditor(ClipboardEditorState{std::nullopt, workBoardID, QString(), u"written"_s, true});

    EXPECT_TRUE(m.commitEditor());
    EXPECT_EQ(labels(m.results()), (QStringList{u"captured"_s}));
    ASSERT_TRUE(m.selectedID());
    EXPECT_EQ(storeItem(*m.selectedID())->text(), u"written"_s);
    ASSERT_TRUE(m.selectedItem());
    EXPECT_EQ(m.selectedItem()->text(), u"captured"_s);
}

// Three commits that have to fail: a blank text, a target board that no longer exists, and no open
// editor. A failed commit returns false, leaves the store alone and keeps what was typed in the
// editor.
TEST_F(ClipboardPaletteModelTest, NothingToSaveKeepsTheEditorOpen)
{
    load({Clip{.text = u"h"_s}}, true);
    ClipboardPaletteModel &m = model();

    m.beginNewItem();
    const ClipboardEditorState blank{std::nullopt, Pinboard::promptsID(), u"Kept title"_s, u" \n\t"_s, true};
    m.setEditor(blank);
    const QList<ClipboardItem> before = store->items();
    EXPECT_FALSE(m.commitEditor());
    EXPECT_EQ(m.editor(), blank);
    EXPECT_EQ(store->items(), before);

    // The target board was deleted while the editor was open.
    m.setScope(ClipboardScope::pinboard(workBoardID));
    m.beginNewItem();
    const ClipboardEditorState orphan{std::nullopt, workBoardID, QString(), u"lost board"_s, true};
    m.setEditor(orphan);
    // The event loop is not run after this, so the model has not heard of the deletion and
    // commitEditor() has to find out from the store. No clip was in the board, so the items still
    // compare equal to `before`.
    store->deletePinboard(workBoardID);
    EXPECT_FALSE(m.commitEditor());
    EXPECT_EQ(m.editor(), orphan);
    EXPECT_EQ(store->items(), before);

    m.setEditor(std::nullopt);
    EXPECT_FALSE(m.commitEditor());
}

// Saving a text that the history already holds adds no second item. The existing clip is put into
// the chosen board and becomes current, and it still counts as captured, not as written.
TEST_F(ClipboardPaletteModelTest, ANewClipWithExistingTextReusesThatClip)
{
    const ClipboardItem existing = load({Clip{.text = u"same text"_s, .age = 1h}}).first();
    ClipboardPaletteModel &m = model();
    m.beginNewItem();
    m.setEditor(ClipboardEditorState{std::nullopt, Pinboard::promptsID(), QString(), u"same text"_s, true});

    EXPECT_TRUE(m.commitEditor());
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_EQ(m.selectedID(), existing.id());
    const std::optional<ClipboardItem> linked = storeItem(existing.id());
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->pinboardID(), Pinboard::promptsID());
    EXPECT_FALSE(linked->isManual());
}

TEST_F(ClipboardPaletteModelTest, AnEditedClipDeletedMeanwhileIsSavedAsANewClip)
{
    const ClipboardItem item = load({Clip{.text = u"draft"_s, .board = workBoardID}}, true).first();
    ClipboardPaletteModel &m = model();
    m.beginEditing(item);
    ClipboardEditorState state = *m.editor();
    state.text = u"rescued"_s;
    m.setEditor(state);
    // Deleted from the store without the model being told. The commit does not find the clip and
    // saves the edited text as a new manual clip with a new identity, in the board the editor had.
    removeFromStore({item.id()});

    EXPECT_TRUE(m.commitEditor());
    ASSERT_EQ(store->items().size(), 1);
    const ClipboardItem saved = store->items().first();
    EXPECT_NE(saved.id(), item.id());
    EXPECT_EQ(saved.text(), u"rescued"_s);
    EXPECT_EQ(saved.pinboardID(), workBoardID);
    EXPECT_TRUE(saved.isManual());
    EXPECT_EQ(m.scope(), ClipboardScope::pinboard(workBoardID));
    EXPECT_EQ(m.selectedID(), saved.id());
}

// A rename-only editor has no text of its own to save: with its clip gone, nothing is written.
TEST_F(ClipboardPaletteModelTest, RenameOnlyEditorOfAVanishedClipSavesNothing)
{
    const QList<ClipboardItem> items = load({
        Clip{.text = u"shot.png"_s, .kind = ClipboardItemKind::image, .age = 1s},
        Clip{.text = u"/tmp/report.pdf"_s, .kind = ClipboardItemKind::file, .age = 2s},
        Clip{.text = u"hunter2"_s, .age = 3s, .concealed = true, .title = u"Bank"_s},
        Clip{.text = u"keep"_s, .age = 4s},
    });
    ClipboardPaletteModel &m = model();
    // Goes through the three kinds of clip that can only be renamed. The fourth clip stays in the
    // store, so the comparison below is not made on an empty list.
    for (int i : {0, 1, 2}) {
        SCOPED_TRACE(labelOf(items.at(i)).toStdString());
        m.beginEditing(items.at(i));
        ClipboardEditorState state = *m.editor();
        state.title = u"New title"_s;
        state.text = u"text typed anyway"_s;
        m.setEditor(state);
        removeFromStore({items.at(i).id()});
        // Taken after the removal, so it shows the commit's effect alone.
        const QList<ClipboardItem> before = store->items();

        EXPECT_FALSE(m.commitEditor());
        EXPECT_EQ(store->items(), before);
        EXPECT_EQ(m.editor(), state);
    }
}

// --- Transforms offered ----------------------------------------------------------------------------

TEST_F(ClipboardPaletteModelTest, TransformsFollowTheCurrentItem)
{
    const QList<ClipboardItem> items = load({
        Clip{.text = u"HELLO THERE"_s, .age = 1s},
        Clip{.text = u"shot.png"_s, .kind = ClipboardItemKind::image, .age = 2s},
        Clip{.text = u"/tmp/a file.txt"_s, .kind = ClipboardItemKind::file, .age = 3s},
        Clip{.text = u"hidden words"_s, .age = 4s, .concealed = true},
        Clip{.text = u"plain words"_s, .age = 5s},
    });
    ClipboardPaletteModel &m = model();
    // A transform that would not change the text is not offered: "HELLO THERE" is already in
    // capitals, so uppercase is missing and lowercase is there. The strip has at most ten entries.
    const QList<ClipboardTransform> upper = m.availableTransforms();
    EXPECT_FALSE(upper.contains(ClipboardTransform::uppercase));
    EXPECT_TRUE(upper.contains(ClipboardTransform::lowercase));
    EXPECT_LE(upper.size(), 10);

    // An image, a file and a concealed clip offer no transforms, the last one although it has a
    // text.
    for (int i : {1, 2, 3}) {
        SCOPED_TRACE(labelOf(items.at(i)).toStdString());
        m.setSelectedID(items.at(i).id());
        EXPECT_TRUE(m.availableTransforms().isEmpty());
    }
    m.setSelectedID(items.at(4).id());
    // For an ordinary text the model offers just what applicableTransforms() returns for it, in
    // the same order.
    EXPECT_EQ(m.availableTransforms(), applicableTransforms(u"plain words"_s));
    EXPECT_TRUE(m.availableTransforms().contains(ClipboardTransform::uppercase));
}

} // namespace

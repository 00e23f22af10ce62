/*
 * Checks which clips and pinboards are offered for choosing, in what order, and with what wording.
 * Small builders make clips in memory, and further helpers take such a clip by value and return it
 * altered, so they can be nested to combine states. The tests pass these clips in lists to a
 * query, or singly to ClipEntity::make, then compare ids or display strings. Rules with several
 * cases are tables whose row name goes into SCOPED_TRACE, so a failure tells which row broke. Clip
 * dates count back from one fixed instant, which keeps the order independent of the clock.
 */
#include "App/Intents/ClipChooser.h"
#include "App/Intents/ClipQuery.h"
#include "App/Intents/PinboardQuery.h"

#include <gtest/gtest.h>

#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// A larger minutesAgo makes an older clip: 10 gives base minus 600 seconds, used for both dates.
// Each call draws a new id, so clips with equal text can still be told apart. The source app name
// is Editor for every clip built here, which matters to searches, since they look at that name
// too.
ClipboardItem item(ClipboardItemKind kind, std::optional<QString> text, int minutesAgo = 0)
{
    const QDateTime when = base.addSecs(-60 * minutesAgo);
    return ClipboardItem(QUuid::createUuid(), kind, text, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, u"org.example.Editor"_s, u"Editor"_s, when, when,
                         std::nullopt, std::nullopt, false,
                         ClipboardItem::makeContentHash(ClipboardItemKind::text, text.value_or(QString()).toUtf8()));
}

ClipboardItem textItem(const QString &text, int minutesAgo = 0)
{
    return item(ClipboardItemKind::text, text, minutesAgo);
}

QList<QUuid> idsOf(const QList<ClipEntity> &entities)
{
    QList<QUuid> ids;
    for (const ClipEntity &entity : entities)
        ids.append(entity.id);
    return ids;
}

QList<QUuid> idsOf(const QList<ClipboardItem> &items)
{
    QList<QUuid> ids;
    for (const ClipboardItem &entry : items)
        ids.append(entry.id());
    return ids;
}

struct CandidateCase
{
    const char *name;
    ClipboardItem item;
    bool offered;
};

// Only the name is set and no such file is created, so the tests that use this depend on the item
// having a file name, not on an image on disk.
ClipboardItem withImageFile(ClipboardItem entry)
{
    entry.setImageFileName(u"A.png"_s);
    return entry;
}

ClipboardItem concealed(ClipboardItem entry)
{
    entry.setConcealed(true);
    return entry;
}

// The clip has non-empty text as well as a path, so when a test expects it to be left out, lack of
// text can't be the reason: its kind is.
ClipboardItem files()
{
    ClipboardItem entry = item(ClipboardItemKind::file, u"/tmp/a"_s);
    entry.setFilePaths(QStringList{u"/tmp/a"_s});
    return entry;
}

TEST(ClipQueryTest, OffersTextWithContentAndImagesWithAFileOnly)
{
    const CandidateCase cases[] = {
        {"Text", textItem(u"hello"_s), true},
        {"BlankTextCounts", textItem(u"   "_s), true},
        {"EmptyText", textItem(QString()), false},
        {"NoText", item(ClipboardItemKind::code, std::nullopt), false},
        {"Code", item(ClipboardItemKind::code, u"int x;"_s), true},
        {"Link", item(ClipboardItemKind::url, u"https://a.example"_s), true},
        {"Colour", item(ClipboardItemKind::color, u"#ff0000"_s), true},
        {"ImageWithFile", withImageFile(item(ClipboardItemKind::image, std::nullopt)), true},
        {"ImageWithoutFile", item(ClipboardItemKind::image, std::nullopt), false},
        {"Files", files(), false},
        // Concealed items never leave in bulk.
        {"ConcealedText", concealed(textItem(u"sk-secret"_s)), false},
    };
    for (const CandidateCase &row : cases) {
        SCOPED_TRACE(row.name);
        // Each query holds just the row's clip, so the count is 1 when it is offered and 0 when it
        // is not.
        EXPECT_EQ(ClipQuery({row.item}, {}).candidates().size(), row.offered ? 1 : 0);
    }
}

TEST(ClipQueryTest, CandidatesAreMostRecentFirstAndStableOnEqualDates)
{
    const ClipboardItem older = textItem(u"older"_s, 10);
    const ClipboardItem sameA = textItem(u"same a"_s, 5);
    const ClipboardItem newest = textItem(u"newest"_s, 0);
    const ClipboardItem sameB = textItem(u"same b"_s, 5);
    // The input is deliberately out of date order. The two clips of equal date must keep their
    // input order, sameA before sameB, which an unstable sort would not guarantee.
    const ClipQuery query({older, sameA, newest, sameB}, {});
    EXPECT_EQ(idsOf(query.candidates()), (QList<QUuid>{newest.id(), sameA.id(), sameB.id(), older.id()}));
}

TEST(ClipQueryTest, SuggestsTheThirtyMostRecent)
{
    // 45 lies above the limit of thirty and 12 below it, so both the cut and the short list are
    // tried.
    for (const int count : {45, 12}) {
        SCOPED_TRACE(count);
        QList<ClipboardItem> items;
        for (int i = 0; i < count; ++i)
            items.append(textItem(u"clip %1"_s.arg(i), count - i));   // the last is the newest
        const QList<ClipEntity> suggested = ClipQuery(items, {}).suggestedEntities();
        // This stops the test on a wrong size, because first() and last() below must not be called
        // on an empty list.
        ASSERT_EQ(suggested.size(), std::min(count, 30));
        EXPECT_EQ(suggested.first().id, items.last().id());
        // The oldest clip kept: with 45 clips it is index 45 - 30 = 15, and with 12 it is index 0,
        // as nothing is cut.
        EXPECT_EQ(suggested.last().id, items.at(count - suggested.size()).id());
    }
}

TEST(ClipQueryTest, SearchKeepsTheFiftyMostRecentMatches)
{
    QList<ClipboardItem> items;
    for (int i = 0; i < 80; ++i)
        items.append(textItem(u"match %1"_s.arg(i), 80 - i));
    // The newest clip of all, but no match. Had the limit been applied before the search, it would
    // take one of the fifty places and only 49 matches would be found.
    items.append(textItem(u"other"_s, 0));
    const QList<ClipEntity> found = ClipQuery(items, {}).entitiesMatching(u"MATCH"_s);
    ASSERT_EQ(found.size(), 50);
    // Index 79 is one minute old, the newest match; fifty matches counted back from it end at
    // index 30.
    EXPECT_EQ(found.first().id, items.at(79).id());
    EXPECT_EQ(found.last().id, items.at(30).id());
}

struct MatchCase
{
    const char *name;
    ClipboardItem item;
    QString query;
    bool found;
};

ClipboardItem titled(ClipboardItem entry, const QString &title)
{
    entry.setCustomTitle(title);
    return entry;
}

// The file name is needed as well as the words: an image without one is not a candidate, so a
// search would not find it.
ClipboardItem recognized(const QString &words)
{
    ClipboardItem entry = withImageFile(item(ClipboardItemKind::image, std::nullopt));
    entry.setRecognizedText(words);
    return entry;
}

TEST(ClipQueryTest, SearchRules)
{
    // Rows expecting no match still hold the searched word somewhere, except the untrimmed and
    // empty queries: "tmp" is in the file clip's text and "stripe" in the concealed clip's title.
    // This shows that the kind or the concealment excludes them.
    const MatchCase cases[] = {
        {"IgnoresCase", textItem(u"Hello World"_s), u"hello WORLD"_s, true},
        {"IgnoresCaseBeyondAscii", textItem(u"ÉCOLE"_s), u"école"_s, true},
        {"QueryIsNotTrimmed", textItem(u"hello"_s), u" hello"_s, false},
        {"EmptyQueryMatchesNothing", textItem(u"hello"_s), QString(), false},
        {"CustomTitle", titled(textItem(u"body"_s), u"Greeting"_s), u"greet"_s, true},
        {"SourceAppName", textItem(u"body"_s), u"editor"_s, true},
        {"RecognisedTextOfAnImage", recognized(u"invoice total"_s), u"TOTAL"_s, true},
        {"ConcealedNotByItsText", concealed(textItem(u"sk-live-key"_s)), u"live"_s, false},
        {"ConcealedNotEvenByItsTitle", concealed(titled(textItem(u"sk-live-key"_s), u"Stripe"_s)), u"stripe"_s, false},
        {"FilesNever", files(), u"tmp"_s, false},
    };
    for (const MatchCase &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClipQuery({row.item}, {}).entitiesMatching(row.query).size(), row.found ? 1 : 0);
    }
}

// Lookup by id is wider than candidates(): it returns the file clip that suggestions and searches
// leave out.
TEST(ClipQueryTest, EntitiesByIdentifierFollowTheIdentifiersAndFindAnyItem)
{
    const QList<Pinboard> boards = Pinboard::defaults();
    ClipboardItem file = files();
    file.setPinboardID(Pinboard::favoritesID());
    const ClipboardItem text = textItem(u"hello"_s);
    const ClipQuery query({text, file}, boards);

    // Four ids go in and three entities come out: the unknown id is dropped without leaving a gap,
    // and the repeated one is answered twice.
    const QList<ClipEntity> found = query.entities({file.id(), QUuid::createUuid(), text.id(), file.id()});
    EXPECT_EQ(idsOf(found), (QList<QUuid>{file.id(), text.id(), file.id()}));
    EXPECT_EQ(found.first().detail, u"File \u00B7 Favorites"_s);
    EXPECT_EQ(found.first().symbol, u"doc"_s);
}

struct EntityCase
{
    const char *name;
    ClipboardItem item;
    QString title;
    QString detail;
    QString symbol;
};

ClipboardItem inBoard(ClipboardItem entry, const QUuid &board)
{
    entry.setPinboardID(board);
    return entry;
}

TEST(ClipQueryTest, EntityTitleDetailAndSymbol)
{
    const QList<Pinboard> boards = Pinboard::defaults();
    // Titles are trimmed and cut to the first line. A board id that matches none of the boards
    // adds nothing to the detail. A concealed clip is titled Hidden unless it has a custom title,
    // which is shown trimmed. The blank row takes its expected title from displayTitle(), so the
    // fallback wording is not fixed here.
    const EntityCase cases[] = {
        {"Text", textItem(u"  first line\nsecond"_s), u"first line"_s, u"Text"_s, u"text.alignleft"_s},
        {"BlankText", textItem(u"   "_s), textItem(u"   "_s).displayTitle(), u"Text"_s, u"text.alignleft"_s},
        {"CodeInFavorites", inBoard(item(ClipboardItemKind::code, u"int x;"_s), Pinboard::favoritesID()),
         u"int x;"_s, u"Code \u00B7 Favorites"_s, u"chevron.left.forwardslash.chevron.right"_s},
        {"BoardThatIsGone", inBoard(item(ClipboardItemKind::url, u"https://a.example"_s), QUuid::createUuid()),
         u"https://a.example"_s, u"Link"_s, u"link"_s},
        {"Concealed", concealed(textItem(u"sk-live"_s)), u"Hidden"_s, u"Text"_s, u"text.alignleft"_s},
        {"ConcealedWithTitle", concealed(titled(textItem(u"sk-live"_s), u" Stripe "_s)), u"Stripe"_s,
         u"Text"_s, u"text.alignleft"_s},
        {"Colour", item(ClipboardItemKind::color, u"#ff0000"_s), u"#ff0000"_s, u"Color"_s, u"paintpalette.fill"_s},
        {"Image", withImageFile(item(ClipboardItemKind::image, std::nullopt)), u"Image"_s, u"Image"_s, u"photo"_s},
    };
    for (const EntityCase &row : cases) {
        SCOPED_TRACE(row.name);
        const ClipEntity entity = ClipEntity::make(row.item, boards);
        EXPECT_EQ(entity.id, row.item.id());
        EXPECT_EQ(entity.title, row.title);
        EXPECT_EQ(entity.detail, row.detail);
        EXPECT_EQ(entity.symbol, row.symbol);
    }
}

// The chooser's line under each title says what the card's footer says, never the title again.
TEST(ClipQueryTest, ChooserDescriptionAddsTheCardsFooterToTheKind)
{
    const QList<Pinboard> boards = Pinboard::defaults();
    // With its size known, an image shows it in the title, "Image 64×48", leaving just the kind
    // for the description. Without a size the title is already "Image", so the description is
    // empty.
    ClipboardItem sized = withImageFile(item(ClipboardItemKind::image, std::nullopt));
    sized.setImagePixelWidth(64);
    sized.setImagePixelHeight(48);
    const struct
    {
        const char *name;
        ClipboardItem item;
        QString description;
    } cases[] = {
        {"Text", textItem(u"two words"_s), u"Text \u00B7 9 characters"_s},
        {"CodeInFavorites", inBoard(item(ClipboardItemKind::code, u"int x;"_s), Pinboard::favoritesID()),
         u"Code \u00B7 Favorites \u00B7 6 characters"_s},
        {"Link", item(ClipboardItemKind::url, u"https://www.a.example/page"_s), u"Link \u00B7 a.example"_s},
        {"Colour", item(ClipboardItemKind::color, u"#ff0000"_s), u"Color \u00B7 #FF0000"_s},
        {"Concealed", concealed(textItem(u"sk-live"_s)), u"Text"_s},
        {"ImageWithItsSize", sized, u"Image"_s},
        {"ImageOfUnknownSize", withImageFile(item(ClipboardItemKind::image, std::nullopt)), QString()},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClipChooser::description(ClipEntity::make(row.item, boards)), row.description);
    }
    EXPECT_EQ(ClipEntity::make(sized, boards).title, u"Image 64\u00D748"_s);
}

TEST(PinboardQueryTest, FollowsTheStoreOrderOnce)
{
    QList<Pinboard> boards = Pinboard::defaults();
    boards.append(Pinboard(QUuid::createUuid(), u"Work"_s, PinboardColor::blue, Pinboard::Kind::standard, base));
    const PinboardQuery query(boards);

    const QList<PinboardEntity> all = query.suggestedEntities();
    // The defaults supply two boards, so the appended Work board is third, at index 2.
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all.at(0), (PinboardEntity{Pinboard::favoritesID(), u"Favorites"_s}));
    EXPECT_EQ(all.at(2).name, u"Work"_s);

    // Unlike clips looked up by id, boards come back in store order and once each: asking for 2,
    // 0, 2 and an unknown id yields 0, then 2.
    const QList<PinboardEntity> chosen =
        query.entities({boards.at(2).id(), boards.at(0).id(), boards.at(2).id(), QUuid::createUuid()});
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen.at(0).id, boards.at(0).id());
    EXPECT_EQ(chosen.at(1).id, boards.at(2).id());
    EXPECT_TRUE(PinboardQuery(QList<Pinboard>{}).suggestedEntities().isEmpty());
}

} // namespace

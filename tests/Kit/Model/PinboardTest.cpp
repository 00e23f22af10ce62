/*
 * Checks pinboards, their colours and kinds, and the scope value that selects either the history
 * or one board. Small helpers build a valid board or its JSON form, and the table tests then vary
 * a colour or a single field, so a failure points at that one change. Boards are compared whole,
 * which makes ID, name, colour, kind and creation time all count in the migration and round-trip
 * tests.
 */
#include "Kit/Model/Pinboard.h"

#include <gtest/gtest.h>

#include <QSet>

#include <nlohmann/json.hpp>

#include "Kit/Model/ClipboardScope.h"
#include "Kit/Support/Json.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

using Json::Value;
using C = PinboardColor;

const QUuid kUserBoardID = QUuid::fromString(u"A1B2C3D4-0000-4000-8000-00000000BEEF");
const QDateTime kBoardCreated(QDate(2024, 5, 1), QTime(9, 30, 0), Qt::UTC);

Pinboard userBoard(PinboardColor color, QUuid id = kUserBoardID)
{
    return Pinboard(id, u"Work"_s, color, Pinboard::Kind::standard, kBoardCreated);
}

// Changes a copy, so the defaults stay as they are. Index 1 must be the prompts board, which the
// BuiltInBoards test confirms.
Pinboard promptsBoard(PinboardColor color)
{
    Pinboard board = Pinboard::defaults().at(1);
    board.color = color;
    return board;
}

Value boardObject()
{
    return Value{{"id", "A1B2C3D4-0000-4000-8000-00000000BEEF"},
                 {"name", "Work"},
                 {"color", "teal"},
                 {"kind", "standard"},
                 {"createdAt", "2024-05-01T09:30:00Z"}};
}

} // namespace

TEST(PinboardTest, BuiltInBoards)
{
    // The IDs are spelled out as literals because toJson() writes them into the output: a changed
    // ID would no longer match a board encoded earlier.
    EXPECT_EQ(Json::encodeUuid(Pinboard::favoritesID()), "6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E01");
    EXPECT_EQ(Json::encodeUuid(Pinboard::promptsID()), "6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E02");
    EXPECT_EQ(Pinboard::promptsOrangeMigrationKey(), u"migration.promptsBoardOrange"_s);

    const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    const QList<Pinboard> expected = {
        Pinboard(Pinboard::favoritesID(), u"Favorites"_s, C::yellow, Pinboard::Kind::standard, distantPast),
        Pinboard(Pinboard::promptsID(), u"AI Prompts"_s, C::orange, Pinboard::Kind::prompts, distantPast),
    };
    EXPECT_EQ(Pinboard::defaults(), expected);
    EXPECT_FALSE(Pinboard::defaults().at(0).isPrompts());
    EXPECT_TRUE(Pinboard::defaults().at(1).isPrompts());
}

TEST(PinboardTest, ColourNamesAndOrder)
{
    const QList<PinboardColor> declared = {C::red,    C::orange, C::yellow, C::green,
                                           C::mint,   C::teal,   C::blue,   C::indigo,
                                           C::purple, C::pink,   C::gray};
    EXPECT_EQ(allPinboardColors(), declared);
    EXPECT_EQ(title(C::gray), u"Gray"_s);
    EXPECT_EQ(title(C::indigo), u"Indigo"_s);
    for (PinboardColor color : declared) {
        SCOPED_TRACE(rawValue(color).toStdString());
        EXPECT_EQ(fromRawValue<PinboardColor>(rawValue(color)), color);
        // Holds because each title is the raw value with a capital first letter, as in Gray and
        // gray. A colour with a two-word title would need another check.
        EXPECT_EQ(title(color).toLower(), rawValue(color));
    }
    EXPECT_EQ(fromRawValue<PinboardColor>(u"Red"), std::nullopt);
    EXPECT_EQ(fromRawValue<PinboardColor>(u"grey"), std::nullopt);
    EXPECT_EQ(rawValue(Pinboard::Kind::prompts), u"prompts"_s);
    EXPECT_EQ(fromRawValue<Pinboard::Kind>(u"standard"), Pinboard::Kind::standard);
    EXPECT_EQ(fromRawValue<Pinboard::Kind>(u"Prompts"), std::nullopt);
}

TEST(PinboardTest, SuggestedColour)
{
    const QList<PinboardColor> all = allPinboardColors();
    struct Row { const char *name; QList<PinboardColor> used; PinboardColor expected; };
    // The first unused colour is taken from a preference order that differs from the declared one:
    // it starts blue, green, orange and ends with gray. Once all eleven are in use, the length of
    // the used list, duplicates included, modulo 11 gives the index. So 12 entries give index 1,
    // green, even though blue has been used only once, and 21 give index 10, gray.
    const Row rows[] = {
        {"nothing used", {}, C::blue},
        {"only the built-ins", {C::yellow, C::orange}, C::blue},
        {"second new board", {C::blue, C::yellow, C::orange}, C::green},
        {"third new board skips the built-in orange", {C::green, C::blue, C::yellow, C::orange}, C::pink},
        {"duplicates do not hide a free colour", {C::blue, C::blue, C::green}, C::orange},
        {"all eleven once: 11 mod 11", all, C::blue},
        {"all eleven plus red: 12 mod 11", all + QList{C::red}, C::green},
        {"all eleven twice: 22 mod 11", all + all, C::blue},
        {"all eleven plus ten: 21 mod 11", all + all.mid(0, 10), C::gray},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(suggestedPinboardColor(row.used), row.expected);
    }
}

TEST(PinboardTest, PromptsBoardMigration)
{
    struct Row {
        const char *name;
        QList<Pinboard> boards;
        QList<Pinboard> expected;
        bool changed;
    };
    const Row rows[] = {
        {"purple prompts board becomes orange",
         {Pinboard::defaults().at(0), promptsBoard(C::purple)},
         {Pinboard::defaults().at(0), promptsBoard(C::orange)}, true},
        {"a user's purple board is never touched",
         {userBoard(C::purple), promptsBoard(C::purple)},
         {userBoard(C::purple), promptsBoard(C::orange)}, true},
        {"teal prompts board stays", {promptsBoard(C::teal), userBoard(C::purple)},
         {promptsBoard(C::teal), userBoard(C::purple)}, false},
        {"no prompts board", {userBoard(C::purple)}, {userBoard(C::purple)}, false},
        {"empty list", {}, {}, false},
        {"only the first prompts board counts",
         {promptsBoard(C::teal), promptsBoard(C::purple)},
         {promptsBoard(C::teal), promptsBoard(C::purple)}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto [boards, changed] = Pinboard::migratePromptsBoardColor(row.boards);
        EXPECT_EQ(boards, row.expected);
        // Checked apart from the list, since a wrong flag would not show in the boards. It must be
        // true only when a colour was really replaced.
        EXPECT_EQ(changed, row.changed);
    }
}

TEST(PinboardTest, JsonRoundTripIncludingTheDistantPast)
{
    for (const Pinboard &board : Pinboard::defaults() + QList{userBoard(C::mint)}) {
        SCOPED_TRACE(board.name.toStdString());
        // Goes through text instead of handing the JSON value straight back, so writing and
        // parsing are covered along with the field conversions.
        const auto parsed = Json::parse(Json::write(board.toJson()));
        ASSERT_TRUE(parsed.ok());
        const auto decoded = Pinboard::fromJson(parsed.value());
        ASSERT_TRUE(decoded.ok()) << decoded.error().toStdString();
        EXPECT_EQ(decoded.value(), board);
    }
    // Compares the exact text, so the key order counts too: id, name, color, kind, createdAt,
    // which is not alphabetical. The year 1 must be padded to four digits.
    EXPECT_EQ(Pinboard::defaults().at(1).toJson().dump(),
              R"({"id":"6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E02","name":"AI Prompts",)"
              R"("color":"orange","kind":"prompts","createdAt":"0001-01-01T00:00:00Z"})");
}

TEST(PinboardTest, DecodeFailures)
{
    // With erase set, the value is ignored and the key is removed. A missing key and a key holding
    // null are separate cases, and both must fail.
    struct Row { const char *key; Value value; bool erase; };
    const Row rows[] = {
        {"id", {}, true},          {"name", {}, true},         {"color", {}, true},
        {"kind", {}, true},        {"createdAt", {}, true},    {"name", nullptr, false},
        {"color", nullptr, false}, {"color", "magenta", false}, {"color", "Teal", false},
        {"kind", "pinned", false}, {"id", "board-1", false},   {"name", 5, false},
        {"createdAt", "2024-05-01", false}, {"color", 3, false},
    };
    for (const Row &row : rows) {
        Value object = boardObject();
        if (row.erase)
            object.erase(row.key);
        else
            object[row.key] = row.value;
        SCOPED_TRACE(object.dump());
        const auto result = Pinboard::fromJson(object);
        ASSERT_FALSE(result.ok());
        // The quotes around the key matter: a bare id would also be found inside a word such as
        // invalid.
        EXPECT_TRUE(result.error().contains(u'"' + QLatin1StringView(row.key) + u'"'))
            << result.error().toStdString();
    }
    // The untouched object must decode; otherwise the rows above could fail for a reason other
    // than their own change.
    EXPECT_TRUE(Pinboard::fromJson(boardObject()).ok());
}

TEST(ClipboardScopeTest, EqualityAndHashing)
{
    const ClipboardScope history = ClipboardScope::history();
    const ClipboardScope favorites = ClipboardScope::pinboard(Pinboard::favoritesID());
    const ClipboardScope work = ClipboardScope::pinboard(kUserBoardID);

    EXPECT_TRUE(history.isHistory());
    EXPECT_EQ(history.pinboardID(), std::nullopt);
    EXPECT_EQ(work.pinboardID(), kUserBoardID);
    EXPECT_EQ(history, ClipboardScope::history());
    EXPECT_NE(history, ClipboardScope::pinboard(QUuid()));   // even the null UUID is a board
    EXPECT_NE(favorites, work);
    EXPECT_EQ(work, ClipboardScope::pinboard(kUserBoardID));

    // Four entries go in but the last equals work, so three remain. This needs equal scopes to
    // have equal hashes, as does the lookup below with a newly built scope.
    const QSet<ClipboardScope> scopes = {history, favorites, work, ClipboardScope::pinboard(kUserBoardID)};
    EXPECT_EQ(scopes.size(), 3);
    EXPECT_TRUE(scopes.contains(ClipboardScope::pinboard(Pinboard::favoritesID())));
}

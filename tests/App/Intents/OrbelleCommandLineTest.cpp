#include "App/Intents/OrbelleCommandLine.h"

#include <gtest/gtest.h>

#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

QStringList words(const QString &line)
{
    return QString(u"orbelle "_s + line).split(u' ', Qt::SkipEmptyParts);
}

TEST(OrbelleCommandLineTest, TellsCommandsFromAppLaunches)
{
    EXPECT_TRUE(OrbelleCommandLine::isCommand(words(u"recent"_s)));
    EXPECT_TRUE(OrbelleCommandLine::isCommand(words(u"--help"_s)));
    EXPECT_FALSE(OrbelleCommandLine::isCommand(words(QString())));
    EXPECT_FALSE(OrbelleCommandLine::isCommand({u"orbelle"_s, u"orbelle://settings?pane=general"_s}));
}

TEST(OrbelleCommandLineTest, ParsesValidCommands)
{
    const QString board = u"6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E01"_s;
    struct Case
    {
        const char *name;
        QStringList arguments;
        QString verb;
        QStringList operands;
        std::optional<QString> pinboard;
        bool json;
    };
    const Case cases[] = {
        {"Recent", words(u"recent"_s), u"recent"_s, {}, std::nullopt, false},
        {"RecentCountJson", words(u"recent 3 --json"_s), u"recent"_s, {u"3"_s}, std::nullopt, true},
        {"JsonFirst", words(u"--json recent 50"_s), u"recent"_s, {u"50"_s}, std::nullopt, true},
        {"SaveTextWithBoard", {u"orbelle"_s, u"save-text"_s, u"two words"_s, u"--pinboard"_s, board},
         u"save-text"_s, {u"two words"_s}, board, false},
        {"SaveTextOfADashText", {u"orbelle"_s, u"save-text"_s, u"--"_s, u"--json"_s}, u"save-text"_s,
         {u"--json"_s}, std::nullopt, false},
        {"SaveClipboardBoardEquals", words(u"save-clipboard --pinboard="_s + board), u"save-clipboard"_s,
         {}, board, false},
        {"CopyWithoutID", words(u"copy"_s), u"copy"_s, {}, std::nullopt, false},
        {"CopyID", words(u"copy "_s + board.toLower()), u"copy"_s, {board.toLower()}, std::nullopt, false},
        {"Search", words(u"search hello"_s), u"search"_s, {u"hello"_s}, std::nullopt, false},
        {"Help", words(u"recent --help"_s), u"help"_s, {}, std::nullopt, false},
        {"PinboardsByID", words(u"pinboards "_s + board), u"pinboards"_s, {board}, std::nullopt, false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        QString error;
        const auto command = OrbelleCommandLine::parse(row.arguments, &error);
        ASSERT_TRUE(command) << error.toStdString();
        EXPECT_EQ(command->verb, row.verb);
        if (row.verb != u"help") {
            EXPECT_EQ(command->arguments, row.operands);
        }
        EXPECT_EQ(command->pinboard, row.pinboard);
        EXPECT_EQ(command->json, row.json);
    }
}

TEST(OrbelleCommandLineTest, RefusesBadCommandsWithAReason)
{
    const QStringList bad[] = {
        words(u"fly"_s),
        words(u"recent 0"_s),
        words(u"recent 51"_s),
        words(u"recent three"_s),
        words(u"recent 3 4"_s),
        words(u"copy not-an-id"_s),
        words(u"save-text"_s),
        words(u"search"_s),
        words(u"save-clipboard --pinboard"_s),
        words(u"save-clipboard --pinboard Work"_s),
        words(u"recent --pinboard 6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E01"_s),
        words(u"recent --verbose"_s),
        words(u"clips"_s),
        words(u"--json"_s),
    };
    for (const QStringList &arguments : bad) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QString error;
        EXPECT_FALSE(OrbelleCommandLine::parse(arguments, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(OrbelleCommandLineTest, OneLineEscapesLineBreaksTabsAndBackslashes)
{
    EXPECT_EQ(OrbelleCommandLine::oneLine(u"a\nb\tc\\d\r"_s), u"a\\nb\\tc\\\\d\\r"_s);
    EXPECT_EQ(OrbelleCommandLine::oneLine(u"plain é"_s), u"plain é"_s);
}

} // namespace

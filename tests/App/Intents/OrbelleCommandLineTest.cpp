#include "App/Intents/OrbelleCommandLine.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

#include "Kit/Support/BuildVersion.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

QStringList words(const QString &line)
{
    return QString(u"orbelle "_s + line).split(u' ', Qt::SkipEmptyParts);
}

// The command line's own form of the arguments: UTF-8, as the program receives them.
std::vector<std::string> commandLineTestArguments(const QStringList &arguments)
{
    std::vector<std::string> converted;
    for (const QString &argument : arguments)
        converted.push_back(argument.toStdString());
    return converted;
}

QStringList commandLineTestStrings(const std::vector<std::string> &strings)
{
    QStringList converted;
    for (const std::string &text : strings)
        converted.append(QString::fromStdString(text));
    return converted;
}

// What a stream received, read back from the start.
QString commandLineTestContents(FILE *stream)
{
    std::fflush(stream);
    std::rewind(stream);
    QByteArray bytes;
    char buffer[4096];
    for (size_t read; (read = std::fread(buffer, 1, sizeof(buffer), stream)) > 0;)
        bytes.append(buffer, qsizetype(read));
    return QString::fromUtf8(bytes);
}

// Every start of `orbelle`: the app starts only for no argument, a link or an option of its own;
// everything else is a command, answered at once when it needs no app (help, version, a mistake).
TEST(OrbelleCommandLineTest, CommandWordsAndTheirExitCodes)
{
    enum class Expect { startsApp, asksTheApp, answered };
    struct Case
    {
        QStringList arguments;   // after the program name
        Expect expect;
        int status = 0;          // answered: the exit code
        QString out = {};        // answered: standard output begins with this
        QString err = {};        // answered: standard error, whole
    };
    const QString unknown = u"orbelle: unknown command '%1' (see orbelle --help)\n"_s;
    const Case cases[] = {
        // The app: nothing, a link of ours in any case of its scheme, an option the app takes.
        {{}, Expect::startsApp},
        {{u"orbelle://settings?pane=general"_s}, Expect::startsApp},
        {{u"orbelle:settings"_s}, Expect::startsApp},
        {{u"ORBELLE://settings"_s}, Expect::startsApp},
        {{u"-platform"_s, u"xcb"_s}, Expect::startsApp},
        {{u"-session"_s, u"1234abcd"_s}, Expect::startsApp},
        // Words that are no verb: typos, another scheme's link, a verb's wrong case.
        {{u"frobnicate"_s}, Expect::answered, 2, {}, unknown.arg(u"frobnicate"_s)},
        {{u"recnet"_s, u"5"_s}, Expect::answered, 2, {}, unknown.arg(u"recnet"_s)},
        {{u"save-txt"_s, u"x"_s}, Expect::answered, 2, {}, unknown.arg(u"save-txt"_s)},
        {{u"Recent"_s}, Expect::answered, 2, {}, unknown.arg(u"Recent"_s)},
        {{u"https://orbelle.example/"_s}, Expect::answered, 2, {}, unknown.arg(u"https://orbelle.example/"_s)},
        {{u"orbelle"_s}, Expect::answered, 2, {}, unknown.arg(u"orbelle"_s)},
        {{u""_s}, Expect::answered, 2, {}, unknown.arg(QString())},
        // Options: the command's own, and ones nobody takes.
        {{u"--frobnicate"_s}, Expect::answered, 2, {},
         u"orbelle: unknown option '--frobnicate' (see orbelle --help)\n"_s},
        {{u"-x"_s}, Expect::answered, 2, {}, unknown.arg(u"-x"_s)},
        {{u"--json"_s}, Expect::answered, 2, {}, u"orbelle: no command given (see orbelle --help)\n"_s},
        {{u"--help"_s}, Expect::answered, 0, u"Usage: orbelle"_s, {}},
        {{u"-h"_s}, Expect::answered, 0, u"Usage: orbelle"_s, {}},
        {{u"help"_s}, Expect::answered, 0, u"Usage: orbelle"_s, {}},
        {{u"--version"_s}, Expect::answered, 0, u"Orbelle "_s + BuildVersion::version() + u'\n', {}},
        // Verbs: bad arguments are refused before any call, good ones ask the app.
        {{u"recent"_s, u"0"_s}, Expect::answered, 2, {},
         u"orbelle: the count must be a whole number from 1 to 50 (see orbelle --help)\n"_s},
        {{u"recent"_s, u"1"_s}, Expect::asksTheApp},
        {{u"--json"_s, u"recent"_s}, Expect::asksTheApp},
        {{u"save-text"_s, u"x"_s}, Expect::asksTheApp},
        {{u"save-selection"_s}, Expect::asksTheApp},
        {{u"copy"_s}, Expect::asksTheApp},
    };
    for (const Case &row : cases) {
        const QStringList arguments = QStringList{u"orbelle"_s} + row.arguments;
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const bool startsApp = OrbelleCommandLine::startsApp(commandLineTestArguments(arguments));
        EXPECT_EQ(startsApp, row.expect == Expect::startsApp);
        if (startsApp)
            continue;
        FILE *out = std::tmpfile();
        FILE *err = std::tmpfile();
        ASSERT_TRUE(out && err);
        const std::optional<int> status = OrbelleCommandLine::answerWithoutApp(commandLineTestArguments(arguments), out, err);
        const QString printed = commandLineTestContents(out);
        const QString complaint = commandLineTestContents(err);
        std::fclose(out);
        std::fclose(err);
        if (row.expect == Expect::asksTheApp) {
            EXPECT_EQ(status, std::nullopt);
            EXPECT_TRUE(printed.isEmpty() && complaint.isEmpty());
            continue;
        }
        EXPECT_EQ(status, row.status);
        EXPECT_TRUE(printed.startsWith(row.out)) << printed.toStdString();
        EXPECT_EQ(printed.isEmpty(), row.out.isEmpty());
        EXPECT_EQ(complaint, row.err);
    }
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
        std::string error;
        const auto command = OrbelleCommandLine::parse(commandLineTestArguments(row.arguments), &error);
        ASSERT_TRUE(command) << error;
        EXPECT_EQ(QString::fromStdString(command->verb), row.verb);
        if (row.verb != u"help") {
            EXPECT_EQ(commandLineTestStrings(command->arguments), row.operands);
        }
        EXPECT_EQ(command->pinboard.has_value(), row.pinboard.has_value());
        EXPECT_EQ(QString::fromStdString(command->pinboard.value_or(std::string())), row.pinboard.value_or(QString()));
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
        std::string error;
        EXPECT_FALSE(OrbelleCommandLine::parse(commandLineTestArguments(arguments), &error));
        EXPECT_FALSE(error.empty());
    }
}

// No control character of a clip's text or of a word given reaches the terminal: each is shown by
// its value. Text that is no control character stays as it is.
TEST(OrbelleCommandLineTest, ControlCharactersAreShownEscaped)
{
    const struct
    {
        const char *what;
        std::string in;
        std::string line;       // oneLine
        std::string terminal;   // shownOnTerminal: lines, tabs and backslashes kept
    } cases[] = {
        {"title sequence", "a\x1b]0;title\x07" "b", "a\\x1b]0;title\\x07b", "a\\x1b]0;title\\x07b"},
        {"NUL and unit separator", std::string("x\0y\x1fz", 5), "x\\x00y\\x1fz", "x\\x00y\\x1fz"},
        {"DEL", "rub\x7fout", "rub\\x7fout", "rub\\x7fout"},
        {"C1 CSI and NEL", "a\xc2\x9b" "2Jb\xc2\x85" "c", "a\\u009b2Jb\\u0085c", "a\\u009b2Jb\\u0085c"},
        {"first and last C1", "\xc2\x80\xc2\x9f", "\\u0080\\u009f", "\\u0080\\u009f"},
        {"lines, tabs, returns", "a\nb\tc\rd", "a\\nb\\tc\\rd", "a\nb\tc\\rd"},
        {"backslash", "C:\\dir", "C:\\\\dir", "C:\\dir"},
        {"text beside the controls", "caf\xc3\xa9 \xc2\xa0\xe2\x80\x94 \xf0\x9f\x98\x80 \xd1\x8f",
         "caf\xc3\xa9 \xc2\xa0\xe2\x80\x94 \xf0\x9f\x98\x80 \xd1\x8f",
         "caf\xc3\xa9 \xc2\xa0\xe2\x80\x94 \xf0\x9f\x98\x80 \xd1\x8f"},
        {"bytes that are not UTF-8", "a\x9b" "b\xff" "c\xc3", "a\\x9bb\\xffc\\xc3", "a\\x9bb\\xffc\\xc3"},
        {"overlong ESC", "\xc0\x9b", "\\xc0\\x9b", "\\xc0\\x9b"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(OrbelleCommandLine::oneLine(row.in), row.line);
        EXPECT_EQ(OrbelleCommandLine::shownOnTerminal(row.in), row.terminal);
    }

    // The bidirectional formatting characters make a terminal show the text around them in another
    // order: each is shown by its value, in every plain output. Their neighbours in Unicode, and
    // the joiner emoji need, stay as they are.
    const struct
    {
        char32_t codePoint;
        const char *shown;   // none: kept as it is
    } bidi[] = {
        {0x202A, "\\u202a"}, {0x202B, "\\u202b"}, {0x202C, "\\u202c"}, {0x202D, "\\u202d"},
        {0x202E, "\\u202e"}, {0x2066, "\\u2066"}, {0x2067, "\\u2067"}, {0x2068, "\\u2068"},
        {0x2069, "\\u2069"}, {0x200E, "\\u200e"}, {0x200F, "\\u200f"}, {0x061C, "\\u061c"},
        {0x2029, nullptr}, {0x202F, nullptr}, {0x2065, nullptr}, {0x206A, nullptr},
        {0x200D, nullptr}, {0x061B, nullptr}, {0x061D, nullptr},
    };
    for (const auto &row : bidi) {
        const std::string character = QString::fromUcs4(&row.codePoint, 1).toStdString();
        SCOPED_TRACE(QString::number(uint(row.codePoint), 16).toStdString());
        const std::string in = "a" + character + "b\n";
        const std::string kept = row.shown ? std::string(row.shown) : character;
        EXPECT_EQ(OrbelleCommandLine::oneLine(in), "a" + kept + "b\\n");
        EXPECT_EQ(OrbelleCommandLine::shownOnTerminal(in), "a" + kept + "b\n");
    }
    EXPECT_EQ(OrbelleCommandLine::oneLine("invoice\u202Egpj.exe"), "invoice\\u202egpj.exe");

    // A word that is no command is quoted escaped in the complaint.
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    ASSERT_TRUE(out && err);
    const std::optional<int> status =
        OrbelleCommandLine::answerWithoutApp({"orbelle", "x\x1b]0;owned\x07"}, out, err);
    const QString complaint = commandLineTestContents(err);
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(status, OrbelleCommandLine::usageError);
    EXPECT_EQ(complaint, u"orbelle: unknown command 'x\\x1b]0;owned\\x07' (see orbelle --help)\n"_s);
}

TEST(OrbelleCommandLineTest, TextsAreWrittenAsOneLineAsJsonAndAsValidUtf8)
{
    EXPECT_EQ(OrbelleCommandLine::oneLine("a\nb\tc\\d\r"), "a\\nb\\tc\\\\d\\r");
    EXPECT_EQ(OrbelleCommandLine::oneLine("plain \u00e9"), "plain \u00e9");

    // JSON as QJsonDocument writes it, so that scripts reading the output see no change.
    for (const QString &text : QStringList{u"plain \u00e9 \U0001F600"_s, u"quote \" back \\ slash /"_s,
                                u"line\nfeed\ttab\rreturn\bback\fform"_s, QString(QChar(0x01)) + QChar(0x1f)}) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray expected = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        EXPECT_EQ("[" + OrbelleCommandLine::jsonString(text.toStdString()) + "]", expected.toStdString());
    }

    // DEL and the C1 controls, which JSON would let through as they are, are escaped too: still
    // JSON, read back as the same text. The letters beside them in UTF-8 stay as they are.
    const struct
    {
        char32_t codePoint;
        const char *written;   // none: kept as it is
    } controls[] = {
        {0x007F, "\\u007f"}, {0x0080, "\\u0080"}, {0x0085, "\\u0085"}, {0x009B, "\\u009b"},
        {0x009F, "\\u009f"}, {0x00A0, nullptr}, {0x00C2, nullptr}, {0x0100, nullptr},
        {0x0180, nullptr}, {0x202E, nullptr},
    };
    for (const auto &row : controls) {
        const QString text = u"x"_s + QString::fromUcs4(&row.codePoint, 1) + u"y"_s;
        SCOPED_TRACE(QString::number(uint(row.codePoint), 16).toStdString());
        const std::string json = OrbelleCommandLine::jsonString(text.toStdString());
        const std::string kept = row.written ? std::string(row.written)
                                             : QString::fromUcs4(&row.codePoint, 1).toStdString();
        EXPECT_EQ(json, "\"x" + kept + "y\"");
        QJsonParseError error;
        const QJsonDocument back = QJsonDocument::fromJson(QByteArray::fromStdString("[" + json + "]"), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        EXPECT_EQ(back.array().first().toString(), text);
    }

    // What the bus refuses is replaced, what it takes is kept as it is.
    const struct
    {
        std::string in;
        std::string out;
    } utf8[] = {
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
        {"bad \xff end", "bad \xef\xbf\xbd end"},
        {"cut \xc3", "cut \xef\xbf\xbd"},
        {"overlong \xc0\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
        {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto &row : utf8)
        EXPECT_EQ(OrbelleCommandLine::validUtf8(row.in), row.out) << row.in;
}

} // namespace

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The `orbelle` command's verbs, which ask the running app over the session bus: save the
// selection, the clipboard or a text, copy a clip, list recent clips, find clips and pinboards.
// The process that runs them is a short-lived client: it makes no window and starts no app.
namespace OrbelleCommandLine {

// Exit codes.
inline constexpr int success = 0;
inline constexpr int failed = 1;        // the app answered with an error (its message is printed)
inline constexpr int usageError = 2;    // unknown verb, missing or bad argument
inline constexpr int notRunning = 3;    // no session bus, or no Orbelle on it

// One parsed command.
struct Command
{
    QString verb;                  // "save-selection", "save-clipboard", "save-text", "copy", "recent",
                                   // "search", "suggested", "clips", "pinboards", "help"
    QStringList arguments;         // the verb's operands
    std::optional<QString> pinboard;
    bool json = false;
};

// True when the first argument names a verb or asks for help: the process is a command, not the app.
bool isCommand(const QStringList &arguments);
// The command of the arguments (program name first); none, with the reason in `error`, when they
// are not a valid command.
std::optional<Command> parse(const QStringList &arguments, QString *error);
QString helpText();

// A text on one line of plain output: backslash, line feed, carriage return and tab escaped
// ("\\", "\n", "\r", "\t").
QString oneLine(const QString &text);

// Runs the command of `argc`/`argv` and returns the exit code. Makes its own QCoreApplication.
int run(int argc, char *argv[]);

} // namespace OrbelleCommandLine

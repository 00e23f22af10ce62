#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <cstdio>

// The `orbelle` command's verbs, which ask the running app over the session bus: save the
// selection, the clipboard or a text, copy a clip, list recent clips, find clips and pinboards.
// The process that runs them is a short-lived client: it makes no window and starts no app.
//
// Only what surely means the app starts it: no argument, an "orbelle:" link, or one of the app's
// own options. Every other start is a command, and a word that is no verb is a bad command, so
// that a typo in a script fails at once instead of starting (or waking) the app.
//
// The client loads no Qt: it speaks to the bus through libdbus alone, so that a command from a
// script answers in the time of one call rather than the time it takes to load a toolkit. Texts
// are UTF-8 throughout, as the bus carries them.
namespace OrbelleCommandLine {

// The app's own program, beside the `orbelle` command, which starts it for every start of the app.
inline constexpr char appProgramName[] = "orbelle-app";

// Exit codes.
inline constexpr int success = 0;
inline constexpr int failed = 1;        // the app answered with an error (its message is printed),
                                        // or it is still waiting for its first-run setup
inline constexpr int usageError = 2;    // unknown verb, missing or bad argument
inline constexpr int notRunning = 3;    // no session bus, one that does not answer or closes
                                        // before the answer, or no Orbelle on it
inline constexpr int sentUnconfirmed = 4;   // a verb that changes something (save-selection,
                                            // save-clipboard, save-text, copy) was sent whole but
                                            // its answer did not come in time: it may be done

// The whole exchange with the bus, from the connect to the app's answer, ends within this; a bus
// that has not answered by then is given up on. Choosing a clip, which waits for the user, has
// only its connect and greeting bound by it.
inline constexpr std::chrono::milliseconds busDeadline{5000};

// One parsed command.
struct Command
{
    std::string verb;                     // "save-selection", "save-clipboard", "save-text", "copy",
                                          // "recent", "search", "suggested", "clips", "pinboards",
                                          // "help", "version"
    std::vector<std::string> arguments;   // the verb's operands
    std::optional<std::string> pinboard;
    bool json = false;
};

// True when the arguments (program name first) start the app: none, an "orbelle:" link first, or
// first one of the options the app itself takes ("-platform xcb", "-session ID"). Anything else is
// a command for `run`, good or bad.
bool startsApp(const std::vector<std::string> &arguments);
bool startsApp(int argc, char *argv[]);
// The command of the arguments (program name first); none, with the reason in `error` ("unknown
// command 'frobnicate'"), when they are not a valid command.
std::optional<Command> parse(const std::vector<std::string> &arguments, std::string *error);
std::string helpText();
// What `orbelle --version` prints: "Orbelle " and the build's version.
std::string versionText();

// The answer that needs no app: help, the version, or a bad command's message; its exit code, with
// its text written to `out` or `err`. None for a valid command, which asks the app.
std::optional<int> answerWithoutApp(const std::vector<std::string> &arguments, FILE *out, FILE *err);

// A text on one line of plain output: backslash, line feed, carriage return and tab escaped
// ("\\", "\n", "\r", "\t"), every other control character too, so that none reaches a terminal:
// C0 and DEL as "\x1b", the C1 controls (U+0080 to U+009F) as "\u009b", the bidirectional
// formatting characters (U+202A to U+202E, U+2066 to U+2069, U+200E, U+200F, U+061C) as "\u202e",
// and a byte that is not UTF-8 as "\xff". Other text stays as it is.
std::string oneLine(const std::string &text);
// A text as a terminal is shown it: its lines and tabs kept, every other control character escaped
// as `oneLine` does.
std::string shownOnTerminal(const std::string &text);
// A text as a JSON string, quotes included, escaped as JSON requires, and DEL and the C1 controls
// as "\u007f" and "\u0080" to "\u009f" besides.
std::string jsonString(const std::string &text);
// The text with every byte sequence that is not UTF-8 replaced by U+FFFD: what the bus accepts.
std::string validUtf8(const std::string &text);

// Runs the command of `argc`/`argv` and returns the exit code.
int run(int argc, char *argv[]);

} // namespace OrbelleCommandLine

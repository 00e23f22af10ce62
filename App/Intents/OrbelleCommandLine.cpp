#include "App/Intents/OrbelleCommandLine.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "App/Intents/OrbelleBusNames.h"
#include "Kit/Support/JsonText.h"

namespace OrbelleCommandLine {

namespace {

// What a verb's call carries.
enum class Sends {
    nothing,
    pinboard,          // the pinboard given, or an empty text
    textAndPinboard,   // the operand, then the pinboard
    operand,           // the operand, if one is given
    count,             // the operand as a number, or the default count
    operands,          // every operand as an array of texts, if any is given
};
// What a verb prints of the answer.
enum class Prints { saved, dialog, clipText, texts, pinboards, clips };

// Whether a call that reached the app may have changed something even though its answer never
// came back: a save or a copy may well have been done, a query leaves nothing behind.
enum class Acts { changes, onlyAsks };

struct Verb
{
    std::string_view name;
    const char *method;               // the app's method; none for help, which asks nothing
    const char *methodWithOperands;   // the method instead when operands are given, if another
    size_t leastOperands;
    size_t mostOperands;
    Sends sends;
    Prints prints;
    Acts acts;
};

constexpr size_t anyNumber = SIZE_MAX;
constexpr std::array<Verb, 10> verbs{{
    {"save-selection", "SaveSelection", nullptr, 0, 0, Sends::nothing, Prints::saved, Acts::changes},
    {"save-clipboard", "SaveClipboard", nullptr, 0, 0, Sends::pinboard, Prints::dialog, Acts::changes},
    {"save-text", "SaveText", nullptr, 1, 1, Sends::textAndPinboard, Prints::saved, Acts::changes},
    {"copy", "ChooseAndCopyClip", "CopyClip", 0, 1, Sends::operand, Prints::clipText, Acts::changes},
    {"recent", "GetRecentClips", nullptr, 0, 1, Sends::count, Prints::texts, Acts::onlyAsks},
    {"search", "SearchClips", nullptr, 1, 1, Sends::operand, Prints::clips, Acts::onlyAsks},
    {"suggested", "SuggestedClips", nullptr, 0, 0, Sends::nothing, Prints::clips, Acts::onlyAsks},
    {"clips", "Clips", nullptr, 1, OrbelleBusNames::clipIDsMaximum, Sends::operands, Prints::clips,
     Acts::onlyAsks},
    {"pinboards", "Pinboards", "PinboardsWithIDs", 0, anyNumber, Sends::operands, Prints::pinboards,
     Acts::onlyAsks},
    // Answered here, never sent.
    {"help", nullptr, nullptr, 0, 0, Sends::nothing, Prints::saved, Acts::onlyAsks},
}};

const Verb *verbNamed(std::string_view name)
{
    const auto found = std::find_if(verbs.begin(), verbs.end(), [&](const Verb &verb) { return verb.name == name; });
    return found == verbs.end() ? nullptr : &*found;
}

// The options QGuiApplication and QApplication take from the command line, each alone or with
// its value: a session manager restarts the app with "-session ID", a user may pick "-platform".
const std::array<std::string_view, 17> appOptions{
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
    "-qwindowtitle", "-reverse", "-session", "-display", "-geometry", "-style", "-stylesheet",
    "-widgetcount", "-nograb", "-dograb", "-sync"};

// How long the app may take to choose a clip: it waits for the user. Every other exchange, from
// the connect to the answer, ends within `busDeadline`.
constexpr int chooseTimeoutMs = 10 * 60 * 1000;
// Left of the deadline for the call's own time limit to end it first, so that an app that does not
// answer on a bus that does is told as such.
constexpr std::chrono::milliseconds callMargin{500};

bool contains(const auto &list, std::string_view word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

void print(FILE *stream, const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

void printLine(const std::string &text)
{
    print(stdout, text + '\n');
}

// A bad command's line: the reason, and where to read how it goes. The reason may quote the
// word given, which is shown escaped as any text is.
std::string usageErrorText(const std::string &reason)
{
    return "orbelle: " + oneLine(reason) + " (see orbelle --help)\n";
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmed(const std::string &text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// A UUID as text, with or without braces, around it blanks at most; not the nil UUID, which names
// nothing.
bool isUuid(const std::string &text)
{
    std::string id = trimmed(text);
    if (id.size() == 38 && id.front() == '{' && id.back() == '}')
        id = id.substr(1, 36);
    if (id.size() != 36)
        return false;
    bool nil = true;
    for (size_t i = 0; i < id.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (id[i] != '-')
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(id[i]))) {
            return false;
        } else if (id[i] != '0') {
            nil = false;
        }
    }
    return !nil;
}

// A whole number in decimal, blanks around it allowed; none for anything else.
std::optional<long> wholeNumber(const std::string &text)
{
    const std::string number = trimmed(text);
    if (number.empty())
        return std::nullopt;
    size_t digits = (number[0] == '+' || number[0] == '-') ? 1 : 0;
    if (digits == number.size())
        return std::nullopt;
    for (size_t i = digits; i < number.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(number[i])))
            return std::nullopt;
    }
    errno = 0;
    const long value = std::strtol(number.c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return value;
}

std::string jsonArray(const std::vector<std::string> &elements)
{
    std::string json = "[";
    for (size_t i = 0; i < elements.size(); ++i)
        json += (i ? "," : "") + elements[i];
    return json + ']';
}

// A JSON object of string fields, written with its keys in order as given (callers give them
// sorted, as the output has always had them).
std::string jsonObject(std::initializer_list<std::pair<const char *, std::string>> fields)
{
    std::string json = "{";
    bool first = true;
    for (const auto &[key, value] : fields) {
        json += (first ? "\"" : ",\"") + std::string(key) + "\":" + value;
        first = false;
    }
    return json + '}';
}

// The UTF-8 sequence that starts at `i`: its length and code point; length 0 where the bytes
// there are not UTF-8 (a stray byte, a cut sequence, an overlong form, a surrogate, past U+10FFFF).
struct Utf8Sequence
{
    size_t length = 0;
    uint32_t codePoint = 0;
};

Utf8Sequence utf8SequenceAt(const std::string &text, size_t i)
{
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t lowest = 0;
    if (lead < 0x80)
        return {1, lead};
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, lowest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, lowest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, lowest = 0x10000;
    if (length == 0 || i + length > text.size())
        return {};
    uint32_t codePoint = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return {};
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    if (codePoint < lowest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return {};
    return {length, codePoint};
}

// The libdbus objects of one call, released however the call ends.
struct MessageReleaser
{
    void operator()(DBusMessage *message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageReleaser>;

struct ConnectionCloser
{
    void operator()(DBusConnection *connection) const
    {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct CallError
{
    DBusError error;
    CallError() { dbus_error_init(&error); }
    ~CallError() { dbus_error_free(&error); }
    CallError(const CallError &) = delete;
    CallError &operator=(const CallError &) = delete;
    bool isSet() const { return dbus_error_is_set(&error); }
    std::string name() const { return error.name ? error.name : ""; }
    std::string message() const { return error.message ? error.message : ""; }
};

// The reply's values: strings, arrays of strings and arrays of string structures, which is all
// the app answers with. A value of another type reads as nothing.
std::string readString(DBusMessageIter *iter)
{
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_STRING)
        return {};
    const char *text = nullptr;
    dbus_message_iter_get_basic(iter, &text);
    return text ? text : "";
}

std::vector<std::string> readStrings(DBusMessageIter *iter)
{
    std::vector<std::string> strings;
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY)
        return strings;
    DBusMessageIter element;
    dbus_message_iter_recurse(iter, &element);
    while (dbus_message_iter_get_arg_type(&element) == DBUS_TYPE_STRING) {
        strings.push_back(readString(&element));
        dbus_message_iter_next(&element);
    }
    return strings;
}

// An array of structures of strings, each as its fields: (ss) for pinboards, (ssss) for clips.
std::vector<std::vector<std::string>> readRecords(DBusMessageIter *iter, size_t fields)
{
    std::vector<std::vector<std::string>> records;
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY)
        return records;
    DBusMessageIter element;
    dbus_message_iter_recurse(iter, &element);
    while (dbus_message_iter_get_arg_type(&element) == DBUS_TYPE_STRUCT) {
        DBusMessageIter field;
        dbus_message_iter_recurse(&element, &field);
        std::vector<std::string> record;
        for (size_t i = 0; i < fields; ++i) {
            record.push_back(readString(&field));
            dbus_message_iter_next(&field);
        }
        records.push_back(std::move(record));
        dbus_message_iter_next(&element);
    }
    return records;
}

bool appendString(DBusMessageIter *iter, const std::string &text)
{
    const std::string valid = validUtf8(text);
    const char *value = valid.c_str();
    return dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &value);
}

bool appendStrings(DBusMessageIter *iter, const std::vector<std::string> &texts)
{
    DBusMessageIter array;
    if (!dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array))
        return false;
    bool appended = true;
    for (const std::string &text : texts)
        appended = appended && appendString(&array, text);
    // Closed even after a failed append, as libdbus asks, so that the message is released whole.
    return dbus_message_iter_close_container(iter, &array) && appended;
}

// Ends this process with `notRunning` when the exchange with the bus has not ended by the deadline.
// libdbus waits for a bus without end where one accepts and stays silent (in the connect, the
// authentication, the greeting) and has no way to cancel those waits; so this watch, on a thread
// of its own, is what ends them. Nothing is printed before it is called off, so that the process
// ends either with the answer or with the watch's one line, never with both.
class BusWatch
{
public:
    explicit BusWatch(std::chrono::steady_clock::time_point deadline)
        : m_thread([this, deadline] {
              std::unique_lock lock(m_mutex);
              if (m_calledOff.wait_until(lock, deadline, [this] { return m_done; }))
                  return;
              static constexpr char line[] = "orbelle: the session bus does not answer\n";
              [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof(line) - 1);
              ::_exit(notRunning);
          })
    {
    }
    ~BusWatch() { callOff(); }
    BusWatch(const BusWatch &) = delete;
    BusWatch &operator=(const BusWatch &) = delete;

    // Once this returns, the watch no longer ends the process.
    void callOff()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_calledOff.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_calledOff;
    bool m_done = false;
    std::thread m_thread;
};

int runCommand(const Command &command)
{
    const auto deadline = std::chrono::steady_clock::now() + busDeadline;
    BusWatch watch(deadline);
    CallError connectError;
    Connection bus(dbus_bus_get_private(DBUS_BUS_SESSION, &connectError.error));
    if (!bus) {
        watch.callOff();
        print(stderr, "orbelle: there is no session bus, so Orbelle cannot be reached.\n");
        return notRunning;
    }
    // A bus that goes away ends the call with an error, not this process.
    dbus_connection_set_exit_on_disconnect(bus.get(), false);

    const Verb &verb = *verbNamed(command.verb);
    const char *method = verb.methodWithOperands && !command.arguments.empty() ? verb.methodWithOperands
                                                                                 : verb.method;
    const std::string board = command.pinboard.value_or(std::string());

    Message call(dbus_message_new_method_call(OrbelleBusNames::service, OrbelleBusNames::objectPath,
                                              OrbelleBusNames::interface, method));
    if (!call) {
        print(stderr, "orbelle: out of memory.\n");
        return failed;
    }
    // Never start anything: a command only talks to the app that runs.
    dbus_message_set_auto_start(call.get(), false);
    DBusMessageIter arguments;
    dbus_message_iter_init_append(call.get(), &arguments);
    bool appended = true;
    switch (verb.sends) {
    case Sends::nothing:
        break;
    case Sends::pinboard:
        appended = appendString(&arguments, board);
        break;
    case Sends::textAndPinboard:
        appended = appendString(&arguments, command.arguments.at(0)) && appendString(&arguments, board);
        break;
    case Sends::operand:
        if (!command.arguments.empty())
            appended = appendString(&arguments, command.arguments.at(0));
        break;
    case Sends::count: {
        const dbus_int32_t count = command.arguments.empty()
                                       ? OrbelleBusNames::recentClipsDefault
                                       : dbus_int32_t(wholeNumber(command.arguments.at(0)).value_or(0));
        appended = dbus_message_iter_append_basic(&arguments, DBUS_TYPE_INT32, &count);
        break;
    }
    case Sends::operands:
        if (!command.arguments.empty())
            appended = appendStrings(&arguments, command.arguments);
        break;
    }
    if (!appended) {
        watch.callOff();
        print(stderr, "orbelle: out of memory.\n");
        return failed;
    }

    // The bus has answered its greeting. Choosing a clip waits for the user, as long as that takes;
    // every other call is answered within the deadline.
    int timeout = chooseTimeoutMs;
    if (std::string_view(method) == "ChooseAndCopyClip") {
        watch.callOff();
    } else {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - callMargin - std::chrono::steady_clock::now());
        timeout = int(std::max<std::chrono::milliseconds::rep>(left.count(), 1));
    }
    CallError callError;
    Message answer(dbus_connection_send_with_reply_and_block(bus.get(), call.get(), timeout, &callError.error));
    watch.callOff();
    if (!answer) {
        const std::string name = callError.name();
        if (name == DBUS_ERROR_SERVICE_UNKNOWN || name == DBUS_ERROR_NAME_HAS_NO_OWNER) {
            print(stderr, "orbelle: Orbelle is not running. Start it with \"orbelle\" and try again.\n");
            return notRunning;
        }
        if (name == OrbelleBusNames::setupPendingError) {
            print(stderr, "orbelle: Orbelle is waiting for its setup to finish.\n");
            return failed;
        }
        // A bus that goes away while the call waits ends it as a late answer would: told apart
        // by the connection, which is then closed.
        const bool late = name == DBUS_ERROR_NO_REPLY || name == DBUS_ERROR_TIMEOUT;
        if ((late || name == DBUS_ERROR_DISCONNECTED) && !dbus_connection_get_is_connected(bus.get())) {
            print(stderr, "orbelle: the session bus closed the connection before Orbelle answered.\n");
            return notRunning;
        }
        if (late) {
            // The call left this process whole when nothing is waiting to be sent: the app may
            // have done it, so a script must not take it for undone (and, say, save twice).
            if (verb.acts == Acts::changes && !dbus_connection_has_messages_to_send(bus.get())) {
                print(stderr, "orbelle: sent; Orbelle did not confirm it in time.\n");
                return sentUnconfirmed;
            }
            print(stderr, "orbelle: Orbelle did not answer in time.\n");
            return failed;
        }
        print(stderr, "orbelle: " + oneLine(callError.message()) + '\n');
        return failed;
    }

    DBusMessageIter values;
    const bool hasValues = dbus_message_iter_init(answer.get(), &values);
    const auto firstString = [&] { return hasValues ? readString(&values) : std::string(); };

    switch (verb.prints) {
    case Prints::saved:
        if (command.json)
            printLine(jsonObject({{"saved", "true"}}));
        break;
    case Prints::dialog: {
        const std::string dialog = firstString();
        if (command.json)
            printLine(jsonObject({{"dialog", jsonString(dialog)}, {"saved", "true"}}));
        else
            printLine(oneLine(dialog));
        break;
    }
    case Prints::clipText: {
        // The clip's text as it is: the value of the action, to use in a pipe. A terminal is shown
        // its lines, with every other control character escaped, so that none acts on it.
        const std::string text = firstString();
        if (command.json)
            printLine(jsonObject({{"text", jsonString(text)}}));
        else if (!text.empty())
            printLine(::isatty(STDOUT_FILENO) ? shownOnTerminal(text) : text);
        break;
    }
    case Prints::texts: {
        const std::vector<std::string> texts = hasValues ? readStrings(&values) : std::vector<std::string>();
        if (command.json) {
            std::vector<std::string> elements;
            for (const std::string &text : texts)
                elements.push_back(jsonString(text));
            printLine(jsonArray(elements));
        } else {
            for (const std::string &text : texts)
                printLine(oneLine(text));
        }
        break;
    }
    case Prints::pinboards: {
        const std::vector<std::vector<std::string>> boards =
            hasValues ? readRecords(&values, 2) : std::vector<std::vector<std::string>>();
        std::vector<std::string> elements;
        for (const std::vector<std::string> &board : boards) {
            if (command.json)
                elements.push_back(jsonObject({{"id", jsonString(board[0])}, {"name", jsonString(board[1])}}));
            else
                printLine(board[0] + '\t' + oneLine(board[1]));
        }
        if (command.json)
            printLine(jsonArray(elements));
        break;
    }
    case Prints::clips: {
        // Lists of clips: identity, title, detail and symbol.
        const std::vector<std::vector<std::string>> clips =
            hasValues ? readRecords(&values, 4) : std::vector<std::vector<std::string>>();
        std::vector<std::string> elements;
        for (const std::vector<std::string> &clip : clips) {
            if (command.json)
                elements.push_back(jsonObject({{"detail", jsonString(clip[2])}, {"id", jsonString(clip[0])},
                                               {"symbol", jsonString(clip[3])}, {"title", jsonString(clip[1])}}));
            else
                printLine(clip[0] + '\t' + oneLine(clip[1]) + '\t' + oneLine(clip[2]));
        }
        if (command.json)
            printLine(jsonArray(elements));
        break;
    }
    }
    return success;
}

} // namespace

bool startsApp(const std::vector<std::string> &arguments)
{
    if (arguments.size() < 2)
        return true;
    const std::string &first = arguments.at(1);
    constexpr std::string_view scheme = "orbelle:";
    const bool link = first.size() >= scheme.size()
                      && std::equal(scheme.begin(), scheme.end(), first.begin(), [](char a, char b) {
                             return a == std::tolower(static_cast<unsigned char>(b));
                         });
    return link || contains(appOptions, first);
}

bool startsApp(int argc, char *argv[])
{
    std::vector<std::string> arguments;
    for (int i = 0; i < std::min(argc, 2); ++i)
        arguments.emplace_back(argv[i]);
    return startsApp(arguments);
}

std::optional<Command> parse(const std::vector<std::string> &arguments, std::string *error)
{
    Command command;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string &argument = arguments.at(i);
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--json") {
            command.json = true;
        } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            command.verb = "help";
            return command;
        } else if (!optionsEnded && argument == "--version") {
            command.verb = "version";
            return command;
        } else if (!optionsEnded && (argument == "--pinboard" || argument.starts_with("--pinboard="))) {
            std::string value;
            if (argument == "--pinboard") {
                if (i + 1 >= arguments.size()) {
                    *error = "--pinboard needs a pinboard ID (listed by 'orbelle pinboards')";
                    return std::nullopt;
                }
                value = arguments.at(++i);
            } else {
                value = argument.substr(std::strlen("--pinboard="));
            }
            if (!isUuid(value)) {
                *error = "'" + value + "' is not a pinboard ID (listed by 'orbelle pinboards')";
                return std::nullopt;
            }
            command.pinboard = trimmed(value);
        } else if (!optionsEnded && argument.starts_with("--") && command.verb != "save-text"
                   && command.verb != "search") {
            *error = "unknown option '" + argument + "'";
            return std::nullopt;
        } else if (command.verb.empty()) {
            if (!verbNamed(argument)) {
                *error = "unknown command '" + argument + "'";
                return std::nullopt;
            }
            command.verb = argument;
        } else {
            operands.push_back(argument);
        }
    }
    if (command.verb.empty()) {
        *error = "no command given";
        return std::nullopt;
    }
    command.arguments = operands;

    const auto expect = [&](size_t least, size_t most) {
        if (operands.size() < least || operands.size() > most) {
            *error = "'" + command.verb
                     + (operands.size() < least ? "' needs more arguments" : "' takes fewer arguments");
            return false;
        }
        return true;
    };
    const std::string &verb = command.verb;
    if (command.pinboard && verb != "save-clipboard" && verb != "save-text") {
        *error = "--pinboard goes with save-clipboard and save-text only";
        return std::nullopt;
    }
    if (const Verb *entry = verbNamed(verb); entry && !expect(entry->leastOperands, entry->mostOperands))
        return std::nullopt;
    if (verb == "copy") {
        if (!operands.empty() && !isUuid(operands.at(0))) {
            *error = "'" + operands.at(0) + "' is not a clip ID (listed by 'orbelle search')";
            return std::nullopt;
        }
    } else if (verb == "recent") {
        if (!operands.empty()) {
            const std::optional<long> count = wholeNumber(operands.at(0));
            if (!count || *count < OrbelleBusNames::recentClipsMinimum
                || *count > OrbelleBusNames::recentClipsMaximum) {
                *error = "the count must be a whole number from 1 to 50";
                return std::nullopt;
            }
        }
    } else if (verb == "clips") {
        for (const std::string &id : operands) {
            if (!isUuid(id)) {
                *error = "'" + id + "' is not a clip ID";
                return std::nullopt;
            }
        }
    } else if (verb == "pinboards") {
        for (const std::string &id : operands) {
            if (!isUuid(id)) {
                *error = "'" + id + "' is not a pinboard ID";
                return std::nullopt;
            }
        }
    }
    return command;
}

std::string helpText()
{
    return "Usage: orbelle [COMMAND [ARGUMENTS]] [--json]\n"
           "       orbelle [orbelle:LINK]\n"
           "\n"
           "Without a command, or with an orbelle: link, starts Orbelle (or hands the link to\n"
           "the one that runs).\n"
           "The commands ask the Orbelle that runs in this session:\n"
           "\n"
           "  save-selection            Save the text selected in any app (the primary selection)\n"
           "                            into the history and Favorites.\n"
           "  save-clipboard [--pinboard ID]\n"
           "                            Save what is on the clipboard, into a pinboard if given.\n"
           "  save-text TEXT [--pinboard ID]\n"
           "                            Save TEXT as a clip, into a pinboard if given.\n"
           "  copy [ID]                 Copy a clip back to the clipboard and print its text;\n"
           "                            without ID, Orbelle asks which clip.\n"
           "  recent [N]                The texts of the N most recent clips (1 to 50, default 5).\n"
           "  search TEXT               Clips that contain TEXT (at most 50).\n"
           "  suggested                 The 30 most recently used clips.\n"
           "  clips ID...               The clips with these IDs.\n"
           "  pinboards [ID...]         The pinboards (or those with these IDs).\n"
           "  --version                 The version of Orbelle.\n"
           "\n"
           "Lists print one item per line: clips as ID, title and detail separated by tabs,\n"
           "pinboards as ID and name; line breaks, tabs and backslashes in a text are written\n"
           "as \\n, \\t and \\\\, other control characters as \\x1b or \\u009b, and the\n"
           "characters that reorder text on screen (bidirectional controls) as \\u202e.\n"
           "With --json, the output is JSON instead.\n"
           "\n"
           "Exit status: 0 done, 1 Orbelle could not do it (or waits for its setup to finish),\n"
           "2 bad command or argument, 3 Orbelle is not running (or the session bus does not\n"
           "answer, or closes before Orbelle answers), 4 sent, but Orbelle did not confirm it in\n"
           "time: save-selection, save-clipboard, save-text and copy may have been done.\n";
}

namespace {

// The bidirectional formatting characters: embeddings and overrides (U+202A to U+202E), isolates
// (U+2066 to U+2069) and the marks (U+200E, U+200F, U+061C).
bool isBidiControl(uint32_t codePoint)
{
    return (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069)
        || codePoint == 0x200E || codePoint == 0x200F || codePoint == 0x061C;
}

// The text with its control characters escaped; with `keepLines`, line feeds and tabs (and the
// backslash) stay as they are.
std::string escapedControls(const std::string &text, bool keepLines)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const Utf8Sequence sequence = utf8SequenceAt(text, i);
        if (sequence.length == 0) {
            // Not UTF-8: the byte by its value, so that no stray byte reaches a terminal either.
            line += "\\x";
            line += hex[byte >> 4];
            line += hex[byte & 0xF];
            ++i;
            continue;
        }
        const uint32_t codePoint = sequence.codePoint;
        if (keepLines && (codePoint == '\n' || codePoint == '\t' || codePoint == '\\')) {
            line += char(codePoint);
            ++i;
            continue;
        }
        switch (codePoint) {
        case '\\': line += "\\\\"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        case '\t': line += "\\t"; break;
        default:
            if (codePoint < 0x20 || codePoint == 0x7F) {
                line += "\\x";
                line += hex[codePoint >> 4];
                line += hex[codePoint & 0xF];
            } else if ((codePoint >= 0x80 && codePoint <= 0x9F) || isBidiControl(codePoint)) {
                // The 8-bit controls, as code points: "\\x9b" stays the stray byte 0x9B. The
                // bidirectional controls likewise: raw, they make a terminal show the text around
                // them in another order ("invoice\\u202egpj.exe" shown as "invoiceexe.jpg").
                line += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4)
                    line += hex[(codePoint >> shift) & 0xF];
            } else {
                line.append(text, i, sequence.length);
            }
        }
        i += sequence.length;
    }
    return line;
}

} // namespace

std::string oneLine(const std::string &text)
{
    return escapedControls(text, false);
}

std::string shownOnTerminal(const std::string &text)
{
    return escapedControls(text, true);
}

std::string jsonString(const std::string &text)
{
    std::string escaped;
    escaped.reserve(text.size() + 2);
    Json::appendJsonString(escaped, text);
    // JSON lets DEL and the C1 controls through as they are; output read on a terminal (or by a
    // careless script) must not carry them, so they are written as \u escapes too. In UTF-8 a C1
    // control is always the two bytes C2 80 to C2 9F, and an escape is plain ASCII.
    static constexpr char hex[] = "0123456789abcdef";
    std::string json;
    json.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        const auto byte = static_cast<unsigned char>(escaped[i]);
        const auto next = i + 1 < escaped.size() ? static_cast<unsigned char>(escaped[i + 1]) : 0;
        if (byte == 0x7F) {
            json += "\\u007f";
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            json += "\\u00";
            json += hex[next >> 4];
            json += hex[next & 0xF];
            ++i;
        } else {
            json += char(byte);
        }
    }
    return json;
}

std::string validUtf8(const std::string &text)
{
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    std::string valid;
    valid.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8SequenceAt(text, i).length;
        if (length > 0) {
            valid.append(text, i, length);
            i += length;
        } else {
            valid += replacement;
            ++i;
        }
    }
    return valid;
}

std::string versionText()
{
    // The build's version reaches this file by a compile definition of its own, as it reaches the
    // app's, from the one version the project names.
    return std::string("Orbelle ") + ORBELLE_VERSION + '\n';
}

std::optional<int> answerWithoutApp(const std::vector<std::string> &arguments, FILE *out, FILE *err)
{
    std::string error;
    const std::optional<Command> command = parse(arguments, &error);
    if (!command) {
        print(err, usageErrorText(error));
        return usageError;
    }
    if (command->verb == "help") {
        print(out, helpText());
        return success;
    }
    if (command->verb == "version") {
        print(out, versionText());
        return success;
    }
    return std::nullopt;
}

int run(int argc, char *argv[])
{
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const std::optional<int> answered = answerWithoutApp(arguments, stdout, stderr)) {
        std::fflush(stdout);
        return *answered;
    }
    std::string error;
    const int status = runCommand(*parse(arguments, &error));
    std::fflush(stdout);
    return status;
}

} // namespace OrbelleCommandLine

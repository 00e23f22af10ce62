#include "App/Intents/OrbelleCommandLine.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <cstdio>

#include "App/Intents/OrbelleBusTypes.h"
#include "Kit/Support/BuildVersion.h"

using namespace Qt::StringLiterals;

namespace OrbelleCommandLine {

namespace {

const QStringList verbs{u"save-selection"_s, u"save-clipboard"_s, u"save-text"_s, u"copy"_s,
                        u"recent"_s, u"search"_s, u"suggested"_s, u"clips"_s, u"pinboards"_s,
                        u"help"_s};

// The options QGuiApplication and QApplication take from the command line, each alone or with
// its value: a session manager restarts the app with "-session ID", a user may pick "-platform".
const QStringList appOptions{u"-platform"_s, u"-platformpluginpath"_s, u"-platformtheme"_s, u"-plugin"_s,
                             u"-qwindowgeometry"_s, u"-qwindowicon"_s, u"-qwindowtitle"_s, u"-reverse"_s,
                             u"-session"_s, u"-display"_s, u"-geometry"_s, u"-style"_s, u"-stylesheet"_s,
                             u"-widgetcount"_s, u"-nograb"_s, u"-dograb"_s, u"-sync"_s};

// How long the app may take: choosing a clip waits for the user.
constexpr int callTimeoutMs = 25'000;
constexpr int chooseTimeoutMs = 10 * 60 * 1000;

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

void printLine(const QString &text)
{
    print(stdout, text + u'\n');
}

// A bad command's line: the reason, and where to read how it goes.
QString usageErrorText(const QString &reason)
{
    return u"orbelle: "_s + reason + u" (see orbelle --help)\n"_s;
}

void printJson(const QJsonValue &value)
{
    const QByteArray bytes = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

bool isUuid(const QString &text)
{
    return !QUuid::fromString(text.trimmed()).isNull();
}

int runCommand(const Command &command)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        print(stderr, u"orbelle: there is no session bus, so Orbelle cannot be reached.\n"_s);
        return notRunning;
    }
    OrbelleBus::registerTypes();

    QString method;
    QVariantList arguments;
    int timeout = callTimeoutMs;
    const QString board = command.pinboard.value_or(QString());
    if (command.verb == u"save-selection") {
        method = u"SaveSelection"_s;
    } else if (command.verb == u"save-clipboard") {
        method = u"SaveClipboard"_s;
        arguments = {board};
    } else if (command.verb == u"save-text") {
        method = u"SaveText"_s;
        arguments = {command.arguments.at(0), board};
    } else if (command.verb == u"copy") {
        if (command.arguments.isEmpty()) {
            method = u"ChooseAndCopyClip"_s;
            timeout = chooseTimeoutMs;
        } else {
            method = u"CopyClip"_s;
            arguments = {command.arguments.at(0)};
        }
    } else if (command.verb == u"recent") {
        method = u"GetRecentClips"_s;
        arguments = {command.arguments.isEmpty() ? OrbelleBus::recentClipsDefault
                                                 : command.arguments.at(0).toInt()};
    } else if (command.verb == u"search") {
        method = u"SearchClips"_s;
        arguments = {command.arguments.at(0)};
    } else if (command.verb == u"suggested") {
        method = u"SuggestedClips"_s;
    } else if (command.verb == u"clips") {
        method = u"Clips"_s;
        arguments = {command.arguments};
    } else if (command.verb == u"pinboards") {
        if (command.arguments.isEmpty()) {
            method = u"Pinboards"_s;
        } else {
            method = u"PinboardsWithIDs"_s;
            arguments = {command.arguments};
        }
    }

    QDBusMessage call = QDBusMessage::createMethodCall(OrbelleBus::serviceName, OrbelleBus::objectPath,
                                                       OrbelleBus::interfaceName, method);
    call.setArguments(arguments);
    // Never start anything: a command only talks to the app that runs.
    call.setAutoStartService(false);
    const QDBusMessage answer = bus.call(call, QDBus::Block, timeout);

    if (answer.type() == QDBusMessage::ErrorMessage) {
        const QString name = answer.errorName();
        if (name == u"org.freedesktop.DBus.Error.ServiceUnknown" || name == u"org.freedesktop.DBus.Error.NameHasNoOwner") {
            print(stderr, u"orbelle: Orbelle is not running. Start it with \"orbelle\" and try again.\n"_s);
            return notRunning;
        }
        if (name == OrbelleBus::setupPendingError) {
            print(stderr, u"orbelle: Orbelle is waiting for its setup to finish.\n"_s);
            return failed;
        }
        if (name == u"org.freedesktop.DBus.Error.NoReply" || name == u"org.freedesktop.DBus.Error.Timeout") {
            print(stderr, u"orbelle: Orbelle did not answer in time.\n"_s);
            return failed;
        }
        print(stderr, u"orbelle: "_s + answer.errorMessage() + u'\n');
        return failed;
    }
    const QVariantList values = answer.arguments();
    const QVariant first = values.value(0);

    if (method == u"SaveSelection" || method == u"SaveText") {
        if (command.json)
            printJson(QJsonObject{{u"saved"_s, true}});
        return success;
    }
    if (method == u"SaveClipboard") {
        if (command.json)
            printJson(QJsonObject{{u"saved"_s, true}, {u"dialog"_s, first.toString()}});
        else
            printLine(first.toString());
        return success;
    }
    if (method == u"CopyClip" || method == u"ChooseAndCopyClip") {
        // The clip's text as it is: the value of the action, to use in a pipe.
        if (command.json)
            printJson(QJsonObject{{u"text"_s, first.toString()}});
        else if (!first.toString().isEmpty())
            printLine(first.toString());
        return success;
    }
    if (method == u"GetRecentClips") {
        const QStringList texts = first.toStringList();
        if (command.json) {
            printJson(QJsonArray::fromStringList(texts));
        } else {
            for (const QString &text : texts)
                printLine(oneLine(text));
        }
        return success;
    }
    if (method == u"Pinboards" || method == u"PinboardsWithIDs") {
        QList<BusPinboard> boards;
        qvariant_cast<QDBusArgument>(first) >> boards;
        QJsonArray array;
        for (const BusPinboard &board : boards) {
            if (command.json)
                array.append(QJsonObject{{u"id"_s, board.id}, {u"name"_s, board.name}});
            else
                printLine(board.id + u'\t' + oneLine(board.name));
        }
        if (command.json)
            printJson(array);
        return success;
    }
    // Lists of clips.
    QList<BusClip> clips;
    qvariant_cast<QDBusArgument>(first) >> clips;
    QJsonArray array;
    for (const BusClip &clip : clips) {
        if (command.json)
            array.append(QJsonObject{{u"id"_s, clip.id}, {u"title"_s, clip.title},
                                     {u"detail"_s, clip.detail}, {u"symbol"_s, clip.symbol}});
        else
            printLine(clip.id + u'\t' + oneLine(clip.title) + u'\t' + oneLine(clip.detail));
    }
    if (command.json)
        printJson(array);
    return success;
}

} // namespace

bool startsApp(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return true;
    const QString &first = arguments.at(1);
    return first.startsWith(u"orbelle:"_s, Qt::CaseInsensitive) || appOptions.contains(first);
}

bool startsApp(int argc, char *argv[])
{
    // Before any QCoreApplication: the arguments as the locale's text, as Qt reads them.
    QStringList arguments;
    for (int i = 0; i < std::min(argc, 2); ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return startsApp(arguments);
}

std::optional<Command> parse(const QStringList &arguments, QString *error)
{
    Command command;
    QStringList operands;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!optionsEnded && argument == u"--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == u"--json") {
            command.json = true;
        } else if (!optionsEnded && (argument == u"--help" || argument == u"-h")) {
            command.verb = u"help"_s;
            return command;
        } else if (!optionsEnded && argument == u"--version") {
            command.verb = u"version"_s;
            return command;
        } else if (!optionsEnded && (argument == u"--pinboard" || argument.startsWith(u"--pinboard="))) {
            QString value;
            if (argument == u"--pinboard") {
                if (i + 1 >= arguments.size()) {
                    *error = u"--pinboard needs a pinboard ID (listed by 'orbelle pinboards')"_s;
                    return std::nullopt;
                }
                value = arguments.at(++i);
            } else {
                value = argument.mid(int(qstrlen("--pinboard=")));
            }
            if (!isUuid(value)) {
                *error = u"'%1' is not a pinboard ID (listed by 'orbelle pinboards')"_s.arg(value);
                return std::nullopt;
            }
            command.pinboard = value.trimmed();
        } else if (!optionsEnded && argument.startsWith(u"--") && command.verb != u"save-text"
                   && command.verb != u"search") {
            *error = u"unknown option '%1'"_s.arg(argument);
            return std::nullopt;
        } else if (command.verb.isEmpty()) {
            if (!verbs.contains(argument)) {
                *error = u"unknown command '%1'"_s.arg(argument);
                return std::nullopt;
            }
            command.verb = argument;
        } else {
            operands.append(argument);
        }
    }
    if (command.verb.isEmpty()) {
        *error = u"no command given"_s;
        return std::nullopt;
    }
    command.arguments = operands;

    const auto expect = [&](qsizetype least, qsizetype most) {
        if (operands.size() < least || operands.size() > most) {
            *error = operands.size() < least ? u"'%1' needs more arguments"_s.arg(command.verb)
                                             : u"'%1' takes fewer arguments"_s.arg(command.verb);
            return false;
        }
        return true;
    };
    const QString &verb = command.verb;
    if (command.pinboard && verb != u"save-clipboard" && verb != u"save-text") {
        *error = u"--pinboard goes with save-clipboard and save-text only"_s;
        return std::nullopt;
    }
    if (verb == u"save-selection" || verb == u"save-clipboard" || verb == u"suggested" || verb == u"help"
        || verb == u"version") {
        if (!expect(0, 0))
            return std::nullopt;
    } else if (verb == u"save-text" || verb == u"search") {
        if (!expect(1, 1))
            return std::nullopt;
    } else if (verb == u"copy") {
        if (!expect(0, 1))
            return std::nullopt;
        if (!operands.isEmpty() && !isUuid(operands.at(0))) {
            *error = u"'%1' is not a clip ID (listed by 'orbelle search')"_s.arg(operands.at(0));
            return std::nullopt;
        }
    } else if (verb == u"recent") {
        if (!expect(0, 1))
            return std::nullopt;
        if (!operands.isEmpty()) {
            bool ok = false;
            const int count = operands.at(0).toInt(&ok);
            if (!ok || count < OrbelleBus::recentClipsMinimum || count > OrbelleBus::recentClipsMaximum) {
                *error = u"the count must be a whole number from 1 to 50"_s;
                return std::nullopt;
            }
        }
    } else if (verb == u"clips") {
        if (!expect(1, OrbelleBus::clipIDsMaximum))
            return std::nullopt;
        for (const QString &id : operands) {
            if (!isUuid(id)) {
                *error = u"'%1' is not a clip ID"_s.arg(id);
                return std::nullopt;
            }
        }
    } else if (verb == u"pinboards") {
        for (const QString &id : operands) {
            if (!isUuid(id)) {
                *error = u"'%1' is not a pinboard ID"_s.arg(id);
                return std::nullopt;
            }
        }
    }
    return command;
}

QString helpText()
{
    return u"Usage: orbelle [COMMAND [ARGUMENTS]] [--json]\n"
           u"       orbelle [orbelle:LINK]\n"
           u"\n"
           u"Without a command, or with an orbelle: link, starts Orbelle (or hands the link to\n"
           u"the one that runs).\n"
           u"The commands ask the Orbelle that runs in this session:\n"
           u"\n"
           u"  save-selection            Save the text selected in any app (the primary selection)\n"
           u"                            into the history and Favorites.\n"
           u"  save-clipboard [--pinboard ID]\n"
           u"                            Save what is on the clipboard, into a pinboard if given.\n"
           u"  save-text TEXT [--pinboard ID]\n"
           u"                            Save TEXT as a clip, into a pinboard if given.\n"
           u"  copy [ID]                 Copy a clip back to the clipboard and print its text;\n"
           u"                            without ID, Orbelle asks which clip.\n"
           u"  recent [N]                The texts of the N most recent clips (1 to 50, default 5).\n"
           u"  search TEXT               Clips that contain TEXT (at most 50).\n"
           u"  suggested                 The 30 most recently used clips.\n"
           u"  clips ID...               The clips with these IDs.\n"
           u"  pinboards [ID...]         The pinboards (or those with these IDs).\n"
           u"  --version                 The version of Orbelle.\n"
           u"\n"
           u"Lists print one item per line: clips as ID, title and detail separated by tabs,\n"
           u"pinboards as ID and name; line breaks, tabs and backslashes in a text are written\n"
           u"as \\n, \\t and \\\\. With --json, the output is JSON instead.\n"
           u"\n"
           u"Exit status: 0 done, 1 Orbelle could not do it (or waits for its setup to finish),\n"
           u"2 bad command or argument, 3 Orbelle is not running.\n"_s;
}

QString oneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\': line += u"\\\\"_s; break;
        case u'\n': line += u"\\n"_s; break;
        case u'\r': line += u"\\r"_s; break;
        case u'\t': line += u"\\t"_s; break;
        default: line += c;
        }
    }
    return line;
}

QString versionText()
{
    return u"Orbelle "_s + BuildVersion::version() + u'\n';
}

std::optional<int> answerWithoutApp(const QStringList &arguments, FILE *out, FILE *err)
{
    QString error;
    const std::optional<Command> command = parse(arguments, &error);
    if (!command) {
        print(err, usageErrorText(error));
        return usageError;
    }
    if (command->verb == u"help") {
        print(out, helpText());
        return success;
    }
    if (command->verb == u"version") {
        print(out, versionText());
        return success;
    }
    return std::nullopt;
}

int run(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (const std::optional<int> answered = answerWithoutApp(arguments, stdout, stderr)) {
        std::fflush(stdout);
        return *answered;
    }
    QString error;
    const int status = runCommand(*parse(arguments, &error));
    std::fflush(stdout);
    return status;
}

} // namespace OrbelleCommandLine

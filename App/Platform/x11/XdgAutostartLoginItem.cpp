/*
 * Turns launch at login on and off by writing, reading and deleting one small desktop entry file.
 * Registering builds the text with entryContents and execValue and hands it to PrivateFiles. The
 * on/off state is kept nowhere in memory: isEnabled reads the file and parses it with mainGroup at
 * each call, so an edit by another program counts from the next call on. All three operations take
 * their path from entryPath, which keeps them on the same file.
 */
#include "App/Platform/x11/XdgAutostartLoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "App/Platform/Logging.h"
#include "Kit/Support/PrivateFiles.h"

using namespace Qt::StringLiterals;

namespace {

const QString entryName = u"com.orbelle.Orbelle.desktop"_s;

// Returns the argument bare, or in double quotes with four characters escaped by a backslash. An
// empty argument is quoted too, since it would vanish once the arguments are joined with spaces.
QString quoteArgument(const QString &argument)
{
    static const QString reserved = u" \t\n\r\"'\\><~|&;$*?#()`"_s;
    const bool needsQuotes = argument.isEmpty()
        || std::any_of(argument.begin(), argument.end(),
                       [](QChar c) { return reserved.contains(c); });
    if (!needsQuotes)
        return argument;
    QString quoted = u"\""_s;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

// The key-value pairs of the entry's [Desktop Entry] group, values as written.
QHash<QString, QString> mainGroup(const QByteArray &contents)
{
    // A key given twice keeps its last value.
    QHash<QString, QString> keys;
    bool inGroup = false;
    const QList<QByteArray> lines = contents.split('\n');
    for (const QByteArray &rawLine : lines) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Each header switches collecting on or off, so an Exec key in another group can't
            // stand in for the entry's own.
            inGroup = line == u"[Desktop Entry]";
            continue;
        }
        // Splits at the first equals sign: "Exec=run a=b" gives the value "run a=b". A line that
        // begins with one has no key and is dropped.
        const qsizetype equals = line.indexOf(u'=');
        if (inGroup && equals > 0)
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QObject *parent)
    : XdgAutostartLoginItem(defaultAutostartFolder(), QCoreApplication::applicationFilePath(), parent)
{
}

XdgAutostartLoginItem::XdgAutostartLoginItem(QString autostartFolder, QString executable,
                                             QObject *parent)
    : LoginItem(parent)
    , m_folder(std::move(autostartFolder))
    , m_executable(std::move(executable))
{
}

QString XdgAutostartLoginItem::defaultAutostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/autostart"_s;
}

QString XdgAutostartLoginItem::entryPath() const
{
    return m_folder + u'/' + entryName;
}

QString XdgAutostartLoginItem::execValue(const QStringList &arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString &argument : arguments)
        quoted.append(quoteArgument(argument));
    // A single percent sign would start a field code, so "50%" becomes "50%%". The sign isn't
    // among the characters that call for quotes, so doubling it after the quoting changes nothing
    // there.
    const QString command = quoted.join(u' ').replace(u'%', u"%%"_s);
    QString value;
    value.reserve(command.size() + 8);
    // One pass over the finished command, so a backslash added here isn't escaped again. The path
    // /opt/my $x is quoted to "/opt/my \$x" above and leaves here as "/opt/my \\$x".
    for (const QChar c : command) {
        switch (c.unicode()) {
        case '\\': value += u"\\\\"_s; break;
        case '\n': value += u"\\n"_s; break;
        case '\t': value += u"\\t"_s; break;
        case '\r': value += u"\\r"_s; break;
        default: value += c;
        }
    }
    return value;
}

QByteArray XdgAutostartLoginItem::entryContents(const QString &executable)
{
    // execValue leaves no raw line break in its result, so an odd path can't add a line of its own
    // to the entry.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Orbelle\n"
           "Comment=Clipboard history\n"
           "Exec=" + execValue({executable}).toUtf8() + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool XdgAutostartLoginItem::isEnabled() const
{
    // Not through a link: one there is not the app's entry (registering replaces it).
    const auto read = PrivateFiles::readRegularFile(entryPath(), 64 * 1024, PrivateFiles::Links::notFollowed);
    if (!read)
        return false;
    const QHash<QString, QString> keys = mainGroup(read.value());
    // A missing key reads as an empty string, so an entry without the two switches counts as
    // enabled. The comparisons are case-sensitive.
    return keys.value(u"Type"_s) == u"Application" && !keys.value(u"Exec"_s).isEmpty()
        && keys.value(u"Hidden"_s) != u"true"
        && keys.value(u"X-GNOME-Autostart-enabled"_s) != u"false";
}

bool XdgAutostartLoginItem::registerItem(QString *error)
{
    // Mode 0644 outright: under a loose umask anyone could change what runs at login. Whatever
    // stands at the path (a link above all) is replaced, never written through.
    const auto result = PrivateFiles::writeSharedFile(entryPath(), entryContents(m_executable), 0644);
    switch (result.outcome) {
    case PrivateFiles::SharedWrite::Outcome::replacedLink:
        qCInfo(lcSettings).noquote() << "replaced the symbolic link at" << entryPath()
                                     << "with the autostart entry (what it named is untouched)";
        break;
    case PrivateFiles::SharedWrite::Outcome::replacedOther:
        qCInfo(lcSettings).noquote() << "replaced what was no regular file at" << entryPath()
                                     << "with the autostart entry";
        break;
    default:
        break;
    }
    if (!result.ok() && error)
        *error = result.error;
    return result.ok();
}

bool XdgAutostartLoginItem::unregisterItem(QString *error)
{
    QFile file(entryPath());
    // An entry that is already gone counts as success, so unregistering twice is fine.
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

#include "App/Shell/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include "App/Platform/Logging.h"

using namespace Qt::StringLiterals;

namespace DesktopEntry {

QString quotedExec(const QString &executable)
{
    QString quoted;
    quoted.reserve(executable.size() + 2);
    quoted += u'"';
    for (const QChar c : executable) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    // In a desktop entry "\\" is itself an escape of the string type, and % begins a field code.
    quoted.replace(u"\\"_s, u"\\\\"_s);
    quoted.replace(u"%"_s, u"%%"_s);
    return quoted;
}

QString contents(const QString &executable)
{
    return u"[Desktop Entry]\n"
           u"Type=Application\n"
           u"Name=Orbelle\n"
           u"Comment=Clipboard history\n"
           u"Exec="_s + quotedExec(executable) + u" %u\n"
           u"Icon=edit-paste\n"
           u"Terminal=false\n"
           u"StartupNotify=false\n"
           u"Categories=Utility;\n"
           u"MimeType="_s + schemeType + u";\n"_s
        // The ready-made shortcuts: a launcher offers them with the app, and the desktop's
        // key-binding settings can run their commands. The keywords are their spoken phrases.
        + u"Keywords=Save clipboard to Orbelle;Save to Orbelle;Copy a clip from Orbelle;Copy from Orbelle;\n"
          u"Actions=save-clipboard;copy-clip;\n"
          u"\n"
          u"[Desktop Action save-clipboard]\n"
          u"Name=Save Clipboard\n"
          u"Icon=document-save\n"
          u"Exec="_s + quotedExec(executable) + u" save-clipboard\n"
          u"\n"
          u"[Desktop Action copy-clip]\n"
          u"Name=Copy Clip\n"
          u"Icon=edit-paste\n"
          u"Exec="_s + quotedExec(executable) + u" copy\n"_s;
}

std::optional<QString> withDefaultHandler(const QString &mimeapps)
{
    QStringList lines = mimeapps.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qsizetype groupStart = -1;
    qsizetype groupEnd = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.startsWith(u'[')) {
            if (groupStart >= 0) {
                groupEnd = i;
                break;
            }
            if (line == u"[Default Applications]")
                groupStart = i;
            continue;
        }
        if (groupStart >= 0 && line.section(u'=', 0, 0).trimmed() == schemeType)
            return std::nullopt;
    }
    const QString entry = schemeType + u'=' + fileName;
    if (groupStart < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(u"[Default Applications]"_s);
        lines.append(entry);
    } else {
        // After the group's last entry, before blank lines that part it from the next group.
        qsizetype at = groupEnd;
        while (at > groupStart + 1 && lines.at(at - 1).trimmed().isEmpty())
            --at;
        lines.insert(at, entry);
    }
    return lines.join(u'\n') + u'\n';
}

namespace {

bool writeIfChanged(const QString &path, const QByteArray &bytes)
{
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
        return true;
    current.close();
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

} // namespace

bool install(const QString &dataHome, const QString &configHome, const QString &executable)
{
    const QString entryPath = dataHome + u"/applications/"_s + fileName;
    if (!writeIfChanged(entryPath, contents(executable).toUtf8())) {
        qCWarning(lcIsland).noquote() << "cannot write the desktop entry" << entryPath;
        return false;
    }
    const QString listPath = configHome + u"/mimeapps.list"_s;
    QFile list(listPath);
    QString existing;
    if (list.exists()) {
        // A file we cannot read might hold the user's choices: leave it alone.
        if (!list.open(QIODevice::ReadOnly) || list.size() > 1024 * 1024) {
            qCWarning(lcIsland).noquote() << "cannot read" << listPath << "- the link handler is not set";
            return false;
        }
        existing = QString::fromUtf8(list.readAll());
        list.close();
    }
    if (const auto updated = withDefaultHandler(existing)) {
        if (!writeIfChanged(listPath, updated->toUtf8())) {
            qCWarning(lcIsland).noquote() << "cannot write" << listPath;
            return false;
        }
    }
    return true;
}

bool installForUser()
{
    QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + u"/.local/share"_s;
    QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (configHome.isEmpty())
        configHome = QDir::homePath() + u"/.config"_s;
    return install(dataHome, configHome, QCoreApplication::applicationFilePath());
}

} // namespace DesktopEntry

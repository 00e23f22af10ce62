#include "App/Shell/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "App/Platform/Logging.h"
#include "App/Shell/AppIcon.h"
#include "Kit/Support/PrivateFiles.h"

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
           u"Icon="_s + AppIcon::name + u"\n"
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

std::optional<QByteArray> withDefaultHandler(const QByteArray &mimeapps)
{
    // Worked on as bytes: the file may hold entries in any encoding, and everything but the one
    // line added must stay exactly as the user (or another program) wrote it.
    const QByteArray groupName = "[Default Applications]";
    const QByteArray type(schemeType.data(), schemeType.size());
    qsizetype lastEntryEnd = -1;      // just past the first such group's last non-blank line
    bool inGroup = false;
    bool inFirstGroup = false;
    qsizetype lineStart = 0;
    while (lineStart < mimeapps.size()) {
        qsizetype lineEnd = mimeapps.indexOf('\n', lineStart);
        const qsizetype next = lineEnd < 0 ? mimeapps.size() : lineEnd + 1;
        if (lineEnd < 0)
            lineEnd = mimeapps.size();
        const QByteArray line = mimeapps.mid(lineStart, lineEnd - lineStart).trimmed();
        if (line.startsWith('[')) {
            inGroup = line == groupName;
            inFirstGroup = inGroup && lastEntryEnd < 0;
            if (inFirstGroup)
                lastEntryEnd = next;
        } else if (inGroup) {
            if (line.split('=').value(0).trimmed() == type)
                return std::nullopt;
            if (inFirstGroup && !line.isEmpty())
                lastEntryEnd = next;
        }
        lineStart = next;
    }
    const QByteArray entry = type + '=' + QByteArray(fileName.data(), fileName.size()) + '\n';
    QByteArray updated = mimeapps;
    if (lastEntryEnd < 0) {
        if (!updated.isEmpty() && !updated.endsWith('\n'))
            updated += '\n';
        if (!updated.trimmed().isEmpty() && !updated.endsWith("\n\n"))
            updated += '\n';
        return updated + groupName + '\n' + entry;
    }
    // After the group's last entry, before blank lines that part it from the next group.
    if (lastEntryEnd > 0 && updated.at(lastEntryEnd - 1) != '\n') {
        updated.insert(lastEntryEnd, '\n');
        ++lastEntryEnd;
    }
    return updated.insert(lastEntryEnd, entry);
}

namespace {

// Writes the user's "mimeapps.list" atomically unless it holds `bytes` already, keeping the mode it
// has. The list is the user's (and other programs') own file: a link there is followed, as the
// user chose it.
bool writeListIfChanged(const QString &path, const QByteArray &bytes)
{
    QFile current(path);
    const auto read = PrivateFiles::readRegularFile(path, bytes.size());
    if (read && read.value() == bytes)
        return true;
    constexpr QFile::Permissions listPermissions =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions kept = current.exists() ? current.permissions() : listPermissions;
    if (!PrivateFiles::makeSharedFolder(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Explicitly, before the content: under a loose umask the new file would be open to everyone.
    if (!file.setPermissions(kept)) {
        file.cancelWriting();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Puts the app's own file at `path` in a shared folder; false (logged) when it could not.
bool installOwnFile(const QString &path, const QByteArray &bytes, const char *what)
{
    using Outcome = PrivateFiles::SharedWrite::Outcome;
    const auto result = PrivateFiles::writeSharedFile(path, bytes, 0644);
    switch (result.outcome) {
    case Outcome::unchanged:
    case Outcome::written:
        return true;
    case Outcome::replacedLink:
        qCInfo(lcIsland).noquote() << "replaced the symbolic link at" << path << "with the" << what
                                   << "(what it named is untouched)";
        return true;
    case Outcome::replacedOther:
        qCInfo(lcIsland).noquote() << "replaced what was no regular file at" << path << "with the" << what;
        return true;
    case Outcome::leftFolder:
    case Outcome::failed:
        break;
    }
    qCWarning(lcIsland).noquote() << "cannot write the" << what << path << "(" << result.error << ")";
    return false;
}

} // namespace

QString iconPath(const QString &dataHome)
{
    return dataHome + u"/icons/hicolor/scalable/apps/"_s + AppIcon::name + u".svg"_s;
}

bool install(const QString &dataHome, const QString &configHome, const QString &executable)
{
    // The icon first: a launcher that reads the entry finds the file it names. Without it the entry
    // and the link handler are still written (a launcher then shows a generic icon).
    const QByteArray icon = AppIcon::svg();
    const QString iconFile = iconPath(dataHome);
    if (icon.isEmpty())
        qCWarning(lcIsland) << "the app's icon is missing from the program";
    const bool iconWritten = !icon.isEmpty() && installOwnFile(iconFile, icon, "app's icon");
    const QString entryPath = dataHome + u"/applications/"_s + fileName;
    if (!installOwnFile(entryPath, contents(executable).toUtf8(), "desktop entry"))
        return false;
    const QString listPath = configHome + u"/mimeapps.list"_s;
    QByteArray existing;
    if (QFileInfo(listPath).exists() || QFileInfo(listPath).isSymLink()) {
        // A file we cannot read might hold the user's choices: leave it alone.
        const auto read = PrivateFiles::readRegularFile(listPath, 1024 * 1024);
        if (!read) {
            qCWarning(lcIsland).noquote() << "cannot read" << listPath << "(" << read.error().message
                                          << ") - the link handler is not set";
            return false;
        }
        existing = read.value();
    }
    if (const auto updated = withDefaultHandler(existing)) {
        if (!writeListIfChanged(listPath, *updated)) {
            qCWarning(lcIsland).noquote() << "cannot write" << listPath;
            return false;
        }
    }
    return iconWritten;
}

bool installForUser()
{
    QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + u"/.local/share"_s;
    QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (configHome.isEmpty())
        configHome = QDir::homePath() + u"/.config"_s;
    return install(dataHome, configHome, commandProgram(QCoreApplication::applicationFilePath()));
}

QString commandProgram(const QString &appProgram)
{
    const QFileInfo app(appProgram);
    const QFileInfo command(app.absolutePath() + u'/' + commandName);
    return command.isFile() && command.isExecutable() ? command.absoluteFilePath() : appProgram;
}

} // namespace DesktopEntry

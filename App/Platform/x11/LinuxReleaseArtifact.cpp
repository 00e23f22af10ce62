/*
 * Swaps an installed copy of the app for a newer one that came as a release archive. The
 * constructor settles which folder is installed and whether it may be replaced, and that answer is
 * kept for the object's life. An archive passes through verify and unpack as an open descriptor,
 * then startInstall hands the swap to a detached bash script. That script waits for the given
 * process to end, so nothing is renamed until the app has quit. Failures come back as false plus a
 * message, except in openReleasePage, which gives no message.
 */
#include "App/Platform/x11/LinuxReleaseArtifact.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include "App/Platform/Logging.h"
#include "App/Platform/ReleaseArchive.h"
#include "Kit/Support/PrivateFiles.h"

using namespace Qt::StringLiterals;

namespace {

// Arguments: the app's process id, the install folder, the staged folder, the backup name, the
// executable (relative to the install folder), the release page. Renames within one parent folder
// are atomic, so the install folder is always either the whole old copy or the whole new one.
constexpr char script[] = R"SCRIPT(#!/bin/bash
pid=$1 install=$2 staged=$3 backup=$4 executable=$5 page=$6

while kill -0 "$pid" 2>/dev/null; do sleep 0.3; done

# Starts a copy detached from this script. It counts as started unless it could not be executed.
launch() {
    setsid -- "$1" </dev/null >/dev/null 2>&1 &
    local child=$!
    sleep 1
    kill -0 "$child" 2>/dev/null && return 0
    wait "$child"
    local status=$?
    [ "$status" -ne 126 ] && [ "$status" -ne 127 ]
}

if mv -T -- "$install" "$backup"; then
    if mv -T -- "$staged" "$install"; then
        if launch "$install/$executable"; then
            rm -rf -- "$backup"
            rm -f -- "$0"
            rmdir -- "${0%/*}" 2>/dev/null
            exit 0
        fi
        mv -T -- "$install" "$staged"
    fi
    mv -T -- "$backup" "$install"
fi
rm -rf -- "$staged"
xdg-open "$page" </dev/null >/dev/null 2>&1 &
rm -f -- "$0"
rmdir -- "${0%/*}" 2>/dev/null
)SCRIPT";

// Returns false in every case, so a caller can report and leave in one statement. A null `error`
// drops the message.
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

LinuxReleaseArtifact::LinuxReleaseArtifact(const QByteArray &publicKey, const QString &executablePath,
                                           const QString &temporaryFolder)
    : m_key(MinisignPublicKey::parse(publicKey))
    , m_location(locate(executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : executablePath))
    , m_temporaryFolder(temporaryFolder.isEmpty() ? QDir::tempPath() : temporaryFolder)
{
    // Only a location that passed locate() is turned down here, so a more specific reason found
    // there is kept.
    if (!m_key && m_location.replaceable) {
        m_location.replaceable = false;
        m_location.reason = u"this build has no key to check updates with"_s;
    }
}

// With /home/u/App/run, the folder is /home/u/App, the executable is run, and /home/u must be
// writable too, because a rename changes the parent's entries. A refused location still carries
// its folder and executable, unless the file was not found.
InstallLocation LinuxReleaseArtifact::locate(const QString &executablePath)
{
    InstallLocation location;
    const QFileInfo executable(executablePath);
    // Follows symbolic links, so a link in another folder leads to the real install folder; a
    // missing file gives an empty string.
    const QString resolved = executable.canonicalFilePath();
    if (resolved.isEmpty()) {
        location.reason = u"the executable is not found"_s;
        return location;
    }
    const QFileInfo file(resolved);
    location.folder = file.absolutePath();
    location.executable = file.fileName();
    const QFileInfo folder(location.folder);
    const QFileInfo parent(folder.absolutePath());
    if (location.folder == u"/" || !QFileInfo::exists(location.folder + u'/' + releaseMarker))
        location.reason = u"the app was not installed from a release archive"_s;
    else if (!folder.isWritable() || !parent.isWritable())
        location.reason = u"the install folder or its parent is not writable"_s;
    else
        location.replaceable = true;
    return location;
}

QByteArray LinuxReleaseArtifact::installScript()
{
    return QByteArray(script);
}

InstallLocation LinuxReleaseArtifact::installLocation() const
{
    return m_location;
}

bool LinuxReleaseArtifact::verify(int archive, const QByteArray &signature, QByteArray *trustedComment,
                                  QString *error) const
{
    // Must come before `*m_key`, which is undefined on an empty optional.
    if (!m_key)
        return fail(error, u"This build of Orbelle has no key to check updates with."_s);
    return Minisign::verifyOpenFile(archive, signature, *m_key, trustedComment, error);
}

// Does not check the signature itself: the caller has to call verify first, on the same
// descriptor.
bool LinuxReleaseArtifact::unpack(int archive, const QString &folder, QString *error) const
{
    return ReleaseArchive::unpack(archive, folder, error);
}

// True means only that bash started. A later failure in the script is not reported here; the
// script opens the release page instead.
bool LinuxReleaseArtifact::startInstall(const InstallStep &step, QString *error)
{
    // A folder of our own that nobody else can enter, and the script in it executable by us alone
    // from its first moment: no one can swap or edit it before bash reads it.
    const auto folder = PrivateFiles::makeTemporaryFolder(m_temporaryFolder, u"orbelle-update-"_s);
    if (!folder)
        return fail(error, folder.error());
    const QString path = QDir(folder.value()).filePath(
        u"orbelle-update-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".sh"_s);
    const auto fd = PrivateFiles::createNewFile(path, 0700);
    if (!fd) {
        QDir(folder.value()).removeRecursively();
        return fail(error, fd.error());
    }
    QFile file;
    const QByteArray text = installScript();
    // QFile buffers writes, so a full disk may show only at the flush.
    if (!file.open(fd.value(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) || file.write(text) != text.size()
        || !file.flush()) {
        // Taken before close(), which clears the error text.
        const QString reason = file.errorString();
        file.close();
        QDir(folder.value()).removeRecursively();
        return fail(error, reason);
    }
    file.close();
    // The order is the script's contract: `path` becomes $0, which the script uses to delete
    // itself and its folder, and the rest become $1 to $6. Each entry stays one argument, even
    // with spaces in it.
    const QStringList arguments{path,
                                QString::number(step.processId),
                                step.installFolder,
                                step.stagedFolder,
                                step.backupFolder,
                                step.executable,
                                step.releasePage.toString(QUrl::FullyEncoded)};
    if (!QProcess::startDetached(u"/bin/bash"_s, arguments)) {
        QDir(folder.value()).removeRecursively();
        return fail(error, u"Could not start the install step."_s);
    }
    qCInfo(lcUpdates) << "install step started; the app quits now";
    return true;
}

bool LinuxReleaseArtifact::openReleasePage(const QUrl &page)
{
    // Refuses file: addresses and an https address without a host.
    if (!page.isValid() || page.scheme() != u"https" || page.host().isEmpty())
        return false;
    // One argument, never a command line: the address cannot become an option or a command.
    return QProcess::startDetached(u"xdg-open"_s, {page.toString(QUrl::FullyEncoded)});
}

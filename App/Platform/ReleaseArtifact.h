#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Where the running copy of the app is installed: one folder that an update replaces as a whole.
struct InstallLocation
{
    QString folder;              // absolute
    QString executable;          // the app's executable, relative to `folder`
    // False where the app must not swap the folder (a package manager's, a build tree, a folder it
    // cannot write or that was not installed from a release archive): the user gets the release
    // page instead. `reason` says why, for the log.
    bool replaceable = false;
    QString reason;
};

// What the install step is handed. It runs after this process has ended.
struct InstallStep
{
    qint64 processId = 0;        // the step waits until this process has ended
    QString installFolder;       // the installed copy
    QString stagedFolder;        // the verified, unpacked new copy, beside it
    QString backupFolder;        // where the old copy waits until the new one has started
    QString executable;          // relative to the install folder
    QUrl releasePage;            // opened when the swap or the start fails
};

// The release artifact: a zstd-compressed tar archive of the app's install folder with a detached
// minisign (Ed25519) signature. Nothing reads the archive's content before its signature has been
// checked against the key built into the app; it is unpacked only into a fresh private folder,
// never outside it; the installed copy is replaced by rename after this process has ended.
class ReleaseArtifact
{
public:
    virtual ~ReleaseArtifact() = default;

    virtual InstallLocation installLocation() const = 0;

    // Any thread. Checks the whole file at `archivePath` against `signature` (the content of the
    // ".minisig" file). False with a message for the user when the signature is missing, malformed,
    // made with another key or does not match.
    virtual bool verify(const QString &archivePath, const QByteArray &signature, QString *error) const = 0;
    // Any thread. Unpacks the archive into `folder`, which exists and is empty. Refuses (false)
    // absolute paths, "..", links that leave the folder and anything but files, folders and links;
    // what was written before a refusal stays for the caller to remove.
    virtual bool unpack(const QString &archivePath, const QString &folder, QString *error) const = 0;
    // Main thread. Starts the install step detached from this process and returns at once.
    virtual bool startInstall(const InstallStep &step, QString *error) = 0;
    // Main thread. Hands an https page to the desktop's opener; false when refused or not started.
    virtual bool openReleasePage(const QUrl &page) = 0;
};

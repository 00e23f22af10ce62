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
// never outside it; the installed copy is replaced by rename after this process has ended. The
// signature's trusted comment names the release: "version=1.2.0 file=Orbelle-1.2.0.tar.zst".
class ReleaseArtifact
{
public:
    virtual ~ReleaseArtifact() = default;

    virtual InstallLocation installLocation() const = 0;

    // Any thread. Checks the whole open file `archive` (read from its start) against `signature`
    // (the content of the ".minisig" file); on success `trustedComment` receives the comment signed
    // with it. False with a message for the user when the signature is missing, malformed, made with
    // another key or does not match.
    virtual bool verify(int archive, const QByteArray &signature, QByteArray *trustedComment,
                        QString *error) const = 0;
    // Any thread. Unpacks the open file `archive` (read from its start: the file that was verified,
    // never its path again) into `folder`, which exists, is empty and private. Refuses (false)
    // absolute paths, "..", links that lead out of the folder on disk and anything but files,
    // folders and links; what was written before a refusal stays for the caller to remove.
    virtual bool unpack(int archive, const QString &folder, QString *error) const = 0;
    // Main thread. Starts the install step detached from this process and returns at once.
    virtual bool startInstall(const InstallStep &step, QString *error) = 0;
    // Main thread. Hands an https page to the desktop's opener; false when refused or not started.
    virtual bool openReleasePage(const QUrl &page) = 0;
};

#pragma once

#include "App/Platform/ReleaseArtifact.h"

#include <QLatin1String>

#include <optional>

#include "App/Platform/MinisignSignature.h"

// The release artifact on this desktop. The installed copy is the folder that holds the app's
// executable; it may be replaced only when a release archive put it there (it holds the release
// marker file) and the user can write it and its parent, so a package manager's folder, a build
// tree or a shared folder such as ~/bin is never swapped. The install step is a small bash script
// in a private folder of its own in the temporary folder (made by mkdtemp, the script created
// with mode 0700 at once, so nobody else ever gets a handle on it) that gets every value as an
// argument: it waits for this process to end,
// renames the old copy aside and the staged one in, starts the new copy detached and removes the
// old one once the new one runs; when a rename or the start fails it puts the old copy back and
// hands the release page to the desktop's opener.
class LinuxReleaseArtifact final : public ReleaseArtifact
{
public:
    static constexpr QLatin1String releaseMarker{".orbelle-release"};

    // `publicKey`: the minisign public key (its ".pub" file or key line); none usable means no
    // install. `executablePath`: the running executable (the app's own by default).
    explicit LinuxReleaseArtifact(const QByteArray &publicKey, const QString &executablePath = {},
                                  const QString &temporaryFolder = {});

    static InstallLocation locate(const QString &executablePath);
    // The install step's text: fixed; every value comes as an argument.
    static QByteArray installScript();

    InstallLocation installLocation() const override;
    bool verify(int archive, const QByteArray &signature, QByteArray *trustedComment,
                QString *error) const override;
    bool unpack(int archive, const QString &folder, QString *error) const override;
    bool startInstall(const InstallStep &step, QString *error) override;
    bool openReleasePage(const QUrl &page) override;

private:
    std::optional<MinisignPublicKey> m_key;
    InstallLocation m_location;
    QString m_temporaryFolder;
};

#pragma once

#include "App/Platform/ReleaseArtifact.h"

#include <QList>
#include <QMutex>
#include <QStringList>

// The release artifact in memory: verification and unpacking succeed or fail on demand, the
// install step and the opener only record what they were handed.
class FakeReleaseArtifact final : public ReleaseArtifact
{
public:
    InstallLocation location;
    QString verifyFailure;        // non-empty: verify() fails with it
    QByteArray trustedComment;    // what a successful verify() says was signed
    QString unpackFailure;        // non-empty: unpack() fails with it
    // Written into the unpack folder as empty files (relative paths); the executable by default.
    QStringList unpackedFiles{QStringLiteral("orbelle")};
    QString installFailure;       // non-empty: startInstall() fails with it
    bool openerWorks = true;

    InstallLocation installLocation() const override { return location; }
    bool verify(int archive, const QByteArray &signature, QByteArray *trustedComment,
                QString *error) const override;
    bool unpack(int archive, const QString &folder, QString *error) const override;
    bool startInstall(const InstallStep &step, QString *error) override;
    bool openReleasePage(const QUrl &page) override;

    // What the fake was handed (verify and unpack may be called on another thread).
    QByteArray verifiedContent() const;
    QByteArray verifiedSignature() const;
    int unpackCount() const;
    QList<InstallStep> startedSteps;
    QList<QUrl> openedPages;

private:
    mutable QMutex m_mutex;
    mutable QByteArray m_verifiedContent;
    mutable QByteArray m_verifiedSignature;
    mutable int m_unpackCount = 0;
};

/*
 * Plays out verification, unpacking and installing without judging the archive: each outcome comes
 * from a public failure string, where empty means success. verify() and unpack() are const, so
 * what they record is mutable, and one mutex guards it together with the getters that read it. The
 * install and page calls record into plain lists without that lock.
 */
#include "App/Platform/fake/FakeReleaseArtifact.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

bool FakeReleaseArtifact::verify(int archive, const QByteArray &signature, QByteArray *trustedComment,
                                 QString *error) const
{
    QByteArray content;
    char chunk[65536];
    ssize_t read = 0;
    // pread() leaves the descriptor's own position alone, so the offset is the number of bytes
    // gathered so far, 65536 after one full chunk. The loop ends at the end of the file and also
    // on a read error, keeping what was read until then.
    while ((read = ::pread(archive, chunk, sizeof(chunk), off_t(content.size()))) > 0)
        content.append(chunk, read);
    if (trustedComment)
        *trustedComment = this->trustedComment;
    QMutexLocker lock(&m_mutex);
    m_verifiedContent = content;
    m_verifiedSignature = signature;
    if (verifyFailure.isEmpty())
        return true;
    if (error)
        *error = verifyFailure;
    return false;
}

bool FakeReleaseArtifact::unpack(int, const QString &folder, QString *error) const
{
    {
        QMutexLocker lock(&m_mutex);
        ++m_unpackCount;
    }
    // The files are created before the failure is looked at, so an unpack that fails still leaves
    // them in the folder.
    for (const QString &name : unpackedFiles) {
        const QString path = folder + u'/' + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (unpackFailure.isEmpty())
        return true;
    if (error)
        *error = unpackFailure;
    return false;
}

bool FakeReleaseArtifact::startInstall(const InstallStep &step, QString *error)
{
    if (!installFailure.isEmpty()) {
        if (error)
            *error = installFailure;
        return false;
    }
    startedSteps.append(step);
    return true;
}

bool FakeReleaseArtifact::openReleasePage(const QUrl &page)
{
    openedPages.append(page);
    return openerWorks;
}

QByteArray FakeReleaseArtifact::verifiedContent() const
{
    QMutexLocker lock(&m_mutex);
    return m_verifiedContent;
}

QByteArray FakeReleaseArtifact::verifiedSignature() const
{
    QMutexLocker lock(&m_mutex);
    return m_verifiedSignature;
}

int FakeReleaseArtifact::unpackCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_unpackCount;
}

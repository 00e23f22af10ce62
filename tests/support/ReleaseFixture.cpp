/*
 * Makes a throwaway key pair with the minisign command-line tool in a temporary folder, then signs
 * files with it and writes zstd-compressed tar archives through libarchive. The constructor must
 * succeed before anything can be signed; when it fails, the reason stays in `m_unavailable`.
 * Writing an archive needs neither the tool nor the key.
 */
#include "tests/support/ReleaseFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <archive.h>
#include <archive_entry.h>

namespace {

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the tool started, ended by itself within 30 seconds and returned 0.
bool run(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("minisign"), arguments);
    // With its input closed, a tool that asks a question reads end of file instead of waiting for
    // an answer.
    process.closeWriteChannel();
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

ReleaseFixture::ReleaseFixture()
{
    if (QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty()) {
        m_unavailable = QStringLiteral("the minisign tool is not installed (scripts/setup installs it)");
        return;
    }
    const QString pub = m_folder.filePath(QStringLiteral("test.pub"));
    const QString sec = m_folder.filePath(QStringLiteral("test.key"));
    // `-W` makes a key without a password, so that `sign` can run later with nobody to type one.
    if (!run({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), pub, QStringLiteral("-s"), sec})) {
        m_unavailable = QStringLiteral("minisign could not make a key");
        return;
    }
    m_publicKey = contentOf(pub);
}

bool ReleaseFixture::writeArchive(const QString &path, const QList<Entry> &entries)
{
    archive *writer = archive_write_new();
    archive_write_add_filter_zstd(writer);
    archive_write_set_format_pax_restricted(writer);
    bool ok = archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const Entry &e : entries) {
        if (!ok)
            break;
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.toUtf8().constData());
        archive_entry_set_perm(entry, e.mode);
        switch (e.type) {
        case Entry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size goes into the header, so it must be set before the header is written;
            // libarchive takes no more data than it declares.
            archive_entry_set_size(entry, e.content.size());
            break;
        case Entry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Entry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.target.toUtf8().constData());
            break;
        case Entry::Type::hardlink:
            // A hard link is a regular entry with a link target; it gets no size and no data here.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.target.toUtf8().constData());
            break;
        }
        ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        if (ok && e.type == Entry::Type::file && !e.content.isEmpty())
            ok = archive_write_data(writer, e.content.constData(), size_t(e.content.size())) == e.content.size();
        archive_entry_free(entry);
    }
    // Close comes first in the expression so that it runs even after a failed entry; it also
    // writes out what is still buffered, so its result counts.
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

QByteArray ReleaseFixture::sign(const QString &path, const QString &trustedComment) const
{
    // For "/tmp/app.tar.zst" the default is "version=2.0 file=app.tar.zst".
    const QString comment = trustedComment.isEmpty()
        ? QStringLiteral("version=2.0 file=") + QFileInfo(path).fileName()
        : trustedComment;
    if (!run({QStringLiteral("-S"), QStringLiteral("-s"), m_folder.filePath(QStringLiteral("test.key")),
              QStringLiteral("-m"), path, QStringLiteral("-t"), comment}))
        return {};
    return contentOf(path + QStringLiteral(".minisig"));
}

QString ReleaseFixture::secretKeyPath() const
{
    return m_folder.filePath(QStringLiteral("test.key"));
}

QString ReleaseFixture::publicKeyPath() const
{
    return m_folder.filePath(QStringLiteral("test.pub"));
}

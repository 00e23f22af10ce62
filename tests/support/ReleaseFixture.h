#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <utility>

// Release archives made in a test: entries written with libarchive (any name, also the hostile
// ones a tar tool would refuse to write), signed by the minisign tool with a key made for the test.
class ReleaseFixture
{
public:
    struct Entry
    {
        enum class Type { file, folder, symlink, hardlink };
        Entry(QString path, QByteArray content = {}, Type type = Type::file, QString target = {}, int mode = 0644)
            : path(std::move(path)), content(std::move(content)), type(type), target(std::move(target)), mode(mode)
        {
        }
        QString path;
        QByteArray content;
        Type type = Type::file;
        QString target;        // links
        int mode = 0644;
    };

    ReleaseFixture();

    // Empty when the fixture works; else why not (for GTEST_SKIP).
    QString unavailable() const { return m_unavailable; }
    // The public key file (".pub") of the test's key.
    QByteArray publicKey() const { return m_publicKey; }
    QString folder() const { return m_folder.path(); }

    // A zstd-compressed tar archive of `entries`.
    static bool writeArchive(const QString &path, const QList<Entry> &entries);
    // Signs `path` with the test's key into `path` + ".minisig"; the signature file's content. The
    // trusted comment names the release as a real one does ("version=2.0 file=<its file name>")
    // unless another is given.
    QByteArray sign(const QString &path, const QString &trustedComment = {}) const;
    QString secretKeyPath() const;
    QString publicKeyPath() const;

private:
    QTemporaryDir m_folder;
    QString m_unavailable;
    QByteArray m_publicKey;
};

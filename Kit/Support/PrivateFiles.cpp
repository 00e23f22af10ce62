#include "Kit/Support/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace PrivateFiles {

namespace {

constexpr QFile::Permissions ownerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions ownerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

} // namespace

bool makeFolder(const QString &path, QString *error)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return true;
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !makeFolder(parent, error))
        return false;
    // Another thread may have made it meanwhile: that is no failure.
    if (QDir().mkdir(absolute, ownerOnlyFolder) || QFileInfo(absolute).isDir())
        return true;
    setError(error, QStringLiteral("cannot create folder"));
    return false;
}

bool writeAtomically(const QString &path, const QByteArray &data, QString *error)
{
    return writeAtomically(
        path, [&data](QIODevice &file) { return file.write(data) == data.size(); }, error);
}

bool writeAtomically(const QString &path, const std::function<bool(QIODevice &)> &write,
                     QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, file.errorString());
        return false;
    }
    // Before anything is written: concealed items are kept in clear.
    if (!file.setPermissions(ownerOnlyFile)) {
        setError(error, QStringLiteral("cannot restrict file permissions"));
        file.cancelWriting();
        return false;
    }
    if (!write(file)) {
        setError(error, file.error() != QFileDevice::NoError ? file.errorString()
                                                             : QStringLiteral("write abandoned"));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

} // namespace PrivateFiles

#include "Kit/Support/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

Result<QString, QString> makeTemporaryFolder(const QString &parent, const QString &prefix)
{
    QByteArray path = QFile::encodeName(QDir(parent).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!::mkdtemp(path.data()))
        return Result<QString, QString>::failure(QString::fromLocal8Bit(std::strerror(errno)));
    return QFile::decodeName(path);
}

Result<int, QString> createNewFile(const QString &path, unsigned int mode)
{
    const mode_t ownerOnly = mode_t(mode) & S_IRWXU;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownerOnly);
    if (fd < 0)
        return Result<int, QString>::failure(QString::fromLocal8Bit(std::strerror(errno)));
    // The umask can only have taken owner bits away; give them back. Nobody else ever had any.
    if (::fchmod(fd, ownerOnly) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        return Result<int, QString>::failure(reason);
    }
    return fd;
}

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
    // The last buffered bytes reach the disk only on a flush, and a flush that fails inside
    // commit() goes unnoticed: on a full disk the file would be committed short, even empty.
    if (!write(file) || !file.flush() || file.error() != QFileDevice::NoError) {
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

namespace {

// Opens without blocking (a pipe with no writer would otherwise wait for one) and checks what was
// opened, not what the path named a moment before.
Result<int, ReadFailure> openRegular(const QString &path, qint64 maxBytes, struct stat *st)
{
    using R = Result<int, ReadFailure>;
    const auto failed = [](ReadFailure::Kind kind, const QString &message) {
        return R::failure({kind, message});
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        struct stat link;
        if (error == ENOENT && ::lstat(QFile::encodeName(path).constData(), &link) != 0)
            return failed(ReadFailure::Kind::missing, QStringLiteral("no such file"));
        if (error == ENOENT)
            return failed(ReadFailure::Kind::missing, QStringLiteral("a link to nothing"));
        return failed(ReadFailure::Kind::unreadable, QString::fromLocal8Bit(std::strerror(error)));
    }
    auto closeFd = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, st) != 0)
        return failed(ReadFailure::Kind::unreadable, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st->st_mode))
        return failed(ReadFailure::Kind::unreadable, QStringLiteral("not a regular file"));
    if (st->st_size > maxBytes)
        return failed(ReadFailure::Kind::unreadable,
                      QStringLiteral("larger than %1 bytes").arg(maxBytes));
    closeFd.dismiss();
    return fd;
}

} // namespace

Result<std::unique_ptr<QFile>, ReadFailure> openRegularFile(const QString &path, qint64 maxBytes)
{
    using R = Result<std::unique_ptr<QFile>, ReadFailure>;
    struct stat st;
    const auto opened = openRegular(path, maxBytes, &st);
    if (!opened)
        return R::failure(opened.error());
    auto file = std::make_unique<QFile>();
    if (!file->open(opened.value(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.value());
        return R::failure({ReadFailure::Kind::unreadable, file->errorString()});
    }
    return R(std::move(file));
}

Result<QByteArray, ReadFailure> readRegularFile(const QString &path, qint64 maxBytes)
{
    using R = Result<QByteArray, ReadFailure>;
    const auto failed = [](ReadFailure::Kind kind, const QString &message) {
        return R::failure({kind, message});
    };
    struct stat st;
    const auto opened = openRegular(path, maxBytes, &st);
    if (!opened)
        return R::failure(opened.error());
    const int fd = opened.value();
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    // The size may change while we read: read on until the end, never more than one byte past the
    // bound.
    const QString tooLarge = QStringLiteral("larger than %1 bytes").arg(maxBytes);
    QByteArray data;
    data.resize(qsizetype(std::min<qint64>(qint64(st.st_size) + 1, maxBytes + 1)));
    qint64 total = 0;
    for (;;) {
        if (total == data.size()) {
            if (total > maxBytes)
                return failed(ReadFailure::Kind::unreadable, tooLarge);
            data.resize(qsizetype(std::min<qint64>(total * 2 + 1, maxBytes + 1)));
        }
        const ssize_t got = ::read(fd, data.data() + total, size_t(data.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed(ReadFailure::Kind::unreadable, QString::fromLocal8Bit(std::strerror(errno)));
        if (got == 0)
            break;
        total += got;
    }
    data.resize(qsizetype(total));
    return data;
}

Result<QString, QString> moveAside(const QString &path, const QString &stem, qint64 unixSeconds)
{
    const QDir folder = QFileInfo(path).dir();
    QString reason;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = attempt == 0
            ? QStringLiteral("%1.corrupt-%2.json").arg(stem).arg(unixSeconds)
            : QStringLiteral("%1.corrupt-%2-%3.json").arg(stem).arg(unixSeconds).arg(attempt);
        const QString target = folder.filePath(name);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        // QFile::rename never replaces an existing file (it refuses, and uses a no-replace rename
        // where the system has one), so a name taken meanwhile only fails this attempt.
        QFile file(path);
        if (file.rename(target)) {
            // It holds the user's clipboard: the user's alone, whatever mode it had before.
            const QFileInfo moved(target);
            if (!moved.isSymLink() && moved.isFile())
                QFile::setPermissions(target, ownerOnlyFile);
            return name;
        }
        reason = file.errorString();
        if (QFileInfo::exists(target))
            continue;
        return Result<QString, QString>::failure(reason);
    }
    return Result<QString, QString>::failure(QStringLiteral("no free name to move the file to"));
}

QString describe(FolderTrust trust)
{
    switch (trust) {
    case FolderTrust::ours: return QStringLiteral("ours");
    case FolderTrust::missing: return QStringLiteral("missing");
    case FolderTrust::link: return QStringLiteral("a symbolic link");
    case FolderTrust::notAFolder: return QStringLiteral("not a folder");
    case FolderTrust::foreignOwner: return QStringLiteral("owned by another user");
    case FolderTrust::unreadable: return QStringLiteral("not readable");
    }
    return {};
}

namespace {

// Opens `name` inside `parentFd` (or the path itself when parentFd is AT_FDCWD) as a folder, never
// through a link, and checks who owns it.
int openFolder(int parentFd, const QByteArray &name, FolderTrust *trust)
{
    const int fd = ::openat(parentFd, name.constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st;
        if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            *trust = FolderTrust::missing;
        else if (S_ISLNK(st.st_mode))
            *trust = FolderTrust::link;
        else if (!S_ISDIR(st.st_mode))
            *trust = FolderTrust::notAFolder;
        else
            *trust = error == ENOENT ? FolderTrust::missing : FolderTrust::unreadable;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(fd);
        *trust = FolderTrust::unreadable;
        return -1;
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        *trust = FolderTrust::foreignOwner;
        return -1;
    }
    *trust = FolderTrust::ours;
    return fd;
}

bool isPlainComponent(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

} // namespace

OwnFolder OwnFolder::open(const QString &path, const QStringList &below)
{
    OwnFolder folder;
    // The last component is opened without following a link; its parents are resolved as usual.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    int fd = openFolder(AT_FDCWD, QFile::encodeName(clean), &folder.m_trust);
    if (fd < 0) {
        folder.m_failedAt = clean;
        return folder;
    }
    QString current = clean;
    for (const QString &component : below) {
        current += u'/' + component;
        const QByteArray name = QFile::encodeName(component);
        if (!isPlainComponent(name)) {
            ::close(fd);
            folder.m_trust = FolderTrust::notAFolder;
            folder.m_failedAt = current;
            return folder;
        }
        const int inner = openFolder(fd, name, &folder.m_trust);
        ::close(fd);
        if (inner < 0) {
            folder.m_failedAt = current;
            return folder;
        }
        fd = inner;
    }
    folder.m_fd = fd;
    return folder;
}

OwnFolder::~OwnFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

OwnFolder::OwnFolder(OwnFolder &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_trust(other.m_trust)
    , m_failedAt(std::move(other.m_failedAt))
{
}

OwnFolder::Removal OwnFolder::removeRegularFile(const QString &name) const
{
    if (m_fd < 0)
        return Removal::notOurs;
    const QByteArray encoded = QFile::encodeName(name);
    if (!isPlainComponent(encoded))
        return Removal::notRegular;
    struct stat st;
    if (::fstatat(m_fd, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Removal::missing : Removal::failed;
    if (!S_ISREG(st.st_mode))
        return Removal::notRegular;
    if (::unlinkat(m_fd, encoded.constData(), 0) != 0)
        return errno == ENOENT ? Removal::missing : Removal::failed;
    return Removal::removed;
}

int OwnFolder::removeRegularFilesExcept(const QSet<QString> &keep) const
{
    if (m_fd < 0)
        return 0;
    // The listing works on its own descriptor: closedir closes it, ours stays for the removals.
    const int listFd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return 0;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return 0;
    }
    QStringList names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QString decoded = QFile::decodeName(name);
        if (!keep.contains(decoded))
            names.append(decoded);
    }
    ::closedir(dir);
    int removed = 0;
    for (const QString &name : std::as_const(names)) {
        if (removeRegularFile(name) == Removal::removed)
            ++removed;
    }
    return removed;
}

bool tightenFolder(const QString &path)
{
    const OwnFolder folder = OwnFolder::open(path);
    if (!folder.isOurs())
        return false;
    struct stat st;
    if (::fstat(folder.m_fd, &st) != 0)
        return false;
    if ((st.st_mode & 0077) == 0)
        return true;
    return ::fchmod(folder.m_fd, (st.st_mode & 0700) | 0700) == 0;
}

} // namespace PrivateFiles

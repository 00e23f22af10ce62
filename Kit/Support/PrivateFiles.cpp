#include "Kit/Support/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
Result<int, ReadFailure> openRegular(const QString &path, qint64 maxBytes, struct stat *st,
                                     Links links = Links::followed)
{
    using R = Result<int, ReadFailure>;
    const auto failed = [](ReadFailure::Kind kind, const QString &message) {
        return R::failure({kind, message});
    };
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY
        | (links == Links::notFollowed ? O_NOFOLLOW : 0);
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP && links == Links::notFollowed)
            return failed(ReadFailure::Kind::unreadable, QStringLiteral("a symbolic link"));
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

namespace {

// The rest of the regular file open at `fd` (of `size` bytes when opened), at most `maxBytes`.
Result<QByteArray, ReadFailure> readOpened(int fd, qint64 size, qint64 maxBytes)
{
    using R = Result<QByteArray, ReadFailure>;
    const auto failed = [](ReadFailure::Kind kind, const QString &message) {
        return R::failure({kind, message});
    };
    // The size may change while we read: read on until the end, never more than one byte past the
    // bound.
    const QString tooLarge = QStringLiteral("larger than %1 bytes").arg(maxBytes);
    QByteArray data;
    data.resize(qsizetype(std::min<qint64>(size + 1, maxBytes + 1)));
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

} // namespace

Result<QByteArray, ReadFailure> readRegularFile(const QString &path, qint64 maxBytes, Links links)
{
    struct stat st;
    const auto opened = openRegular(path, maxBytes, &st, links);
    if (!opened)
        return Result<QByteArray, ReadFailure>::failure(opened.error());
    const int fd = opened.value();
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    return readOpened(fd, qint64(st.st_size), maxBytes);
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

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes `data` to a fresh file beside `path` (a hidden name nobody can claim first, created mode
// 0600), gives it `mode` and flushes it to the disk. Its path, or the reason (nothing is left).
Result<QString, QString> writeBeside(const QString &path, const QByteArray &data, mode_t mode)
{
    using R = Result<QString, QString>;
    const QFileInfo info(path);
    QByteArray name = QFile::encodeName(
        info.path() + u"/." + info.fileName() + u".XXXXXX");
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return R::failure(systemError(errno));
    const auto failed = [&](int error) {
        ::close(fd);
        ::unlink(name.constData());
        return R::failure(systemError(error));
    };
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t wrote = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return failed(wrote < 0 ? errno : ENOSPC);
        done += wrote;
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
        return failed(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(name.constData());
        return R::failure(systemError(error));
    }
    return QFile::decodeName(name);
}

bool exchangeUnsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Renames `from` to `to` unless something is at `to`: true when renamed, false with errno set
// (EEXIST when something is there).
bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (!exchangeUnsupported(errno))
        return false;
    // A hard link never replaces anything either; the temporary name is dropped afterwards.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

} // namespace

Replacement replaceIfUnchanged(const QString &path, const std::optional<QByteArray> &expected,
                               const QByteArray &data)
{
    using Outcome = Replacement::Outcome;
    const auto written = writeBeside(path, data, S_IRUSR | S_IWUSR);
    if (!written)
        return {Outcome::failed, {}, written.error()};
    const QByteArray temporary = QFile::encodeName(written.value());
    const QByteArray target = QFile::encodeName(path);
    const auto dropTemporary = [&](Outcome outcome, const QString &error = {}) {
        ::unlink(temporary.constData());
        return Replacement{outcome, {}, error};
    };
    // What is at `path` now, compared with what the caller read there.
    const auto stillExpected = [&](const QString &at) {
        const auto now = readRegularFile(at, expected ? expected->size() : 0, Links::notFollowed);
        return now && expected && now.value() == *expected;
    };

    if (!expected) {
        if (renameNoReplace(temporary, target))
            return {Outcome::written, {}, {}};
        return dropTemporary(errno == EEXIST ? Outcome::changedBefore : Outcome::failed,
                             systemError(errno));
    }
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(),
                    RENAME_EXCHANGE) == 0) {
        // The temporary name now holds what stood at `path` until this moment.
        if (stillExpected(written.value()))
            return dropTemporary(Outcome::written);
        return {Outcome::displaced, written.value(), {}};
    }
    const int error = errno;
    if (error == ENOENT) {
        // Removed meanwhile: put in place unless something else came first.
        if (renameNoReplace(temporary, target))
            return {Outcome::written, {}, {}};
        return dropTemporary(errno == EEXIST ? Outcome::changedBefore : Outcome::failed,
                             systemError(errno));
    }
    if (!exchangeUnsupported(error))
        return dropTemporary(Outcome::failed, systemError(error));
    // No exchange here: check as late as possible, then rename. A change made in between is lost.
    if (!stillExpected(path))
        return dropTemporary(Outcome::changedBefore);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return dropTemporary(Outcome::failed, systemError(errno));
    return {Outcome::written, {}, {}};
}

bool makeSharedFolder(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return true;
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !makeSharedFolder(parent))
        return false;
    return ::mkdir(QFile::encodeName(absolute).constData(), 0755) == 0 || QFileInfo(absolute).isDir();
}

SharedWrite writeSharedFile(const QString &path, const QByteArray &data, unsigned int mode)
{
    using Outcome = SharedWrite::Outcome;
    const mode_t fileMode = mode_t(mode) & 0777;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st;
    Outcome replacing = Outcome::written;
    if (::lstat(encoded.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return {Outcome::leftFolder, QStringLiteral("a folder is in the way")};
        if (S_ISLNK(st.st_mode))
            replacing = Outcome::replacedLink;
        else if (!S_ISREG(st.st_mode))
            replacing = Outcome::replacedOther;
    }
    if (replacing == Outcome::written) {
        // Opened without following a link, and checked on what was opened: a link put there since
        // the look above is not read, and the mode is set on this very file.
        struct stat opened;
        const auto fd = openRegular(path, data.size(), &opened, Links::notFollowed);
        if (fd) {
            const auto closeFd = qScopeGuard([&fd] { ::close(fd.value()); });
            const auto current = readOpened(fd.value(), qint64(opened.st_size), data.size());
            if (current && current.value() == data && opened.st_uid == ::geteuid()) {
                if ((opened.st_mode & 07777) == fileMode || ::fchmod(fd.value(), fileMode) == 0)
                    return {Outcome::unchanged, {}};
                return {Outcome::failed, systemError(errno)};
            }
        }
    }
    if (!makeSharedFolder(QFileInfo(path).path()))
        return {Outcome::failed, QStringLiteral("cannot create the folder")};
    const auto written = writeBeside(path, data, fileMode);
    if (!written)
        return {Outcome::failed, written.error()};
    // rename() replaces the entry at the path, whatever it is, and never follows a link there; a
    // folder put there meanwhile makes it fail.
    if (::rename(QFile::encodeName(written.value()).constData(), encoded.constData()) != 0) {
        const int error = errno;
        ::unlink(QFile::encodeName(written.value()).constData());
        if (error == EISDIR)
            return {Outcome::leftFolder, QStringLiteral("a folder is in the way")};
        return {Outcome::failed, systemError(error)};
    }
    return {replacing, {}};
}

} // namespace PrivateFiles

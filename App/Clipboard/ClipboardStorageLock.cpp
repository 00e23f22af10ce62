/*
 * Takes an advisory lock on a file inside the data folder and hands back an object that owns the
 * open descriptor. The order in acquire matters: make the folder, open the file, check what was
 * opened, lock it, and only then write the pid. Until the object exists, each failing step after
 * the open closes the descriptor itself; from then on the destructor does. A process that loses
 * reads the winner's pid through its own descriptor, which flock does not prevent.
 */
#include "App/Clipboard/ClipboardStorageLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Kit/Support/PrivateFiles.h"

namespace {

using Failure = ClipboardStorageLock::Failure;
using R = Result<std::shared_ptr<ClipboardStorageLock>, Failure>;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The process id the holder wrote, or 0.
qint64 holderOf(int fd)
{
    // One byte is held back, so at most 31 are read. "4711\n" gives got = 5 and, trimmed, 4711. An
    // empty file, as between the holder's lock and its write, gives 0, and so does text that is no
    // positive number.
    char buffer[32] = {};
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (got <= 0)
        return 0;
    bool ok = false;
    const qint64 pid = QByteArray(buffer, int(got)).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

} // namespace

ClipboardStorageLock::ClipboardStorageLock(int fd, QString storageDirectory)
    : m_fd(fd)
    , m_storageDirectory(std::move(storageDirectory))
{
}

ClipboardStorageLock::~ClipboardStorageLock()
{
    // Closing the last descriptor of the open file releases the lock; the file stays, for the next.
    if (m_fd >= 0)
        ::close(m_fd);
}

R ClipboardStorageLock::acquire(const QString &storageDirectory)
{
    // Made absolute, so that the stored folder still names the same place if the working directory
    // changes.
    const QString folder = QDir::cleanPath(QFileInfo(storageDirectory).absoluteFilePath());
    QString error;
    if (!PrivateFiles::makeFolder(folder, &error))
        return R::failure({Failure::Kind::unavailable,
                           QStringLiteral("cannot create the data folder %1 (%2)").arg(folder, error)});
    const QString path = QDir(folder).filePath(QLatin1String(fileName));
    // Never through a link, never blocking on something that is no file.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return R::failure({Failure::Kind::unavailable,
                           QStringLiteral("cannot open the lock file %1 (%2)").arg(path, systemError(errno))});
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return R::failure({Failure::Kind::unavailable,
                           QStringLiteral("the lock file %1 is not a regular file").arg(path)});
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept before pread and close, which may overwrite errno.
        const int lockError = errno;
        if (lockError == EWOULDBLOCK) {
            const qint64 holder = holderOf(fd);
            ::close(fd);
            return R::failure({Failure::Kind::heldByAnother,
                               holder > 0 ? QStringLiteral("the data folder %1 is in use by process %2")
                                                .arg(folder).arg(holder)
                                          : QStringLiteral("the data folder %1 is in use by another process")
                                                .arg(folder),
                               holder});
        }
        ::close(fd);
        return R::failure({Failure::Kind::unavailable,
                           QStringLiteral("cannot lock %1 (%2)").arg(path, systemError(lockError))});
    }
    // Ours now: note who holds it. A failure here costs only the pid in the other's message.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Emptied first, since a shorter pid would leave the old one's tail: "98\n" over "12345\n"
    // would read "98\n45\n", which holderOf turns into 0.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    }
    // The constructor is private, so make_shared cannot call it.
    return std::shared_ptr<ClipboardStorageLock>(new ClipboardStorageLock(fd, folder));
}

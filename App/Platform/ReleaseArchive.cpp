/*
 * Unpacks a tar archive and checks it twice. Before an entry is written, its name and link target
 * are judged as text; once the writer is closed, every symbolic link is followed on disk, because
 * only there do links that pass through other links show where they end. The disk check asks the
 * kernel first and falls back to a walk by hand. The first failure ends the work with false, and
 * what was written until then stays in the folder.
 */
#include "App/Platform/ReleaseArchive.h"

#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <climits>
#include <memory>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "App/Platform/Logging.h"

using namespace Qt::StringLiterals;

namespace {

// The one message given for every failure; the log tells most of the causes apart.
const QString damaged = u"Could not open update package."_s;

struct ReaderDeleter
{
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriterDeleter
{
    void operator()(archive *a) const { archive_write_free(a); }
};

// The result is false in every case, so a caller can report and leave in one statement. `error`
// may be null.
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// The UTF-8 form comes first; a name that cannot be given that way is decoded from its raw bytes
// by the system's file name encoding.
QString entryName(archive_entry *entry)
{
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char *local = archive_entry_pathname(entry))
        return QFile::decodeName(local);
    return {};
}

} // namespace

// "./usr//lib/./a" becomes "usr/lib/a" and "./" becomes an empty text. "a/../b" is refused
// although it would end inside: no ".." is worked out here.
std::optional<QString> ReleaseArchive::relativePath(const QString &path)
{
    if (path.startsWith(u'/'))
        return std::nullopt;
    QStringList parts;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..")
            return std::nullopt;
        if (part != u".")
            parts.append(part);
    }
    return parts.join(u'/');
}

bool ReleaseArchive::linkStaysInside(const QString &entryPath, const QString &target)
{
    if (target.isEmpty() || target.startsWith(u'/'))
        return false;
    // Walk from the link's own folder; the depth must never fall below the top.
    qsizetype depth = entryPath.count(u'/');
    // A link at "a/b/link" starts at depth 2: "../../c" goes 1, 0, 1 and stays, "../../../c"
    // reaches -1 and is refused. The test is made at each step, since "../top/x" from the top
    // would end at a good depth after having left. Each named part counts as a real folder, even
    // if it is itself a link on disk.
    for (const QString &part : target.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (--depth < 0)
                return false;
        } else {
            ++depth;
        }
    }
    return true;
}

namespace {

// A descriptor closed when it goes out of scope.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time, perhaps after its number had gone to
    // another file.
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

int openFolder(const QString &folder)
{
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

bool ReleaseArchive::resolvesBeneath(const QString &folder, const QString &relative)
{
    const FileDescriptor top(openFolder(folder));
    if (top.get() < 0)
        return false;
    // Zeroed first because the kernel refuses the call when fields it does not expect are set; the
    // mode must be 0 when no file is created.
    open_how how = {};
    // O_PATH only locates the target: no read permission on it is needed. The last component is
    // followed too, so a link is judged by its end.
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const QByteArray path = QFile::encodeName(relative);
    const long fd = ::syscall(SYS_openat2, top.get(), path.constData(), &how, sizeof(how));
    if (fd >= 0) {
        ::close(int(fd));
        // Having got a descriptor is the whole answer: the path exists and never left the folder.
        return true;
    }
    // A kernel older than 5.6, or a sandbox that filters the call: the same rule by hand.
    if (errno == ENOSYS || errno == EPERM)
        return walkBeneath(folder, relative);
    // Other errors are real answers, such as ENOENT for a link to nothing or EXDEV for a way out.
    return false;
}

bool ReleaseArchive::walkBeneath(const QString &folder, const QString &relative)
{
    const FileDescriptor top(openFolder(folder));
    if (top.get() < 0)
        return false;
    if (relative.startsWith(u'/'))
        return false;
    // `reached`: the components walked so far, each a real folder (no link) inside the top.
    QStringList reached;
    // `pending` holds the parts still to walk. For "a/l" with l pointing to "../b": a is reached,
    // l is replaced by ".." and "b", ".." takes a away again, and b is then looked up at the top.
    QStringList pending = relative.split(u'/', Qt::SkipEmptyParts);
    int links = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == u".")
            continue;
        if (part == u"..") {
            if (reached.isEmpty())
                return false;   // above the top
            // Dropping the last name is the same as going to the parent only because no reached
            // component is a link.
            reached.removeLast();
            continue;
        }
        const QString candidate = (reached + QStringList{part}).join(u'/');
        const QByteArray path = QFile::encodeName(candidate);
        // The flag keeps only the last component from being followed; those before it were already
        // found to be real folders.
        struct stat st = {};
        if (::fstatat(top.get(), path.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;       // nothing there
        if (S_ISLNK(st.st_mode)) {
            // Ends loops, such as a link that points to itself: the 41st link is refused.
            if (++links > 40)
                return false;
            QByteArray target(PATH_MAX, Qt::Uninitialized);
            const ssize_t length = ::readlinkat(top.get(), path.constData(), target.data(), size_t(target.size()));
            // readlinkat cuts a long target without an error, so a completely filled buffer may
            // hold only part of it and is refused.
            if (length <= 0 || length >= target.size())
                return false;
            target.truncate(length);
            const QString text = QFile::decodeName(target);
            if (text.startsWith(u'/'))
                return false;   // an absolute target starts outside
            // The target is read from the link's own folder: it takes the link's place.
            pending = text.split(u'/', Qt::SkipEmptyParts) + pending;
            continue;
        }
        // Only a folder can have parts after it; the last component may be of any type.
        if (!pending.isEmpty() && !S_ISDIR(st.st_mode))
            return false;
        reached.append(part);
    }
    return true;
}

bool ReleaseArchive::linksStayBeneath(const QString &folder, QString *offender)
{
    const QString top = folder.endsWith(u'/') ? folder : folder + u'/';
    // Links are listed, not followed: each is judged by where it leads on disk.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // QDir::System in the filter keeps links to nothing in the listing; without it they would go
    // unchecked.
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink())
            continue;
        const QString relative = path.mid(top.size());
        if (!resolvesBeneath(folder, relative)) {
            if (offender)
                *offender = relative;
            return false;
        }
    }
    return true;
}

bool ReleaseArchive::unpack(const QString &archivePath, const QString &folder, QString *error)
{
    const FileDescriptor fd(::open(QFile::encodeName(archivePath).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(error, damaged);
    return unpack(fd.get(), folder, error);
}

// `fd` stays the caller's: it is not closed here, but its read position moves.
bool ReleaseArchive::unpack(int fd, const QString &folder, QString *error)
{
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer)
        return fail(error, damaged);
    // Only zstd or no compression, and only tar, are enabled; anything else is not recognised and
    // fails.
    archive_read_support_filter_zstd(reader.get());
    archive_read_support_filter_none(reader.get());
    archive_read_support_format_tar(reader.get());
    // Absolute names are refused below, before each entry is renamed to its place under `folder`;
    // that place is an absolute path, so libarchive's own absolute-path guard would refuse it too.
    archive_write_disk_set_options(writer.get(),
                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                       | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME);
    archive_write_disk_set_standard_lookup(writer.get());
    // The rewind matters when the descriptor has been read before. A descriptor that cannot seek,
    // such as a pipe, is refused.
    if (::lseek(fd, 0, SEEK_SET) != 0 || archive_read_open_fd(reader.get(), fd, 1 << 16) != ARCHIVE_OK)
        return fail(error, damaged);

    const QString top = folder.endsWith(u'/') ? folder : folder + u'/';
    // The reader owns the entry and reuses it for each header, so it is not freed here and its
    // strings must not be kept across rounds.
    archive_entry *entry = nullptr;
    while (true) {
        const int next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF)
            break;
        // A mere warning from libarchive also counts as damage.
        if (next != ARCHIVE_OK) {
            qCWarning(lcUpdates) << "update archive unreadable:" << archive_error_string(reader.get());
            return fail(error, damaged);
        }
        const QString name = entryName(entry);
        const auto relative = relativePath(name);
        if (!relative) {
            qCWarning(lcUpdates) << "update archive refused: an entry leaves its folder";
            return fail(error, damaged);
        }
        if (relative->isEmpty())
            continue;   // the top folder itself: the target folder stands for it
        const mode_t type = archive_entry_filetype(entry);
        if (const char *hardlink = archive_entry_hardlink(entry)) {
            // A hard link names its target from the top of the archive, not from its own folder,
            // so it is checked and placed like an entry's name. Left relative, it would be looked
            // up from the process's working directory.
            const auto target = relativePath(QString::fromUtf8(hardlink));
            if (!target || target->isEmpty()) {
                qCWarning(lcUpdates) << "update archive refused: a hard link leaves its folder";
                return fail(error, damaged);
            }
            archive_entry_set_hardlink(entry, QFile::encodeName(top + *target).constData());
        } else if (type == AE_IFLNK) {
            // A symbolic link's target is read from the link's folder, so it is judged together
            // with the entry's path and written unchanged.
            const char *target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(*relative, QString::fromUtf8(target))) {
                qCWarning(lcUpdates) << "update archive refused: a link points outside its folder";
                return fail(error, damaged);
            }
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            qCWarning(lcUpdates) << "update archive refused: an entry that is no file, folder or link";
            return fail(error, damaged);
        }
        archive_entry_set_pathname(entry, QFile::encodeName(top + *relative).constData());
        // Keeps the plain permission bits and drops set-user-id, set-group-id and sticky: 04755
        // becomes 0755.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            qCWarning(lcUpdates) << "update archive not written:" << archive_error_string(writer.get());
            return fail(error, damaged);
        }
        // A hard link shares the content of a file already on disk, so any bytes that come with it
        // are not written.
        if (archive_entry_size(entry) > 0 && !archive_entry_hardlink(entry)) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int read = ARCHIVE_OK;
            while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                // The offset is passed on so that gaps between the blocks of a sparse file keep
                // their place.
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                    qCWarning(lcUpdates) << "update archive not written:" << archive_error_string(writer.get());
                    return fail(error, damaged);
                }
            }
            // The loop ends on any result but ARCHIVE_OK; only the end of the entry's data is a
            // success.
            if (read != ARCHIVE_EOF) {
                qCWarning(lcUpdates) << "update archive unreadable:" << archive_error_string(reader.get());
                return fail(error, damaged);
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            qCWarning(lcUpdates) << "update archive not written:" << archive_error_string(writer.get());
            return fail(error, damaged);
        }
    }
    // Closing applies the folder permissions and times that libarchive holds back while it still
    // fills the folders, so its failure counts as well.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return fail(error, damaged);
    // The entries' names were checked one by one; links can still combine into a way out (one
    // pointing to "..", another through it). Where each leads is decided on disk, as the system
    // will resolve it when the app runs.
    QString offender;
    // This has to wait until everything is written: a link may come before its target in the
    // archive and would look like one to nothing.
    if (!linksStayBeneath(folder, &offender)) {
        qCWarning(lcUpdates) << "update archive refused: a link leads outside its folder or nowhere";
        return fail(error, damaged);
    }
    return true;
}

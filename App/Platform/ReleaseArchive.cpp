#include "App/Platform/ReleaseArchive.h"

#include <QFile>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "App/Platform/Logging.h"

using namespace Qt::StringLiterals;

namespace {

const QString damaged = u"Could not open update package."_s;

struct ReaderDeleter
{
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriterDeleter
{
    void operator()(archive *a) const { archive_write_free(a); }
};

bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

QString entryName(archive_entry *entry)
{
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char *local = archive_entry_pathname(entry))
        return QFile::decodeName(local);
    return {};
}

} // namespace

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

bool ReleaseArchive::unpack(const QString &archivePath, const QString &folder, QString *error)
{
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer)
        return fail(error, damaged);
    archive_read_support_filter_zstd(reader.get());
    archive_read_support_filter_none(reader.get());
    archive_read_support_format_tar(reader.get());
    // Absolute names are refused below, before each entry is renamed to its place under `folder`;
    // that place is an absolute path, so libarchive's own absolute-path guard would refuse it too.
    archive_write_disk_set_options(writer.get(),
                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                       | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME);
    archive_write_disk_set_standard_lookup(writer.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
        return fail(error, damaged);

    const QString top = folder.endsWith(u'/') ? folder : folder + u'/';
    archive_entry *entry = nullptr;
    while (true) {
        const int next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF)
            break;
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
            const auto target = relativePath(QString::fromUtf8(hardlink));
            if (!target || target->isEmpty()) {
                qCWarning(lcUpdates) << "update archive refused: a hard link leaves its folder";
                return fail(error, damaged);
            }
            archive_entry_set_hardlink(entry, QFile::encodeName(top + *target).constData());
        } else if (type == AE_IFLNK) {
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
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            qCWarning(lcUpdates) << "update archive not written:" << archive_error_string(writer.get());
            return fail(error, damaged);
        }
        if (archive_entry_size(entry) > 0 && !archive_entry_hardlink(entry)) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int read = ARCHIVE_OK;
            while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                    qCWarning(lcUpdates) << "update archive not written:" << archive_error_string(writer.get());
                    return fail(error, damaged);
                }
            }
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
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return fail(error, damaged);
    return true;
}

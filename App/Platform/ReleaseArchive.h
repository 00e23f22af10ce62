#pragma once

#include <QString>

#include <optional>

// Unpacking a release archive (tar, zstd-compressed or not) with libarchive's secure options:
// nothing lands outside the target folder.
namespace ReleaseArchive {

// An entry's path made relative to the archive's top: leading "./" and "." parts dropped. None for
// an absolute path or one with a ".." part; an empty text for the top folder itself.
std::optional<QString> relativePath(const QString &path);
// Whether a symbolic link at `entryPath` (relative, as relativePath gives it) pointing to `target`
// stays inside the archive's top folder.
bool linkStaysInside(const QString &entryPath, const QString &target);

// Unpacks `archivePath` into `folder` (existing). Any thread. Files, folders and links only;
// permissions kept without set-id bits; no owners. Every link is then resolved on disk, link by
// link, inside `folder`: one that leads out of it, or to nothing, refuses the archive. False with
// a message for the user on a refused entry or a damaged archive.
bool unpack(const QString &archivePath, const QString &folder, QString *error);
// The same from the open file `fd`, read from its start: the very file whose signature was checked,
// not whatever is at its path by now.
bool unpack(int fd, const QString &folder, QString *error);

// Whether the entry `relative` inside `folder`, its links followed on disk, ends at something that
// exists inside `folder` without ever leaving it. By openat2's RESOLVE_BENEATH where the kernel
// has it, else by walkBeneath.
bool resolvesBeneath(const QString &folder, const QString &relative);
// The same by a walk of our own: each component looked at inside the folder without following it,
// each link's target taken apart in its place, ".." never above the folder, at most 40 links.
bool walkBeneath(const QString &folder, const QString &relative);
// Every symbolic link below `folder` resolves beneath it (see resolvesBeneath); the first that
// does not in `offender`, relative.
bool linksStayBeneath(const QString &folder, QString *offender = nullptr);

} // namespace ReleaseArchive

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
// permissions kept without set-id bits; no owners. False with a message for the user on a
// refused entry or a damaged archive.
bool unpack(const QString &archivePath, const QString &folder, QString *error);

} // namespace ReleaseArchive

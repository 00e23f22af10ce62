#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/Pinboard.h"
#include "Kit/Support/PrivateFiles.h"
#include "Kit/Support/Result.h"

// Reading and writing the store's files. Pure file work on values handed in: safe on any thread.
// Error messages name the kind of failure, never file content.
namespace ClipboardHistoryFiles {

struct ReadError
{
    enum class Kind {
        missing,      // no file: an empty history, the built-in boards
        unreadable,   // there but no regular file within the size bound, or it fails to read
        undecodable,  // read, but not an array of valid records
    };
    Kind kind;
    QString message;
};

// Compact JSON arrays, dates in ISO 8601 UTC with whole seconds, data as Base64.
QByteArray encodeHistory(const QList<ClipboardItem> &items);
QByteArray encodePinboards(const QList<Pinboard> &pinboards);
// The whole array or an error: one bad record rejects the file.
Result<QList<ClipboardItem>, QString> decodeHistory(const QByteArray &data);
Result<QList<Pinboard>, QString> decodePinboards(const QByteArray &data);

// The largest files read: far above what the item cap leaves (5,000 items of 10 KB are 51 MB), and
// a bound on what a damaged or planted file can make us allocate.
inline constexpr qint64 maxHistoryBytes = qint64(1) << 30;
inline constexpr qint64 maxPinboardsBytes = qint64(16) << 20;

// Only a regular file (a link is followed) of at most the bound above is read; anything else is
// unreadable.
Result<QList<ClipboardItem>, ReadError> readHistory(const QString &path);
// Starts readHistory(path) on a thread of its own, so that reading overlaps the application's
// start; the next readHistory of the same path takes that result, waiting for it if need be. For
// the start of the process, before anything else reads or writes the file.
void readHistoryAhead(const QString &path);
Result<QList<Pinboard>, ReadError> readPinboards(const QString &path);

// Encodes, creates `folder` and writes `path` atomically. False on failure, with the reason.
bool writeHistory(const QList<ClipboardItem> &items, const QString &folder, const QString &path,
                  QString *error = nullptr);
bool writePinboards(const QList<Pinboard> &pinboards, const QString &folder, const QString &path,
                    QString *error = nullptr);

// Moves `path` aside to "<stem>.corrupt-<unixSeconds>.json" (see PrivateFiles::moveAside): never
// replaces a file; the moved file gets mode 0600.
Result<QString, QString> moveAside(const QString &path, const QString &stem, qint64 unixSeconds);
// True when a history file was moved aside in `folder` (some "history.corrupt-*.json").
bool hasMovedAsideHistory(const QString &folder);

// True for one plain path component: not empty, no "/", no NUL, not "." or "..". Only such names
// are used as image file names; anything else is treated as a missing file.
bool isPlainFileName(const QString &name);

// What a removal in the "Images" folder found.
struct ImageRemoval
{
    // Whether `storageDirectory` and its "Images" folder are ours; when not, nothing was removed.
    PrivateFiles::FolderTrust trust = PrivateFiles::FolderTrust::ours;
    QString failedAt;   // the folder that failed the check
    int removed = 0;
};

// Removes storageDirectory/Images/name when both folders are ours (real folders, not links, owned
// by this user) and the entry is a regular file, all checked without following links.
ImageRemoval removeImage(const QString &storageDirectory, const QString &name);
// Removes every regular file of storageDirectory/Images whose name is not in `keep`, under the same
// checks; links, folders and other entries stay.
ImageRemoval removeImagesExcept(const QString &storageDirectory, const QSet<QString> &keep);

} // namespace ClipboardHistoryFiles

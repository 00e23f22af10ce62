#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/Pinboard.h"
#include "Kit/Support/Result.h"

// Reading and writing the store's files. Pure file work on values handed in: safe on any thread.
// Error messages name the kind of failure, never file content.
namespace ClipboardHistoryFiles {

struct ReadError
{
    enum class Kind {
        missing,      // no file: an empty history, the built-in boards
        unreadable,   // the file is there but cannot be read (permissions, I/O, a folder)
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

Result<QList<ClipboardItem>, ReadError> readHistory(const QString &path);
Result<QList<Pinboard>, ReadError> readPinboards(const QString &path);

// Encodes, creates `folder` and writes `path` atomically. False on failure, with the reason.
bool writeHistory(const QList<ClipboardItem> &items, const QString &folder, const QString &path,
                  QString *error = nullptr);
bool writePinboards(const QList<Pinboard> &pinboards, const QString &folder, const QString &path,
                    QString *error = nullptr);

// Moves `path` aside to "<stem>.corrupt-<unixSeconds>.json" in the same folder, or, when that name
// is taken, "<stem>.corrupt-<unixSeconds>-<n>.json" with the first free n. Never replaces a file.
// Gives the new file name (without folder), or the reason the move failed.
Result<QString, QString> moveAside(const QString &path, const QString &stem, qint64 unixSeconds);

// True for one plain path component: not empty, no "/", no NUL, not "." or "..". Only such names
// are used as image file names; anything else is treated as a missing file.
bool isPlainFileName(const QString &name);
// Removes folder/name when the name is plain; failures are ignored.
void removeFile(const QString &folder, const QString &name);
// Removes every entry of `folder` (one level) whose name is not in `keep`; a missing folder ends the
// sweep, a failed removal is skipped.
void removeEntriesExcept(const QString &folder, const QSet<QString> &keep);

} // namespace ClipboardHistoryFiles

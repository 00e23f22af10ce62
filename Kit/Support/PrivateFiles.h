#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// Files that hold the user's clipboard and settings: readable by the user alone, never half written.
namespace PrivateFiles {

// Creates the folder and any missing parents, each with mode 0700; folders that exist are left as
// they are. True when it exists afterwards; otherwise false with the reason.
bool makeFolder(const QString &path, QString *error = nullptr);

// Writes through a temporary file (mode 0600 before any byte is written) that replaces `path`
// only once complete. False on any failure, with the reason; `path` is then untouched.
bool writeAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);
// The same, with the content written by `write` into the open temporary file as it is produced, so
// that it never has to be held whole in memory. `write` returns false to give the write up.
bool writeAtomically(const QString &path, const std::function<bool(QIODevice &)> &write,
                     QString *error = nullptr);

} // namespace PrivateFiles

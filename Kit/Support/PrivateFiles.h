#pragma once

#include <QByteArray>
#include <QString>

// Files that hold the user's clipboard and settings: readable by the user alone, never half written.
namespace PrivateFiles {

// Creates the folder and any missing parents, each with mode 0700; folders that exist are left as
// they are. True when it exists afterwards; otherwise false with the reason.
bool makeFolder(const QString &path, QString *error = nullptr);

// Writes through a temporary file (mode 0600 before any byte is written) that replaces `path`
// only once complete. False on any failure, with the reason; `path` is then untouched.
bool writeAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

} // namespace PrivateFiles

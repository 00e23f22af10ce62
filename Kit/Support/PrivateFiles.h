#pragma once

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include "Kit/Support/Result.h"

#include <functional>
#include <memory>
#include <optional>

class QIODevice;

// Files that hold the user's clipboard and settings: readable by the user alone, never half written,
// read only when they are regular files of a bounded size, and removed only inside folders that are
// really ours.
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

// A fresh folder "<parent>/<prefix>XXXXXX" made by mkdtemp: mode 0700 from its first moment, under
// a name nobody can guess or claim first. Its path, or the reason it could not be made.
Result<QString, QString> makeTemporaryFolder(const QString &parent, const QString &prefix);
// Creates the file `path`, which must not exist yet (a link in its place is refused too), with
// `mode` (owner bits only) from its very first moment, whatever the umask, open for reading and
// writing. The descriptor (close-on-exec, the caller closes it), or the reason.
Result<int, QString> createNewFile(const QString &path, unsigned int mode);

// Why a file could not be read.
struct ReadFailure
{
    enum class Kind {
        missing,      // nothing at the path (a dangling link included)
        unreadable,   // something is there but it is no regular file, too large, or fails to read
    };
    Kind kind;
    QString message;   // the kind of failure; never file content
};

// Whether a symbolic link at a path's last component is followed (its parents always are).
enum class Links { followed, notFollowed };

// The whole content of the regular file at `path` (a link is followed to what it names, unless
// `links` says otherwise: then a link is unreadable, whatever it names), of at most `maxBytes`.
// Anything else (a pipe, a device, a folder, a socket, a larger file) is unreadable and is never
// opened for reading in a way that can block: a pipe with no writer does not hang the call.
Result<QByteArray, ReadFailure> readRegularFile(const QString &path, qint64 maxBytes,
                                                Links links = Links::followed);

// The same file opened for reading, not read: for readers that take a device (images, documents)
// and need not hold the file whole. The same checks, made on what was opened.
Result<std::unique_ptr<QFile>, ReadFailure> openRegularFile(const QString &path, qint64 maxBytes);

// How replaceIfUnchanged() ended.
struct Replacement
{
    enum class Outcome {
        written,         // `path` holds the new data, and what it replaced was what was expected
        changedBefore,   // `path` no longer held what was expected: nothing was written
        displaced,       // `path` holds the new data, but what it replaced was not what was
                         // expected: that is kept at `displacedPath` for the caller to take in
        failed,          // nothing was written; see `error`
    };
    Outcome outcome = Outcome::failed;
    QString displacedPath;
    QString error;
};
// Writes `data` (mode 0600) beside `path` and puts it in place only over what the caller read
// there: `expected` bytes, or no file at all when none. The swap is one atomic exchange of the two
// names, so a file another program put at `path` at any moment before it is never lost: it is
// either seen before the swap (changedBefore) or handed back after it (displaced). On a file
// system without the exchange, `path` is read once more just before a plain rename, and a change
// made between that read and the rename is lost. `path` is used as it stands: resolve a link first.
Replacement replaceIfUnchanged(const QString &path, const std::optional<QByteArray> &expected,
                               const QByteArray &data);

// Moves `path` aside to "<stem>.corrupt-<unixSeconds>.json" in the same folder, or, when that name
// is taken, "<stem>.corrupt-<unixSeconds>-<n>.json" with the first free n, and gives the moved file
// mode 0600. Never replaces a file. Gives the new file name (without folder), or the reason the move
// failed.
Result<QString, QString> moveAside(const QString &path, const QString &stem, qint64 unixSeconds);

// Whether a folder may be changed destructively (files removed from it, its mode changed).
enum class FolderTrust {
    ours,           // a real folder (not a link) owned by this user
    missing,        // nothing there
    link,           // a symbolic link: it names someone else's folder as easily as ours
    notAFolder,     // a file or anything else that is no folder
    foreignOwner,   // a folder owned by another user
    unreadable,     // there, but it cannot be opened
};
QString describe(FolderTrust trust);

// A folder checked once and held open, so that what is removed is removed from the folder that was
// checked even if the path is swapped meanwhile. Each component in `below` is opened inside the
// previous one and checked the same way; `path` itself is checked at its last component only (its
// parents may be links, as a home folder on another disk often is).
class OwnFolder
{
public:
    static OwnFolder open(const QString &path, const QStringList &below = {});
    ~OwnFolder();
    OwnFolder(OwnFolder &&other) noexcept;
    OwnFolder &operator=(OwnFolder &&other) = delete;
    OwnFolder(const OwnFolder &) = delete;
    OwnFolder &operator=(const OwnFolder &) = delete;

    FolderTrust trust() const { return m_trust; }
    bool isOurs() const { return m_trust == FolderTrust::ours; }
    // The path of the folder (`path`, or one of `below` inside it) that failed the check; empty
    // when ours.
    QString failedAt() const { return m_failedAt; }

    enum class Removal { removed, missing, notRegular, notOurs, failed };
    // Removes the entry `name` (one plain component) when it is a regular file, checked without
    // following a link; links, folders and anything else stay.
    Removal removeRegularFile(const QString &name) const;
    // Removes every regular file whose name is not in `keep`; other entries stay. The number removed.
    int removeRegularFilesExcept(const QSet<QString> &keep) const;

private:
    friend bool tightenFolder(const QString &path);
    OwnFolder() = default;
    int m_fd = -1;
    FolderTrust m_trust = FolderTrust::missing;
    QString m_failedAt;
};

// Gives a folder of ours (see FolderTrust) that others may read, write or enter mode 0700. True when
// the folder is ours and private afterwards; nothing is changed on anything else.
bool tightenFolder(const QString &path);

// --- Files of the app's own in folders the desktop shares with other programs ---------------------
// (the icon theme, the applications and autostart folders). Other programs write there too, and
// such a folder may be open to other users, so whatever stands at the app's path is never written
// through: not a link (to a file of the user's, to nowhere, to a folder), not a pipe or a device.

// Creates the folder and its missing parents with mode 0755, so that whatever the umask others may
// at most read them, never change what they hold. True when it exists afterwards.
bool makeSharedFolder(const QString &path);

// How writeSharedFile() ended.
struct SharedWrite
{
    enum class Outcome {
        unchanged,       // a regular file of ours held `data` already (its mode is set right)
        written,         // a file written beside it replaced the regular file or nothing there
        replacedLink,    // ... replaced a symbolic link: the link is gone, what it named untouched
        replacedOther,   // ... replaced a pipe, socket or device node, never opened
        leftFolder,      // a folder stands at the path: left alone, nothing written
        failed,          // nothing written; see `error`
    };
    Outcome outcome = Outcome::failed;
    QString error;
    bool ok() const { return outcome != Outcome::leftFolder && outcome != Outcome::failed; }
};
// Makes `path` a regular file of ours holding `data` with `mode` (e.g. 0644). The current file is
// read without following a link and left as it is when it holds `data` already; otherwise the
// data is written to a fresh file in the same folder (its missing folders made with
// makeSharedFolder) and renamed over the path, which replaces the entry itself, never what a link
// names.
SharedWrite writeSharedFile(const QString &path, const QByteArray &data, unsigned int mode);

} // namespace PrivateFiles

#pragma once

#include <QString>

#include <memory>

#include "Kit/Support/Result.h"

// The exclusive lock of a history store's folder, held for as long as this object lives (for the
// app: the life of the process). Two stores on one folder would each capture, write over the
// other's history and sweep the other's images; the second process that cannot take the lock does
// not open the store.
//
// The lock is the kernel's (flock) on the file ".lock" in the folder, so it ends with the process
// however that ends: no stale lock is ever left behind. The file holds the holder's process id, for
// the message of the one that could not take it.
class ClipboardStorageLock
{
public:
    struct Failure
    {
        enum class Kind {
            heldByAnother,   // another process holds the lock
            unavailable,     // the folder or the lock file could not be made or opened
        };
        Kind kind;
        QString message;       // for the user and the log; names the folder, never clipboard content
        qint64 holderPid = 0;  // with heldByAnother, when the holder wrote it; else 0
    };

    static constexpr const char *fileName = ".lock";

    // Creates the folder (mode 0700) when missing and takes the lock without waiting.
    static Result<std::shared_ptr<ClipboardStorageLock>, Failure> acquire(const QString &storageDirectory);

    ~ClipboardStorageLock();
    ClipboardStorageLock(const ClipboardStorageLock &) = delete;
    ClipboardStorageLock &operator=(const ClipboardStorageLock &) = delete;

    QString storageDirectory() const { return m_storageDirectory; }

private:
    ClipboardStorageLock(int fd, QString storageDirectory);
    int m_fd = -1;
    QString m_storageDirectory;
};

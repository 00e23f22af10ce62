#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "Kit/Support/Result.h"

// The desktop's store of secrets (the sync account's password and the sync passphrase): items
// found by their attributes. A lookup may wait on another process (and on the user, where the
// store asks to be unlocked), so it never runs on the main thread: `lookup` returns at once and
// the answer comes later through the receiver's event loop. Secrets are handed over only; they
// are never logged or written to a file here.
class SecretStore
{
public:
    struct Failure
    {
        enum class Kind {
            unavailable,   // no secret service answers (none on the session bus, no bus at all)
            locked,        // the item exists but its collection stayed locked
            missing,       // no item has these attributes
        };
        Kind kind = Kind::missing;
        QString detail;   // the service's own words, when it gave some (never a secret)
    };
    using Answer = Result<QByteArray, Failure>;

    virtual ~SecretStore() = default;

    // Any thread but the store's own. `done` runs on `receiver`'s thread, never within this call,
    // and not at all once `receiver` is gone.
    virtual void lookup(const QMap<QString, QString> &attributes, QObject *receiver,
                        std::function<void(const Answer &)> done) = 0;

    // In words for the log.
    static QString describe(const Failure &failure);
};

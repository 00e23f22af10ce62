#pragma once

#include <functional>
#include <memory>

#include "App/Platform/SecretStore.h"

class SerialQueue;

// The freedesktop Secret Service (GNOME Keyring, KWallet, KeePassXC) through libsecret, asked on a
// worker thread of its own. Items are matched by their attributes under the schema
// "org.orbelle.Sync" without regard to the schema name, so items stored with `secret-tool` (which
// names no schema) match too.
class LibsecretSecretStore final : public SecretStore
{
public:
    // `busAnswers`, when given, is asked on the store's thread before each lookup: false (the
    // session bus does not answer) answers `unavailable` at once instead of leaving libsecret to
    // wait on the bus without end.
    explicit LibsecretSecretStore(std::function<bool()> busAnswers = {});
    ~LibsecretSecretStore() override;

    void lookup(const QMap<QString, QString> &attributes, QObject *receiver,
                std::function<void(const Answer &)> done) override;

    // The lookup itself, on the calling thread (it may wait on the session bus and the user).
    static Answer lookupNow(const QMap<QString, QString> &attributes);

private:
    std::function<bool()> m_busAnswers;
    std::unique_ptr<SerialQueue> m_queue;
};

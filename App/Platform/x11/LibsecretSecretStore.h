#pragma once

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
    LibsecretSecretStore();
    ~LibsecretSecretStore() override;

    void lookup(const QMap<QString, QString> &attributes, QObject *receiver,
                std::function<void(const Answer &)> done) override;

    // The lookup itself, on the calling thread (it may wait on the session bus and the user).
    static Answer lookupNow(const QMap<QString, QString> &attributes);

private:
    std::unique_ptr<SerialQueue> m_queue;
};

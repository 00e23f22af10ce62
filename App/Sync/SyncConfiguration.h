#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

class AppSettings;

// Where the user's history is synced, as the settings file says: the switch, the CouchDB server,
// the database on it and the user name. Read once, at start. The password and the passphrase are
// never here: they live in the desktop's secret store, found by the attributes below.
struct SyncConfiguration
{
    enum class State {
        off,       // "sync.iCloudEnabled" is false (or missing)
        invalid,   // switched on, but a key is missing or unusable: `key` and `reason` say which
        ready,
    };

    State state = State::off;
    QString key;      // invalid: the settings key at fault
    QString reason;   // invalid: what is wrong with it, in words for the log (never its value)

    // ready: the server as written in the settings (the secret store's items name it so), and
    // the same parsed.
    QString serverText;
    QUrl server;
    QString database;
    QString user;

    static SyncConfiguration read(const AppSettings &settings);

    // The secret store's attributes of the account password and of the sync passphrase.
    QMap<QString, QString> passwordAttributes() const;
    QMap<QString, QString> passphraseAttributes() const;
};

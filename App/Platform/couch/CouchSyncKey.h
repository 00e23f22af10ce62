#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "App/Platform/CloudDatabase.h"
#include "Kit/Support/Result.h"

class CouchCloudDatabase;

// The one record key of a user's database, derived on each device from the sync passphrase with
// Argon2id and a random salt that the first device stores in the database, in a document beside
// the zone markers. The same document holds a check value sealed with the key, so a device whose
// passphrase gives another key finds out before it sends or applies anything. The derivation is
// slow on purpose (tenths of a second, 64 MiB or more): never on the main thread.
namespace CouchSyncKey {

// The document's id in the user's database.
inline const QString documentID = QStringLiteral("sync.key");

constexpr qsizetype saltBytes = 16;

// Argon2id of the passphrase and salt with the work and memory limits given (libsodium's units);
// empty when the limits are out of bounds (heavier than the interactive ones that makeDocument
// writes, or lighter than Argon2id takes) or memory ran out.
QByteArray derive(const QByteArray &passphrase, const QByteArray &salt, quint64 opsLimit, quint64 memLimit);

// A new document: a fresh salt, the interactive limits, the check value sealed with the key that
// the passphrase gives with them. `key` gets that key.
QByteArray makeDocument(const QByteArray &passphrase, QByteArray *key);

// Why a passphrase opens nothing: in the log and in the sync status.
inline const QString wrongPassphraseText = QStringLiteral("the sync passphrase does not open this database");

// Why a document with another derivation or heavier limits than this app writes is refused: it was
// not written by a device of this app, and deriving with it would cost what the server chose.
inline const QString foreignDocumentText = QStringLiteral("the sync key on the server was not made by Orbelle");

// Why a device that finds no document writes none: the database's records, or this device's own,
// were sealed with the key of a document the server lost, and a new one would give another key.
inline const QString missingKeyText = QStringLiteral("The sync key is missing on the sync server.");

struct Failure
{
    // The passphrase gives a key that does not open the check value.
    bool wrongPassphrase = false;
    // Otherwise: why the document could not be read or written.
    Cloud::Error error;
    // The document asks for a derivation this app does not make (foreignDocumentText); the
    // passphrase was not tried.
    bool foreignDocument = false;
    // There is no document, and none may be written (missingKeyText).
    bool keyMissing = false;
};

// The key the passphrase gives with the document's salt, when it opens the document's check value.
Result<QByteArray, Failure> keyFromDocument(const QByteArray &document, const QByteArray &passphrase);

// Reads the document and gives the key. Without a document, one is written only where no key was
// ever used: `recordZone` of the database holds no records, and this device never synced
// (`deviceHasSynced` false: its ledger is empty). If another device writes it at the same moment,
// its document wins and is read. Otherwise nothing is written and the failure is keyMissing: a new
// salt would give a new key, which opens none of the records sealed with the lost one. Blocks while
// the server answers and while the key is derived.
Result<QByteArray, Failure> establish(CouchCloudDatabase &database, const QByteArray &passphrase,
                                      const QString &recordZone, bool deviceHasSynced);

} // namespace CouchSyncKey

#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

#include "App/Platform/CloudDatabase.h"

// The cloud database on a server that speaks CouchDB's HTTP API (CouchDB 3.x and the servers of its
// protocol). The user's private database is one CouchDB database, made by the server's administrator;
// the user needs member rights only, and nothing here creates or deletes a database.
//
// - A zone is a document-id prefix: the record "item.X" of the zone "Clipboard" is the document
//   "Clipboard/item.X". The zone itself is a marker document "zone.Clipboard" holding a generation
//   that changes each time the zone is made anew, so a deletion is seen even after the zone came
//   back.
// - A record is a document: its type, its values sealed with the user's key (RecordCipher) and its
//   assets as attachments, sealed the same way. The change tag is the document's `_rev`.
// - The database's change token lists the zones with their generations; a zone's change token is
//   the `last_seq` of the `_changes` feed, passed back as it came.
// - Saves and deletions go through `_bulk_docs`, each document with its own result. A refused save
//   comes back with the server's document (serverRecordChanged); a document the server will not
//   take for its size fails with limitExceeded.
// - Deleting a zone deletes its marker, then its documents with a mark that tells the feed's
//   readers they went with the zone, not one by one.
//
// Every call runs on the sync engine's executor and waits there while the transport's thread talks
// to the server. Credentials go only into request headers; they are never logged, and only over
// https unless the server is on this machine.
class CouchCloudDatabase final : public Cloud::Database
{
public:
    struct Configuration
    {
        QUrl server;                 // https, or http to a loopback host; no user name or password in it
        QString database;            // the user's database on that server
        QString user;                // with `password`: HTTP basic authentication
        QString password;
        QByteArray sessionCookie;    // without a password: the value of the "AuthSession" cookie
        QByteArray encryptionKey;    // RecordCipher::keyBytes bytes, the same on every device of the user
        std::chrono::milliseconds timeout{30'000};   // with no byte moving, a request is given up
        qsizetype maxRequestBytes = 8 << 20;         // one _bulk_docs body, unless it holds one document
        // Bounds on what the server may make this client take. A longer answer, or a fetch that
        // outlasts its time, is given up and reported as a server failure; nothing of it is applied.
        qint64 maxResponseBytes = qint64(64) << 20;   // one answer's body, attachments apart
        // One attachment: the largest image a capture keeps (25 MB), sealed, with room to spare.
        qint64 maxAssetBytes = qint64(32) << 20;
        std::chrono::milliseconds fetchTimeLimit{120'000};   // one fetch of changes, whole
        // A held-open changes feed asks the server for a blank line this often while nothing
        // changes. Each line wakes the app (two or three threads), so it is long: three minutes,
        // under the idle time after which common load balancers drop a connection (four minutes).
        // A stock CouchDB sends one every minute whatever is asked (its "changes_timeout").
        std::chrono::milliseconds heartbeat{180'000};
    };

    explicit CouchCloudDatabase(Configuration configuration);
    ~CouchCloudDatabase() override;

    // What keeps a server address from being used: not an http or https address with a host, a
    // user name or password in it, or plain http to a host that is not this machine ("localhost"
    // or a loopback address). None when it can be used.
    enum class ServerAddressFault { notHttp, holdsCredentials, notHttps };
    static std::optional<ServerAddressFault> serverAddressFault(const QUrl &server);
    // Why a configuration cannot be used, in words for the user; none when it can.
    static std::optional<QString> configurationProblem(const Configuration &configuration);

    Result<Cloud::AccountStatus, Cloud::Error> accountStatus() override;
    std::optional<Cloud::Error> saveZone(const QString &zoneName) override;
    std::optional<Cloud::Error> deleteZone(const QString &zoneName) override;
    Result<Cloud::DatabaseChanges, Cloud::Error> fetchDatabaseChanges(const QString &since) override;
    Result<Cloud::ZoneChanges, Cloud::Error> fetchZoneChanges(const QString &zoneName, const QString &since,
                                                              int pageSize) override;
    Result<Cloud::ModifyResult, Cloud::Error> modifyRecords(const QList<Cloud::Record> &saves,
                                                           const QList<Cloud::RecordID> &deletes) override;
    // A longpoll of the changes feed on the transport's thread: the server answers at the first
    // change, and meanwhile sends a blank line every `heartbeat` (a stock CouchDB every minute at
    // most), so a quiet database costs a few wake-ups per line and no new request.
    std::unique_ptr<Cloud::ChangeWatch> watchChanges(const QString &zoneName, const QString &since,
                                                     std::function<void(const Cloud::WatchEvent &)> done) override;
    // What one end of that wait means, from its HTTP status, network error and body: news, no news,
    // or a failure.
    static Cloud::WatchEvent watchEventOf(int status, int networkError, const QByteArray &body);

    // Documents of the database outside every zone, shared by the user's devices as they are
    // (not sealed): what they need to derive the one key. They need no key to read or write.
    // None when the document does not exist.
    Result<std::optional<QByteArray>, Cloud::Error> readSharedDocument(const QString &id);
    // Creates the document; false when one exists already (another device was first).
    Result<bool, Cloud::Error> createSharedDocument(const QString &id, const QByteArray &json);
    // Whether the zone holds a live record (one deleted with its zone does not count). Needs no key.
    Result<bool, Cloud::Error> zoneHoldsRecords(const QString &zoneName);
    // Whether `id` names such a document: not a record, not a zone marker, nothing CouchDB keeps.
    static bool isSharedDocumentID(const QString &id);

private:
    class Connection;
    std::unique_ptr<Connection> m_connection;
};

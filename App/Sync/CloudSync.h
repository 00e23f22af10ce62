#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "App/Platform/CloudSyncEngine.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/Pinboard.h"
#include "Kit/Sync/CloudSyncLibrary.h"
#include "Kit/Sync/SyncLedger.h"

class Executor;

// The sync engine: mirrors the library's items and pinboards into the zone "Clipboard" of the
// user's private cloud database. It keeps a ledger of what the server holds ("ledger.json"), plans
// saves and deletions from the library, the ledger and the tombstones, merges fetched changes into
// the library, and reports where it stands through `onStatus`.
//
// Every public operation is posted to the engine's executor (one job at a time) and returns at
// once; the database is only ever called there. `m_lock` guards the engine, the ledger and the
// account flag; it is never held while calling back, applying to the library or waiting on the
// database.
class CloudSync final : public Cloud::SyncEngineDelegate
{
public:
    struct Status
    {
        enum class Kind { upToDate, failed, idle, syncing, noAccount };
        Kind kind = Kind::idle;
        QDateTime date;    // upToDate
        QString message;   // failed: the error's description
        // failed: whether trying again soon can help. What the server sent and this device refused
        // (removals without the key, values or images that do not open, values older than one seen)
        // stays refused however often it is asked again, so such a failure waits for news instead.
        bool retryHelps = true;
        friend bool operator==(const Status &, const Status &) = default;

        // What an error leaves: a refused login is noAccount, anything else failed.
        static Status of(const Cloud::Error &error);
    };

    static const QString containerIdentifier;   // "iCloud.com.orbelle.Orbelle"
    static const QString zoneName;              // "Clipboard"
    static constexpr int batchLimit = 400;      // records per request

    // The engine must outlive the jobs it posted: destroy it once the executor ran them.
    CloudSync(CloudSyncLibrary &library, const QString &directory, Cloud::Database &database, Executor &executor);
    ~CloudSync() override;

    // Any thread; the callback is called on the executor's thread, never with a lock held.
    void setOnStatus(std::function<void(const Status &)> onStatus);

    void start();
    void stop(bool resetState);
    void localChanged();
    // Checks the account, fetches, then sends; `done` runs on the executor when that is over.
    void syncNow(std::function<void()> done = {});
    // As syncNow when changes wait to be sent (or a zone to be saved); otherwise only `done`.
    void syncIfPending(std::function<void()> done = {});
    // Waits for news of the zone past what was last fetched (see Cloud::Database::watchChanges);
    // `done` runs on a thread of the database's. The wait is opened on the executor; destroying
    // the handle ends it. Nothing is waited for before start, or when the database can't wait:
    // then `notOpened` runs on the executor instead, unless the handle was destroyed first.
    std::unique_ptr<Cloud::ChangeWatch> watchChanges(std::function<void(const Cloud::WatchEvent &)> done,
                                                     std::function<void()> notOpened = {});
    // Deletes the zone with every record, then stops with a reset. `done` gets the database's
    // error, if any (then nothing else happened).
    void deleteCloudData(std::function<void(std::optional<Cloud::Error>)> done = {});

    // --- Records ----------------------------------------------------------------------------------
    static Cloud::RecordID recordID(const QString &recordName);
    // A record to fill: rebuilt from the ledger's system fields when they are of this type, else new.
    Cloud::Record record(const QString &recordType, const Cloud::RecordID &id) const;
    // None for a file item, one that does not encode, or one too large even without rich text
    // (then `oversizeBytes` gets the payload's size).
    std::optional<Cloud::Record> itemRecord(const ClipboardItem &item, const Cloud::RecordID &id,
                                            qsizetype *oversizeBytes = nullptr) const;
    std::optional<Cloud::Record> pinboardRecord(const Pinboard &pinboard, const Cloud::RecordID &id) const;
    // The record that deletes a record for every device: a new version whose sealed value says
    // "deleted". None for a name that is neither an item's nor a board's.
    std::optional<Cloud::Record> tombstoneRecord(const Cloud::RecordID &id) const;
    struct ReadBack
    {
        QString recordName;
        std::variant<std::monostate, ClipboardItem, Pinboard> value;   // none for a deletion
        QByteArray payload;   // the value's JSON form; empty for a deletion
        SyncVersion version;
        bool isDeletion() const { return std::holds_alternative<std::monostate>(value); }
    };
    // A fetched record as an item, a pinboard or a deletion, an item's image copied into the
    // library's Images folder. None for another zone, a bad name, no payload, a payload that does
    // not open as this record's or whose value does not decode or names another identity, and a
    // file item; `unreadable` is set for those that are this zone's records but do not open.
    std::optional<ReadBack> readRecord(const Cloud::Record &record, bool *unreadable = nullptr) const;

    SyncLedger ledger() const;
    bool isStarted() const;
    // Whether the device in `directory` synced before: its ledger holds anything. A ledger that is
    // there but cannot be read counts as holding something. Reads a file: not on the main thread.
    static bool hasSyncedBefore(const QString &directory);

    // --- Engine events (the executor's thread) ------------------------------------------------------
    void handleEvent(const Cloud::SyncEvent &event, Cloud::SyncEngine &engine) override;
    std::optional<Cloud::RecordZoneChangeBatch> nextRecordZoneChangeBatch(const Cloud::SendScope &scope,
                                                                         Cloud::SyncEngine &engine) override;

private:
    void startNow();
    void stopNow(bool resetState);
    void syncNowOnExecutor();
    void queueLocalChanges();   // m_lock held
    bool checkAccount();
    void handleError(const Cloud::Error &error);
    void saveLedger();          // m_lock held
    void saveEngineState(const Cloud::SyncEngineState::Serialization &serialization);
    void report(const Status &status);
    void applyFetchedChanges(const QList<Cloud::Record> &records, const QList<Cloud::RecordID> &deleted,
                             bool conflicts);
    // readRecord without the image: nothing is written.
    std::optional<ReadBack> openRecord(const Cloud::Record &record, bool *unreadable) const;
    void bringImage(const Cloud::Record &record, ClipboardItem &item) const;
    // The sealed payload of a record in its next version; `value` none for a deletion.
    QByteArray wrappedPayload(const QString &recordName, const std::optional<QByteArray> &value) const;
    void applySendResults(const Cloud::SyncEvent &event, Cloud::SyncEngine &engine);

    CloudSyncLibrary &m_library;
    QString m_directory;
    Cloud::Database &m_database;
    Executor &m_executor;

    mutable QMutex m_lock;
    SyncLedger m_ledger;
    std::unique_ptr<Cloud::SyncEngine> m_engine;
    bool m_accountAvailable = false;

    QMutex m_statusLock;
    std::function<void(const Status &)> m_onStatus;
    // Only on the executor.
    QStringList m_failuresThisSync;
    // What the server sent this sync that was refused and that no retry changes, summed over the
    // pages of the feed: records that did not open whole or were not newer than what this device
    // saw, and records the server removed without a deletion made with the key.
    qsizetype m_unopenedThisSync = 0;
    qsizetype m_putBackThisSync = 0;
    bool m_inExplicitSync = false;
};

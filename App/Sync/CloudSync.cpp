/*
 * Keeps the local library and one zone of a cloud database in step. Public calls post their work
 * to the executor; there queueLocalChanges compares the library with the ledger and hands the
 * differences to the engine as pending changes. The engine asks nextRecordZoneChangeBatch for
 * records to send and tells handleEvent what it fetched, sent or failed to send, which updates the
 * ledger and, for fetched records, the library. The ledger, the engine pointer and the account
 * flag are shared under m_lock. queueLocalChanges and saveLedger expect that lock to be held;
 * report, record and applyFetchedChanges are called without it.
 */
#include "App/Sync/CloudSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "App/Platform/Executor.h"
#include "App/Platform/Logging.h"
#include "Kit/Support/PrivateFiles.h"
#include "Kit/Sync/SyncPayload.h"
#include "Kit/Sync/SyncPlan.h"
#include "Kit/Sync/SyncRecordName.h"
#include "Kit/Sync/SyncTombstones.h"

using namespace Cloud;

namespace {

// The ledger and the engine's state lie side by side in the directory given to the constructor,
// which is also where SyncTombstones keeps its names.
const QString ledgerFile = QStringLiteral("ledger.json");
const QString engineStateFile = QStringLiteral("engine-state.json");
const QString itemType = QStringLiteral("Item");
const QString pinboardType = QStringLiteral("Pinboard");
const QString payloadField = QStringLiteral("payload");
const QString imageField = QStringLiteral("image");
// The limit handed to readRegularFile for both state files: 256 * 2^20 = 268,435,456 bytes.
constexpr qint64 maxStateFileBytes = qint64(256) << 20;

// A missing file and one that can't be read both come back as nullopt. Where the difference
// matters, as in hasSyncedBefore, the caller has to look at the path itself first.
std::optional<QByteArray> readFile(const QString &path)
{
    auto read = PrivateFiles::readRegularFile(path, maxStateFileBytes);
    if (!read)
        return std::nullopt;
    return std::move(read).value();
}

// Makes the folder first, so the first save works in a fresh profile. The caller gets no result:
// if the folder can't be made nothing is written, and the state in memory stays the one in force.
void writeFile(const QString &directory, const QString &name, const QByteArray &bytes)
{
    if (!PrivateFiles::makeFolder(directory))
        return;
    PrivateFiles::writeAtomically(QDir(directory).filePath(name), bytes);
}

// Image files the store names itself: its own identity text and ".png". Anything else from the
// cloud could name a path outside the Images folder or a file of another item.
bool isStoreImageName(const QString &name)
{
    // Built once, at the first call. The hex digits must be upper case, and no place in the form
    // admits a slash, so "../x.png" and a lower-case identity both fail.
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"));
    return form.match(name).hasMatch();
}

// The status of what the server sent that this device refused, one sentence per kind with the
// sum over the sync; empty when nothing was refused.
QString refusalText(qsizetype unopened, qsizetype putBack)
{
    // A count of 0 adds no sentence, so 2 unopened and 1 put back give two sentences joined by a
    // space, and 0 and 0 give an empty string. The caller takes that empty string as "nothing to
    // tell".
    QStringList sentences;
    if (unopened == 1)
        sentences.append(QStringLiteral("1 record on the sync server could not be opened."));
    else if (unopened > 1)
        sentences.append(QStringLiteral("%1 records on the sync server could not be opened.").arg(unopened));
    if (putBack == 1)
        sentences.append(QStringLiteral("The sync server removed 1 record it could not vouch for; it was kept and is sent again."));
    else if (putBack > 1)
        sentences.append(QStringLiteral("The sync server removed %1 records it could not vouch for; they were kept and are sent again.")
                             .arg(putBack));
    return sentences.join(u' ');
}

// Tells whether a failed save or delete goes into the failures shown to the user. The codes listed
// are passing troubles, or ones applySendResults answers by saving again. A code not listed counts
// as final, so a newly added one is shown until it is put in the list.
bool isNotRetried(ErrorCode code)
{
    switch (code) {
    case ErrorCode::networkUnavailable:
    case ErrorCode::networkFailure:
    case ErrorCode::serviceUnavailable:
    case ErrorCode::requestRateLimited:
    case ErrorCode::notAuthenticated:
    case ErrorCode::unknownItem:
    case ErrorCode::serverRecordChanged:
    case ErrorCode::zoneBusy:
    case ErrorCode::zoneNotFound:
    case ErrorCode::accountTemporarilyUnavailable:
        return false;
    default:
        return true;
    }
}

} // namespace

const QString CloudSync::containerIdentifier = QStringLiteral("iCloud.com.orbelle.Orbelle");
const QString CloudSync::zoneName = QStringLiteral("Clipboard");

// The library, database and executor are held by reference and must outlive this object. Nothing
// is contacted here: the engine is made in startNow.
CloudSync::CloudSync(CloudSyncLibrary &library, const QString &directory, Database &database, Executor &executor)
    : m_library(library)
    , m_directory(directory)
    , m_database(database)
    , m_executor(executor)
{
    // Without a readable ledger m_ledger stays as default-constructed. It then knows no
    // fingerprints, so the first queueing compares the library with an empty record of the server.
    if (const std::optional<QByteArray> bytes = readFile(QDir(directory).filePath(ledgerFile))) {
        if (auto ledger = SyncLedger::fromJson(*bytes))
            m_ledger = std::move(ledger).value();
    }
}

CloudSync::~CloudSync() = default;

void CloudSync::setOnStatus(std::function<void(const Status &)> onStatus)
{
    // The callback has a lock of its own, so setting it does not have to wait for work done under
    // m_lock.
    const QMutexLocker locker(&m_statusLock);
    m_onStatus = std::move(onStatus);
}

// Copies the callback under its lock and calls it after letting go, so the callback may itself
// call setOnStatus. Callers let go of m_lock first as well, which lets the callback ask for
// ledger() or isStarted().
void CloudSync::report(const Status &status)
{
    std::function<void(const Status &)> onStatus;
    {
        const QMutexLocker locker(&m_statusLock);
        onStatus = m_onStatus;
    }
    if (onStatus)
        onStatus(status);
}

// Returns a copy taken under the lock; later syncs don't show in it.
SyncLedger CloudSync::ledger() const
{
    const QMutexLocker locker(&m_lock);
    return m_ledger;
}

bool CloudSync::isStarted() const
{
    const QMutexLocker locker(&m_lock);
    return m_engine != nullptr;
}

// Answers from the disk alone, without a CloudSync. It leans towards yes: a ledger that is there
// but can't be read or parsed counts as an earlier sync. A ledger equal to an empty one counts as
// no, which is what stopNow writes when it resets.
bool CloudSync::hasSyncedBefore(const QString &directory)
{
    const QString path = QDir(directory).filePath(ledgerFile);
    // QFileInfo::exists follows links and is false for a link whose target is gone. The second
    // test makes such a link count as a file that is there, so the answer becomes yes below.
    if (const QFileInfo info(path); !info.exists() && !info.isSymLink())
        return false;
    const std::optional<QByteArray> bytes = readFile(path);
    if (!bytes)
        return true;
    const auto ledger = SyncLedger::fromJson(*bytes);
    return !ledger || !(ledger.value() == SyncLedger());
}

// --- Lifecycle -----------------------------------------------------------------------------------

void CloudSync::start()
{
    m_executor.post([this] { startNow(); });
}

// Starting twice is harmless, as the second call finds the engine and returns. The lock is held to
// the end, because queueLocalChanges needs it and nobody should see an engine whose first changes
// are not queued yet.
void CloudSync::startNow()
{
    const QMutexLocker locker(&m_lock);
    if (m_engine)
        return;
    SyncEngine::Configuration configuration;
    configuration.database = &m_database;
    configuration.delegate = this;
    configuration.fetchPageSize = batchLimit;
    // Hands the engine the state it last gave to saveEngineState, so that it goes on from there.
    // If the file can't be read the field is left unset.
    if (const std::optional<QByteArray> bytes = readFile(QDir(m_directory).filePath(engineStateFile)))
        configuration.stateSerialization = SyncEngineState::Serialization{*bytes};
    m_engine = std::make_unique<SyncEngine>(configuration);
    // Asked for at each start until the server has confirmed the zone; handleEvent sets zoneReady
    // then, and a zoneNotFound error clears it again.
    if (!m_ledger.zoneReady)
        m_engine->state().addPendingZoneSave(zoneName);
    qCInfo(lcSync, "sync started");
    queueLocalChanges();
}

void CloudSync::stop(bool resetState)
{
    m_executor.post([this, resetState] { stopNow(resetState); });
}

// Runs on the executor, from stop and from deleteCloudData. Without a reset both state files stay,
// so that a later start resumes where this one ended. With a reset the ledger is emptied and the
// engine state removed; the tombstones are left as they are.
void CloudSync::stopNow(bool resetState)
{
    {
        const QMutexLocker locker(&m_lock);
        m_engine.reset();
        // The empty ledger is written out instead of deleting its file; otherwise the next launch
        // would load the old one.
        if (resetState) {
            m_ledger = SyncLedger();
            QFile::remove(QDir(m_directory).filePath(engineStateFile));
            saveLedger();
        }
    }
    // Reported after the lock is released, since the callback may call back into this object.
    report(Status{Status::Kind::idle, {}, {}});
}

void CloudSync::localChanged()
{
    m_executor.post([this] {
        const QMutexLocker locker(&m_lock);
        queueLocalChanges();
    });
}

// Needs m_lock held, and does nothing before a start or after a stop. It plans from the difference
// between the library and the fingerprints in the ledger, so calling it again without a change in
// between plans the same names again.
void CloudSync::queueLocalChanges()
{
    if (!m_engine)
        return;
    const CloudSyncLibrary::Snapshot snapshot = m_library.syncSnapshot();
    const QSet<QString> tombstones = SyncTombstones::load(m_directory);
    // An item that could not be sent counts as known in the version that failed.
    QHash<QString, QString> known = m_ledger.fingerprints;
    // Overwrites the agreed fingerprint. Say the server has version A of an item and B was too
    // large: B now counts as known, so the item is left out while it stays at B and is planned
    // once it is edited to C.
    for (auto it = m_ledger.unsendable.cbegin(); it != m_ledger.unsendable.cend(); ++it)
        known.insert(it.key(), it.value());
    const SyncPlan::Outgoing plan = SyncPlan::outgoing(snapshot.items, snapshot.pinboards, known, tombstones);
    // An evicted name is only forgotten in the ledger; no change is queued for it, so its record
    // on the server is not turned into a deletion.
    for (const QString &name : plan.evicted)
        m_ledger.forget(name);
    // The fingerprints of these saves are not entered in the ledger here. applySendResults does
    // that once the server has taken them, so a save that gets lost on the way is planned again.
    QList<PendingRecordZoneChange> changes;
    changes.reserve(plan.saves.size() + plan.deletes.size());
    for (const QString &name : plan.saves) {
        m_ledger.unsendable.remove(name);
        changes.append({PendingRecordZoneChange::Type::save, recordID(name)});
    }
    // A deletion is sent as a save of the record's tombstone (see nextRecordZoneChangeBatch); a
    // deletion queued before that, as a plain delete, becomes one too.
    for (const QString &name : plan.deletes)
        changes.append({PendingRecordZoneChange::Type::save, recordID(name)});
    for (const PendingRecordZoneChange &pending : m_engine->state().pendingRecordZoneChanges()) {
        if (pending.type == PendingRecordZoneChange::Type::deleteRecord)
            changes.append({PendingRecordZoneChange::Type::save, pending.id});
    }
    if (!changes.isEmpty()) {
        m_engine->state().addPendingRecordZoneChanges(changes);
        qCInfo(lcSync, "queued %lld saves, %lld deletes", qlonglong(plan.saves.size()), qlonglong(plan.deletes.size()));
    }
    if (!plan.evicted.isEmpty())
        saveLedger();
}

// `done` runs on the executor after the attempt, whether it worked, failed or found no engine. How
// it went is told through the status callback alone.
void CloudSync::syncNow(std::function<void()> done)
{
    m_executor.post([this, done = std::move(done)] {
        syncNowOnExecutor();
        if (done)
            done();
    });
}

// Spares the server a round trip when neither records nor zones are waiting. `done` is called in
// both cases.
void CloudSync::syncIfPending(std::function<void()> done)
{
    m_executor.post([this, done = std::move(done)] {
        bool pending = false;
        {
            // The lock covers the question only. It is released before the sync, because the
            // handlers the engine calls during a sync take it themselves.
            const QMutexLocker locker(&m_lock);
            pending = m_engine
                      && (!m_engine->state().pendingRecordZoneChanges().isEmpty()
                          || !m_engine->state().pendingZoneSaves().isEmpty());
        }
        if (pending)
            syncNowOnExecutor();
        if (done)
            done();
    });
}

namespace {

// A wait the executor opens later: the caller's thread never waits for the engine's lock.
struct WatchSlot
{
    // Guards both fields below. The handle and the posted task share the slot, and whichever lets
    // go last frees it.
    QMutex lock;
    bool cancelled = false;
    std::unique_ptr<ChangeWatch> inner;
};

// The handle given out before the wait exists. Destroyed before the task has run, it leaves
// `cancelled` set, and the task returns without opening anything or calling notOpened. Destroyed
// later, it takes the open wait out of the slot and ends it.
class DeferredWatch final : public ChangeWatch
{
public:
    explicit DeferredWatch(std::shared_ptr<WatchSlot> slot) : m_slot(std::move(slot)) {}
    ~DeferredWatch() override
    {
        // Declared outside the block so that the wait is moved out under the lock but ended after
        // it: the slot's lock is then not held while the wait winds up.
        std::unique_ptr<ChangeWatch> inner;
        {
            const QMutexLocker locker(&m_slot->lock);
            m_slot->cancelled = true;
            inner = std::move(m_slot->inner);
        }
        // Ends the wait: its callback is not running and will not run.
        inner.reset();
    }

private:
    std::shared_ptr<WatchSlot> m_slot;
};

} // namespace

// Returns at once with a handle; the wait itself is opened on the executor. `notOpened` is called
// there when there is no engine, no token for the zone, or no watch from the database. It runs
// with the slot's lock held, so it must not destroy the handle itself: the destructor takes the
// same lock, which is not recursive.
std::unique_ptr<ChangeWatch> CloudSync::watchChanges(std::function<void(const WatchEvent &)> done,
                                                    std::function<void()> notOpened)
{
    auto slot = std::make_shared<WatchSlot>();
    m_executor.post([this, slot, done = std::move(done), notOpened = std::move(notOpened)] {
        // Copied out so that m_lock is free again before the slot's lock is taken. With no engine
        // or no token it stays empty, as there is no point in the zone's history to wait from.
        std::optional<QString> since;
        {
            const QMutexLocker locker(&m_lock);
            if (m_engine)
                since = m_engine->state().zoneToken(zoneName);
        }
        // The wait is opened under the slot's lock: a handle destroyed meanwhile waits until it is
        // there and then ends it, so its callback never runs after the handle is gone.
        const QMutexLocker locker(&slot->lock);
        if (slot->cancelled)
            return;
        if (since)
            slot->inner = m_database.watchChanges(zoneName, *since, done);
        if (!slot->inner && notOpened)
            notOpened();
    });
    return std::make_unique<DeferredWatch>(slot);
}

// One full round: account, fetch, send, then one closing status. Fetching comes first, so the
// server's newer versions are merged into the library before local changes are built into records.
// m_lock is held just to read the engine pointer, since the engine's events take it during the
// round.
void CloudSync::syncNowOnExecutor()
{
    SyncEngine *engine = nullptr;
    {
        const QMutexLocker locker(&m_lock);
        engine = m_engine.get();
    }
    if (!engine || !checkAccount())
        return;
    report(Status{Status::Kind::syncing, {}, {}});
    // Starts the tally of this round. The handlers fill these while the engine fetches and sends,
    // and they are read below to choose the closing status; left over from the last round they
    // would turn a good sync into a failed one.
    m_failuresThisSync.clear();
    m_unopenedThisSync = 0;
    m_putBackThisSync = 0;
    m_inExplicitSync = true;
    // After a failed fetch nothing is sent. The changes stay with the engine for a later round.
    std::optional<Error> error = engine->fetchChanges();
    if (!error)
        error = engine->sendChanges();
    m_inExplicitSync = false;
    // The closing status goes by rank: an error of the whole round, then a record that failed for
    // good, then records refused from the server, then up to date. With two failed records only
    // the first one's description is shown.
    if (error) {
        handleError(*error);
        return;
    }
    // A change that failed for good is not news the user can read as "up to date".
    if (!m_failuresThisSync.isEmpty()) {
        report(Status{Status::Kind::failed, {}, m_failuresThisSync.constFirst()});
        return;
    }
    if (const QString refusals = refusalText(m_unopenedThisSync, m_putBackThisSync); !refusals.isEmpty()) {
        report(Status{Status::Kind::failed, {}, refusals, false});
        return;
    }
    report(Status{Status::Kind::upToDate, QDateTime::currentDateTimeUtc(), {}});
}

// Asks the server for the account before each round and keeps the answer in m_accountAvailable,
// which also decides whether handleEvent reports progress. On false it has already reported a
// status, so the caller just returns.
bool CloudSync::checkAccount()
{
    const auto status = m_database.accountStatus();
    bool available = false;
    {
        const QMutexLocker locker(&m_lock);
        // The test of `status` comes first, as there is no value to read after a failed request;
        // such a failure sets the flag to false.
        m_accountAvailable = status && *status == AccountStatus::available;
        available = m_accountAvailable;
    }
    if (available)
        return true;
    // A server that can't be reached or fails says nothing of the account: the user is told what
    // did happen, and the account is asked again next time.
    if (!status && status.error().code != ErrorCode::notAuthenticated && status.error().isRetryable()) {
        handleError(status.error());
        return false;
    }
    // An answer other than "available" carries no text; a failure that gets this far brings the
    // server's own description.
    report(Status{Status::Kind::noAccount, {}, status ? QString() : status.error().description});
    return false;
}

// A missing sign-in is a state of its own and not a failure, which also keeps handleError from
// logging it as critical.
CloudSync::Status CloudSync::Status::of(const Error &error)
{
    const Kind kind = error.code == ErrorCode::notAuthenticated ? Kind::noAccount : Kind::failed;
    return Status{kind, {}, error.description};
}

void CloudSync::handleError(const Error &error)
{
    const Status status = Status::of(error);
    if (status.kind == Status::Kind::failed)
        qCCritical(lcSync, "sync failed: %s", qUtf8Printable(error.description));
    report(status);
}

// The zone goes first and the local state after it, and only if that worked: on an error the
// engine keeps running with its ledger, so the user can try again. `done` gets the error, or
// nothing on success, on the executor.
void CloudSync::deleteCloudData(std::function<void(std::optional<Error>)> done)
{
    m_executor.post([this, done = std::move(done)] {
        std::optional<Error> error = m_database.deleteZone(zoneName);
        if (!error)
            stopNow(true);
        if (done)
            done(error);
    });
}

// Call it with m_lock held: it writes the whole ledger as it stands, and a change made meanwhile
// would leave a mixed state on disk.
void CloudSync::saveLedger()
{
    writeFile(m_directory, ledgerFile, m_ledger.toJson());
}

// Needs no lock, because it uses just its argument and the directory.
void CloudSync::saveEngineState(const SyncEngineState::Serialization &serialization)
{
    writeFile(m_directory, engineStateFile, serialization.json);
}

// --- Records -------------------------------------------------------------------------------------

RecordID CloudSync::recordID(const QString &recordName)
{
    return RecordID{zoneName, recordName};
}

// The base each outgoing record is built on. It is rebuilt from the system fields stored in the
// ledger, so that the save refers to the version the server last told of. Without stored fields,
// or if they don't decode or belong to another type or id, a new record is made.
Record CloudSync::record(const QString &recordType, const RecordID &id) const
{
    QByteArray archived;
    {
        const QMutexLocker locker(&m_lock);
        archived = m_ledger.systemFields.value(id.recordName);
    }
    if (!archived.isEmpty()) {
        std::optional<Record> rebuilt = Record::decodeSystemFields(archived);
        if (rebuilt && rebuilt->recordType() == recordType && rebuilt->id() == id)
            return std::move(*rebuilt);
    }
    return Record(recordType, id);
}

// Returns nothing for two reasons, which the caller tells apart by oversizeBytes: it is written
// only for an item that is too large, and left alone for one that isn't synced at all. The caller
// has to set it to 0 beforehand.
std::optional<Record> CloudSync::itemRecord(const ClipboardItem &item, const RecordID &id,
                                            qsizetype *oversizeBytes) const
{
    if (!SyncPlan::isSyncable(item))
        return std::nullopt;
    const std::optional<SyncPayload::ItemPayload> payload = SyncPayload::forSending(item);
    if (!payload) {
        // The size logged and returned is that of the item without its rich text, so it shows how
        // large the rest of the item is.
        ClipboardItem plain = item;
        plain.setRtfData(std::nullopt);
        const qsizetype size = SyncPayload::encode(plain).size();
        qCCritical(lcSync, "item too large to sync: %lld bytes", qlonglong(size));
        if (oversizeBytes)
            *oversizeBytes = size;
        return std::nullopt;
    }
    Record built = record(itemType, id);
    built.setEncryptedValue(payloadField, wrappedPayload(id.recordName, payload->bytes));
    std::optional<QString> image;
    if (item.imageFileName()) {
        const QString path = m_library.imageURL(*item.imageFileName());
        if (!path.isEmpty() && QFileInfo(path).isFile())
            image = path;
    }
    // Called with an empty optional too, when the item has no image or its file is not on disk, so
    // the field follows the item as it is now.
    built.setAsset(imageField, image);
    return built;
}

std::optional<Record> CloudSync::pinboardRecord(const Pinboard &pinboard, const RecordID &id) const
{
    Record built = record(pinboardType, id);
    built.setEncryptedValue(payloadField, wrappedPayload(id.recordName, SyncPayload::encode(pinboard)));
    return built;
}

// The deleted thing is no longer in the library, so its record type is worked out from the record
// name. A name that doesn't parse gives no record.
std::optional<Record> CloudSync::tombstoneRecord(const RecordID &id) const
{
    const std::optional<SyncRecordName::Parsed> parsed = SyncRecordName::parse(id.recordName);
    if (!parsed)
        return std::nullopt;
    Record built = record(parsed->kind == SyncRecordName::Parsed::Kind::item ? itemType : pinboardType, id);
    built.setEncryptedValue(payloadField, wrappedPayload(id.recordName, std::nullopt));
    return built;
}

// Seals a value together with its name and version. An empty optional means a deletion, while an
// empty byte array is still a live value.
QByteArray CloudSync::wrappedPayload(const QString &recordName, const std::optional<QByteArray> &value) const
{
    SyncVersion version;
    {
        const QMutexLocker locker(&m_lock);
        // Asks for the next version without entering it in the ledger. It is noted when the server
        // confirms the save, so an attempt that fails uses up nothing.
        version = m_ledger.nextVersion(recordName, QDateTime::currentMSecsSinceEpoch(), !value);
    }
    return SyncPayload::wrap(recordName, version, value);
}

// Opens a record and fetches its image in one go. applyFetchedChanges calls the two steps apart
// instead, because it must check the version before a file may be written.
std::optional<CloudSync::ReadBack> CloudSync::readRecord(const Record &fetched, bool *unreadable) const
{
    std::optional<ReadBack> read = openRecord(fetched, unreadable);
    if (read) {
        if (auto *item = std::get_if<ClipboardItem>(&read->value))
            bringImage(fetched, *item);
    }
    return read;
}

// Nothing returned has two meanings. With `unreadable` false the record is not for this device:
// another zone, a name that doesn't parse, or an item that isn't synced. With `unreadable` true
// the name is ours but the content failed a check. No file is written here and no lock is taken.
std::optional<CloudSync::ReadBack> CloudSync::openRecord(const Record &fetched, bool *unreadable) const
{
    if (unreadable)
        *unreadable = false;
    if (fetched.id().zoneName != zoneName)
        return std::nullopt;
    const QString &name = fetched.id().recordName;
    const std::optional<SyncRecordName::Parsed> parsed = SyncRecordName::parse(name);
    if (!parsed)
        return std::nullopt;
    // From here on the record is one of ours: what does not open is the server's doing (a value
    // changed or taken from elsewhere), and is counted.
    const auto refused = [unreadable]() -> std::optional<ReadBack> {
        if (unreadable)
            *unreadable = true;
        return std::nullopt;
    };
    const std::optional<QByteArray> payload = fetched.encryptedValue(payloadField);
    if (!payload)
        return refused();
    // The record's name takes part in unwrapping, just as it did in wrapping, so a value is opened
    // for the record it is found under.
    std::optional<SyncPayload::Wrapped> wrapped = SyncPayload::unwrap(name, *payload);
    if (!wrapped)
        return refused();
    // Must come before the value is read below: a deletion is wrapped without one.
    if (wrapped->version.deleted)
        return ReadBack{name, std::monostate(), QByteArray(), wrapped->version};
    const QByteArray &value = *wrapped->value;
    if (parsed->kind == SyncRecordName::Parsed::Kind::pinboard) {
        std::optional<Pinboard> pinboard = SyncPayload::decodePinboard(value);
        // A payload under another board's name would overwrite that board.
        if (!pinboard || pinboard->id() != parsed->id)
            return refused();
        return ReadBack{name, std::move(*pinboard), value, wrapped->version};
    }
    std::optional<ClipboardItem> item = SyncPayload::decodeItem(value);
    if (!item || item->id() != parsed->id)
        return refused();
    // Opened properly but of a kind that isn't synced, so it is passed over without being counted
    // as refused.
    if (!SyncPlan::isSyncable(*item))
        return std::nullopt;
    return ReadBack{name, std::move(*item), value, wrapped->version};
}

// Gives a fetched item its image file. A name that isn't of the store's form is taken off the
// item, which then arrives without an image. A file already at the destination is kept, and if the
// record has no asset the item keeps its name and nothing is copied.
void CloudSync::bringImage(const Record &fetched, ClipboardItem &item) const
{
    const std::optional<QString> fileName = item.imageFileName();
    if (!fileName)
        return;
    const QString destination = isStoreImageName(*fileName) ? m_library.imageURL(*fileName) : QString();
    if (destination.isEmpty()) {
        item.setImageFileName(std::nullopt);
    } else if (const std::optional<QString> asset = fetched.asset(imageField);
               asset && !QFileInfo::exists(destination)) {
        // QFile::copy doesn't create folders, so on a device without an image folder the copy
        // would fail without this.
        QDir().mkpath(QFileInfo(destination).absolutePath());
        QFile::copy(*asset, destination);
    }
}

// --- Events --------------------------------------------------------------------------------------

void CloudSync::handleEvent(const SyncEvent &event, SyncEngine &engine)
{
    using Kind = SyncEvent::Kind;
    switch (event.kind) {
    case Kind::stateUpdate:
        saveEngineState(event.stateSerialization);
        return;
    case Kind::accountChange:
        if (event.accountChange == SyncEvent::AccountChange::signIn) {
            qCInfo(lcSync, "account signed in");
            {
                const QMutexLocker locker(&m_lock);
                m_accountAvailable = true;
            }
            {
                const QMutexLocker locker(&m_lock);
                // What the old ledger knew belonged to the account before. With no fingerprints
                // left, the queueing below compares the whole library with an empty server, and
                // the zone is asked for again.
                m_ledger = SyncLedger();
                saveLedger();
            }
            engine.state().addPendingZoneSave(zoneName);
            const QMutexLocker locker(&m_lock);
            queueLocalChanges();
        } else {
            qCInfo(lcSync, "account signed out or switched");
            {
                const QMutexLocker locker(&m_lock);
                m_accountAvailable = false;
            }
            {
                const QMutexLocker locker(&m_lock);
                m_ledger = SyncLedger();
                saveLedger();
            }
            report(Status{Status::Kind::noAccount, {}, {}});
        }
        return;
    case Kind::fetchedDatabaseChanges:
        if (event.deletedZones.contains(zoneName)) {
            qCInfo(lcSync, "sync zone deleted in the cloud");
            // The server says so without the key: what it held is forgotten, but not how far each
            // record's history went, so it cannot hand back older values as new.
            const QMutexLocker locker(&m_lock);
            m_ledger.resetKeepingVersions();
            saveLedger();
        }
        return;
    case Kind::fetchedRecordZoneChanges:
        // False because these come from a plain fetch; applySendResults passes true for the
        // server's copies that come back with a refused save.
        applyFetchedChanges(event.modifiedRecords, event.deletedRecordIDs, false);
        return;
    case Kind::sentDatabaseChanges:
        // Other zones are ignored. Once this is set, startNow no longer asks for the zone.
        if (event.savedZones.contains(zoneName)) {
            const QMutexLocker locker(&m_lock);
            m_ledger.zoneReady = true;
            saveLedger();
        }
        return;
    case Kind::sentRecordZoneChanges:
        applySendResults(event, engine);
        return;
    case Kind::willFetchChanges:
    case Kind::willSendChanges:
    case Kind::didFetchChanges:
    case Kind::didSendChanges: {
        bool available = false;
        {
            const QMutexLocker locker(&m_lock);
            available = m_accountAvailable;
        }
        // Without an account the engine's events stay silent, so that they don't replace the "no
        // account" status with "syncing" or "up to date".
        if (!available)
            return;
        if (event.kind == Kind::willFetchChanges || event.kind == Kind::willSendChanges)
            report(Status{Status::Kind::syncing, {}, {}});
        else
            report(Status{Status::Kind::upToDate, QDateTime::currentDateTimeUtc(), {}});
        return;
    }
    }
}

// Takes in records from the server in five steps: open them, weigh them against the ledger under
// the lock, bring images for those accepted, merge into the library, and queue what still differs.
// `conflicts` is true for the server's side of refused saves, where the local copy is known to
// hold unsent changes. Call it without m_lock.
void CloudSync::applyFetchedChanges(const QList<Record> &records, const QList<RecordID> &deleted, bool conflicts)
{
    // Opened first, outside the lock; nothing is written yet.
    struct Opened
    {
        // Points into `records`, which outlives this list.
        const Record *record;
        ReadBack read;
        QString fingerprint;   // empty for a deletion
    };
    QList<Opened> opened;
    QHash<QString, QByteArray> systemFields;
    qsizetype unreadable = 0;
    for (const Record &record : records) {
        bool failed = false;
        std::optional<ReadBack> read = openRecord(record, &failed);
        if (failed)
            ++unreadable;
        // An unreadable record of ours passes this test, so its system fields are stored like the
        // others' and a later save can replace it.
        if (record.id().zoneName != zoneName || !SyncRecordName::parse(record.id().recordName))
            continue;
        // The server's change tag, whatever the value: the next save of the record builds on it.
        systemFields.insert(record.id().recordName, record.encodeSystemFields());
        if (!read)
            continue;
        QString print;
        if (const auto *item = std::get_if<ClipboardItem>(&read->value))
            print = SyncPlan::fingerprint(*item);
        else if (const auto *pinboard = std::get_if<Pinboard>(&read->value))
            print = SyncPlan::fingerprint(*pinboard);
        opened.append({&record, std::move(*read), print});
    }
    QStringList unvouched;
    for (const RecordID &id : deleted) {
        // Only a sealed deletion deletes: a document the server removed by itself is not gone.
        if (id.zoneName == zoneName && SyncRecordName::parse(id.recordName))
            unvouched.append(id.recordName);
    }
    // Nothing here concerns this zone. No count is lost by returning: a record counted as
    // unreadable has its system fields in the map by now.
    if (systemFields.isEmpty() && unvouched.isEmpty())
        return;

    // A record deleted here whose deletion is not confirmed yet (an echo of an earlier save) must
    // not bring the item back: the deletion is still to be sent.
    const QSet<QString> tombstones = SyncTombstones::load(m_directory);
    SyncPlan::Incoming incoming;
    QHash<QString, QByteArray> payloads;
    QList<std::pair<const Record *, qsizetype>> images;   // the record of incoming.items[i]
    // What both sides last agreed on, before the server's newer version is entered: a local copy
    // that differs from it holds edits not sent yet, which the fetched copy must not wipe out.
    struct Agreed
    {
        QString fingerprint;
        SyncLedger::FieldDigests fields;
    };
    QHash<QString, Agreed> agreedBefore;
    qsizetype refused = 0;
    qsizetype putBack = 0;
    {
        const QMutexLocker locker(&m_lock);
        for (auto it = systemFields.cbegin(); it != systemFields.cend(); ++it)
            m_ledger.systemFields.insert(it.key(), it.value());
        for (Opened &entry : opened) {
            ReadBack &read = entry.read;
            const QString &name = read.recordName;
            const QString &print = entry.fingerprint;
            // Say the ledger holds version 5 of a record. If a record turned away has that same
            // version and the same fingerprint, it is an echo and passes silently. With the same
            // version over other content, or with another version, it is added to `refused`.
            if (!m_ledger.accepts(name, read.version)) {
                // The same version again is the echo of what this device already holds.
                const SyncVersion known = m_ledger.versions.value(name);
                const bool echo = known == read.version
                                  && (read.isDeletion() || m_ledger.fingerprints.value(name) == print);
                if (!echo) {
                    ++refused;
                    qCDebug(lcSync, "refused the record %s from the sync server: not newer than its version %lld",
                            qUtf8Printable(name), qlonglong(known.counter));
                }
                continue;
            }
            // Noted even when a tombstone makes the loop skip the record next, so that the
            // deletion still to be sent is numbered with this version in view.
            m_ledger.noteVersion(name, read.version);
            if (tombstones.contains(name))
                continue;
            // The system fields entered above stay, because the record lives on at the server as a
            // tombstone and a later save has to build on it.
            if (read.isDeletion()) {
                incoming.deletions.append(name);
                m_ledger.fingerprints.remove(name);
                m_ledger.agreedFields.remove(name);
                m_ledger.unsendable.remove(name);
                continue;
            }
            // Has to come before the two inserts below, which replace both values. For a record
            // new to this device both parts are empty.
            agreedBefore.insert(name, Agreed{m_ledger.fingerprints.value(name), m_ledger.agreedFields.value(name)});
            m_ledger.fingerprints.insert(name, print);
            m_ledger.agreedFields.insert(name, SyncPayload::fieldDigests(read.payload));
            m_ledger.unsendable.remove(name);
            payloads.insert(name, read.payload);
            if (auto *item = std::get_if<ClipboardItem>(&read.value)) {
                // The size before the append is the index the item is about to get: with two items
                // in the list it is 2, and the item lands at index 2.
                images.append({entry.record, incoming.items.size()});
                incoming.items.append(std::move(*item));
            } else {
                incoming.pinboards.append(std::get<Pinboard>(std::move(read.value)));
            }
        }
        for (const QString &name : std::as_const(unvouched)) {
            // Only what the server was known to hold counts (not a deletion's record, nor one that
            // left this device by the item cap).
            if (!m_ledger.fingerprints.contains(name))
                continue;
            ++putBack;
            // Not known to the server any more: the next queueing saves the record again.
            m_ledger.fingerprints.remove(name);
            m_ledger.systemFields.remove(name);
            m_ledger.agreedFields.remove(name);
        }
        saveLedger();
    }
    // Images only for what was taken: a refused value writes nothing.
    for (const auto &[record, at] : std::as_const(images))
        bringImage(*record, incoming.items[at]);
    // A value older than one this device saw is as good as one that does not open: counted alike.
    if (refused > 0) {
        qCWarning(lcSync, "refused %lld records from the sync server that are not newer than what this device has seen",
                  qlonglong(refused));
        m_unopenedThisSync += refused;
    }
    if (unreadable > 0) {
        qCWarning(lcSync, "couldn't open %lld records from the sync server", qlonglong(unreadable));
        m_unopenedThisSync += unreadable;
    }
    if (putBack > 0) {
        qCWarning(lcSync, "the sync server removed %lld records without a deletion made with the key; kept them and sending them again",
                  qlonglong(putBack));
        m_putBackThisSync += putBack;
    }
    // There is nothing to merge, so the library isn't touched. Records the server dropped have
    // just lost their fingerprints, and queueing now plans them as saves.
    if (incoming.items.isEmpty() && incoming.pinboards.isEmpty() && incoming.deletions.isEmpty()) {
        if (putBack > 0) {
            const QMutexLocker locker(&m_lock);
            queueLocalChanges();
        }
        return;
    }

    const QString directory = m_directory;
    m_library.applySyncedLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &pinboards) {
        // Works on a copy, so `incoming` still holds what was received for the log line below. The
        // images are in place by now, which matters because bringImage may take an image name off
        // an item.
        SyncPlan::Incoming changes = incoming;
        // Field by field against the agreed state where the local copy changed since: a refused
        // save always (without an agreed state the local copy wins), a fetched copy when the
        // agreed state is known (otherwise the fetched copy is taken, as the merge does).
        const auto resolve = [&](const QString &name, const auto &mine) -> std::optional<QByteArray> {
            // Returns nothing when the server's copy should be taken as it is. Say both sides
            // agreed on A: if the local copy is still A, the server's B replaces it; if it is now
            // C, B and C are merged with A's field digests as the base. The local copy is compared
            // in its sent form, because the ledger's fingerprints are of that form and an item
            // shortened for sending would otherwise look edited.
            const Agreed agreed = agreedBefore.value(name);
            if (!conflicts
                && (agreed.fields.isEmpty() || agreed.fingerprint == SyncPlan::fingerprint(SyncPayload::sentForm(mine))))
                return std::nullopt;
            return SyncPayload::resolveConflict(SyncPayload::encode(mine), payloads.value(name), agreed.fields);
        };
        QHash<QUuid, qsizetype> itemAt;
        for (qsizetype i = 0; i < items.size(); ++i)
            itemAt.insert(items.at(i).id(), i);
        for (ClipboardItem &server : changes.items) {
            const auto local = itemAt.constFind(server.id());
            if (local == itemAt.cend())
                continue;
            const std::optional<QByteArray> resolved = resolve(SyncRecordName::forItem(server.id()), items.at(*local));
            if (!resolved)
                continue;
            // The merged bytes are used only if they decode to the same item; otherwise the
            // server's copy stands.
            if (std::optional<ClipboardItem> item = SyncPayload::decodeItem(*resolved); item && item->id() == server.id())
                server = std::move(*item);
        }
        for (Pinboard &server : changes.pinboards) {
            const auto local = std::find_if(pinboards.cbegin(), pinboards.cend(),
                                            [&](const Pinboard &p) { return p.id() == server.id(); });
            if (local == pinboards.cend())
                continue;
            const std::optional<QByteArray> resolved = resolve(SyncRecordName::forPinboard(server.id()), *local);
            if (!resolved)
                continue;
            if (std::optional<Pinboard> pinboard = SyncPayload::decodePinboard(*resolved);
                pinboard && pinboard->id() == server.id())
                server = std::move(*pinboard);
        }
        SyncPlan::Merge merged = SyncPlan::merge(changes, items, pinboards);
        items = std::move(merged.items);
        pinboards = std::move(merged.pinboards);
        // Items dropped as duplicates are remembered as deletions. This is done inside the
        // library's update, ahead of the queueing below, which loads the tombstones again.
        if (!merged.duplicateDeletes.isEmpty())
            SyncTombstones::add(merged.duplicateDeletes, directory);
    });
    qCInfo(lcSync, "received %lld items, %lld pinboards, %lld deletions", qlonglong(incoming.items.size()),
           qlonglong(incoming.pinboards.size()), qlonglong(incoming.deletions.size()));

    // Local edits that survived the merge now differ from the server's fingerprint entered above,
    // so this is what sends them. Queueing before the merge would compare the old library with the
    // new ledger.
    const QMutexLocker locker(&m_lock);
    queueLocalChanges();
}

// Enters the server's answers in the ledger under one lock, and collects what must wait until it
// is released: tombstones to clear, changes to queue again, and server copies to merge through
// applyFetchedChanges, which takes the lock itself.
void CloudSync::applySendResults(const SyncEvent &event, SyncEngine &engine)
{
    QList<Record> serverRecords;
    QList<PendingRecordZoneChange> saveAgain;
    bool saveZone = false;
    QStringList deletedNames;
    {
        const QMutexLocker locker(&m_lock);
        for (const Record &saved : event.savedRecords) {
            const QString &name = saved.id().recordName;
            // Stored before the payload is looked at, so the next save builds on this version even
            // if the checks below skip the rest.
            m_ledger.systemFields.insert(name, saved.encodeSystemFields());
            m_ledger.unsendable.remove(name);
            const std::optional<QByteArray> payload = saved.encryptedValue(payloadField);
            const std::optional<SyncRecordName::Parsed> parsed = SyncRecordName::parse(name);
            if (!payload || !parsed)
                continue;
            const std::optional<SyncPayload::Wrapped> wrapped = SyncPayload::unwrap(name, *payload);
            if (!wrapped)
                continue;
            m_ledger.noteVersion(name, wrapped->version);
            if (wrapped->version.deleted) {
                // The deletion is on the server for every device to read: the tombstone is done.
                m_ledger.fingerprints.remove(name);
                m_ledger.agreedFields.remove(name);
                deletedNames.append(name);
                continue;
            }
            // The fingerprint of what the server now holds, in the form a fetch will read back.
            std::optional<QString> print;
            // Taken from the record that was sent and not from the library. If the item was edited
            // while it was on its way, its fingerprint differs from this one and the next queueing
            // sends the edit.
            if (parsed->kind == SyncRecordName::Parsed::Kind::item) {
                if (const auto item = SyncPayload::decodeItem(*wrapped->value))
                    print = SyncPlan::fingerprint(*item);
            } else if (const auto pinboard = SyncPayload::decodePinboard(*wrapped->value)) {
                print = SyncPlan::fingerprint(*pinboard);
            }
            if (print) {
                m_ledger.fingerprints.insert(name, *print);
                m_ledger.agreedFields.insert(name, SyncPayload::fieldDigests(*wrapped->value));
            }
        }
        // A plain delete leaves no record behind on the server, so the whole entry goes, unlike a
        // tombstone, whose system fields and version are kept.
        for (const RecordID &id : event.deletedRecordIDs) {
            m_ledger.forget(id.recordName);
            deletedNames.append(id.recordName);
        }
        for (const auto &[record, error] : event.failedRecordSaves) {
            const QString &name = record.id().recordName;
            switch (error.code) {
            case ErrorCode::networkUnavailable:
            case ErrorCode::networkFailure:
            case ErrorCode::serviceUnavailable:
            case ErrorCode::requestRateLimited:
            case ErrorCode::notAuthenticated:
            case ErrorCode::zoneBusy:
            case ErrorCode::accountTemporarilyUnavailable:
                // Trouble with the connection, the service or the account says nothing about the
                // record, so its ledger entry stays as it is.
                break;
            case ErrorCode::unknownItem:
                // The server has no such record, so the stored fields point at nothing. Without
                // them record() makes a new one for the next try.
                m_ledger.systemFields.remove(name);
                saveAgain.append({PendingRecordZoneChange::Type::save, record.id()});
                break;
            case ErrorCode::serverRecordChanged:
                // The server's copy is merged first, after the lock; the save queued here then
                // sends the result.
                if (error.serverRecord)
                    serverRecords.append(*error.serverRecord);
                saveAgain.append({PendingRecordZoneChange::Type::save, record.id()});
                break;
            case ErrorCode::zoneNotFound:
                m_ledger.zoneReady = false;
                m_ledger.systemFields.remove(name);
                saveAgain.append({PendingRecordZoneChange::Type::save, record.id()});
                // A flag, since a whole batch can fail for this one reason and the zone should be
                // asked for once.
                saveZone = true;
                break;
            default: {
                qCCritical(lcSync, "couldn't save %s: %s", qUtf8Printable(name), qUtf8Printable(error.description));
                if (m_inExplicitSync && isNotRetried(error.code))
                    m_failuresThisSync.append(error.description);
                // What the server refuses for its size is not offered again until it changes.
                if (error.code == ErrorCode::limitExceeded) {
                    // Read from the refused record, since the library's item may have changed by
                    // now. Only a payload that decodes as an item is noted; a pinboard adds
                    // nothing here.
                    const auto wrapped = SyncPayload::unwrap(name, record.encryptedValue(payloadField).value_or(QByteArray()));
                    if (const auto item = SyncPayload::decodeItem(wrapped ? wrapped->value.value_or(QByteArray()) : QByteArray()))
                        m_ledger.unsendable.insert(name, SyncPlan::fingerprint(*item));
                }
                break;
            }
            }
        }
        saveLedger();
    }
    // A confirmed deletion no longer has to hold off fetched copies of the item, so its tombstone
    // can go.
    if (!deletedNames.isEmpty())
        SyncTombstones::remove(deletedNames, m_directory);
    for (const auto &[id, error] : event.failedRecordDeletes) {
        qCCritical(lcSync, "couldn't delete %s: %s", qUtf8Printable(id.recordName), qUtf8Printable(error.description));
        // The record is already gone, which is what the deletion was for, so it counts as done and
        // not as a failure.
        if (error.code == ErrorCode::unknownItem)
            SyncTombstones::remove({id.recordName}, m_directory);
        else if (m_inExplicitSync && isNotRetried(error.code))
            m_failuresThisSync.append(error.description);
    }
    if (saveZone)
        engine.state().addPendingZoneSave(zoneName);
    // The merge comes before the saves are queued again. It stores the newer system fields and
    // versions in the ledger, and without them the next save would be built on the same old
    // version and refused once more.
    if (!serverRecords.isEmpty())
        applyFetchedChanges(serverRecords, {}, true);
    if (!saveAgain.isEmpty())
        engine.state().addPendingRecordZoneChanges(saveAgain);
}

// Builds the next records to send, from the library as it is now and not as it was when the
// changes were queued. A pending change either gets a record, becomes a tombstone, or is dropped
// because nothing is left to send for it. Nothing pending in the scope gives nullopt, which ends
// the sending.
std::optional<RecordZoneChangeBatch> CloudSync::nextRecordZoneChangeBatch(const SendScope &scope, SyncEngine &engine)
{
    QList<PendingRecordZoneChange> kept;
    for (const PendingRecordZoneChange &change : engine.state().pendingRecordZoneChanges()) {
        if (scope.contains(change))
            kept.append(change);
    }
    if (kept.isEmpty())
        return std::nullopt;

    const CloudSyncLibrary::Snapshot snapshot = m_library.syncSnapshot();
    QHash<QUuid, qsizetype> itemAt;
    QHash<QUuid, qsizetype> pinboardAt;
    // Runs backwards so that the first of several entries with one id wins: with the same id at 3
    // and at 0, the insert for 0 comes last and replaces 3.
    for (qsizetype i = snapshot.items.size() - 1; i >= 0; --i)
        itemAt.insert(snapshot.items.at(i).id(), i);
    for (qsizetype i = snapshot.pinboards.size() - 1; i >= 0; --i)
        pinboardAt.insert(snapshot.pinboards.at(i).id(), i);

    const QSet<QString> tombstones = SyncTombstones::load(m_directory);
    // Shared because the function returned with the batch looks records up after this call has
    // ended.
    auto records = std::make_shared<QHash<RecordID, Record>>();
    QList<PendingRecordZoneChange> vanished;
    QList<PendingRecordZoneChange> batch;
    QHash<QString, QString> tooLarge;
    for (const PendingRecordZoneChange &change : std::as_const(kept)) {
        // The rest stays pending with the engine and comes up at a later call.
        if (batch.size() >= batchLimit)
            break;
        if (change.type == PendingRecordZoneChange::Type::deleteRecord) {
            batch.append(change);
            continue;
        }
        const std::optional<SyncRecordName::Parsed> parsed = SyncRecordName::parse(change.id.recordName);
        std::optional<Record> built;
        if (parsed && parsed->kind == SyncRecordName::Parsed::Kind::item) {
            if (const auto at = itemAt.constFind(parsed->id); at != itemAt.cend()) {
                const ClipboardItem &item = snapshot.items.at(*at);
                qsizetype oversize = 0;
                built = itemRecord(item, change.id, &oversize);
                // Noted in the form that would have been sent, to match the fingerprints the plan
                // compares with. The item gets no record, so its change is dropped below.
                if (oversize > 0)
                    tooLarge.insert(change.id.recordName, SyncPlan::fingerprint(SyncPayload::sentForm(item)));
            }
        } else if (parsed) {
            if (const auto at = pinboardAt.constFind(parsed->id); at != pinboardAt.cend())
                built = pinboardRecord(snapshot.pinboards.at(*at), change.id);
        }
        // Deleted here and not back: the record's tombstone.
        if (!built && parsed && tombstones.contains(change.id.recordName)) {
            // An item can lack a record just because it is too large. It is still in the library
            // then, and a leftover tombstone must not delete it on other devices. An item that is
            // there but isn't synced doesn't count as live.
            const auto item = itemAt.constFind(parsed->id);
            const bool live = parsed->kind == SyncRecordName::Parsed::Kind::item
                                  ? item != itemAt.cend() && SyncPlan::isSyncable(snapshot.items.at(*item))
                                  : pinboardAt.contains(parsed->id);
            if (!live)
                built = tombstoneRecord(change.id);
        }
        if (!built) {
            vanished.append(change);
            continue;
        }
        records->insert(change.id, std::move(*built));
        batch.append(change);
    }
    // Taken out of the engine so that they don't come up again. The repeated call below relies on
    // this to come to an end.
    if (!vanished.isEmpty())
        engine.state().removePendingRecordZoneChanges(vanished);
    if (!tooLarge.isEmpty()) {
        const QMutexLocker locker(&m_lock);
        for (auto it = tooLarge.cbegin(); it != tooLarge.cend(); ++it)
            m_ledger.unsendable.insert(it.key(), it.value());
        // Saved at once, so that after a restart the same version isn't tried again.
        saveLedger();
        if (m_inExplicitSync)
            m_failuresThisSync.append(QStringLiteral("An item is too large to sync."));
    }
    // Changes were pending but all of them were dropped. Asking again lets changes queued
    // meanwhile be sent; if there are none, the next call returns nullopt. Returning an empty
    // batch here would offer the engine nothing to send.
    if (batch.isEmpty())
        return nextRecordZoneChangeBatch(scope, engine);
    // The records were built above, so looking one up here needs no lock and no library. An id
    // that isn't in the batch's map, such as one of a plain delete, gives nullopt.
    return RecordZoneChangeBatch{batch, [records](const RecordID &id) -> std::optional<Record> {
                                     const auto found = records->constFind(id);
                                     if (found == records->cend())
                                         return std::nullopt;
                                     return *found;
                                 }};
}

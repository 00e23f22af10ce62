/*
 * Keeps the queue of local changes and the server's change tokens, and moves data between a
 * Database and a delegate. Fetching asks which zones changed, pages through each and hands the
 * pages to the delegate as events; sending saves the queued zones, then takes batches of records
 * from the delegate until it has no more. Both hand out a serialized state as they go, from which
 * a later engine can be started. The state's lock is held only around reads and writes of the
 * state, never during a database or delegate call.
 */
#include "App/Platform/CloudSyncEngine.h"

#include "Kit/Support/Json.h"

namespace Cloud {

// --- State ---------------------------------------------------------------------------------------

void SyncEngineState::addPendingZoneSave(const QString &zoneName)
{
    const QMutexLocker locker(&m_lock);
    if (!m_zoneSaves.contains(zoneName))
        m_zoneSaves.append(zoneName);
}

QStringList SyncEngineState::pendingZoneSaves() const
{
    const QMutexLocker locker(&m_lock);
    return m_zoneSaves;
}

void SyncEngineState::removePendingZoneSave(const QString &zoneName)
{
    const QMutexLocker locker(&m_lock);
    m_zoneSaves.removeAll(zoneName);
}

// Keeps one change per record, the last one asked for. A save followed by a delete of the same
// record leaves just the delete, at the end of the queue; the same change queued twice keeps its
// first place.
void SyncEngineState::addPendingRecordZoneChanges(const QList<PendingRecordZoneChange> &changes)
{
    const QMutexLocker locker(&m_lock);
    for (const PendingRecordZoneChange &change : changes) {
        // The ID set mirrors the IDs in the list, which spares a record that is not queued the
        // linear search.
        if (m_pendingIDs.contains(change.id)) {
            const auto same = std::find_if(m_changes.begin(), m_changes.end(),
                                           [&](const PendingRecordZoneChange &c) { return c.id == change.id; });
            if (same != m_changes.end() && same->type == change.type)
                continue;
            if (same != m_changes.end())
                m_changes.erase(same);
        }
        m_changes.append(change);
        m_pendingIDs.insert(change.id);
    }
}

// Removes a change only if record and type both match: when a delete has replaced a queued save,
// removing the save leaves the delete in place.
void SyncEngineState::removePendingRecordZoneChanges(const QList<PendingRecordZoneChange> &changes)
{
    const QMutexLocker locker(&m_lock);
    QSet<RecordID> removing;
    for (const PendingRecordZoneChange &change : changes) {
        if (m_pendingIDs.contains(change.id))
            removing.insert(change.id);
    }
    if (removing.isEmpty())
        return;
    QSet<RecordID> removed;
    m_changes.removeIf([&](const PendingRecordZoneChange &c) {
        if (!removing.contains(c.id) || !changes.contains(c))
            return false;
        removed.insert(c.id);
        return true;
    });
    // With one change per record, a removed change leaves no other entry under its ID, so the set
    // can drop it.
    for (const RecordID &id : std::as_const(removed))
        m_pendingIDs.remove(id);
}

QList<PendingRecordZoneChange> SyncEngineState::pendingRecordZoneChanges() const
{
    const QMutexLocker locker(&m_lock);
    return m_changes;
}

QString SyncEngineState::zoneToken(const QString &zoneName) const
{
    const QMutexLocker locker(&m_lock);
    return m_zoneTokens.value(zoneName);
}

// Writes tokens and queues under one lock, so that they belong to the same moment. The ID set is
// left out because restore rebuilds it from the changes.
SyncEngineState::Serialization SyncEngineState::serialization() const
{
    const QMutexLocker locker(&m_lock);
    Json::Value root = Json::Value::object();
    root["databaseToken"] = Json::toStd(m_databaseToken);
    Json::Value tokens = Json::Value::object();
    for (auto it = m_zoneTokens.cbegin(); it != m_zoneTokens.cend(); ++it)
        tokens[Json::toStd(it.key())] = Json::toStd(it.value());
    root["zoneTokens"] = std::move(tokens);
    Json::Value zones = Json::Value::array();
    for (const QString &zone : m_zoneSaves)
        zones.push_back(Json::toStd(zone));
    root["zoneSaves"] = std::move(zones);
    Json::Value changes = Json::Value::array();
    for (const PendingRecordZoneChange &change : m_changes) {
        changes.push_back(Json::Value::array({change.type == PendingRecordZoneChange::Type::save ? "save" : "delete",
                                               Json::toStd(change.id.zoneName), Json::toStd(change.id.recordName)}));
    }
    root["changes"] = std::move(changes);
    return {Json::write(root)};
}

// Reads everything into locals and assigns them only at the end, so a result of false means the
// state is unchanged.
bool SyncEngineState::restore(const Serialization &serialization)
{
    const auto parsed = Json::parse(serialization.json);
    if (!parsed || !parsed->is_object())
        return false;
    const Json::Value &root = *parsed;
    const auto text = [](const Json::Value &value) -> std::optional<QString> {
        if (!value.is_string())
            return std::nullopt;
        return Json::fromStd(value.get<std::string>());
    };
    QString databaseToken;
    QHash<QString, QString> zoneTokens;
    QStringList zoneSaves;
    QList<PendingRecordZoneChange> changes;
    QSet<RecordID> ids;
    // A missing member makes at() throw, and a member that is not text makes value() throw. Either
    // way one malformed entry rejects the whole state.
    try {
        databaseToken = text(root.at("databaseToken")).value();
        for (auto it = root.at("zoneTokens").begin(); it != root.at("zoneTokens").end(); ++it)
            zoneTokens.insert(Json::fromStd(it.key()), text(it.value()).value());
        for (const Json::Value &zone : root.at("zoneSaves"))
            zoneSaves.append(text(zone).value());
        for (const Json::Value &change : root.at("changes")) {
            if (!change.is_array() || change.size() != 3)
                return false;
            const QString type = text(change.at(0)).value();
            if (type != u"save" && type != u"delete")
                return false;
            const RecordID id{text(change.at(1)).value(), text(change.at(2)).value()};
            // A repeated record keeps its first change, since the queue holds one change per
            // record.
            if (ids.contains(id))
                continue;
            ids.insert(id);
            changes.append({type == u"save" ? PendingRecordZoneChange::Type::save
                                            : PendingRecordZoneChange::Type::deleteRecord, id});
        }
    } catch (const std::exception &) {
        return false;
    }
    const QMutexLocker locker(&m_lock);
    m_databaseToken = databaseToken;
    m_zoneTokens = zoneTokens;
    m_zoneSaves = zoneSaves;
    m_changes = changes;
    m_pendingIDs = ids;
    return true;
}

// --- Engine --------------------------------------------------------------------------------------

SyncEngine::SyncEngine(const Configuration &configuration)
    : m_database(configuration.database)
    , m_delegate(configuration.delegate)
    , m_fetchPageSize(configuration.fetchPageSize)
    , m_maxAttempts(configuration.maxAttemptsPerSend)
{
    // A serialization that can't be read leaves the state as constructed, and the engine starts
    // from that.
    if (configuration.stateSerialization)
        m_state.restore(*configuration.stateSerialization);
}

// The delegate runs on the calling thread before the fetch or send goes on, so what it queues
// while handling an event is there for the next step.
void SyncEngine::emitEvent(SyncEvent event)
{
    if (m_delegate)
        m_delegate->handleEvent(event, *this);
}

void SyncEngine::emitStateUpdate()
{
    SyncEvent event{SyncEvent::Kind::stateUpdate};
    event.stateSerialization = m_state.serialization();
    emitEvent(std::move(event));
}

void SyncEngine::deliverAccountChange(SyncEvent::AccountChange change)
{
    SyncEvent event{SyncEvent::Kind::accountChange};
    event.accountChange = change;
    emitEvent(std::move(event));
}

// An error returns at once, without didFetchChanges, but the tokens of pages already handled stay.
// The next call then asks from the old database token again and resumes each zone after its last
// handled page.
std::optional<Error> SyncEngine::fetchChanges()
{
    emitEvent(SyncEvent{SyncEvent::Kind::willFetchChanges});
    QString databaseToken;
    {
        const QMutexLocker locker(&m_state.m_lock);
        databaseToken = m_state.m_databaseToken;
    }
    auto database = m_database->fetchDatabaseChanges(databaseToken);
    if (!database)
        return database.error();
    if (!database->deletedZones.isEmpty()) {
        {
            const QMutexLocker locker(&m_state.m_lock);
            // Without a token, a later fetch of a zone with this name asks for everything.
            for (const QString &zone : database->deletedZones)
                m_state.m_zoneTokens.remove(zone);
        }
        SyncEvent event{SyncEvent::Kind::fetchedDatabaseChanges};
        event.deletedZones = database->deletedZones;
        emitEvent(std::move(event));
    }
    for (const QString &zone : database->changedZones) {
        for (;;) {
            QString since;
            {
                const QMutexLocker locker(&m_state.m_lock);
                since = m_state.m_zoneTokens.value(zone);
            }
            auto page = m_database->fetchZoneChanges(zone, since, m_fetchPageSize);
            if (!page)
                return page.error();
            if (!page->modified.isEmpty() || !page->deleted.isEmpty()) {
                SyncEvent event{SyncEvent::Kind::fetchedRecordZoneChanges};
                event.modifiedRecords = std::move(page->modified);
                event.deletedRecordIDs = std::move(page->deleted);
                emitEvent(std::move(event));
            }
            {
                // The token moves only after the delegate has had the page. The other way round, a
                // state saved in between would skip records the delegate never saw.
                const QMutexLocker locker(&m_state.m_lock);
                m_state.m_zoneTokens.insert(zone, page->token);
            }
            emitStateUpdate();
            if (!page->moreComing)
                break;
        }
    }
    {
        // Stored last, once each changed zone is read to its end. Stored earlier, a failure midway
        // would lose track of the zones not yet read.
        const QMutexLocker locker(&m_state.m_lock);
        m_state.m_databaseToken = database->token;
    }
    emitStateUpdate();
    emitEvent(SyncEvent{SyncEvent::Kind::didFetchChanges});
    return std::nullopt;
}

// Repeats zone saves, batch and request until the delegate offers nothing more within the scope.
// When a record request fails as a whole, the send ends without didSendChanges and its changes
// stay queued; the failure of a single record goes to the delegate in an event, and the loop goes
// on.
std::optional<Error> SyncEngine::sendChanges()
{
    emitEvent(SyncEvent{SyncEvent::Kind::willSendChanges});
    // Zones first, and again before each batch: a batch can find its zone gone and queue it.
    const auto saveZones = [this]() -> std::optional<Error> {
        const QStringList zones = m_state.pendingZoneSaves();
        if (zones.isEmpty())
            return std::nullopt;
        SyncEvent event{SyncEvent::Kind::sentDatabaseChanges};
        for (const QString &zone : zones) {
            if (std::optional<Error> error = m_database->saveZone(zone)) {
                // These errors are not about this one zone, so the send ends with the zone still
                // queued. Any other error is reported for the zone, and the remaining zones are
                // still tried.
                if (error->code == ErrorCode::notAuthenticated || error->isRetryable())
                    return error;
                event.failedZoneSaves.append({zone, *error});
                continue;
            }
            m_state.removePendingZoneSave(zone);
            event.savedZones.append(zone);
        }
        emitEvent(std::move(event));
        emitStateUpdate();
        return std::nullopt;
    };

    // A record the delegate queues again after a failure may be tried again in the same send, up
    // to a few times; after that it waits for the next send.
    QHash<RecordID, int> attempts;
    SendScope scope;
    for (;;) {
        if (std::optional<Error> error = saveZones())
            return error;
        std::optional<RecordZoneChangeBatch> batch = m_delegate->nextRecordZoneChangeBatch(scope, *this);
        if (!batch || batch->changes.isEmpty())
            break;
        QList<Record> saves;
        QList<RecordID> deletes;
        QList<PendingRecordZoneChange> taken;
        for (const PendingRecordZoneChange &change : std::as_const(batch->changes)) {
            if (!scope.contains(change))
                continue;
            // A save whose record the provider can't supply sends nothing, but it counts as taken
            // and so leaves the queue below.
            taken.append(change);
            // The count includes this attempt. With a limit of 3, the third try excludes the
            // record from later batches but still goes out in this one.
            if (++attempts[change.id] >= m_maxAttempts)
                scope.excluded.insert(change.id);
            if (change.type == PendingRecordZoneChange::Type::deleteRecord) {
                deletes.append(change.id);
            } else if (std::optional<Record> record = batch->recordProvider ? batch->recordProvider(change.id)
                                                                            : std::nullopt) {
                saves.append(std::move(*record));
            }
        }
        // Nothing offered was in scope, and asking again could bring the same batch for ever.
        if (taken.isEmpty())
            break;
        auto result = m_database->modifyRecords(saves, deletes);
        if (!result)
            return result.error();
        // Changes that failed are removed too, and before the event: the delegate queues a record
        // again while handling it, and a removal afterwards would drop that new entry.
        m_state.removePendingRecordZoneChanges(taken);
        SyncEvent event{SyncEvent::Kind::sentRecordZoneChanges};
        event.savedRecords = std::move(result->saved);
        event.deletedRecordIDs = std::move(result->deleted);
        event.failedRecordSaves = std::move(result->failedSaves);
        event.failedRecordDeletes = std::move(result->failedDeletes);
        emitEvent(std::move(event));
        emitStateUpdate();
    }
    emitEvent(SyncEvent{SyncEvent::Kind::didSendChanges});
    return std::nullopt;
}

} // namespace Cloud

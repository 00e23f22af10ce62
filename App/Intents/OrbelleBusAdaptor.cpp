/*
 * Answers the bus calls by running intents and queries against the history store. A slot hands a
 * closure to serve, which delays the reply, has the caller's user and the setup state checked, and
 * then runs the closure with the call; the closure ends in reply, fail or failWith, at once or
 * from a later callback. registerOn has to come first, since it sets the connection that the
 * answers and the questions to the bus go through. Verdicts on callers are kept in m_callerAllowed
 * between calls.
 */
#include "App/Intents/OrbelleBusAdaptor.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Intents/ClipQuery.h"
#include "App/Intents/CopyClipIntent.h"
#include "App/Intents/GetRecentClipsIntent.h"
#include "App/Intents/PinboardQuery.h"
#include "App/Intents/SaveClipboardIntent.h"
#include "App/Intents/SaveTextIntent.h"
#include "App/Intents/ServicesProvider.h"
#include "App/Platform/Logging.h"

using namespace Qt::StringLiterals;

// The intent declares its limits apart from those the bus and the command share; the build stops
// if one set is changed alone.
static_assert(OrbelleBus::recentClipsDefault == GetRecentClipsIntent::defaultCount
              && OrbelleBus::recentClipsMinimum == GetRecentClipsIntent::minimumCount
              && OrbelleBus::recentClipsMaximum == GetRecentClipsIntent::maximumCount);
static_assert(OrbelleBus::clipIDsMaximum == ClipQuery::maxIDs);

namespace {

const QString accessDenied = u"org.freedesktop.DBus.Error.AccessDenied"_s;
const QString invalidArgs = u"org.freedesktop.DBus.Error.InvalidArgs"_s;

// QUuid writes lower case, hence toUpper for the wire form. uuidArgument reads either case, so an
// ID sent out can be passed back in.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QList<BusClip> busClips(const QList<ClipEntity> &entities)
{
    QList<BusClip> clips;
    clips.reserve(entities.size());
    for (const ClipEntity &entity : entities)
        clips.append({idText(entity.id), entity.title, entity.detail, entity.symbol});
    return clips;
}

QList<BusPinboard> busPinboards(const QList<PinboardEntity> &entities)
{
    QList<BusPinboard> boards;
    boards.reserve(entities.size());
    for (const PinboardEntity &entity : entities)
        boards.append({idText(entity.id), entity.name});
    return boards;
}

// An identity given as UUID text, with or without braces, in either case; none for anything else.
std::optional<QUuid> uuidArgument(const QString &text)
{
    // fromString gives the null UUID for text it cannot parse, so a nil UUID spelled out in full
    // is refused in the same way.
    const QUuid id = QUuid::fromString(text.trimmed());
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

// All or nothing: one bad text voids the list, so the caller refuses the call instead of answering
// for a part of it. An empty list is valid and gives an empty list; order and duplicates are kept.
std::optional<QList<QUuid>> uuidArguments(const QStringList &texts)
{
    QList<QUuid> ids;
    ids.reserve(texts.size());
    for (const QString &text : texts) {
        const std::optional<QUuid> id = uuidArgument(text);
        if (!id)
            return std::nullopt;
        ids.append(*id);
    }
    return ids;
}

} // namespace

// QDBusConnection has no default constructor, so the member starts under a name no connection is
// expected to have, which leaves it disconnected until registerOn replaces it.
OrbelleBusAdaptor::OrbelleBusAdaptor(Environment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment)), m_connection(u"orbelle-unconnected"_s)
{
    // The slots use both pointers without another test, so the owner must set them and keep them
    // alive as long as this object.
    Q_ASSERT(m_environment.store && m_environment.services);
    if (m_environment.ownUserID < 0)
        m_environment.ownUserID = qint64(::getuid());
    // Comes before registerOn can export the slots: Qt can describe and marshal the lists of
    // BusClip and BusPinboard only once their types are registered.
    OrbelleBus::registerTypes();
}

// The object is exported before the name is requested, so that a client that finds the name also
// finds the object. True means only that the export worked; the bus decides on the name later.
bool OrbelleBusAdaptor::registerOn(QDBusConnection connection)
{
    m_connection = connection;
    if (!connection.isConnected()) {
        qCWarning(lcServices) << "no session bus: the orbelle command cannot reach the app";
        return false;
    }
    // Only slots marked Q_SCRIPTABLE are exported, so a new slot without the mark stays out of
    // reach of the bus.
    if (!connection.registerObject(OrbelleBus::objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        qCWarning(lcServices) << "cannot export the automation object on the session bus";
        return false;
    }
    // RequestName without waiting: DO_NOT_QUEUE (4), so a refusal is final and reported.
    QDBusMessage request = QDBusMessage::createMethodCall(
        u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, u"RequestName"_s);
    // The flags must be a quint32: RequestName takes an unsigned value, and a plain int would be
    // sent with another signature.
    request << OrbelleBus::serviceName << quint32(4);
    auto *watcher = new QDBusPendingCallWatcher(connection.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *call) {
        // Deferred because the watcher is still emitting the signal that runs this lambda.
        call->deleteLater();
        const QDBusPendingReply<quint32> answer = *call;
        // 1: primary owner; 4: we own it already.
        if (answer.isError() || (answer.value() != 1 && answer.value() != 4))
            qCWarning(lcServices).noquote() << "the session bus did not give us" << OrbelleBus::serviceName
                                            << "- the orbelle command cannot reach this app";
    });
    return true;
}

// Each element of the list becomes one return value of the method; an empty list confirms a method
// that returns nothing.
void OrbelleBusAdaptor::reply(const QDBusMessage &call, const QVariantList &arguments)
{
    m_connection.send(call.createReply(arguments));
}

void OrbelleBusAdaptor::fail(const QDBusMessage &call, const QString &name, const QString &message)
{
    m_connection.send(call.createErrorReply(name, message));
}

// Checks the user first and the setup second, so another user does not learn the setup state. A
// remembered caller is decided within the slot itself, a new one only after the bus has answered;
// a closure passed in must therefore hold its arguments by value.
void OrbelleBusAdaptor::serve(const std::function<void(const QDBusMessage &call)> &answer)
{
    // message() belongs to the slot call being dispatched, and the answer may come after that has
    // ended, so a copy travels with the closures.
    const QDBusMessage call = message();
    // Without this Qt would send the slot's empty return value as the reply as soon as the slot
    // returns.
    setDelayedReply(true);
    const QString caller = call.service();
    const auto decide = [this, call, answer](bool allowed) {
        if (!allowed) {
            qCWarning(lcServices) << "refused a call from another user:" << call.member();
            fail(call, accessDenied, u"Only the user running Orbelle can use it."_s);
            return;
        }
        // Asked afresh on each call, unlike the user, so calls are let through as soon as the
        // setup is finished.
        if (m_environment.isSetupPending && m_environment.isSetupPending()) {
            fail(call, OrbelleBus::setupPendingError, u"Orbelle is waiting for its setup to finish."_s);
            return;
        }
        answer(call);
    };
    // The keys are unique names such as :1.42, which the bus assigns itself and does not reuse
    // while it runs, so a verdict cannot pass to another connection.
    if (const auto known = m_callerAllowed.constFind(caller); known != m_callerAllowed.constEnd()) {
        decide(*known);
        return;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                      u"org.freedesktop.DBus"_s, u"GetConnectionUnixUser"_s);
    ask << caller;
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, caller, decide](QDBusPendingCallWatcher *pending) {
                pending->deleteLater();
                const QDBusPendingReply<quint32> user = *pending;
                // A caller the bus cannot name a user for is nobody we serve.
                const bool allowed = !user.isError() && qint64(user.value()) == m_environment.ownUserID;
                // Closed connections are not removed one by one, so this is what bounds the hash:
                // with 256 entries held, the next new caller empties it and becomes its only
                // entry. A forgotten caller is just asked about again.
                if (m_callerAllowed.size() >= rememberedCallers)
                    m_callerAllowed.clear();
                m_callerAllowed.insert(caller, allowed);
                decide(allowed);
            });
}

void OrbelleBusAdaptor::failWith(const QDBusMessage &call, ClipIntentError error)
{
    // The leading :: is needed: inside the class, plain message finds QDBusContext::message(),
    // which takes no argument.
    fail(call, OrbelleBus::errorPrefix + errorName(error), ::message(error));
}

// The result says whether to go on, not whether a board was named: true with an empty *board means
// no pinboard. After false the caller must simply return, because the call has had its one answer.
bool OrbelleBusAdaptor::pinboardArgument(const QDBusMessage &call, const QString &text,
                                         std::optional<QUuid> *board)
{
    // Only a truly empty text means no pinboard; a text of blanks goes on to uuidArgument, is
    // trimmed to nothing and is refused as an invalid ID.
    if (text.isEmpty()) {
        *board = std::nullopt;
        return true;
    }
    const std::optional<QUuid> id = uuidArgument(text);
    if (!id) {
        fail(call, invalidArgs, u"That is not a pinboard ID."_s);
        return false;
    }
    if (!m_environment.store->pinboardWithID(*id)) {
        failWith(call, ClipIntentError::pinboardGone);
        return false;
    }
    *board = id;
    return true;
}

QString OrbelleBusAdaptor::CopyClip(const QString &id)
{
    serve([this, id](const QDBusMessage &call) {
        const std::optional<QUuid> clip = uuidArgument(id);
        if (!clip) {
            fail(call, invalidArgs, u"That is not a clip ID."_s);
            return;
        }
        const auto result = CopyClipIntent{*clip}.perform(*m_environment.store);
        if (!result) {
            failWith(call, result.error());
            return;
        }
        reply(call, {result.value()});
    });
    return {};
}

QString OrbelleBusAdaptor::ChooseAndCopyClip()
{
    serve([this](const QDBusMessage &call) {
        if (!m_environment.chooseClip) {
            fail(call, u"org.freedesktop.DBus.Error.NotSupported"_s, u"Orbelle cannot ask for a clip here."_s);
            return;
        }
        // The adaptor may be destroyed while the user is still choosing; the pointer is then null
        // and the late choice is dropped.
        QPointer<OrbelleBusAdaptor> self(this);
        m_environment.chooseClip([self, call](std::optional<QUuid> chosen) {
            if (!self)
                return;
            if (!chosen) {
                // An error rather than an empty text, which is already the answer for a copied
                // image or concealed clip.
                self->fail(call, OrbelleBus::errorPrefix + u"Cancelled"_s, u"No clip was chosen."_s);
                return;
            }
            // The clip may have left the history during the choice; perform looks it up anew and
            // then gives clipGone.
            const auto result = CopyClipIntent{*chosen}.perform(*self->m_environment.store);
            if (!result) {
                self->failWith(call, result.error());
                return;
            }
            self->reply(call, {result.value()});
        });
    });
    return {};
}

QString OrbelleBusAdaptor::SaveClipboard(const QString &pinboardID)
{
    serve([this, pinboardID](const QDBusMessage &call) {
        std::optional<QUuid> board;
        if (!pinboardArgument(call, pinboardID, &board))
            return;
        QPointer<OrbelleBusAdaptor> self(this);
        // The outcome arrives through a callback that may outlive this closure, so it holds its
        // own copy of the call and a guarded pointer.
        SaveClipboardIntent{board}.perform(
            *m_environment.store, m_environment.capture, [self, call](const Result<QString, ClipIntentError> &result) {
                if (!self)
                    return;
                if (!result) {
                    self->failWith(call, result.error());
                    return;
                }
                self->reply(call, {result.value()});
            });
    });
    return {};
}

// Asks the bus for the sender's process ID and hands it to identifyCaller. Where no identifier is
// set, the query fails or the ID is 0, done gets no application, so a save still goes ahead, only
// without a named app.
void OrbelleBusAdaptor::identifySender(const QDBusMessage &call,
                                       std::function<void(std::optional<AppCatalog::Application>)> done)
{
    if (!m_environment.identifyCaller) {
        done(std::nullopt);
        return;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                      u"org.freedesktop.DBus"_s, u"GetConnectionUnixProcessID"_s);
    ask << call.service();
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(ask), this);
    QPointer<OrbelleBusAdaptor> self(this);
    // mutable lets the lambda move done on to the identifier; the watcher finishes once, so the
    // emptied function is not used again.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [self, done = std::move(done)](QDBusPendingCallWatcher *pending) mutable {
                pending->deleteLater();
                const QDBusPendingReply<quint32> pid = *pending;
                if (!self || pid.isError() || pid.value() == 0) {
                    done(std::nullopt);
                    return;
                }
                self->m_environment.identifyCaller(qint64(pid.value()), std::move(done));
            });
}

void OrbelleBusAdaptor::SaveText(const QString &text, const QString &pinboardID)
{
    serve([this, text, pinboardID](const QDBusMessage &call) {
        std::optional<QUuid> board;
        if (!pinboardArgument(call, pinboardID, &board))
            return;
        QPointer<OrbelleBusAdaptor> self(this);
        // The board was checked first, so a bad pinboard ID is refused without asking about the
        // sender.
        identifySender(call, [self, call, text, board](const std::optional<AppCatalog::Application> &caller) {
            if (!self)
                return;
            SaveTextIntent intent{text, board};
            intent.sourceBundleID = caller ? std::optional<QString>(caller->identifier) : std::nullopt;
            intent.sourceAppName = caller ? caller->name : commandLineSourceName();
            // A value here means failure, the reverse of the Result tests in CopyClip.
            if (const auto error = intent.perform(*self->m_environment.store, self->m_environment.capture)) {
                self->failWith(call, *error);
                return;
            }
            self->reply(call, {});
        });
    });
}

void OrbelleBusAdaptor::SaveSelection()
{
    serve([this](const QDBusMessage &call) {
        QPointer<OrbelleBusAdaptor> self(this);
        m_environment.services->saveSelection([self, call](const std::optional<QString> &error) {
            if (!self)
                return;
            // The services report a ready text instead of a ClipIntentError, so it is sent under a
            // fixed name and failWith is not used.
            if (error)
                self->fail(call, OrbelleBus::errorPrefix + u"SelectionNotSaved"_s, *error);
            else
                self->reply(call, {});
        });
    });
}

QStringList OrbelleBusAdaptor::GetRecentClips(int count)
{
    serve([this, count](const QDBusMessage &call) {
        // 50 passes and 51 is refused; 0 or below goes on to the intent, which gives an empty
        // list.
        if (count > OrbelleBus::recentClipsMaximum) {
            fail(call, invalidArgs, u"The count must be from 1 to 50."_s);
            return;
        }
        // The braces make the whole list one return value, not one value for each text.
        reply(call, {GetRecentClipsIntent{count}.perform(*m_environment.store)});
    });
    return {};
}

QList<BusClip> OrbelleBusAdaptor::SuggestedClips()
{
    serve([this](const QDBusMessage &call) {
        // A list of BusClip does not convert to QVariant by itself, hence fromValue; the
        // registered operators then write it out.
        reply(call, {QVariant::fromValue(busClips(ClipQuery(*m_environment.store).suggestedEntities()))});
    });
    return {};
}

QList<BusClip> OrbelleBusAdaptor::SearchClips(const QString &query)
{
    serve([this, query](const QDBusMessage &call) {
        reply(call, {QVariant::fromValue(busClips(ClipQuery(*m_environment.store).entitiesMatching(query)))});
    });
    return {};
}

QList<BusClip> OrbelleBusAdaptor::Clips(const QStringList &ids)
{
    serve([this, ids](const QDBusMessage &call) {
        // Checked before the texts are parsed, so an oversized list costs no parsing: 1000 IDs
        // pass, 1001 do not.
        if (ids.size() > OrbelleBus::clipIDsMaximum) {
            fail(call, invalidArgs,
                 u"At most %1 clip IDs can be asked for at once."_s.arg(OrbelleBus::clipIDsMaximum));
            return;
        }
        const auto identities = uuidArguments(ids);
        if (!identities) {
            fail(call, invalidArgs, u"That is not a clip ID."_s);
            return;
        }
        reply(call, {QVariant::fromValue(busClips(ClipQuery(*m_environment.store).entities(*identities)))});
    });
    return {};
}

QList<BusPinboard> OrbelleBusAdaptor::Pinboards()
{
    serve([this](const QDBusMessage &call) {
        reply(call, {QVariant::fromValue(busPinboards(PinboardQuery(*m_environment.store).suggestedEntities()))});
    });
    return {};
}

QList<BusPinboard> OrbelleBusAdaptor::PinboardsWithIDs(const QStringList &ids)
{
    serve([this, ids](const QDBusMessage &call) {
        // No limit on the number of IDs, in line with the command, which accepts any number of
        // them for pinboards.
        const auto identities = uuidArguments(ids);
        if (!identities) {
            fail(call, invalidArgs, u"That is not a pinboard ID."_s);
            return;
        }
        reply(call,
              {QVariant::fromValue(busPinboards(PinboardQuery(*m_environment.store).entities(*identities)))});
    });
    return {};
}

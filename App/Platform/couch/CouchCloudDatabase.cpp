/*
 * Keeps zones of records in one CouchDB database, sealing values and assets before they leave and
 * opening them after they arrive. A zone is a marker document holding a generation; its records
 * are documents whose ids start with the zone's name and a slash. The public calls check the
 * configuration, build and send requests through Connection, and turn the outcome into results or
 * the layer's errors. Connection also holds what the calls share: the session cookie, a running
 * fetch's time limit and the asset files last handed out. Change tags are CouchDB revisions, so a
 * write based on an old one comes back as a conflict.
 */
#include "App/Platform/couch/CouchCloudDatabase.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QLocale>
#include <QMutex>
#include <QNetworkCookie>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <functional>

#include "App/Platform/Logging.h"
#include "App/Platform/couch/CouchTransport.h"
#include "App/Platform/couch/RecordCipher.h"
#include "Kit/Support/Json.h"

using namespace Qt::StringLiterals;
using Cloud::Error;
using Cloud::ErrorCode;
using Request = CouchTransport::Request;
using Response = CouchTransport::Response;

namespace {

// The zone "work" is marked by the document "zone.work". Zone names hold no slash, so a marker's
// id holds none either, while a record's id does: the two kinds can't collide.
const QString markerPrefix = u"zone."_s;
const QByteArray jsonType = "application/json";
// Attachments sent and read at once while a page of records is completed.
constexpr qsizetype parallelDownloads = 4;
// Times a deletion is tried again when the document changed under it.
constexpr int deleteAttempts = 3;

// A bare error. failureOf adds the server's waiting time and modifyRecords the server's record
// where they have one.
Error error(ErrorCode code, const QString &description)
{
    return Error{code, description, nullptr, std::nullopt};
}

// A zone name must stay a plain prefix: no slash, nothing CouchDB reserves.
bool isValidZoneName(const QString &zone)
{
    return !zone.isEmpty() && !zone.contains(u'/') && !zone.startsWith(u'_');
}

QString documentID(const Cloud::RecordID &id)
{
    // Record "a/b" of zone "work" becomes "work/a/b". The zone's name holds no slash, so the first
    // one ends it and the record's name may hold more.
    return id.zoneName + u'/' + id.recordName;
}

QString markerID(const QString &zone)
{
    return markerPrefix + zone;
}

// What a sealed value or asset is bound to: its document, its kind and its field.
QByteArray sealContext(const QString &documentID, QByteArrayView kind, const QString &field)
{
    // Sealing and opening have to give the same three parts, so changing this layout would leave
    // what is already stored unopenable. The zero bytes keep the parts from running into one
    // another.
    return documentID.toUtf8() + '\0' + kind.toByteArray() + '\0' + field.toUtf8();
}

// "120" gives 120 seconds, and a date gives the time from now until then, or 0 when it is past. A
// negative number, or text that is neither form, gives none.
std::optional<std::chrono::seconds> parseRetryAfter(const QByteArray &header)
{
    const QByteArray value = header.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qlonglong seconds = value.toLongLong(&isNumber);
    if (isNumber)
        return seconds >= 0 ? std::optional(std::chrono::seconds(seconds)) : std::nullopt;
    // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
    const QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(value), u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s);
    if (!date.isValid())
        return std::nullopt;
    // The parsed date counts as local time although the text means GMT. Its day and time are taken
    // over unchanged as UTC, else the wait would be off by the local offset.
    const QDateTime utc(date.date(), date.time(), Qt::UTC);
    return std::chrono::seconds(std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(utc)));
}

// The layer's error for an exchange that did not end in success. `ofDatabase`: a request on the
// database itself, whose 404 means the database is missing.
Error failureOf(const Response &response, bool ofDatabase)
{
    // A cut exchange is judged first: the transport gave it up itself, so a status or network
    // error it may carry does not tell why it ended.
    if (response.cut == CouchTransport::Cut::tooLarge)
        return error(ErrorCode::serviceUnavailable, u"The sync server's answer was too large."_s);
    if (response.cut == CouchTransport::Cut::tooSlow)
        return error(ErrorCode::serviceUnavailable, u"The sync server took too long to send its changes."_s);
    // Without an HTTP status the network error has to tell the cause. Once there is a status, that
    // alone decides.
    if (response.status == 0) {
        switch (response.error) {
        case QNetworkReply::OperationCanceledError:   // the transfer timeout
        case QNetworkReply::TimeoutError:
            return error(ErrorCode::networkFailure, u"The sync server did not answer in time."_s);
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
            return error(ErrorCode::networkUnavailable, u"The sync server can't be reached."_s);
        case QNetworkReply::SslHandshakeFailedError:
            return error(ErrorCode::internalError, u"The sync server's certificate could not be verified."_s);
        default:
            return error(ErrorCode::networkFailure, u"The connection to the sync server failed."_s);
        }
    }
    // The first match counts, so single statuses stand before the ranges: tested after 500 to 599,
    // a 507 would be told as an unavailable server and not as a full one. A 404 on something other
    // than the database falls through to the last branch.
    const int status = response.status;
    Error failure;
    if (status == 401)
        failure = error(ErrorCode::notAuthenticated, u"The sync server refused the user name or password."_s);
    else if (status == 403)
        failure = error(ErrorCode::notAuthenticated, u"The sync server doesn't let this user use the sync database."_s);
    else if (status == 404 && ofDatabase)
        failure = error(ErrorCode::zoneNotFound, u"The sync database doesn't exist on the server."_s);
    else if (status == 413)
        failure = error(ErrorCode::limitExceeded, u"The sync server refused a record that is too large."_s);
    else if (status == 507)
        failure = error(ErrorCode::quotaExceeded, u"The sync server has no room left (HTTP 507)."_s);
    else if (status == 429)
        failure = error(ErrorCode::requestRateLimited, u"The sync server asked to wait before trying again."_s);
    else if (status >= 500 && status <= 599)
        failure = error(ErrorCode::serviceUnavailable, u"The sync server is unavailable (HTTP %1)."_s.arg(status));
    else if (status >= 300 && status <= 399)
        failure = error(ErrorCode::internalError, u"The sync server's address moved (HTTP %1)."_s.arg(status));
    else
        failure = error(ErrorCode::internalError, u"The sync server refused the request (HTTP %1)."_s.arg(status));
    // The waiting time is read just for errors the layer calls retryable. Without a readable
    // header it stays unset.
    if (failure.isRetryable())
        failure.retryAfter = parseRetryAfter(response.retryAfter);
    return failure;
}

bool succeeded(const Response &response)
{
    // The status alone is not enough: an answer cut off halfway can carry 200, and its partial
    // body must not be used.
    return response.cut == CouchTransport::Cut::none && response.status >= 200 && response.status <= 299;
}

Error unreadableAnswer()
{
    return error(ErrorCode::internalError, u"The sync server's answer could not be read."_s);
}

// None for text that is not JSON and also for valid JSON that is no object. The answer of
// _bulk_docs is an array, so bulk parses that one itself.
std::optional<Json::Value> parseObject(const QByteArray &body)
{
    auto parsed = Json::parse(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return std::move(parsed).value();
}

// A missing member, one of another type and a value that is no object give empty text alike, so
// callers treat empty as absent and need no checks of their own.
QString textOf(const Json::Value &object, const char *member)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(member);
    if (found == object.end() || !found->is_string())
        return {};
    return Json::fromStd(found->get<std::string>());
}

// A member that is absent or no Boolean counts as false, so "deleted": 1 would not mark a
// deletion.
bool flagOf(const Json::Value &object, const char *member)
{
    if (!object.is_object())
        return false;
    const auto found = object.find(member);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// `last_seq` as text to pass back as `since`: a number as its digits, a string as it is.
QString sequenceText(const Json::Value &sequence)
{
    // The number 42 becomes "42", and a string passes unchanged. Other types give empty text,
    // which fetchZoneChanges refuses as an unreadable answer.
    if (sequence.is_string())
        return Json::fromStd(sequence.get<std::string>());
    if (sequence.is_number_integer())
        return Json::fromStd(sequence.dump());
    return {};
}

// The database's change token: the zones last seen, with their generations.
QHash<QString, QString> zonesOfToken(const QString &token)
{
    // Reads what tokenOfZones wrote: {"zones":{"work":"g1"}} gives the zone work with generation
    // g1. An entry whose generation is no string is skipped, so its zone counts as not seen
    // before.
    QHash<QString, QString> zones;
    if (token.isEmpty())
        return zones;
    const std::optional<Json::Value> object = parseObject(token.toUtf8());
    if (!object)
        return zones;   // an unreadable token counts as none: everything is fetched again
    const auto found = object->find("zones");
    if (found == object->end() || !found->is_object())
        return zones;
    for (auto it = found->begin(); it != found->end(); ++it) {
        if (it.value().is_string())
            zones.insert(Json::fromStd(it.key()), Json::fromStd(it.value().get<std::string>()));
    }
    return zones;
}

QString tokenOfZones(const QHash<QString, QString> &zones)
{
    // Sorted, so that the same zones give the same token whatever order the hash lists them in.
    QStringList names = zones.keys();
    names.sort();
    Json::Value object = Json::Value::object();
    for (const QString &name : std::as_const(names))
        object[Json::toStd(name)] = Json::toStd(zones.value(name));
    Json::Value root = Json::Value::object();
    root["zones"] = std::move(object);
    return QString::fromUtf8(Json::write(root));
}

// Goes through the JSON writer so that a quote or control character in a record's name is escaped
// and can't break the request body.
QByteArray jsonArrayOf(const QStringList &texts)
{
    Json::Value array = Json::Value::array();
    for (const QString &text : texts)
        array.push_back(Json::toStd(text));
    return Json::write(array);
}

} // namespace

// The server, the credentials, the key and the transport, with the steps the calls share.
class CouchCloudDatabase::Connection
{
public:
    explicit Connection(Configuration configuration);

    // Path segments and query texts are encoded inside, so callers pass them plain. A null `body`
    // means the request has none.
    Request request(const QByteArray &method, const QStringList &path,
                    const QList<std::pair<QString, QString>> &query, const QByteArray &body) const;
    // A request on the user's database, answered in JSON.
    Request databaseRequest(const QByteArray &method, const QStringList &path,
                            const QList<std::pair<QString, QString>> &query, const QByteArray &body) const;
    // The answers stand in the order of the requests; callers pair the two lists by position.
    QList<Response> send(const QList<Request> &requests);
    Response send(const Request &request);

    // The _all_docs rows of these documents, by id.
    Result<QHash<QString, Json::Value>, Error> lookup(const QStringList &ids);
    // The _all_docs rows of the live documents whose ids start with `prefix`, in id order; `query`
    // adds to the range (include_docs, limit).
    Result<QList<Json::Value>, Error> listPrefix(const QString &prefix,
                                                 const QList<std::pair<QString, QString>> &query = {});
    // When `failure` is set the records are incomplete, and the callers use none of them.
    struct ReadDocuments
    {
        QList<Cloud::Record> records;
        std::optional<Error> failure;
    };
    // Records of the zone's documents, their values opened and their assets fetched into files
    // handed out until the next fetch. A document whose revision's asset is gone is left out; one
    // of which a sealed value or asset does not open is handed over without values or assets.
    ReadDocuments readDocuments(const QString &zone, const QList<Json::Value> &documents);
    // Paths handed out earlier are dead after this call.
    void dropHandedOutAssets();
    // The document of a record to save, its values and assets sealed; none when an asset can't be read.
    std::optional<QByteArray> documentOf(const Cloud::Record &record, Error *failure) const;
    Result<QList<Json::Value>, Error> bulk(const QList<QByteArray> &documents);

    // Declared before the members that are initialised from it, because members are initialised in
    // the order of their declaration.
    Configuration configuration;
    // Set when the address, the database or the key can't be used; its text becomes the caller's
    // error. The shared-document calls and zoneHoldsRecords look at `accessProblem` instead, as
    // they need no key.
    std::optional<QString> problem;
    // What keeps the server from being asked at all, the key apart.
    std::optional<QString> accessProblem;
    RecordCipher cipher;
    CouchTransport transport;
    // Guards `cookie`. Mutable because request() is const and still has to lock it.
    mutable QMutex cookieLock;
    QByteArray cookie;   // the session cookie, as the server last renewed it
    // A private folder in the system's temporary folder for the asset files of the last fetch: made
    // for the first one and removed with the last, so none is left behind when no image is in
    // flight, whatever way the app ends.
    std::optional<QTemporaryDir> assets;
    QStringList handedOut;   // asset files of the last fetch
    // Counts on for the life of the connection, so file names don't repeat when readDocuments runs
    // several times before the next cleanup, as it does for a list of conflicts.
    qint64 assetCounter = 0;
    // While a fetch runs: when it is given up.
    std::optional<CouchTransport::Deadline> fetchDeadline;
};

namespace {

// Bounds the requests of one fetch by the fetch's time limit while it lives.
class FetchDeadline
{
public:
    // Stores the moment at which time runs out, not a duration, so the requests of one fetch share
    // a budget: with a limit of 60 seconds, a page that took 50 leaves its asset downloads 10.
    FetchDeadline(std::optional<CouchTransport::Deadline> &slot, std::chrono::milliseconds limit)
        : m_slot(slot)
    {
        m_slot = std::chrono::steady_clock::now() + limit;
    }
    // Clears the limit on each way out of the fetch, errors included, so a later call outside a
    // fetch does not run into an old one.
    ~FetchDeadline() { m_slot.reset(); }
    FetchDeadline(const FetchDeadline &) = delete;
    FetchDeadline &operator=(const FetchDeadline &) = delete;

private:
    // Refers into the connection, which has to outlive this object. Two must not be nested: the
    // inner one would clear the outer fetch's limit when it ends.
    std::optional<CouchTransport::Deadline> &m_slot;
};

} // namespace

// --- Configuration -------------------------------------------------------------------------------

static bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    // Names are not resolved: text that is no numeric address gives a null address and counts as
    // remote, even if the name points to this machine.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<CouchCloudDatabase::ServerAddressFault> CouchCloudDatabase::serverAddressFault(const QUrl &server)
{
    // The order of the tests decides which fault is told when there are several: an http address
    // of a remote host with a password in it is reported for the credentials first.
    const QString scheme = server.scheme().toLower();
    if (!server.isValid() || server.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
        return ServerAddressFault::notHttp;
    if (!server.userName().isEmpty() || !server.password().isEmpty())
        return ServerAddressFault::holdsCredentials;
    // Credentials and records must not cross the network in the clear.
    if (scheme == u"http" && !isLoopbackHost(server.host()))
        return ServerAddressFault::notHttps;
    return std::nullopt;
}

// What keeps the server from being asked at all: its address or the database, the key apart.
static std::optional<QString> accessProblemOf(const CouchCloudDatabase::Configuration &configuration)
{
    using Fault = CouchCloudDatabase::ServerAddressFault;
    if (const std::optional<Fault> fault = CouchCloudDatabase::serverAddressFault(configuration.server)) {
        switch (*fault) {
        case Fault::notHttp:
            return u"The sync server's address is not valid."_s;
        case Fault::holdsCredentials:
            return u"The sync server's address must not hold a user name or password."_s;
        case Fault::notHttps:
            return u"The sync server must be reached over https."_s;
        }
    }
    if (configuration.database.isEmpty())
        return u"No sync database is set."_s;
    return std::nullopt;
}

std::optional<QString> CouchCloudDatabase::configurationProblem(const Configuration &configuration)
{
    // The address and the database come first, so a bad key is told once nothing else is in the
    // way.
    if (std::optional<QString> problem = accessProblemOf(configuration))
        return problem;
    if (configuration.encryptionKey.size() != RecordCipher::keyBytes)
        return u"The sync key is not valid."_s;
    return std::nullopt;
}

// The parameter hides the member of the same name and has been moved from after the first
// initialiser, so the others have to read `this->configuration`.
CouchCloudDatabase::Connection::Connection(Configuration configuration)
    : configuration(std::move(configuration))
    , problem(configurationProblem(this->configuration))
    , accessProblem(accessProblemOf(this->configuration))
    , cipher(this->configuration.encryptionKey)
    , transport(this->configuration.timeout)
    , cookie(this->configuration.sessionCookie)
{
    // A key of the right size can still be refused by the cipher. A problem found earlier keeps
    // its own text.
    if (!problem && !cipher.isValid())
        problem = u"The sync key is not valid."_s;
}

CouchCloudDatabase::CouchCloudDatabase(Configuration configuration)
    : m_connection(std::make_unique<Connection>(std::move(configuration)))
{
}

CouchCloudDatabase::~CouchCloudDatabase() = default;

// --- Requests ------------------------------------------------------------------------------------

Request CouchCloudDatabase::Connection::request(const QByteArray &method, const QStringList &path,
                                                const QList<std::pair<QString, QString>> &query,
                                                const QByteArray &body) const
{
    // A path in the configured address is kept, so a server below a path prefix can be used.
    // Without its trailing slash the first segment does not begin with a double one.
    QByteArray url = configuration.server.adjusted(QUrl::StripTrailingSlash | QUrl::RemoveQuery
                                                     | QUrl::RemoveFragment).toEncoded();
    // Encoding turns a slash inside a segment into %2F, so the id "work/a" stays one segment.
    // Unencoded, CouchDB would take it for the attachment "a" of the document "work".
    for (const QString &segment : path)
        url += '/' + QUrl::toPercentEncoding(segment);
    for (qsizetype i = 0; i < query.size(); ++i) {
        url += (i == 0 ? '?' : '&') + QUrl::toPercentEncoding(query.at(i).first) + '='
               + QUrl::toPercentEncoding(query.at(i).second);
    }
    Request request;
    request.method = method;
    // The text is encoded already and is parsed as such, so that the %2F of an id stays what it is
    // and is not encoded a second time.
    request.url = QUrl::fromEncoded(url, QUrl::StrictMode);
    request.body = body;
    // A name with a password wins over the session cookie, and both have to be set. With neither
    // pair nor cookie the request goes out without credentials.
    if (!configuration.user.isEmpty() && !configuration.password.isEmpty()) {
        const QByteArray credentials = configuration.user.toUtf8() + ':' + configuration.password.toUtf8();
        request.headers.append({"Authorization", "Basic " + credentials.toBase64()});
    } else {
        const QMutexLocker locker(&cookieLock);
        if (!cookie.isEmpty())
            request.headers.append({"Cookie", "AuthSession=" + cookie});
    }
    // Tests for null, not for empty: callers pass QByteArray() when there is no body.
    if (!body.isNull())
        request.headers.append({"Content-Type", jsonType});
    return request;
}

Request CouchCloudDatabase::Connection::databaseRequest(const QByteArray &method, const QStringList &path,
                                                        const QList<std::pair<QString, QString>> &query,
                                                        const QByteArray &body) const
{
    // Callers name just what lies inside the database. The session check and the asset downloads
    // use request() directly: the one is outside the database, the others are not answered in
    // JSON.
    Request built = request(method, QStringList{configuration.database} + path, query, body);
    built.headers.append({"Accept", jsonType});
    return built;
}

QList<Response> CouchCloudDatabase::Connection::send(const QList<Request> &bounded)
{
    // Copied so that the general size limit can be filled in. A request that brings its own, as
    // asset downloads do, keeps it.
    QList<Request> requests = bounded;
    for (Request &request : requests) {
        if (request.maxResponseBytes <= 0)
            request.maxResponseBytes = configuration.maxResponseBytes;
    }
    // Outside a fetch `fetchDeadline` is empty, so calls that change records run without that
    // shared limit.
    QList<Response> responses = transport.exchange(requests, fetchDeadline);
    for (qsizetype i = 0; i < responses.size(); ++i) {
        const Response &response = responses.at(i);
        // No cookie is taken from an answer that was given up. It still goes back to the caller in
        // its place, where succeeded() refuses it.
        if (response.cut != CouchTransport::Cut::none) {
            const qint64 limitSeconds =
                std::chrono::duration_cast<std::chrono::seconds>(configuration.fetchTimeLimit).count();
            const QString why = response.cut == CouchTransport::Cut::tooLarge
                                    ? u"its answer is over %1 bytes"_s.arg(requests.at(i).maxResponseBytes)
                                    : u"the fetch outlasted its %1 s"_s.arg(limitSeconds);
            // The path names the database and the document, never a credential.
            qCWarning(lcSync, "sync server: gave up %s %s: %s; nothing of the answer is used",
                      requests.at(i).method.constData(),
                      requests.at(i).url.path(QUrl::FullyEncoded).toUtf8().constData(), qUtf8Printable(why));
            continue;
        }
        // A session the server renewed goes on with the new cookie.
        for (const QByteArray &header : response.setCookies) {
            for (const QNetworkCookie &renewed : QNetworkCookie::parseCookies(header)) {
                // Other cookies, and an AuthSession without a value, leave the stored session as
                // it is.
                if (renewed.name() == "AuthSession" && !renewed.value().isEmpty()) {
                    const QMutexLocker locker(&cookieLock);
                    cookie = renewed.value();
                }
            }
        }
        // Some of these are expected, such as the 404 of a document that does not exist, so the
        // log entry is information and no warning.
        if (!succeeded(response)) {
            // The path names the database and the document, never a credential.
            qCInfo(lcSync, "sync server: %s %s answered %d (network error %d)", requests.at(i).method.constData(),
                   requests.at(i).url.path(QUrl::FullyEncoded).toUtf8().constData(), response.status,
                   int(response.error));
        }
    }
    return responses;
}

Response CouchCloudDatabase::Connection::send(const Request &request)
{
    return send(QList<Request>{request}).constFirst();
}

// --- Documents and records -------------------------------------------------------------------------

Result<QHash<QString, Json::Value>, Error> CouchCloudDatabase::Connection::lookup(const QStringList &ids)
{
    using R = Result<QHash<QString, Json::Value>, Error>;
    // No ids means no request: modifyRecords gets here that way when it has just saves and their
    // zone names are all invalid.
    QHash<QString, Json::Value> rows;
    if (ids.isEmpty())
        return rows;
    // The ids travel in a POST body, so a long list does not have to fit into a URL. For an id it
    // doesn't know, the server sends a row with an error and no value, which liveRevision reads as
    // empty.
    const Response response = send(databaseRequest("POST", {u"_all_docs"_s}, {},
                                                   "{\"keys\":" + jsonArrayOf(ids) + '}'));
    if (!succeeded(response))
        return R::failure(failureOf(response, true));
    const std::optional<Json::Value> answer = parseObject(response.body);
    if (!answer || !answer->contains("rows") || !answer->at("rows").is_array())
        return R::failure(unreadableAnswer());
    for (const Json::Value &row : answer->at("rows")) {
        // Filed by key, not by id: the row of a missing document has no id, while its key is the
        // id that was asked for.
        const QString key = textOf(row, "key");
        if (!key.isEmpty())
            rows.insert(key, row);
    }
    return rows;
}

Result<QList<Json::Value>, Error> CouchCloudDatabase::Connection::listPrefix(
    const QString &prefix, const QList<std::pair<QString, QString>> &query)
{
    using R = Result<QList<Json::Value>, Error>;
    // Keys are JSON, so the texts are written with their quotes. U+FFF0 sorts behind the
    // characters ids usually hold: the range from "work/" to "work/" plus U+FFF0 takes in "work/a"
    // but not "workshop/a". The callers check the prefix of the rows again.
    QList<std::pair<QString, QString>> range{
        {u"startkey"_s, QString::fromUtf8(Json::write(Json::toStd(prefix)))},
        {u"endkey"_s, QString::fromUtf8(Json::write(Json::toStd(prefix + QChar(0xfff0))))}};
    range.append(query);
    const Response response = send(databaseRequest("GET", {u"_all_docs"_s}, range, QByteArray()));
    if (!succeeded(response))
        return R::failure(failureOf(response, true));
    const std::optional<Json::Value> answer = parseObject(response.body);
    if (!answer || !answer->contains("rows") || !answer->at("rows").is_array())
        return R::failure(unreadableAnswer());
    QList<Json::Value> rows;
    for (const Json::Value &row : answer->at("rows"))
        rows.append(row);
    return rows;
}

// The revision of a live document in an _all_docs row; empty for a missing or deleted one.
static QString liveRevision(const Json::Value &row)
{
    // A live document's value is like {"rev":"3-ab"}; a deleted one also has a revision, with
    // "deleted": true beside it, so a revision alone does not prove that the document exists. A
    // null value, as QHash gives for an id without a row, ends here too.
    if (!row.is_object() || !row.contains("value") || !row.at("value").is_object())
        return {};
    const Json::Value &value = row.at("value");
    if (flagOf(value, "deleted"))
        return {};
    return textOf(value, "rev");
}

CouchCloudDatabase::Connection::ReadDocuments
CouchCloudDatabase::Connection::readDocuments(const QString &zone, const QList<Json::Value> &documents)
{
    ReadDocuments read;
    // `record` is an index into `read.records` and not a pointer, because that list still grows
    // while the downloads are collected.
    struct Download
    {
        qsizetype record;
        QString field;
        Request request;
        QByteArray context;
    };
    QList<Download> downloads;
    // Runs parallel to `read.records`; an entry turns false when the revision of one of its assets
    // is gone.
    QList<bool> complete;
    // Records of which a sealed value or asset does not open with the key.
    QSet<qsizetype> unopened;
    for (const Json::Value &document : documents) {
        const QString id = textOf(document, "_id");
        const QString type = textOf(document, "type");
        // A document of another zone or one without a type is passed over silently: it is neither
        // a record nor a failure.
        if (!id.startsWith(zone + u'/') || type.isEmpty())
            continue;
        // For the zone "work" the record's name starts at index 5, so "work/a" gives "a".
        Cloud::Record record(type, Cloud::RecordID{zone, id.mid(zone.size() + 1)});
        record.setChangeTag(textOf(document, "_rev"));
        if (const auto values = document.find("values"); values != document.end() && values->is_object()) {
            for (auto it = values->begin(); it != values->end(); ++it) {
                const QString field = Json::fromStd(it.key());
                // A value that is no string or can't be decoded is treated like one that does not
                // open.
                const std::optional<QByteArray> sealed = it.value().is_string()
                                                             ? Json::decodeData(it.value().get<std::string>())
                                                             : std::nullopt;
                std::optional<QByteArray> plain = sealed ? cipher.open(*sealed, sealContext(id, "value", field))
                                                         : std::nullopt;
                if (!plain) {
                    qCWarning(lcSync, "couldn't open the value %s of %s", qUtf8Printable(field), qUtf8Printable(id));
                    // The record is appended at the end of this pass, so the list's present size
                    // is the index it will get. The downloads below count on the same.
                    unopened.insert(read.records.size());
                    continue;
                }
                record.setEncryptedValue(field, std::move(*plain));
            }
        }
        // A record already refused needs none of its assets.
        if (const auto attachments = document.find("_attachments");
            !unopened.contains(read.records.size()) && attachments != document.end() && attachments->is_object()) {
            for (auto it = attachments->begin(); it != attachments->end(); ++it) {
                const QString field = Json::fromStd(it.key());
                // The revision read, not whatever came since: its values and its assets belong together.
                Request download = request("GET", {configuration.database, id, field},
                                           {{u"rev"_s, record.changeTag()}}, QByteArray());
                // Assets have their own size limit in place of the one for JSON answers.
                download.maxResponseBytes = configuration.maxAssetBytes;
                downloads.append({read.records.size(), field, std::move(download), sealContext(id, "asset", field)});
            }
        }
        read.records.append(std::move(record));
        complete.append(true);
    }

    // A batch starts when the one before has ended: ten downloads go out as 4, 4 and 2, so at most
    // four sealed assets are held in memory at a time.
    for (qsizetype start = 0; start < downloads.size(); start += parallelDownloads) {
        const qsizetype count = std::min(parallelDownloads, downloads.size() - start);
        QList<Request> requests;
        for (qsizetype i = 0; i < count; ++i)
            requests.append(downloads.at(start + i).request);
        const QList<Response> responses = send(requests);
        for (qsizetype i = 0; i < count; ++i) {
            const Download &download = downloads.at(start + i);
            const Response &response = responses.at(i);
            // Tested before the general failure check, which would end the whole page over a
            // single document.
            if (response.status == 404 && response.cut == CouchTransport::Cut::none) {
                // That revision is gone: the document changed again, and the feed brings it later.
                complete[download.record] = false;
                continue;
            }
            // A different failure ends the call at once. fetchZoneChanges then returns no token,
            // so its caller is not moved past this page.
            if (!succeeded(response)) {
                read.failure = failureOf(response, true);
                return read;
            }
            Cloud::Record &record = read.records[download.record];
            // The context was fixed when the request was built, from the document and field that
            // were asked for and not from anything in the answer.
            const std::optional<QByteArray> plain = cipher.open(response.body, download.context);
            if (!plain) {
                qCWarning(lcSync, "couldn't open the asset %s of %s", qUtf8Printable(download.field),
                          qUtf8Printable(record.id().recordName));
                // Further assets of this record may still be fetched and stored, but the filter
                // below drops them from the record.
                unopened.insert(download.record);
                continue;
            }
            if (!assets)
                assets.emplace();
            if (!assets->isValid()) {
                assets.reset();
                continue;
            }
            const QString path = assets->filePath(QString::number(++assetCounter));
            // Noted before the file is written, so dropHandedOutAssets also removes one that was
            // left half written.
            handedOut.append(path);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(*plain) != plain->size())
                continue;
            // Closed before the path is handed on, so that buffered bytes are written out by the
            // time somebody reads the file.
            file.close();
            record.setAsset(download.field, path);
        }
    }
    // Filtering waits until the downloads are over: dropping a record earlier would shift the
    // indexes that `downloads`, `complete` and `unopened` hold.
    QList<Cloud::Record> kept;
    for (qsizetype i = 0; i < read.records.size(); ++i) {
        if (!complete.at(i))
            continue;
        if (unopened.contains(i)) {
            // Whole or not at all: an item must not be taken without the image the server withheld
            // or changed. Handed over with none of its values, as a record that does not open, so
            // the engine counts it and applies nothing of it; its change tag still counts.
            const Cloud::Record &whole = read.records.at(i);
            Cloud::Record bare(whole.recordType(), whole.id());
            bare.setChangeTag(whole.changeTag());
            bare.setServerMetadata(whole.serverMetadata());
            kept.append(std::move(bare));
            continue;
        }
        kept.append(std::move(read.records[i]));
    }
    read.records = std::move(kept);
    return read;
}

void CouchCloudDatabase::Connection::dropHandedOutAssets()
{
    for (const QString &path : std::as_const(handedOut))
        QFile::remove(path);
    handedOut.clear();
    // Destroying the QTemporaryDir removes its folder with whatever is left in it. The next asset
    // makes a new one.
    assets.reset();
}

std::optional<QByteArray> CouchCloudDatabase::Connection::documentOf(const Cloud::Record &record,
                                                                    Error *failure) const
{
    const QString id = documentID(record.id());
    Json::Value document = Json::Value::object();
    document["_id"] = Json::toStd(id);
    // Without a tag the document goes out without a revision: CouchDB creates it, or reports a
    // conflict when a live one has this id. With a tag the save is accepted just if that is still
    // the current revision.
    if (!record.changeTag().isEmpty())
        document["_rev"] = Json::toStd(record.changeTag());
    document["type"] = Json::toStd(record.recordType());
    if (!record.encryptedValues().isEmpty()) {
        // Sealed bytes become text because JSON holds no raw bytes. The context takes the same id,
        // kind and field as in readDocuments, else the value would not open there.
        Json::Value values = Json::Value::object();
        for (auto it = record.encryptedValues().cbegin(); it != record.encryptedValues().cend(); ++it)
            values[Json::toStd(it.key())] = Json::encodeData(cipher.seal(it.value(), sealContext(id, "value", it.key())));
        document["values"] = std::move(values);
    }
    // Assets travel inside the document, so values and images are saved together or not at all.
    // CouchDB replaces a document whole: an asset missing from the record is gone from the new
    // revision.
    if (!record.assets().isEmpty()) {
        Json::Value attachments = Json::Value::object();
        for (auto it = record.assets().cbegin(); it != record.assets().cend(); ++it) {
            QFile file(it.value());
            // `failure` is written just here, where the result is none. The unreadable file stops
            // this record alone; modifyRecords goes on with the others.
            if (!file.open(QIODevice::ReadOnly)) {
                *failure = error(ErrorCode::assetFileNotFound, u"An image to sync could not be read."_s);
                return std::nullopt;
            }
            const QByteArray plain = file.readAll();
            Json::Value attachment = Json::Value::object();
            attachment["content_type"] = "application/octet-stream";
            attachment["data"] = Json::encodeData(cipher.seal(plain, sealContext(id, "asset", it.key())));
            attachments[Json::toStd(it.key())] = std::move(attachment);
        }
        document["_attachments"] = std::move(attachments);
    }
    return Json::write(document);
}

// Sends documents through _bulk_docs in bodies of at most maxRequestBytes, each document with its
// own result. A body the server refuses for its size is split until the document it cannot take is
// alone; that one fails with limitExceeded. A request that fails as a whole fails the call.
Result<QList<Json::Value>, Error> CouchCloudDatabase::Connection::bulk(const QList<QByteArray> &documents)
{
    using R = Result<QList<Json::Value>, Error>;
    // Sized up front, so a result lands at its document's position however the bodies are split.
    // An empty list of documents sends nothing and gives an empty list.
    QList<Json::Value> results(documents.size());
    // A std::function because the lambda calls itself to split a body. It sends `count` documents
    // from `first`, writes their results and returns an error when the request failed as a whole.
    const std::function<std::optional<Error>(qsizetype, qsizetype)> post = [&](qsizetype first,
                                                                             qsizetype count) -> std::optional<Error> {
        QByteArray body = "{\"docs\":[";
        for (qsizetype i = first; i < first + count; ++i) {
            if (i > first)
                body += ',';
            body += documents.at(i);
        }
        body += "]}";
        const Response response = send(databaseRequest("POST", {u"_bulk_docs"_s}, {}, body));
        // Handled before the general failure check, which would fail the whole call. Five
        // documents are sent again as 2 and 3, and the 3 if need be as 1 and 2; a count of 2 or
        // more leaves neither half empty, so the splitting ends.
        if (response.status == 413) {
            if (count == 1) {
                // Shaped like a refusal from the server, so that documentFailure treats both
                // alike.
                Json::Value tooLarge = Json::Value::object();
                tooLarge["error"] = "too_large";
                results[first] = std::move(tooLarge);
                return std::nullopt;
            }
            if (std::optional<Error> failed = post(first, count / 2))
                return failed;
            return post(first + count / 2, count - count / 2);
        }
        if (!succeeded(response))
            return failureOf(response, true);
        const auto answer = Json::parse(response.body);
        // The server lists one result per document in the order sent. With a different count they
        // can't be matched, so the answer is refused as a whole.
        if (!answer || !answer->is_array() || qsizetype(answer->size()) != count)
            return unreadableAnswer();
        for (qsizetype i = 0; i < count; ++i)
            results[first + i] = answer->at(size_t(i));
        return std::nullopt;
    };
    qsizetype first = 0;
    while (first < documents.size()) {
        qsizetype count = 1;
        qsizetype bytes = documents.at(first).size();
        // The 1 is the comma before the next document. With a limit of 100 and sizes 40, 50 and 20
        // the sum goes from 40 to 91 and would reach 112, so two documents share a body and the
        // third starts the next. A document above the limit is still sent, alone.
        while (first + count < documents.size() && bytes + documents.at(first + count).size() + 1 <= configuration.maxRequestBytes) {
            bytes += documents.at(first + count).size() + 1;
            ++count;
        }
        // Bodies go out one after the other. When one fails as a whole, the documents of those
        // before it are already stored, though the caller gets just the error; sent again with
        // their old revisions they come back as conflicts.
        if (std::optional<Error> failed = post(first, count))
            return R::failure(*failed);
        first += count;
    }
    return results;
}

// The layer's error for one document's result of _bulk_docs, none for success.
static std::optional<Error> documentFailure(const Json::Value &result)
{
    if (!result.is_object() || !result.contains("error"))
        return std::nullopt;
    const QString kind = textOf(result, "error");
    // Covers a stale revision as well as a missing one for a document that exists. Callers look
    // for this code to decide whether to read the document again.
    if (kind == u"conflict")
        return error(ErrorCode::serverRecordChanged, u"The record changed on the sync server."_s);
    if (kind == u"not_found")
        return error(ErrorCode::unknownItem, u"Record not found"_s);
    if (kind == u"too_large")
        return error(ErrorCode::limitExceeded, u"The sync server refused a record that is too large."_s);
    if (kind == u"forbidden" || kind == u"unauthorized")
        return error(ErrorCode::notAuthenticated, u"The sync server doesn't let this user change the record."_s);
    // The server's own word is shown, cut to 40 characters so that an odd answer can't flood the
    // message.
    return error(ErrorCode::internalError, u"The sync server refused the record (%1)."_s.arg(kind.left(40)));
}

// --- The layer -------------------------------------------------------------------------------------

Result<Cloud::AccountStatus, Error> CouchCloudDatabase::accountStatus()
{
    using R = Result<Cloud::AccountStatus, Error>;
    Connection &c = *m_connection;
    if (c.problem)
        return R::failure(error(ErrorCode::internalError, *c.problem));
    // _session lies beside the databases, so this tells who is signed in even when the sync
    // database is missing.
    Request session = c.request("GET", {u"_session"_s}, {}, QByteArray());
    session.headers.append({"Accept", jsonType});
    const Response response = c.send(session);
    // Not a request on the database, so a 404 becomes an internal error here and not zoneNotFound.
    if (!succeeded(response))
        return R::failure(failureOf(response, false));
    const std::optional<Json::Value> answer = parseObject(response.body);
    if (!answer)
        return R::failure(unreadableAnswer());
    const auto context = answer->find("userCtx");
    // CouchDB answers an anonymous request with 200 and a null name, so success alone does not
    // mean that somebody is signed in.
    const bool signedIn = context != answer->end() && !textOf(*context, "name").isEmpty();
    return signedIn ? Cloud::AccountStatus::available : Cloud::AccountStatus::noAccount;
}

std::optional<Error> CouchCloudDatabase::saveZone(const QString &zoneName)
{
    Connection &c = *m_connection;
    if (c.problem)
        return error(ErrorCode::internalError, *c.problem);
    if (!isValidZoneName(zoneName))
        return error(ErrorCode::internalError, u"The zone's name is not valid."_s);
    const QString id = markerID(zoneName);
    auto rows = c.lookup({id});
    if (!rows)
        return rows.error();
    // A live marker is left alone with its generation. Writing a new one would make other devices
    // take the zone for deleted and made anew.
    if (!liveRevision(rows->value(id)).isEmpty())
        return std::nullopt;
    Json::Value marker = Json::Value::object();
    marker["type"] = "zone";
    // New at each creation, so a zone deleted and made again under the same name differs from the
    // one in older tokens, and fetchDatabaseChanges can tell.
    marker["generation"] = Json::toStd(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Carries no revision, so it creates the marker or follows a deleted one, but can't overwrite
    // a live one.
    const Response response = c.send(c.databaseRequest("PUT", {id}, {}, Json::write(marker)));
    // 409: another device made it first, which is as good.
    if (succeeded(response) || response.status == 409)
        return std::nullopt;
    return failureOf(response, true);
}

std::optional<Error> CouchCloudDatabase::deleteZone(const QString &zoneName)
{
    Connection &c = *m_connection;
    if (c.problem)
        return error(ErrorCode::internalError, *c.problem);
    if (!isValidZoneName(zoneName))
        return error(ErrorCode::zoneNotFound, u"Zone not found"_s);
    const QString marker = markerID(zoneName);
    // Tells an unknown zone from a finished one: no live document in the first round is an error,
    // none after a round of deletions is success.
    bool found = false;
    // Documents deleted in one round are no longer live in the next, so a later round holds just
    // those that changed or came in meanwhile.
    for (int attempt = 0; attempt < deleteAttempts; ++attempt) {
        // The marker first: from then on every reader sees the zone as deleted.
        auto rows = c.lookup({marker});
        if (!rows)
            return rows.error();
        QList<QByteArray> documents;
        QStringList ids;
        // A missing marker does not end the call: records left without one are still deleted.
        if (const QString revision = liveRevision(rows->value(marker)); !revision.isEmpty()) {
            Json::Value tombstone = Json::Value::object();
            tombstone["_id"] = Json::toStd(marker);
            tombstone["_rev"] = Json::toStd(revision);
            tombstone["_deleted"] = true;
            documents.append(Json::write(tombstone));
            ids.append(marker);
        }
        // Then every live document of the zone, marked as gone with it.
        const auto listing = c.listPrefix(zoneName + u'/');
        if (!listing)
            return listing.error();
        for (const Json::Value &row : *listing) {
            const QString id = textOf(row, "id");
            const QString revision = liveRevision(row);
            if (!id.startsWith(zoneName + u'/') || revision.isEmpty())
                continue;
            Json::Value tombstone = Json::Value::object();
            tombstone["_id"] = Json::toStd(id);
            tombstone["_rev"] = Json::toStd(revision);
            tombstone["_deleted"] = true;
            tombstone["zoneDeleted"] = true;
            documents.append(Json::write(tombstone));
            ids.append(id);
        }
        if (documents.isEmpty())
            return found ? std::nullopt : std::optional(error(ErrorCode::zoneNotFound, u"Zone not found"_s));
        found = true;
        auto results = c.bulk(documents);
        if (!results)
            return results.error();
        bool conflicts = false;
        for (qsizetype i = 0; i < results->size(); ++i) {
            const std::optional<Error> failed = documentFailure(results->at(i));
            if (!failed)
                continue;
            // A conflict is the one refusal that reading the revisions again can cure. Others,
            // such as missing rights, are returned at once.
            if (failed->code != ErrorCode::serverRecordChanged)
                return failed;
            conflicts = true;
        }
        if (!conflicts)
            return std::nullopt;
        // Documents changed while they were being deleted: read their revisions again.
    }
    // Reached when the third round still met conflicts. What was deleted stays deleted, so another
    // call goes on from there.
    return error(ErrorCode::zoneBusy, u"The zone kept changing while it was being deleted."_s);
}

Result<Cloud::DatabaseChanges, Error> CouchCloudDatabase::fetchDatabaseChanges(const QString &since)
{
    using R = Result<Cloud::DatabaseChanges, Error>;
    Connection &c = *m_connection;
    if (c.problem)
        return R::failure(error(ErrorCode::internalError, *c.problem));
    const FetchDeadline deadline(c.fetchDeadline, c.configuration.fetchTimeLimit);
    // The generations stand in the documents themselves, which _all_docs leaves out unless asked
    // for them.
    const auto markers = c.listPrefix(markerPrefix, {{u"include_docs"_s, u"true"_s}});
    if (!markers)
        return R::failure(markers.error());
    QHash<QString, QString> live;
    for (const Json::Value &row : *markers) {
        const QString id = textOf(row, "id");
        // A zone may itself be called "zone.a". Its records, such as "zone.a/1", then fall into
        // the markers' range and are told apart by their slash.
        if (!id.startsWith(markerPrefix) || id.contains(u'/') || !row.contains("doc"))
            continue;
        const QString generation = textOf(row.at("doc"), "generation");
        if (!generation.isEmpty())
            live.insert(id.mid(markerPrefix.size()), generation);
    }
    Cloud::DatabaseChanges changes;
    // With work at g1 and home at g2 in the token, but work at g3 and home at g2 on the server,
    // work is listed as deleted and both are listed as changed. A zone made anew thus stands in
    // both lists: its old content is gone and its new content is to be fetched.
    const QHash<QString, QString> known = zonesOfToken(since);
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        // Gone, or made anew since: either way the zone the token knew was deleted.
        if (live.value(it.key()) != it.value())
            changes.deletedZones.append(it.key());
    }
    changes.deletedZones.sort();
    // Whether a zone has news is for its own feed to say: asking costs one short request.
    changes.changedZones = live.keys();
    changes.changedZones.sort();
    // Holds just the live zones, so a deletion is reported once and not again after the caller has
    // moved on to this token.
    changes.token = tokenOfZones(live);
    return changes;
}

Result<Cloud::ZoneChanges, Error> CouchCloudDatabase::fetchZoneChanges(const QString &zoneName, const QString &since,
                                                                       int pageSize)
{
    using R = Result<Cloud::ZoneChanges, Error>;
    Connection &c = *m_connection;
    if (c.problem)
        return R::failure(error(ErrorCode::internalError, *c.problem));
    if (!isValidZoneName(zoneName))
        return R::failure(error(ErrorCode::zoneNotFound, u"Zone not found"_s));
    // The asset files of the page before are removed here, so the caller must have taken them over
    // before it asks for the next page.
    c.dropHandedOutAssets();
    const FetchDeadline deadline(c.fetchDeadline, c.configuration.fetchTimeLimit);
    // The feed covers the whole database, so `limit` also counts changes of other zones: a page
    // can bring no record of this zone and still have more coming.
    const Response response = c.send(c.databaseRequest(
        "GET", {u"_changes"_s},
        {{u"since"_s, since.isEmpty() ? u"0"_s : since},
         {u"limit"_s, QString::number(std::max(1, pageSize))},
         {u"include_docs"_s, u"true"_s}},
        QByteArray()));
    if (!succeeded(response))
        return R::failure(failureOf(response, true));
    const std::optional<Json::Value> answer = parseObject(response.body);
    if (!answer || !answer->contains("results") || !answer->at("results").is_array() || !answer->contains("last_seq"))
        return R::failure(unreadableAnswer());
    const Json::Value &results = answer->at("results");
    Cloud::ZoneChanges page;
    QList<Json::Value> documents;
    const QString prefix = zoneName + u'/';
    for (const Json::Value &result : results) {
        const QString id = textOf(result, "id");
        // Markers, shared documents and the records of other zones are sorted out here. An id that
        // equals the prefix has no record name.
        if (!id.startsWith(prefix) || id.size() == prefix.size())
            continue;
        const Json::Value document = result.contains("doc") ? result.at("doc") : Json::Value();
        if (flagOf(result, "deleted")) {
            // Gone with its zone: not a deletion of its own, which would delete the item everywhere.
            if (!flagOf(document, "zoneDeleted"))
                page.deleted.append(Cloud::RecordID{zoneName, id.mid(prefix.size())});
            continue;
        }
        if (document.is_object())
            documents.append(document);
    }
    auto read = c.readDocuments(zoneName, documents);
    if (read.failure)
        return R::failure(*read.failure);
    page.modified = std::move(read.records);
    page.token = sequenceText(answer->at("last_seq"));
    // An empty token means "from the start", so handing it out would make the next fetch read the
    // whole feed again.
    if (page.token.isEmpty())
        return R::failure(unreadableAnswer());
    // Counted before the filter by zone. With a page size of 100, a feed that ends after exactly
    // 100 changes still says more is coming; the next page is then empty and says no.
    page.moreComing = qsizetype(results.size()) >= std::max(1, pageSize);
    return page;
}

Result<Cloud::ModifyResult, Error> CouchCloudDatabase::modifyRecords(const QList<Cloud::Record> &saves,
                                                                    const QList<Cloud::RecordID> &deletes)
{
    using R = Result<Cloud::ModifyResult, Error>;
    Connection &c = *m_connection;
    if (c.problem)
        return R::failure(error(ErrorCode::internalError, *c.problem));
    // Also removes files handed out with earlier conflicts. A save has to bring asset files of its
    // own: one from the last fetch is gone before documentOf would read it.
    c.dropHandedOutAssets();
    Cloud::ModifyResult result;
    if (saves.isEmpty() && deletes.isEmpty())
        return result;

    // Which zones exist, in one request with the revisions the deletions need.
    QStringList keys;
    for (const Cloud::Record &record : saves) {
        // Added once per zone, so a hundred records of one zone cost one key.
        if (isValidZoneName(record.id().zoneName) && !keys.contains(markerID(record.id().zoneName)))
            keys.append(markerID(record.id().zoneName));
    }
    for (const Cloud::RecordID &id : deletes) {
        if (isValidZoneName(id.zoneName) && !keys.contains(markerID(id.zoneName)))
            keys.append(markerID(id.zoneName));
        keys.append(documentID(id));
    }
    auto rows = c.lookup(keys);
    if (!rows)
        return R::failure(rows.error());
    // A marker that was not found gives a row without a live revision, so its zone counts as
    // missing.
    const auto zoneExists = [&](const QString &zone) {
        return isValidZoneName(zone) && !liveRevision(rows->value(markerID(zone))).isEmpty();
    };
    const Error noZone = error(ErrorCode::zoneNotFound, u"Zone not found"_s);

    QList<QByteArray> documents;
    // Points into `saves` and runs parallel to `documents`. A record refused before sending enters
    // neither list, so result i of bulk belongs to entry i here.
    QList<const Cloud::Record *> sent;
    for (const Cloud::Record &record : saves) {
        if (!zoneExists(record.id().zoneName)) {
            result.failedSaves.append({record, noZone});
            continue;
        }
        Error failure;
        std::optional<QByteArray> document = c.documentOf(record, &failure);
        if (!document) {
            result.failedSaves.append({record, failure});
            continue;
        }
        documents.append(std::move(*document));
        sent.append(&record);
    }
    auto results = c.bulk(documents);
    if (!results)
        return R::failure(results.error());
    QList<const Cloud::Record *> conflicting;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const Json::Value &answer = results->at(i);
        if (std::optional<Error> failed = documentFailure(answer)) {
            if (failed->code == ErrorCode::serverRecordChanged)
                conflicting.append(sent.at(i));
            else
                result.failedSaves.append({*sent.at(i), *failed});
            continue;
        }
        Cloud::Record saved = *sent.at(i);
        // The caller needs the new revision for its next save, since the old tag would conflict.
        saved.setChangeTag(textOf(answer, "rev"));
        result.saved.append(std::move(saved));
    }

    // A refused save gets the server's version back, so the engine can merge it and save again.
    if (!conflicting.isEmpty()) {
        QList<Request> requests;
        for (const Cloud::Record *record : std::as_const(conflicting))
            requests.append(c.databaseRequest("GET", {documentID(record->id())}, {}, QByteArray()));
        const QList<Response> responses = c.send(requests);
        for (qsizetype i = 0; i < conflicting.size(); ++i) {
            const Cloud::Record &record = *conflicting.at(i);
            const Response &response = responses.at(i);
            // Deleted on the server meanwhile: there is nothing to merge with, so this is told as
            // an unknown item and not as a conflict.
            if (response.status == 404) {
                result.failedSaves.append({record, error(ErrorCode::unknownItem, u"Record not found"_s)});
                continue;
            }
            Error conflict = error(ErrorCode::serverRecordChanged, u"The record changed on the sync server."_s);
            if (succeeded(response)) {
                if (const std::optional<Json::Value> document = parseObject(response.body)) {
                    // The conflict is reported even when the server's version can't be read; it
                    // then comes without a record. A version that does not open comes without
                    // values. Asset files fetched here last until the next fetch of a zone or
                    // modification.
                    auto read = c.readDocuments(record.id().zoneName, {*document});
                    if (!read.failure && read.records.size() == 1)
                        conflict.serverRecord = std::make_shared<Cloud::Record>(std::move(read.records.first()));
                }
            }
            result.failedSaves.append({record, conflict});
        }
    }

    // Deletions need the revision they delete; one that changed meanwhile is read again.
    QList<Cloud::RecordID> pending;
    QHash<QString, QString> revisions;
    for (const Cloud::RecordID &id : deletes) {
        if (!zoneExists(id.zoneName)) {
            result.failedDeletes.append({id, noZone});
            continue;
        }
        // A document that is already deleted or does not exist is refused here and costs no
        // further request.
        const QString revision = liveRevision(rows->value(documentID(id)));
        if (revision.isEmpty()) {
            result.failedDeletes.append({id, error(ErrorCode::unknownItem, u"Record not found"_s)});
            continue;
        }
        // This revision dates from before the saves. A record that was saved and deleted in the
        // same call has moved on, so its first deletion conflicts and the next round tries again
        // with the newer revision.
        revisions.insert(documentID(id), revision);
        pending.append(id);
    }
    // Runs at most three rounds, with attempts 0, 1 and 2. In the last one `attempt + 1` is no
    // longer below the limit, so a conflict goes to the failed deletions, `again` stays empty and
    // the loop ends.
    for (int attempt = 0; !pending.isEmpty(); ++attempt) {
        QList<QByteArray> tombstones;
        for (const Cloud::RecordID &id : std::as_const(pending)) {
            Json::Value tombstone = Json::Value::object();
            tombstone["_id"] = Json::toStd(documentID(id));
            tombstone["_rev"] = Json::toStd(revisions.value(documentID(id)));
            tombstone["_deleted"] = true;
            tombstones.append(Json::write(tombstone));
        }
        auto deleted = c.bulk(tombstones);
        if (!deleted)
            return R::failure(deleted.error());
        QList<Cloud::RecordID> again;
        for (qsizetype i = 0; i < pending.size(); ++i) {
            const std::optional<Error> failed = documentFailure(deleted->at(i));
            if (!failed)
                result.deleted.append(pending.at(i));
            else if (failed->code == ErrorCode::serverRecordChanged && attempt + 1 < deleteAttempts)
                again.append(pending.at(i));
            else
                result.failedDeletes.append({pending.at(i), *failed});
        }
        if (again.isEmpty())
            break;
        // The deletion wins over the change that came between: the newer revision is looked up and
        // deleted without a look at its content.
        QStringList ids;
        for (const Cloud::RecordID &id : std::as_const(again))
            ids.append(documentID(id));
        auto current = c.lookup(ids);
        if (!current)
            return R::failure(current.error());
        // Rebuilt from the documents that are still live. One that somebody else deleted meanwhile
        // is reported as unknown and not tried again.
        pending.clear();
        for (const Cloud::RecordID &id : std::as_const(again)) {
            const QString revision = liveRevision(current->value(documentID(id)));
            if (revision.isEmpty()) {
                result.failedDeletes.append({id, error(ErrorCode::unknownItem, u"Record not found"_s)});
                continue;
            }
            revisions.insert(documentID(id), revision);
            pending.append(id);
        }
    }
    return result;
}

// --- Watching and shared documents ------------------------------------------------------------------

namespace {

// Ties a waiting request to the life of an object: dropping the watch cancels the request, so the
// caller has to keep it for as long as it wants news.
class CouchChangeWatch final : public Cloud::ChangeWatch
{
public:
    explicit CouchChangeWatch(std::shared_ptr<CouchTransport::Call> call) : m_call(std::move(call)) {}
    ~CouchChangeWatch() override { m_call->cancel(); }

private:
    std::shared_ptr<CouchTransport::Call> m_call;
};

} // namespace

std::unique_ptr<Cloud::ChangeWatch> CouchCloudDatabase::watchChanges(const QString &zoneName, const QString &since,
                                                                     std::function<void(const Cloud::WatchEvent &)> done)
{
    Connection &c = *m_connection;
    // Gives no watch instead of an event: `done` is not called in this case, so the caller has to
    // check for null.
    if (c.problem || !isValidZoneName(zoneName))
        return nullptr;
    // At least a second, so that a configured 0 does not ask the server for a constant stream of
    // heartbeat lines.
    const qint64 heartbeat = std::max<qint64>(1000, c.configuration.heartbeat.count());
    // One change is news enough: the fetch that follows reads them all. The heartbeat keeps the
    // connection alive through proxies and lets a dead one be noticed; the timeout is for servers
    // that end a quiet feed themselves.
    Request request = c.databaseRequest("GET", {u"_changes"_s},
                                        {{u"feed"_s, u"longpoll"_s},
                                         {u"since"_s, since.isEmpty() ? u"0"_s : since},
                                         {u"limit"_s, u"1"_s},
                                         {u"heartbeat"_s, QString::number(heartbeat)},
                                         {u"timeout"_s, QString::number(heartbeat)}},
                                        QByteArray());
    // Set here because this request goes straight to the transport and passes by send(), which
    // fills in the limit for others.
    request.maxResponseBytes = c.configuration.maxResponseBytes;
    // Uncompressed: a server that compresses its answers holds the heartbeat lines back in its
    // compressor, and a wait that hears nothing is given up and opened again, waking more threads.
    request.headers.append({QByteArray("Accept-Encoding"), QByteArray("identity")});
    // Has to be longer than the heartbeat, or a healthy but quiet feed would be given up between
    // two lines. With a heartbeat of 30 seconds and a timeout of 10, it is 30 + 15 = 45 seconds.
    request.transferTimeout = std::chrono::milliseconds(heartbeat + std::max<qint64>(15'000, c.configuration.timeout.count()));
    const QString path = request.url.path(QUrl::FullyEncoded);
    // The callback holds `done` and the path, but no pointer to this object or its connection.
    auto call = c.transport.start(request, [done = std::move(done), path](const Response &response) {
        const Cloud::WatchEvent event = watchEventOf(response.status, int(response.error), response.body);
        if (event.kind == Cloud::WatchEvent::Kind::failed) {
            // The path names the database, never a credential.
            qCInfo(lcSync, "sync server: the changes feed %s ended with %d (network error %d)",
                   qUtf8Printable(path), response.status, int(response.error));
        }
        done(event);
    });
    return std::make_unique<CouchChangeWatch>(std::move(call));
}

// Needs no connection, just the plain parts of an answer. They are put back into a Response so
// that succeeded() and failureOf() judge them as they judge other requests.
Cloud::WatchEvent CouchCloudDatabase::watchEventOf(int status, int networkError, const QByteArray &body)
{
    Response response;
    response.status = status;
    response.error = QNetworkReply::NetworkError(networkError);
    response.body = body;
    Cloud::WatchEvent event;
    if (status == 0 && response.error == QNetworkReply::OperationCanceledError) {
        // The wait's own time limit ran out with nothing heard: a server or proxy that holds back
        // the heartbeat lines (pouchdb-server's compression does) looks like this. It is no news
        // and no fault; a server that is gone fails the next wait's connection.
        event.kind = Cloud::WatchEvent::Kind::quiet;
    } else if (!succeeded(response)) {
        event.kind = Cloud::WatchEvent::Kind::failed;
        event.error = failureOf(response, true);
    } else {
        const std::optional<Json::Value> answer = parseObject(body);
        // An object whose "results" list is empty or absent is no news, as when the server ends a
        // quiet wait by itself.
        const bool news = answer && answer->contains("results") && answer->at("results").is_array()
                          && !answer->at("results").empty();
        // An unreadable answer is taken as news: a fetch tells what it was.
        event.kind = news || !answer ? Cloud::WatchEvent::Kind::changed : Cloud::WatchEvent::Kind::quiet;
    }
    return event;
}

bool CouchCloudDatabase::isSharedDocumentID(const QString &id)
{
    // Shared documents lie in the same database as markers and records. The tests keep them apart
    // from both and from CouchDB's reserved names: "settings" passes, "zone.work" and "work/a" do
    // not.
    return !id.isEmpty() && !id.startsWith(u'_') && !id.startsWith(markerPrefix) && !id.contains(u'/');
}

Result<std::optional<QByteArray>, Error> CouchCloudDatabase::readSharedDocument(const QString &id)
{
    using R = Result<std::optional<QByteArray>, Error>;
    Connection &c = *m_connection;
    // A bad key does not stop this call, since the document is passed on as it is, with nothing to
    // open.
    if (c.accessProblem)
        return R::failure(error(ErrorCode::internalError, *c.accessProblem));
    if (!isSharedDocumentID(id))
        return R::failure(error(ErrorCode::internalError, u"The document's name is not valid."_s));
    const Response response = c.send(c.databaseRequest("GET", {id}, {}, QByteArray()));
    if (response.status == 404 && response.cut == CouchTransport::Cut::none) {
        // A missing database answers 404 too; only a missing document is "none".
        const std::optional<Json::Value> answer = parseObject(response.body);
        // failureOf turns the 404 of a missing database into zoneNotFound. Other reasons, such as
        // "missing" or "deleted", and an unreadable body end below as "none".
        if (answer && textOf(*answer, "reason") == u"no_db_file"_s)
            return R::failure(failureOf(response, true));
        if (answer && textOf(*answer, "reason").contains(u"Database does not exist"_s, Qt::CaseInsensitive))
            return R::failure(failureOf(response, true));
        return std::optional<QByteArray>();
    }
    if (!succeeded(response))
        return R::failure(failureOf(response, true));
    // Parsed just to make sure that it is an object. The caller gets the bytes as the server sent
    // them, with _id and _rev among them.
    if (!parseObject(response.body))
        return R::failure(unreadableAnswer());
    return std::optional<QByteArray>(response.body);
}

Result<bool, Error> CouchCloudDatabase::createSharedDocument(const QString &id, const QByteArray &json)
{
    using R = Result<bool, Error>;
    Connection &c = *m_connection;
    if (c.accessProblem)
        return R::failure(error(ErrorCode::internalError, *c.accessProblem));
    if (!isSharedDocumentID(id))
        return R::failure(error(ErrorCode::internalError, u"The document's name is not valid."_s));
    // No revision is added to `json`, and without one PUT can create but not overwrite. When two
    // devices try at once, one gets true; the other gets the 409, so false, and can read what the
    // first one wrote.
    const Response response = c.send(c.databaseRequest("PUT", {id}, {}, json));
    if (response.status == 409 && response.cut == CouchTransport::Cut::none)
        return false;
    if (!succeeded(response))
        return R::failure(failureOf(response, true));
    return true;
}

Result<bool, Error> CouchCloudDatabase::zoneHoldsRecords(const QString &zoneName)
{
    using R = Result<bool, Error>;
    Connection &c = *m_connection;
    // The key is left out of this check because ids alone answer the question; no record is
    // opened.
    if (c.accessProblem)
        return R::failure(error(ErrorCode::internalError, *c.accessProblem));
    if (!isValidZoneName(zoneName))
        return R::failure(error(ErrorCode::internalError, u"The zone's name is not valid."_s));
    // _all_docs lists live documents only: what went with its zone is not among them.
    const auto rows = c.listPrefix(zoneName + u'/', {{u"limit"_s, u"1"_s}});
    if (!rows)
        return R::failure(rows.error());
    // One row settles it, so just one is asked for. Its id is compared again because the range
    // follows the server's sort order, while the question is about the prefix.
    for (const Json::Value &row : *rows) {
        if (textOf(row, "id").startsWith(zoneName + u'/'))
            return true;
    }
    return false;
}

/*
 * Runs a pouchdb-server process on the loopback address, waits until it answers over HTTP, and
 * then manages it as its administrator. start() has to succeed before any request is made: it sets
 * the address the requests are built on and creates the account that admin() signs in with. Adding
 * users and databases and counting documents go through admin() and judge the outcome by its
 * answer. configuration() sends nothing and only packs the values a client needs to connect.
 */
#include "tests/support/CouchTestServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QThread>

#include "App/Platform/couch/CouchTransport.h"
#include "App/Platform/couch/RecordCipher.h"

using namespace Qt::StringLiterals;

namespace {

constexpr auto adminName = "admin";
constexpr auto adminPassword = "admin-secret";

// Port 0 lets the system choose. The probe closes on return, which frees the port for the server
// but also for anyone else, hence the retries in start(). 0 means that listening failed.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Makes a JSON string, with its quotes and escapes, by writing a one-element array and cutting off
// the brackets: abc becomes ["abc"] and then "abc".
QByteArray quoted(const QString &text)
{
    return QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

} // namespace

CouchTestServer::CouchTestServer()
    : m_transport(std::make_unique<CouchTransport>(std::chrono::seconds(20)))
{
}

CouchTestServer::~CouchTestServer()
{
    stop();
}

QString CouchTestServer::program()
{
    // The name is an environment variable here and a compile-time macro in the next line; an empty
    // variable counts as unset.
    const QString configured = qEnvironmentVariable("ORBELLE_POUCHDB_SERVER");
    return configured.isEmpty() ? QStringLiteral(ORBELLE_POUCHDB_SERVER) : configured;
}

QString CouchTestServer::start()
{
    if (!QFileInfo(program()).isExecutable())
        return u"pouchdb-server is not installed at %1: run scripts/setup"_s.arg(program());
    if (!m_folder.isValid())
        return u"no temporary folder for the server"_s;
    const QString log = m_folder.filePath(u"server.log"_s);
    // A port found free can be taken before the server binds it: then it exits, and another is tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const quint16 port = freeLoopbackPort();
        if (port == 0)
            return u"no free loopback port"_s;
        m_process.setWorkingDirectory(m_folder.path());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Each attempt appends to the same log, so the message at the end can draw on all of them.
        m_process.setStandardOutputFile(log, QIODevice::Append);
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.start(program(), {u"--in-memory"_s, u"--port"_s, QString::number(port), u"--host"_s,
                                    u"127.0.0.1"_s, u"--config"_s, m_folder.filePath(u"config.json"_s),
                                    u"--no-color"_s});
        if (!m_process.waitForStarted(10'000))
            return u"pouchdb-server did not start: %1"_s.arg(m_process.errorString());
        m_url = QUrl(u"http://127.0.0.1:%1"_s.arg(port));
        // The limit holds for one attempt and is looked at between requests, so a slow request can
        // run past it.
        const QDeadlineTimer deadline(30'000);
        bool answered = false;
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            CouchTransport::Request probe;
            probe.url = m_url;
            if (m_transport->exchange(probe).status == 200) {
                answered = true;
                break;
            }
            QThread::msleep(50);
        }
        if (answered) {
            // The first administrator ends the open "admin party" of a new server.
            CouchTransport::Request request;
            // Sent without credentials, since no account exists yet. Everything after it goes
            // through admin(), which uses this name and password.
            request.method = "PUT";
            request.url = QUrl(m_url.toString() + u"/_config/admins/"_s + QString::fromLatin1(adminName));
            request.body = quoted(QString::fromLatin1(adminPassword));
            if (m_transport->exchange(request).status != 200)
                return u"pouchdb-server did not take its administrator"_s;
            // The first call with the new credentials, so it also shows that the server accepts
            // them.
            if (admin("PUT", "/_config/couchdb/max_document_size", quoted(QString::number(maxDocumentBytes))).status != 200)
                return u"pouchdb-server did not take its document size limit"_s;
            return {};
        }
        // The process object can be started again only once it is no longer running.
        stop();
    }
    QFile file(log);
    file.open(QIODevice::ReadOnly);
    return u"pouchdb-server did not answer; its log ends:\n"_s + QString::fromUtf8(file.readAll().right(2000));
}

void CouchTestServer::stop()
{
    // Makes a repeated call do nothing, such as the destructor's after a test has stopped the
    // server itself.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();   // SIGTERM to the server's own process id
    // The server gets 5 s to end in its own way before it is killed.
    if (!m_process.waitForFinished(5'000)) {
        m_process.kill();
        m_process.waitForFinished(5'000);
    }
}

CouchTestServer::Answer CouchTestServer::admin(const QByteArray &method, const QByteArray &path, const QByteArray &body)
{
    CouchTransport::Request request;
    request.method = method;
    // `path` must arrive percent-encoded, as a user id holds a colon: org.couchdb.user:u1 is
    // passed as org.couchdb.user%3Au1.
    request.url = QUrl::fromEncoded(m_url.toEncoded() + path, QUrl::StrictMode);
    request.body = body;
    request.headers.append({"Authorization", "Basic " + QByteArray(adminName + QByteArray(":") + adminPassword).toBase64()});
    request.headers.append({QByteArray("Accept"), QByteArray("application/json")});
    // Null, not empty, means no body: the default argument sends no content type, while an empty
    // but non-null array would.
    if (!body.isNull())
        request.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    const CouchTransport::Response response = m_transport->exchange(request);
    return Answer{response.status, response.body};
}

bool CouchTestServer::addUser(const QString &name, const QString &password)
{
    const QJsonObject user{{u"name"_s, name}, {u"password"_s, password}, {u"roles"_s, QJsonArray()}, {u"type"_s, u"user"_s}};
    // An account is a document in _users whose id is this fixed prefix and the name, and the id
    // must agree with the name field. A name already taken is refused as a conflict, which returns
    // false.
    const Answer answer = admin("PUT", "/_users/" + QUrl::toPercentEncoding(u"org.couchdb.user:"_s + name),
                                QJsonDocument(user).toJson(QJsonDocument::Compact));
    return answer.status == 201 || answer.status == 202;
}

// Works in two steps, creating the database and then naming who may use it. When the second is
// refused the result is false, but the database exists.
bool CouchTestServer::addDatabase(const QString &name, const QStringList &members)
{
    const QByteArray path = '/' + QUrl::toPercentEncoding(name);
    const Answer made = admin("PUT", path, QByteArray());
    if (made.status != 201 && made.status != 202)
        return false;
    const QJsonObject security{
        {u"admins"_s, QJsonObject{{u"names"_s, QJsonArray()}, {u"roles"_s, QJsonArray()}}},
        {u"members"_s, QJsonObject{{u"names"_s, QJsonArray::fromStringList(members)}, {u"roles"_s, QJsonArray()}}}};
    return admin("PUT", path + "/_security", QJsonDocument(security).toJson(QJsonDocument::Compact)).status == 200;
}

CouchCloudDatabase::Configuration CouchTestServer::configuration(const QString &database, const QString &user,
                                                                 const QString &password, const QByteArray &key) const
{
    CouchCloudDatabase::Configuration configuration;
    configuration.server = m_url;
    configuration.database = database;
    configuration.user = user;
    configuration.password = password;
    // Two devices that are to read each other's records need the same key, so pass it to both
    // calls instead of leaving it empty.
    configuration.encryptionKey = key.isEmpty() ? RecordCipher::makeKey() : key;
    return configuration;
}

// Counts by id alone: with the ids a1, a2 and b1, the prefix "a" gives 2. A refused request has no
// rows and gives 0, the same as an empty database.
int CouchTestServer::liveDocumentCount(const QString &database, const QString &prefix)
{
    const Answer answer = admin("GET", '/' + QUrl::toPercentEncoding(database) + "/_all_docs");
    int count = 0;
    for (const QJsonValue &row : QJsonDocument::fromJson(answer.body).object().value(u"rows"_s).toArray()) {
        if (row.toObject().value(u"id"_s).toString().startsWith(prefix))
            ++count;
    }
    return count;
}

// The cloud-database layer over CouchDB's HTTP API: its contract against a real server of that
// protocol (pouchdb-server in memory), its refusals, and how the answers no such test server gives
// (5xx, rate limits, silence) map onto the layer's codes.

#include "App/Platform/couch/CouchCloudDatabase.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <future>
#include <memory>

#include "App/Platform/couch/CouchTransport.h"
#include "App/Platform/couch/RecordCipher.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/CouchServerTest.h"
#include "tests/support/StreamingHttpServer.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Cloud::ErrorCode;
using Cloud::Record;
using Cloud::RecordID;

namespace {

const QString zone = u"Clipboard"_s;

Record record(const QString &name, const QByteArray &payload, const QString &tag = {})
{
    Record made(u"Item"_s, RecordID{zone, name});
    made.setEncryptedValue(u"payload"_s, payload);
    made.setChangeTag(tag);
    return made;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every page of a zone's changes since `token`, the token moved to the last one. Asset files last
// until the next fetch: their bytes are kept by record name as the pages come.
struct Fetched
{
    QList<Record> modified;
    QList<RecordID> deleted;
    QHash<QString, QByteArray> images;
    int pages = 0;
};
Fetched fetchAll(Cloud::Database &database, QString &token, int pageSize)
{
    Fetched all;
    for (;;) {
        auto page = database.fetchZoneChanges(zone, token, pageSize);
        EXPECT_TRUE(page) << qPrintable(page ? QString() : page.error().description);
        if (!page)
            return all;
        ++all.pages;
        for (const Record &r : page->modified) {
            if (const auto image = r.asset(u"image"_s))
                all.images.insert(r.id().recordName, fileBytes(*image));
        }
        all.modified += page->modified;
        all.deleted += page->deleted;
        token = page->token;
        if (!page->moreComing)
            return all;
    }
}

class CouchCloudDatabaseTest : public CouchServerTest
{
protected:
    CouchCloudDatabaseTest()
        : CouchServerTest(u"userdb-"_s, u"member"_s, u"correct horse"_s)
    {
    }

    CouchCloudDatabase::Configuration configuration() const
    {
        return server().configuration(databaseName, user, password, key);
    }
    std::unique_ptr<CouchCloudDatabase> device(CouchCloudDatabase::Configuration configuration) const
    {
        return std::make_unique<CouchCloudDatabase>(std::move(configuration));
    }
    std::unique_ptr<CouchCloudDatabase> device() const { return device(configuration()); }

    QJsonObject serverDocument(const QString &id)
    {
        const auto answer = server().admin("GET", '/' + databaseName.toUtf8() + '/' + QUrl::toPercentEncoding(id)
                                                      + "?attachments=true");
        return QJsonDocument::fromJson(answer.body).object();
    }

    const QByteArray key = RecordCipher::makeKey();
    QTemporaryDir files;

};


// Each end of the changes feed's wait: news is fetched, no news is waited for again, and only a
// real fault counts as a failure. A wait that ran out of time with nothing heard is no fault: a
// server that holds back its heartbeat lines ends every quiet wait that way.
TEST(CouchCloudDatabaseWatchTest, EachEndOfTheChangesFeedsWait)
{
    using Kind = Cloud::WatchEvent::Kind;
    const struct
    {
        const char *name;
        int status;
        QNetworkReply::NetworkError error;
        QByteArray body;
        Kind kind;
    } cases[] = {
        {"News", 200, QNetworkReply::NoError, R"({"results":[{"seq":"2-x","id":"a"}],"last_seq":"2-x"})", Kind::changed},
        {"QuietEnd", 200, QNetworkReply::NoError, R"({"results":[],"last_seq":"1-x"})", Kind::quiet},
        {"UnreadableIsNews", 200, QNetworkReply::NoError, "\n\n{", Kind::changed},
        {"TimedOutWithNothingHeard", 0, QNetworkReply::OperationCanceledError, {}, Kind::quiet},
        {"ServerGone", 0, QNetworkReply::ConnectionRefusedError, {}, Kind::failed},
        {"LoginRefused", 401, QNetworkReply::AuthenticationRequiredError, R"({"error":"unauthorized"})", Kind::failed},
        {"ServerError", 500, QNetworkReply::InternalServerError, R"({"error":"unknown"})", Kind::failed},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CouchCloudDatabase::watchEventOf(row.status, int(row.error), row.body).kind, row.kind);
    }
}

TEST_F(CouchCloudDatabaseTest, SavesFetchesInPagesAndDeletes)
{
    auto a = device();
    auto b = device();
    ASSERT_EQ(a->accountStatus().value(), Cloud::AccountStatus::available);
    // Nothing yet: no zone, nothing to fetch.
    auto empty = b->fetchDatabaseChanges({});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->changedZones.isEmpty());
    EXPECT_FALSE(a->saveZone(zone));
    EXPECT_FALSE(b->saveZone(zone));   // a zone that exists is saved again without fuss

    // Five records, one with an image asset of arbitrary bytes.
    const QString imagePath = files.filePath(u"image.png"_s);
    const QByteArray image = QByteArray("\x89PNG\0\x01\x02 secret picture", 23).repeated(1000);
    {
        QFile file(imagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image);
    }
    QList<Record> saves;
    for (int i = 0; i < 5; ++i)
        saves.append(record(u"item.%1"_s.arg(i), u"secret payload %1"_s.arg(i).toUtf8()));
    saves[2].setAsset(u"image"_s, imagePath);
    auto saved = a->modifyRecords(saves, {});
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->saved.size(), 5);
    EXPECT_TRUE(saved->failedSaves.isEmpty());
    QHash<QString, QString> tags;
    for (const Record &r : saved->saved) {
        EXPECT_FALSE(r.changeTag().isEmpty());
        tags.insert(r.id().recordName, r.changeTag());
    }

    // The server holds ciphertext only: neither the payload nor the picture is readable there.
    const QJsonObject stored = serverDocument(u"Clipboard/item.2"_s);
    const QByteArray storedText = QJsonDocument(stored).toJson();
    EXPECT_FALSE(storedText.contains("secret payload"));
    const QByteArray storedImage = QByteArray::fromBase64(
        stored.value(u"_attachments"_s).toObject().value(u"image"_s).toObject().value(u"data"_s).toString().toLatin1());
    EXPECT_GE(storedImage.size(), image.size());
    EXPECT_FALSE(storedImage.contains("secret picture"));

    // The other device reads them back in pages of two.
    auto changes = b->fetchDatabaseChanges({});
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->changedZones, QStringList{zone});
    EXPECT_TRUE(changes->deletedZones.isEmpty());
    QString token;
    const Fetched all = fetchAll(*b, token, 2);
    EXPECT_GE(all.pages, 3);
    ASSERT_EQ(all.modified.size(), 5);
    for (const Record &r : std::as_const(all.modified)) {
        SCOPED_TRACE(r.id().recordName.toStdString());
        EXPECT_EQ(r.recordType(), u"Item"_s);
        EXPECT_EQ(r.changeTag(), tags.value(r.id().recordName));
        const int index = r.id().recordName.mid(5).toInt();
        EXPECT_EQ(r.encryptedValue(u"payload"_s), u"secret payload %1"_s.arg(index).toUtf8());
        EXPECT_EQ(all.images.value(r.id().recordName), index == 2 ? image : QByteArray());
    }

    // Since that token: one change and one deletion, nothing else; then nothing at all.
    Record changed = record(u"item.1"_s, "changed payload", tags.value(u"item.1"_s));
    auto modified = a->modifyRecords({changed}, {RecordID{zone, u"item.3"_s}});
    ASSERT_TRUE(modified);
    EXPECT_EQ(modified->saved.size(), 1);
    EXPECT_EQ(modified->deleted, QList<RecordID>{RecordID(zone, u"item.3"_s)});
    const Fetched since = fetchAll(*b, token, 2);
    ASSERT_EQ(since.modified.size(), 1);
    EXPECT_EQ(since.modified.first().encryptedValue(u"payload"_s), QByteArray("changed payload"));
    EXPECT_EQ(since.deleted, QList<RecordID>{RecordID(zone, u"item.3"_s)});
    const Fetched nothing = fetchAll(*b, token, 2);
    EXPECT_TRUE(nothing.modified.isEmpty());
    EXPECT_TRUE(nothing.deleted.isEmpty());
    EXPECT_EQ(server().liveDocumentCount(databaseName, u"Clipboard/"_s), 4);
}

// Fetched images are handed out as files in a private folder of the system's temporary folder: it
// exists only while such files are handed out, and nothing of it outlives the connection.
TEST_F(CouchCloudDatabaseTest, TheTemporaryFolderHoldsOnlyTheImagesHandedOut)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QByteArray previous = qgetenv("TMPDIR");
    const bool hadPrevious = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("TMPDIR", temporary.path().toLocal8Bit());
    const auto restore = qScopeGuard([&] {
        if (hadPrevious)
            qputenv("TMPDIR", previous);
        else
            qunsetenv("TMPDIR");
    });
    const auto leftInTemporary = [&] {
        QStringList left;
        QDirIterator it(temporary.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            left.append(it.next());
        return left;
    };

    const QString imagePath = files.filePath(u"image.png"_s);
    {
        QFile file(imagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("picture bytes").repeated(100));
    }
    {
        auto writer = device();
        ASSERT_FALSE(writer->saveZone(zone));
        QList<Record> saves{record(u"item.1"_s, "one"), record(u"item.2"_s, "two")};
        saves[0].setAsset(u"image"_s, imagePath);
        ASSERT_TRUE(writer->modifyRecords(saves, {}));

        auto reader = device();
        EXPECT_EQ(leftInTemporary(), QStringList()) << "made before anything was handed out";
        auto page = reader->fetchZoneChanges(zone, {}, 10);
        ASSERT_TRUE(page);
        ASSERT_EQ(page->modified.size(), 2);
        QStringList handedOut;
        for (const Record &fetched : page->modified) {
            if (fetched.assets().contains(u"image"_s))
                handedOut.append(fetched.assets().value(u"image"_s));
        }
        ASSERT_EQ(handedOut.size(), 1);
        EXPECT_TRUE(handedOut.constFirst().startsWith(temporary.path() + u'/'));

        // The next call takes the files back, and the folder with them.
        page = reader->fetchZoneChanges(zone, page->token, 10);
        ASSERT_TRUE(page);
        EXPECT_EQ(leftInTemporary(), QStringList());

        // Handed out again, then the connection ends, as at quit.
        page = reader->fetchZoneChanges(zone, {}, 10);
        ASSERT_TRUE(page);
        EXPECT_FALSE(leftInTemporary().isEmpty());
    }
    EXPECT_EQ(leftInTemporary(), QStringList());
}

TEST_F(CouchCloudDatabaseTest, RefusedSavesComeBackWithTheServerRecord)
{
    auto a = device();
    auto b = device();
    // Before the zone exists, every record fails for the zone.
    auto early = a->modifyRecords({record(u"item.x"_s, "x")}, {RecordID{zone, u"item.y"_s}});
    ASSERT_TRUE(early);
    ASSERT_EQ(early->failedSaves.size(), 1);
    EXPECT_EQ(early->failedSaves.first().second.code, ErrorCode::zoneNotFound);
    ASSERT_EQ(early->failedDeletes.size(), 1);
    EXPECT_EQ(early->failedDeletes.first().second.code, ErrorCode::zoneNotFound);

    ASSERT_FALSE(a->saveZone(zone));
    auto first = a->modifyRecords({record(u"item.x"_s, "from A")}, {});
    ASSERT_TRUE(first);
    ASSERT_EQ(first->saved.size(), 1);
    const QString tag = first->saved.first().changeTag();

    // B changes it first, with a picture.
    const QString imagePath = files.filePath(u"b.png"_s);
    {
        QFile file(imagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("picture from B");
    }
    Record fromB = record(u"item.x"_s, "from B", tag);
    fromB.setAsset(u"image"_s, imagePath);
    auto second = b->modifyRecords({fromB}, {});
    ASSERT_TRUE(second);
    ASSERT_EQ(second->saved.size(), 1);
    const QString newTag = second->saved.first().changeTag();

    // A's saves on the old tag, or on none, are refused with B's version; one on a tag of a record
    // the server never had, and a deletion of such a record, are unknown items.
    const struct
    {
        Record save;
        ErrorCode code;
        bool withServerRecord;
    } cases[] = {
        {record(u"item.x"_s, "A again", tag), ErrorCode::serverRecordChanged, true},
        {record(u"item.x"_s, "A anew"), ErrorCode::serverRecordChanged, true},
        {record(u"item.never"_s, "lost", tag), ErrorCode::unknownItem, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.save.encryptedValue(u"payload"_s)->toStdString());
        auto result = a->modifyRecords({c.save}, {});
        ASSERT_TRUE(result);
        ASSERT_EQ(result->failedSaves.size(), 1);
        const Cloud::Error &failure = result->failedSaves.first().second;
        EXPECT_EQ(failure.code, c.code);
        ASSERT_EQ(failure.serverRecord != nullptr, c.withServerRecord);
        if (c.withServerRecord) {
            EXPECT_EQ(failure.serverRecord->changeTag(), newTag);
            EXPECT_EQ(failure.serverRecord->encryptedValue(u"payload"_s), QByteArray("from B"));
            EXPECT_EQ(fileBytes(failure.serverRecord->asset(u"image"_s).value_or(QString())), QByteArray("picture from B"));
        }
    }
    auto missing = a->modifyRecords({}, {RecordID{zone, u"item.never"_s}});
    ASSERT_TRUE(missing);
    ASSERT_EQ(missing->failedDeletes.size(), 1);
    EXPECT_EQ(missing->failedDeletes.first().second.code, ErrorCode::unknownItem);

    // On B's tag the save goes through, and a deletion needs no tag at all.
    auto resolved = a->modifyRecords({record(u"item.x"_s, "merged", newTag)}, {});
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->saved.size(), 1);
    auto deleted = b->modifyRecords({}, {RecordID{zone, u"item.x"_s}});
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->deleted.size(), 1);
}

TEST_F(CouchCloudDatabaseTest, OversizeDocumentFailsAloneAndTheRestIsSaved)
{
    auto a = device();
    ASSERT_FALSE(a->saveZone(zone));
    const QString bigPath = files.filePath(u"big.png"_s);
    {
        QFile file(bigPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(CouchTestServer::maxDocumentBytes + 1000, 'x'));
    }
    Record big = record(u"item.big"_s, "big");
    big.setAsset(u"image"_s, bigPath);
    Record gone = record(u"item.gone"_s, "gone");
    gone.setAsset(u"image"_s, files.filePath(u"nothing-here.png"_s));
    auto result = a->modifyRecords({record(u"item.a"_s, "a"), big, record(u"item.b"_s, "b"), gone}, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->saved.size(), 2);
    ASSERT_EQ(result->failedSaves.size(), 2);
    for (const auto &[failed, error] : result->failedSaves) {
        SCOPED_TRACE(failed.id().recordName.toStdString());
        EXPECT_EQ(error.code, failed.id().recordName == u"item.big"_s ? ErrorCode::limitExceeded
                                                                      : ErrorCode::assetFileNotFound);
    }
    EXPECT_EQ(server().liveDocumentCount(databaseName, u"Clipboard/"_s), 2);
}

TEST_F(CouchCloudDatabaseTest, RefusalsOfTheServerMapOntoTheLayersCodes)
{
    ASSERT_TRUE(server().addUser(u"stranger"_s, u"pw"_s));
    const auto session = [&](const QByteArray &name, const QByteArray &secret) {
        CouchTransport transport(10s);
        CouchTransport::Request login;
        login.method = "POST";
        login.url = QUrl(server().url().toString() + u"/_session"_s);
        login.headers = {{"Content-Type", "application/json"}};
        login.body = "{\"name\":\"" + name + "\",\"password\":\"" + secret + "\"}";
        for (const QByteArray &header : transport.exchange(login).setCookies) {
            if (header.startsWith("AuthSession="))
                return header.mid(12, header.indexOf(';') - 12);
        }
        return QByteArray();
    };
    const auto with = [&](auto change) {
        CouchCloudDatabase::Configuration configured = configuration();
        change(configured);
        return configured;
    };
    const struct
    {
        const char *name;
        CouchCloudDatabase::Configuration configuration;
        std::optional<ErrorCode> account;    // none: the account is available
        std::optional<ErrorCode> fetch;      // none: the fetch succeeds
    } cases[] = {
        {"right password", configuration(), std::nullopt, std::nullopt},
        {"wrong password", with([](auto &c) { c.password = u"wrong"_s; }), ErrorCode::notAuthenticated,
         ErrorCode::notAuthenticated},
        {"session cookie", with([&](auto &c) { c.password.clear(); c.sessionCookie = session(user.toUtf8(), password.toUtf8()); }),
         std::nullopt, std::nullopt},
        {"not a member", with([](auto &c) { c.user = u"stranger"_s; c.password = u"pw"_s; }), std::nullopt,
         ErrorCode::notAuthenticated},
        {"missing database", with([](auto &c) { c.database = u"userdb-nobody"_s; }), std::nullopt,
         ErrorCode::zoneNotFound},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto database = device(c.configuration);
        const auto account = database->accountStatus();
        if (c.account) {
            ASSERT_FALSE(account);
            EXPECT_EQ(account.error().code, *c.account);
        } else {
            ASSERT_TRUE(account);
            EXPECT_EQ(*account, Cloud::AccountStatus::available);
        }
        const auto fetched = database->fetchDatabaseChanges({});
        const auto modified = database->modifyRecords({record(u"item.a"_s, "a")}, {});
        if (c.fetch) {
            ASSERT_FALSE(fetched);
            EXPECT_EQ(fetched.error().code, *c.fetch);
            ASSERT_FALSE(modified);
            EXPECT_EQ(modified.error().code, *c.fetch);
            EXPECT_FALSE(fetched.error().description.contains(c.configuration.password))
                << "never shows the password";
        } else {
            EXPECT_TRUE(fetched);
            EXPECT_TRUE(modified);
        }
    }
    // Without any credentials the server says nobody is signed in.
    auto anonymous = device(with([](auto &c) { c.user.clear(); c.password.clear(); }));
    EXPECT_EQ(anonymous->accountStatus().value(), Cloud::AccountStatus::noAccount);
}

TEST_F(CouchCloudDatabaseTest, DeletedZoneIsSeenAlsoAfterItCameBack)
{
    auto a = device();
    auto b = device();
    ASSERT_FALSE(a->saveZone(zone));
    ASSERT_TRUE(a->modifyRecords({record(u"item.1"_s, "one"), record(u"item.2"_s, "two")}, {}));
    const auto before = b->fetchDatabaseChanges({});
    ASSERT_TRUE(before);
    QString zoneToken;
    EXPECT_EQ(fetchAll(*b, zoneToken, 10).modified.size(), 2);

    ASSERT_FALSE(a->deleteZone(zone));
    EXPECT_EQ(server().liveDocumentCount(databaseName, u"Clipboard/"_s), 0);
    auto gone = b->fetchDatabaseChanges(before->token);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->deletedZones, QStringList{zone});
    EXPECT_TRUE(gone->changedZones.isEmpty());
    const auto again = a->deleteZone(zone);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, ErrorCode::zoneNotFound);

    // Made anew with one record: still a deletion for a device that knew the old zone, and its
    // documents that went with the zone are not deletions of their own.
    ASSERT_FALSE(a->saveZone(zone));
    ASSERT_TRUE(a->modifyRecords({record(u"item.3"_s, "three")}, {}));
    auto back = b->fetchDatabaseChanges(before->token);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->deletedZones, QStringList{zone});
    EXPECT_EQ(back->changedZones, QStringList{zone});
    QString fresh;
    const Fetched all = fetchAll(*b, fresh, 10);
    ASSERT_EQ(all.modified.size(), 1);
    EXPECT_EQ(all.modified.first().id().recordName, u"item.3"_s);
    EXPECT_TRUE(all.deleted.isEmpty());
    auto settled = b->fetchDatabaseChanges(back->token);
    ASSERT_TRUE(settled);
    EXPECT_TRUE(settled->deletedZones.isEmpty());
}

TEST_F(CouchCloudDatabaseTest, AnotherKeyReadsNothing)
{
    auto a = device();
    ASSERT_FALSE(a->saveZone(zone));
    ASSERT_TRUE(a->modifyRecords({record(u"item.1"_s, "one")}, {}));
    auto other = device(server().configuration(databaseName, user, password, RecordCipher::makeKey()));
    QString token;
    const Fetched read = fetchAll(*other, token, 10);
    ASSERT_EQ(read.modified.size(), 1);
    EXPECT_FALSE(read.modified.first().encryptedValue(u"payload"_s));
}

// --- Without a server of the protocol ----------------------------------------------------------------

class CouchCloudDatabaseConfigurationTest : public ApplicationTest
{
};

TEST_F(CouchCloudDatabaseConfigurationTest, HttpsUnlessOnThisMachine)
{
    const struct
    {
        const char *server;
        qsizetype keyBytes;
        bool usable;
    } cases[] = {
        {"https://couch.example.com:6984", 32, true},
        {"https://couch.example.com/db-proxy/", 32, true},
        {"http://127.0.0.1:5984", 32, true},
        {"http://localhost:5984", 32, true},
        {"http://[::1]:5984", 32, true},
        {"http://couch.example.com:5984", 32, false},
        {"http://10.0.0.2:5984", 32, false},
        {"https://alice:secret@couch.example.com", 32, false},
        {"ftp://couch.example.com", 32, false},
        {"https://couch.example.com", 16, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server);
        CouchCloudDatabase::Configuration configuration;
        configuration.server = QUrl(QString::fromLatin1(c.server));
        configuration.database = u"userdb-alice"_s;
        configuration.user = u"alice"_s;
        configuration.password = u"secret"_s;
        configuration.encryptionKey = QByteArray(c.keyBytes, '\x07');
        const std::optional<QString> problem = CouchCloudDatabase::configurationProblem(configuration);
        EXPECT_EQ(!problem, c.usable);
        if (problem) {
            // Refused before anything is sent.
            CouchCloudDatabase database(configuration);
            const auto account = database.accountStatus();
            ASSERT_FALSE(account);
            EXPECT_EQ(account.error().description, *problem);
            EXPECT_FALSE(problem->contains(u"secret"_s));
        }
    }
}

// A server that answers every request with one canned response, or never.
class CannedServer
{
public:
    explicit CannedServer(QByteArray response) : m_response(std::move(response))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    if (!m_response.isEmpty())
                        socket->write(m_response);
                });
            }
        });
    }
    QUrl url() const { return QUrl(u"http://127.0.0.1:%1"_s.arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
    QByteArray m_response;
};

class CouchCloudDatabaseAnswersTest : public ApplicationTest
{
};

TEST_F(CouchCloudDatabaseAnswersTest, MapsStatusesTimeoutsAndRetryAfter)
{
    const auto answer = [](const char *status, const char *extra = "") -> QByteArray {
        const QByteArray body = "{\"error\":\"x\",\"reason\":\"y\"}";
        return "HTTP/1.1 " + QByteArray(status) + "\r\nContent-Type: application/json\r\nContent-Length: "
               + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
    };
    const struct
    {
        const char *name;
        QByteArray response;   // empty: the server never answers
        ErrorCode code;
        std::optional<std::chrono::seconds> retryAfter;
    } cases[] = {
        {"401", answer("401 Unauthorized"), ErrorCode::notAuthenticated, std::nullopt},
        {"403", answer("403 Forbidden"), ErrorCode::notAuthenticated, std::nullopt},
        {"404 of the database", answer("404 Object Not Found"), ErrorCode::zoneNotFound, std::nullopt},
        {"413", answer("413 Request Entity Too Large"), ErrorCode::limitExceeded, std::nullopt},
        {"429", answer("429 Too Many Requests", "Retry-After: 12\r\n"), ErrorCode::requestRateLimited, 12s},
        {"500", answer("500 Internal Server Error"), ErrorCode::serviceUnavailable, std::nullopt},
        {"503 with a delay", answer("503 Service Unavailable", "Retry-After: 7\r\n"), ErrorCode::serviceUnavailable, 7s},
        {"507, a full database", answer("507 Insufficient Storage"), ErrorCode::quotaExceeded, std::nullopt},
        {"silence", QByteArray(), ErrorCode::networkFailure, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CannedServer canned(c.response);
        CouchCloudDatabase::Configuration configuration;
        configuration.server = canned.url();
        configuration.database = u"userdb-alice"_s;
        configuration.user = u"alice"_s;
        configuration.password = u"secret"_s;
        configuration.encryptionKey = RecordCipher::makeKey();
        configuration.timeout = 300ms;
        CouchCloudDatabase database(configuration);
        // The call waits on this thread's caller; the canned server answers on this thread's loop.
        auto call = std::async(std::launch::async, [&] { return database.fetchDatabaseChanges({}); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return call.wait_for(0s) == std::future_status::ready; }, 10'000));
        const auto result = call.get();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, c.code);
        EXPECT_EQ(result.error().retryAfter, c.retryAfter);
    }

    // Nothing listening: the network is unavailable, which is worth trying again.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    CouchCloudDatabase::Configuration configuration;
    configuration.server = QUrl(u"http://127.0.0.1:%1"_s.arg(closed.serverPort()));
    closed.close();
    configuration.database = u"userdb-alice"_s;
    configuration.encryptionKey = RecordCipher::makeKey();
    CouchCloudDatabase database(configuration);
    const auto result = database.fetchDatabaseChanges({});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ErrorCode::networkUnavailable);
    EXPECT_TRUE(result.error().isRetryable());
}

// The largest resident size since the last reset, in KiB (Linux).
qint64 peakResidentKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void resetPeakResident()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

TEST_F(CouchCloudDatabaseAnswersTest, OversizedAndEndlessAnswersAreServerFailuresAndNothingIsApplied)
{
    const QByteArray streamHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
    const QByteArray row = R"({"seq":"1-x","id":"Clipboard/item.A","changes":[{"rev":"1-a"}]},)";
    const QByteArray oneChange =
        R"({"results":[{"seq":"1-x","id":"Clipboard/item.A","changes":[{"rev":"1-a"}],"doc":{"_id":"Clipboard/item.A",)"
        R"("_rev":"1-a","type":"Item","values":{},"_attachments":{"image":{"stub":true,"length":3000000}}}}],"last_seq":"1-x"})";
    using Plan = StreamingCouchServer::Plan;
    const struct
    {
        const char *name;
        std::function<Plan(const QByteArray &)> plan;
        std::chrono::milliseconds fetchTimeLimit;
        QString description;
    } cases[] = {
        {"FeedOverTheBound",
         [&](const QByteArray &) { return Plan{streamHead + R"({"results":[)", row, 32 << 20, 0, "]}"}; },
         60s, u"The sync server's answer was too large."_s},
        // Spaces before the JSON, in chunks: no length is declared, and every byte is valid.
        {"ChunkedOverTheBound",
         [&](const QByteArray &) { return StreamingCouchServer::chunkedJson(32 << 20, R"({"results":[],"last_seq":"1-x"})"); },
         60s, u"The sync server's answer was too large."_s},
        {"DeclaredOverTheBound",
         [&](const QByteArray &) {
             return Plan{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 900000000\r\n\r\n",
                         row, 32 << 20, 0, {}};
         },
         60s, u"The sync server's answer was too large."_s},
        {"FeedThatNeverEnds",
         [&](const QByteArray &) { return Plan{streamHead + R"({"results":[)", row, qint64(row.size()) * 1000, 20, "]}"}; },
         1500ms, u"The sync server took too long to send its changes."_s},
        {"AttachmentOverItsBound",
         [&](const QByteArray &path) {
             if (path.contains("_changes"))
                 return Plan{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                 + QByteArray::number(oneChange.size()) + "\r\n\r\n" + oneChange};
             return Plan{"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n",
                         QByteArray(64 * 1024, 'x'), 3 << 20, 0, {}};
         },
         60s, u"The sync server's answer was too large."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StreamingCouchServer server(c.plan);
        CouchCloudDatabase::Configuration configuration;
        configuration.server = server.url();
        configuration.database = u"userdb-alice"_s;
        configuration.user = u"alice"_s;
        configuration.password = u"secret"_s;
        configuration.encryptionKey = RecordCipher::makeKey();
        configuration.maxResponseBytes = 1 << 20;
        configuration.maxAssetBytes = 2 << 20;
        configuration.fetchTimeLimit = c.fetchTimeLimit;
        CouchCloudDatabase database(configuration);
        QElapsedTimer clock;
        clock.start();
        auto call = std::async(std::launch::async, [&] { return database.fetchZoneChanges(zone, {}, 100); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return call.wait_for(0s) == std::future_status::ready; }, 30'000));
        const auto page = call.get();
        ASSERT_FALSE(page) << "a page came back: something partial was applied";
        EXPECT_EQ(page.error().code, ErrorCode::serviceUnavailable);
        EXPECT_TRUE(page.error().isRetryable());
        EXPECT_EQ(page.error().description, c.description);
        EXPECT_LT(clock.elapsed(), 10'000);
        EXPECT_LT(server.bytesSent(), qint64(32) << 20) << "the client stopped reading when it gave up";
    }
}

TEST_F(CouchCloudDatabaseAnswersTest, PeakMemoryAgainstAServerSending300MB)
{
    // With the default bounds: the feed is given up at 64 MiB, so what the client holds stays near that.
    const QByteArray row = R"({"seq":"1-x","id":"Clipboard/item.A","changes":[{"rev":"1-a"}]},)";
    StreamingCouchServer server([&](const QByteArray &) {
        return StreamingCouchServer::Plan{
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"results\":[",
            row.repeated(1000), qint64(300) << 20, 0, "]}"};
    });
    CouchCloudDatabase::Configuration configuration;
    configuration.server = server.url();
    configuration.database = u"userdb-alice"_s;
    configuration.encryptionKey = RecordCipher::makeKey();
    CouchCloudDatabase database(configuration);
    resetPeakResident();
    const qint64 before = peakResidentKiB();
    auto call = std::async(std::launch::async, [&] { return database.fetchZoneChanges(zone, {}, 100); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.wait_for(0s) == std::future_status::ready; }, 60'000));
    const auto page = call.get();
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().code, ErrorCode::serviceUnavailable);
    const qint64 peakMiB = (peakResidentKiB() - before) / 1024;
    std::printf("[          ] sync fetch against a server sending 300 MB: %lld MiB sent before the client "
                "gave up, peak resident memory %lld MiB above the start\n",
                static_cast<long long>(server.bytesSent() >> 20), static_cast<long long>(peakMiB));
    EXPECT_LT(server.bytesSent(), qint64(100) << 20);
}

TEST(RecordCipherTest, OpensOnlyWithItsKeyAndContext)
{
    const QByteArray key = RecordCipher::makeKey();
    RecordCipher cipher(key);
    RecordCipher other(RecordCipher::makeKey());
    const QByteArray plain("some clipboard text");
    const QByteArray sealed = cipher.seal(plain, "doc/value/payload");
    EXPECT_NE(sealed, cipher.seal(plain, "doc/value/payload")) << "a fresh nonce each time";
    EXPECT_EQ(cipher.open(sealed, "doc/value/payload"), plain);
    QByteArray altered = sealed;
    altered[altered.size() - 1] = char(altered.at(altered.size() - 1) ^ 1);
    const struct
    {
        const char *name;
        const RecordCipher &cipher;
        QByteArray sealed;
        QByteArrayView context;
    } refused[] = {
        {"another key", other, sealed, "doc/value/payload"},
        {"another document", cipher, sealed, "other/value/payload"},
        {"altered", cipher, altered, "doc/value/payload"},
        {"cut", cipher, sealed.left(20), "doc/value/payload"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.cipher.open(c.sealed, c.context));
    }
    EXPECT_FALSE(RecordCipher(QByteArray(16, 'k')).isValid());
}

} // namespace

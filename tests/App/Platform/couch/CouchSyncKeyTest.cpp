// The one record key of a user's database, derived from the sync passphrase on every device, and
// the wait for the server's news: against a real server of CouchDB's protocol (pouchdb-server in
// memory).

#include "App/Platform/couch/CouchSyncKey.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "App/Platform/couch/CouchCloudDatabase.h"
#include "App/Platform/couch/RecordCipher.h"
#include "Kit/Support/Json.h"
#include "tests/support/CouchServerTest.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class CouchSyncKeyTest : public CouchServerTest
{
protected:
    CouchSyncKeyTest()
        : CouchServerTest(u"keydb-"_s, u"keyowner"_s, u"account password"_s)
    {
    }

    // A device's connection before it has a key, as a device starts.
    std::unique_ptr<CouchCloudDatabase> keyless() const
    {
        CouchCloudDatabase::Configuration configuration =
            s_server->configuration(databaseName, user, password, QByteArray(RecordCipher::keyBytes, 'k'));
        configuration.encryptionKey.clear();
        return std::make_unique<CouchCloudDatabase>(configuration);
    }
    std::unique_ptr<CouchCloudDatabase> withKey(const QByteArray &key) const
    {
        return std::make_unique<CouchCloudDatabase>(s_server->configuration(databaseName, user, password, key));
    }
};

TEST(CouchSyncKeyDerivationTest, SamePassphraseAndSaltGiveTheSameKey)
{
    const QByteArray salt(CouchSyncKey::saltBytes, 's');
    const quint64 ops = 2;                 // libsodium's interactive limits
    const quint64 memory = 64ull << 20;
    const QByteArray key = CouchSyncKey::derive("correct horse", salt, ops, memory);
    ASSERT_EQ(key.size(), RecordCipher::keyBytes);
    EXPECT_EQ(CouchSyncKey::derive("correct horse", salt, ops, memory), key);
    EXPECT_NE(CouchSyncKey::derive("correct horsf", salt, ops, memory), key);
    EXPECT_NE(CouchSyncKey::derive("correct horse", QByteArray(CouchSyncKey::saltBytes, 't'), ops, memory), key);
    // Lighter than Argon2id takes, heavier than the interactive limits, or a salt of another size: no key.
    EXPECT_TRUE(CouchSyncKey::derive("correct horse", salt, 0, memory).isEmpty());
    EXPECT_TRUE(CouchSyncKey::derive("correct horse", salt, ops + 1, memory).isEmpty());
    EXPECT_TRUE(CouchSyncKey::derive("correct horse", salt, ops, 8ull << 30).isEmpty());
    EXPECT_TRUE(CouchSyncKey::derive("correct horse", salt.left(8), ops, memory).isEmpty());
}

TEST_F(CouchSyncKeyTest, FirstDeviceWritesTheSaltOthersReadIt)
{
    auto first = keyless();
    auto second = keyless();
    const auto a = CouchSyncKey::establish(*first, "the passphrase", u"Clipboard"_s, false);
    ASSERT_TRUE(a) << qPrintable(a ? QString() : a.error().error.description);
    const auto stored = first->readSharedDocument(CouchSyncKey::documentID);
    ASSERT_TRUE(stored && *stored);
    const QByteArray document = **stored;

    // The second device reads the same document and gets the same key; the document did not change.
    const auto b = CouchSyncKey::establish(*second, "the passphrase", u"Clipboard"_s, false);
    ASSERT_TRUE(b);
    EXPECT_EQ(b.value(), a.value());
    const auto again = second->readSharedDocument(CouchSyncKey::documentID);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, document);

    // Neither the passphrase nor the key is in the database.
    EXPECT_FALSE(document.contains("the passphrase"));
    EXPECT_FALSE(document.contains(a.value()));
    EXPECT_FALSE(document.contains(a.value().toBase64()));

    // A wrong passphrase is told apart from every other failure, and gives no key.
    const auto wrong = CouchSyncKey::establish(*second, "another passphrase", u"Clipboard"_s, false);
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().wrongPassphrase);
    EXPECT_EQ(wrong.error().error.description, u"the sync passphrase does not open this database"_s);

    // Records sealed by one device open on the other.
    Cloud::Record record(u"Item"_s, Cloud::RecordID{u"Clipboard"_s, u"item.1"_s});
    record.setEncryptedValue(u"payload"_s, QByteArray("payload bytes"));
    auto writer = withKey(a.value());
    ASSERT_FALSE(writer->saveZone(u"Clipboard"_s));
    ASSERT_TRUE(writer->modifyRecords({record}, {}));
    auto reader = withKey(b.value());
    auto page = reader->fetchZoneChanges(u"Clipboard"_s, {}, 10);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->modified.size(), 1);
    EXPECT_EQ(page->modified.constFirst().encryptedValue(u"payload"_s), QByteArray("payload bytes"));
}

TEST_F(CouchSyncKeyTest, ADeviceThatLosesTheRaceReadsTheWinner)
{
    auto device = keyless();
    QByteArray winnerKey;
    const QByteArray winner = CouchSyncKey::makeDocument("the passphrase", &winnerKey);
    ASSERT_TRUE(device->createSharedDocument(CouchSyncKey::documentID, winner).value());
    // Another device that made its own document a moment later is refused, and keeps the winner's.
    EXPECT_FALSE(device->createSharedDocument(CouchSyncKey::documentID, CouchSyncKey::makeDocument("the passphrase", nullptr))
                     .value());
    const auto key = CouchSyncKey::establish(*device, "the passphrase", u"Clipboard"_s, false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key.value(), winnerKey);

    // Names that are records, zone markers or CouchDB's own are refused.
    for (const QString &id : {u"Clipboard/item.1"_s, u"zone.Clipboard"_s, u"_design/x"_s, QString()})
        EXPECT_FALSE(device->readSharedDocument(id)) << qPrintable(id);
}

// A key document the server changed to ask for another derivation is refused before any work, and
// not blamed on the passphrase; lighter limits than this app writes are tried as they are.
TEST_F(CouchSyncKeyTest, AKeyDocumentNotMadeByThisAppIsRefusedAtOnce)
{
    const QByteArray made = CouchSyncKey::makeDocument("the passphrase", nullptr);
    const auto original = Json::parse(made);
    ASSERT_TRUE(original && original->is_object());
    const struct
    {
        const char *name;
        std::function<void(Json::Value &)> tamper;
        bool foreign;
    } cases[] = {
        // libsodium's sensitive limits: a gigabyte and seconds of work on every start.
        {"strongest limits", [](Json::Value &d) { d["opslimit"] = 4u; d["memlimit"] = quint64(1) << 30; }, true},
        {"one more pass", [](Json::Value &d) { d["opslimit"] = d["opslimit"].get<quint64>() + 1; }, true},
        {"one more KiB", [](Json::Value &d) { d["memlimit"] = d["memlimit"].get<quint64>() + 1024; }, true},
        {"another algorithm", [](Json::Value &d) { d["kdf"] = "argon2i13"; }, true},
        {"lighter limits", [](Json::Value &d) { d["opslimit"] = 1u; d["memlimit"] = 8192u; }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value document = *original;
        c.tamper(document);
        const auto key = CouchSyncKey::keyFromDocument(Json::write(document), "the passphrase");
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error().foreignDocument, c.foreign);
        // Lighter limits give another key, which does not open the check value sealed with this one.
        EXPECT_EQ(key.error().wrongPassphrase, !c.foreign);
        if (c.foreign) {
            EXPECT_EQ(key.error().error.description, u"the sync key on the server was not made by Orbelle"_s);
        }
    }

    // The same from the server, as a device starts.
    Json::Value strongest = *original;
    strongest["opslimit"] = 4u;
    strongest["memlimit"] = quint64(1) << 30;
    auto device = keyless();
    ASSERT_TRUE(device->createSharedDocument(CouchSyncKey::documentID, Json::write(strongest)).value());
    const auto key = CouchSyncKey::establish(*device, "the passphrase", u"Clipboard"_s, false);
    ASSERT_FALSE(key);
    EXPECT_TRUE(key.error().foreignDocument);
    EXPECT_FALSE(key.error().wrongPassphrase);
    EXPECT_EQ(key.error().error.description, u"the sync key on the server was not made by Orbelle"_s);
}

// A key document the server lost is made anew only where no key was ever used: a new salt gives
// another key, which opens none of the records sealed with the lost one. Otherwise nothing is
// written and the device is told the key is missing.
TEST_F(CouchSyncKeyTest, ALostKeyDocumentIsMadeAnewOnlyForAnEmptyDatabaseByADeviceThatNeverSynced)
{
    const struct
    {
        const char *name;
        bool records;            // a record sealed with the lost key is on the server
        bool zoneDeleted;        // ... and went with its zone since
        bool deviceHasSynced;
        bool made;
    } cases[] = {
        {"new device, empty database", false, false, false, true},
        {"new device, records sealed with the lost key", true, false, false, false},
        {"device that synced, empty database", false, false, true, false},
        {"device that synced, records", true, false, true, false},
        {"new device, records gone with their zone", true, true, false, true},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString database = databaseName + u"-case"_s + QString::number(++index);
        ASSERT_TRUE(s_server->addDatabase(database, {user}));
        CouchCloudDatabase::Configuration configuration =
            s_server->configuration(database, user, password, QByteArray(RecordCipher::keyBytes, 'k'));
        configuration.encryptionKey.clear();
        CouchCloudDatabase device(configuration);
        const auto lost = CouchSyncKey::establish(device, "the passphrase", u"Clipboard"_s, false);
        ASSERT_TRUE(lost);
        if (c.records) {
            CouchCloudDatabase writer(s_server->configuration(database, user, password, lost.value()));
            ASSERT_FALSE(writer.saveZone(u"Clipboard"_s));
            Cloud::Record record(u"Item"_s, Cloud::RecordID{u"Clipboard"_s, u"item.1"_s});
            record.setEncryptedValue(u"payload"_s, QByteArray("sealed with the lost key"));
            ASSERT_TRUE(writer.modifyRecords({record}, {}));
            if (c.zoneDeleted) {
                ASSERT_FALSE(writer.deleteZone(u"Clipboard"_s));
            }
        }
        const int recordsBefore = s_server->liveDocumentCount(database, u"Clipboard/"_s);

        // The server loses the document.
        const QByteArray path = '/' + database.toUtf8() + '/' + QUrl::toPercentEncoding(CouchSyncKey::documentID);
        const auto stored = Json::parse(s_server->admin("GET", path).body);
        ASSERT_TRUE(stored && stored->contains("_rev"));
        const QByteArray revision = QByteArray::fromStdString(stored->at("_rev").get<std::string>());
        ASSERT_EQ(s_server->admin("DELETE", path + "?rev=" + revision).status, 200);

        const auto key = CouchSyncKey::establish(device, "the passphrase", u"Clipboard"_s, c.deviceHasSynced);
        EXPECT_EQ(s_server->liveDocumentCount(database, u"Clipboard/"_s), recordsBefore);
        if (c.made) {
            ASSERT_TRUE(key) << qPrintable(key.error().error.description);
            EXPECT_NE(key.value(), lost.value());
            EXPECT_EQ(s_server->admin("GET", path).status, 200);
            continue;
        }
        ASSERT_FALSE(key);
        EXPECT_TRUE(key.error().keyMissing);
        EXPECT_FALSE(key.error().wrongPassphrase);
        EXPECT_FALSE(key.error().foreignDocument);
        EXPECT_EQ(key.error().error.description, u"The sync key is missing on the sync server."_s);
        // Nothing was written in its place.
        EXPECT_EQ(s_server->admin("GET", path).status, 404);
    }
}

TEST_F(CouchSyncKeyTest, AWrongAccountPasswordIsNotAWrongPassphrase)
{
    CouchCloudDatabase::Configuration configuration =
        s_server->configuration(databaseName, user, u"not the password"_s, QByteArray(RecordCipher::keyBytes, 'k'));
    configuration.encryptionKey.clear();
    CouchCloudDatabase device(configuration);
    const auto key = CouchSyncKey::establish(device, "the passphrase", u"Clipboard"_s, false);
    ASSERT_FALSE(key);
    EXPECT_FALSE(key.error().wrongPassphrase);
    EXPECT_EQ(key.error().error.code, Cloud::ErrorCode::notAuthenticated);
}

// The longpoll: it answers when another device writes, and a cancelled wait calls nothing.
TEST_F(CouchSyncKeyTest, AWaitForNewsEndsWhenAnotherDeviceWrites)
{
    const QByteArray key = RecordCipher::makeKey();
    auto watcher = withKey(key);
    auto writer = withKey(key);
    ASSERT_FALSE(writer->saveZone(u"Clipboard"_s));
    auto page = watcher->fetchZoneChanges(u"Clipboard"_s, {}, 10);
    ASSERT_TRUE(page);

    struct Heard
    {
        std::mutex lock;
        QList<Cloud::WatchEvent::Kind> kinds;
    };
    auto heard = std::make_shared<Heard>();
    const auto listen = [heard](const Cloud::WatchEvent &event) {
        const std::lock_guard locker(heard->lock);
        heard->kinds.append(event.kind);
    };
    const auto count = [heard] {
        const std::lock_guard locker(heard->lock);
        return heard->kinds.size();
    };

    auto watch = watcher->watchChanges(u"Clipboard"_s, page->token, listen);
    ASSERT_TRUE(watch);
    // Nothing new: the wait stays open.
    QTest::qWait(300);
    EXPECT_EQ(count(), 0);

    Cloud::Record record(u"Item"_s, Cloud::RecordID{u"Clipboard"_s, u"item.9"_s});
    record.setEncryptedValue(u"payload"_s, QByteArray("news"));
    ASSERT_TRUE(writer->modifyRecords({record}, {}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return count() == 1; }, 10'000));
    {
        const std::lock_guard locker(heard->lock);
        EXPECT_EQ(heard->kinds.constFirst(), Cloud::WatchEvent::Kind::changed);
    }

    // A wait dropped before the news never reports it.
    page = watcher->fetchZoneChanges(u"Clipboard"_s, page->token, 10);
    ASSERT_TRUE(page);
    auto dropped = watcher->watchChanges(u"Clipboard"_s, page->token, listen);
    ASSERT_TRUE(dropped);
    QElapsedTimer timer;
    timer.start();
    dropped.reset();
    // Not a speed check: far less than the three-minute heartbeat, which dropping the wait must not sit out
    // (with room for a loaded sanitizer build).
    EXPECT_LT(timer.elapsed(), 10000);
    record.setChangeTag(QString());
    Cloud::Record other(u"Item"_s, Cloud::RecordID{u"Clipboard"_s, u"item.10"_s});
    other.setEncryptedValue(u"payload"_s, QByteArray("more news"));
    ASSERT_TRUE(writer->modifyRecords({other}, {}));
    QTest::qWait(500);
    EXPECT_EQ(count(), 1);

    // A server that is gone ends the wait with a failure.
    auto failing = watcher->watchChanges(u"Clipboard"_s, u"999999"_s, listen);
    ASSERT_TRUE(failing);
    s_server->stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return count() == 2; }, 10'000));
    {
        const std::lock_guard locker(heard->lock);
        EXPECT_EQ(heard->kinds.constLast(), Cloud::WatchEvent::Kind::failed);
    }
    // The next test gets a server again.
    s_startFailure = s_server->start();
}

} // namespace

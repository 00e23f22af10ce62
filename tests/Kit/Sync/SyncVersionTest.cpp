// The order of a record's versions, what the ledger takes and refuses, and the wrapped payload that
// carries a version inside the sealed value.

#include "Kit/Sync/SyncLedger.h"

#include <gtest/gtest.h>

#include "Kit/Sync/SyncPayload.h"
#include "Kit/Sync/SyncRecordName.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

const QString name = u"item.6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E09"_s;
const QString other = u"item.6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E0A"_s;

TEST(SyncVersionTest, CounterFirstThenTimeAndATieIsNotNewer)
{
    struct Case
    {
        SyncVersion incoming;
        SyncVersion known;
        bool newer;
    };
    const QList<Case> cases{
        {{2, 100, false}, {1, 900, false}, true},    // a higher counter wins over a later clock
        {{1, 900, false}, {2, 100, false}, false},
        {{3, 200, false}, {3, 100, false}, true},    // same counter: the later write
        {{3, 100, false}, {3, 200, false}, false},
        {{3, 100, false}, {3, 100, false}, false},   // the same version is not newer
        {{3, 100, true}, {3, 100, false}, false},    // nor is a deletion claiming the same version
        {{0, 0, false}, {0, 0, false}, false},       // two values written before versions
        {{1, 0, false}, {0, 0, false}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.incoming.counter << '/' << c.incoming.modifiedAt << " vs "
                                        << c.known.counter << '/' << c.known.modifiedAt);
        EXPECT_EQ(c.incoming.isNewerThan(c.known), c.newer);
    }
}

TEST(SyncVersionTest, TheLedgerTakesOnlyWhatIsNewerAndADeletionOutlastsForgetting)
{
    SyncLedger ledger;
    // Nothing known: anything is taken, also a value written before versions.
    EXPECT_TRUE(ledger.accepts(name, {}));
    EXPECT_TRUE(ledger.accepts(name, {5, 10, false}));
    // A value without a version leaves nothing to compare with.
    ledger.noteVersion(name, {});
    EXPECT_FALSE(ledger.versions.contains(name));

    ledger.noteVersion(name, {5, 10, false});
    EXPECT_FALSE(ledger.accepts(name, {5, 10, false}));   // the same again
    EXPECT_FALSE(ledger.accepts(name, {4, 99, false}));   // older
    EXPECT_FALSE(ledger.accepts(name, {}));               // written before versions: the oldest
    EXPECT_TRUE(ledger.accepts(name, {6, 1, false}));
    EXPECT_TRUE(ledger.accepts(other, {1, 1, false}));    // per record
    // Noting an older version keeps the newer.
    ledger.noteVersion(name, {3, 50, false});
    EXPECT_EQ(ledger.versions.value(name), (SyncVersion{5, 10, false}));
    // The next write goes past the newest seen.
    EXPECT_EQ(ledger.nextVersion(name, 77, true), (SyncVersion{6, 77, true}));
    EXPECT_EQ(ledger.nextVersion(other, 77, false), (SyncVersion{1, 77, false}));

    // A deletion refuses every value up to it, and forgetting the record keeps it.
    ledger.noteVersion(name, {6, 77, true});
    ledger.fingerprints.insert(name, u"abc"_s);
    ledger.forget(name);
    EXPECT_FALSE(ledger.fingerprints.contains(name));
    EXPECT_FALSE(ledger.accepts(name, {6, 50, false}));
    EXPECT_FALSE(ledger.accepts(name, {5, 999, false}));
    EXPECT_TRUE(ledger.accepts(name, {7, 1, false}));    // a later write brings it back
    // A live record's version goes with the rest when it is forgotten (it left by the cap).
    ledger.noteVersion(other, {2, 1, false});
    ledger.forget(other);
    EXPECT_FALSE(ledger.versions.contains(other));

    // A reset the server caused keeps the history; the ledger's other knowledge goes.
    ledger.zoneReady = true;
    ledger.fingerprints.insert(other, u"def"_s);
    ledger.resetKeepingVersions();
    EXPECT_FALSE(ledger.zoneReady);
    EXPECT_TRUE(ledger.fingerprints.isEmpty());
    EXPECT_FALSE(ledger.accepts(name, {6, 77, false}));

    // The versions survive the file.
    EXPECT_EQ(SyncLedger::fromJson(ledger.toJson()).value(), ledger);
    EXPECT_TRUE(ledger.toJson().contains(R"("versions":{)"));
    EXPECT_FALSE(SyncLedger::fromJson(R"({"versions":{"item.A":{"counter":"1","modifiedAt":0,"deleted":false}}})"));
    EXPECT_FALSE(SyncLedger::fromJson(R"({"versions":{"item.A":{"counter":1,"modifiedAt":0}}})"));
    EXPECT_TRUE(SyncLedger::fromJson(R"({"versions":null})").value().versions.isEmpty());
}

TEST(SyncVersionTest, WrappedPayloadsOpenOnlyAsTheirOwnRecord)
{
    const QByteArray value = R"({"id":"X","text":"a \"quoted\" text"})";
    const QByteArray wrapped = SyncPayload::wrap(name, {7, 1765000000123, false}, value);
    const auto opened = SyncPayload::unwrap(name, wrapped);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->version, (SyncVersion{7, 1765000000123, false}));
    EXPECT_EQ(opened->value, value);
    EXPECT_FALSE(opened->legacy);

    // A deletion has no value, whatever was passed.
    const QByteArray deletion = SyncPayload::wrap(name, {8, 5, true}, value);
    EXPECT_FALSE(deletion.contains("value"));
    const auto deleted = SyncPayload::unwrap(name, deletion);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->version, (SyncVersion{8, 5, true}));
    EXPECT_FALSE(deleted->value);

    // Moved to another record, or altered in form: not opened.
    EXPECT_FALSE(SyncPayload::unwrap(other, wrapped));
    EXPECT_FALSE(SyncPayload::unwrap(other, deletion));
    const QList<QByteArray> refused{
        "not json",
        "[1]",
        R"({"format":3,"record":")" + name.toUtf8() + R"(","counter":1,"modifiedAt":0,"deleted":true})",
        R"({"format":"2","record":")" + name.toUtf8() + R"(","counter":1,"modifiedAt":0,"deleted":true})",
        R"({"format":2,"counter":1,"modifiedAt":0,"deleted":true})",
        R"({"format":2,"record":")" + name.toUtf8() + R"(","counter":0,"modifiedAt":0,"deleted":true})",
        R"({"format":2,"record":")" + name.toUtf8() + R"(","counter":1,"modifiedAt":0.5,"deleted":true})",
        R"({"format":2,"record":")" + name.toUtf8() + R"(","counter":1,"modifiedAt":0,"deleted":"no"})",
        R"({"format":2,"record":")" + name.toUtf8() + R"(","counter":1,"modifiedAt":0,"deleted":false})",
        R"({"format":2,"record":")" + name.toUtf8() + R"(","counter":1,"modifiedAt":0,"deleted":false,"value":"x"})",
    };
    for (const QByteArray &payload : refused)
        EXPECT_FALSE(SyncPayload::unwrap(name, payload)) << payload.constData();

    // A payload written before values were wrapped is the value itself, in the oldest version.
    const auto legacy = SyncPayload::unwrap(name, value);
    ASSERT_TRUE(legacy);
    EXPECT_TRUE(legacy->legacy);
    EXPECT_EQ(legacy->version, SyncVersion());
    EXPECT_EQ(legacy->value, value);
}

} // namespace

/*
 * Pins the text form of record names and the JSON form of the ledger. Names are built from a UUID
 * and parsed back, then near misses go to the parser, which has to return nothing for them. The
 * ledger is read from small JSON texts to separate defaults from refusals, and finally written and
 * read back whole.
 */
#include "Kit/Sync/SyncRecordName.h"
#include "Kit/Sync/SyncLedger.h"

#include <gtest/gtest.h>

#include "Kit/Model/Pinboard.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

using Parsed = SyncRecordName::Parsed;

TEST(SyncRecordNameTest, ParsesOnlyExactPrefixesWithAUuid)
{
    const QUuid item = QUuid::createUuid();
    const QString favorites = u"6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E01"_s;
    EXPECT_EQ(SyncRecordName::forPinboard(Pinboard::favoritesID()), u"board."_s + favorites);
    EXPECT_EQ(SyncRecordName::parse(u"board."_s + favorites), (Parsed{Parsed::Kind::pinboard, Pinboard::favoritesID()}));
    EXPECT_EQ(SyncRecordName::parse(SyncRecordName::forItem(item)), (Parsed{Parsed::Kind::item, item}));
    EXPECT_EQ(SyncRecordName::parse(SyncRecordName::forPinboard(item)), (Parsed{Parsed::Kind::pinboard, item}));

    // Near misses: no UUID, another case or a longer word in the prefix, no prefix at all, stray
    // spaces. QUuid::fromString accepts braces, so the last entry needs a parser stricter than
    // Qt's.
    const QStringList rejected{
        QString(), u"item."_s, u"board."_s, u"item.not-a-uuid"_s, u"Item."_s + favorites,
        u"BOARD."_s + favorites, u"pinboard."_s + favorites, favorites, u"item. "_s + favorites,
        u"item."_s + favorites + u" "_s, u"item.{"_s + favorites + u"}"_s,
    };
    for (const QString &name : rejected)
        EXPECT_FALSE(SyncRecordName::parse(name)) << name.toStdString();
}

TEST(SyncLedgerTest, JsonForm)
{
    const SyncLedger empty;
    EXPECT_EQ(SyncLedger::fromJson("{}").value(), empty);
    // A null counts as absent and an unknown key is skipped, while a known key of the wrong type,
    // as below, refuses the whole ledger.
    EXPECT_EQ(SyncLedger::fromJson(R"({"zoneReady":null,"unknown":[1]})").value(), empty);
    EXPECT_FALSE(SyncLedger::fromJson(R"({"fingerprints":[]})"));
    EXPECT_FALSE(SyncLedger::fromJson(R"({"zoneReady":"yes"})"));
    EXPECT_FALSE(SyncLedger::fromJson(R"({"systemFields":{"a":"%%%"}})"));
    EXPECT_FALSE(SyncLedger::fromJson("[]"));

    const QByteArray written = empty.toJson();
    EXPECT_TRUE(written.contains(R"("fingerprints":{})"));
    EXPECT_TRUE(written.contains(R"("systemFields":{})"));
    EXPECT_TRUE(written.contains(R"("zoneReady":false)"));

    SyncLedger full;
    // All 256 byte values, among them NUL and bytes that are not valid UTF-8, so treating the
    // fields as text would lose data.
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    full.fingerprints.insert(u"item.A"_s, u"abc"_s);
    full.systemFields.insert(u"item.A"_s, everyByte);
    full.zoneReady = true;
    full.agreedFields.insert(u"item.A"_s, {{u"text"_s, u"0011"_s}});
    full.unsendable.insert(u"item.B"_s, u"def"_s);
    EXPECT_EQ(SyncLedger::fromJson(full.toJson()).value(), full);
}

} // namespace

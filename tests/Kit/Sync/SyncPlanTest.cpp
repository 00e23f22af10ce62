#include "Kit/Sync/SyncPlan.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "Kit/Sync/SyncPayload.h"
#include "Kit/Sync/SyncRecordName.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

QUuid uuid(int n)
{
    return QUuid::fromString(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QChar(u'0')));
}

ClipboardItem item(int n, const QString &text, ClipboardItemKind kind = ClipboardItemKind::text)
{
    return ClipboardItem(uuid(n), kind, text, std::nullopt,
                         kind == ClipboardItemKind::file ? std::optional<QStringList>(QStringList{u"/tmp/x"_s}) : std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, u"org.example.A"_s, u"A"_s, t0, t0,
                         std::nullopt, std::nullopt, false, ClipboardItem::makeContentHash(kind, text.toUtf8()));
}

Pinboard board(int n, const QString &name = u"Board"_s)
{
    return Pinboard(uuid(n), name, PinboardColor::blue, Pinboard::Kind::standard, t0);
}

QString nameOf(const ClipboardItem &i) { return SyncRecordName::forItem(i.id()); }
QString nameOf(const Pinboard &b) { return SyncRecordName::forPinboard(b.id()); }

TEST(SyncPlanTest, Fingerprints)
{
    const ClipboardItem a = item(1, u"hello"_s);
    ClipboardItem later = a;
    later.setLastUsedAt(a.lastUsedAt().addMSecs(1));
    ClipboardItem concealed = a;
    concealed.setConcealed(true);
    ClipboardItem revealed = concealed;
    revealed.setConcealed(false);

    const QString print = SyncPlan::fingerprint(a);
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{64}$"_s).match(print).hasMatch());
    EXPECT_EQ(SyncPlan::fingerprint(ClipboardItem(a)), print);
    EXPECT_NE(SyncPlan::fingerprint(later), print);
    EXPECT_NE(SyncPlan::fingerprint(concealed), print);
    EXPECT_EQ(SyncPlan::fingerprint(revealed), print);
    EXPECT_FALSE(SyncPayload::encode(revealed).contains("isConcealed"));

    Pinboard renamed = board(2);
    renamed.name = u"Other"_s;
    EXPECT_NE(SyncPlan::fingerprint(renamed), SyncPlan::fingerprint(board(2)));
}

TEST(SyncPlanTest, Outgoing)
{
    const ClipboardItem a = item(1, u"a"_s);
    const ClipboardItem b = item(2, u"b"_s);
    const ClipboardItem file = item(3, u"f"_s, ClipboardItemKind::file);
    const Pinboard work = board(10);
    using Plan = SyncPlan::Outgoing;

    EXPECT_EQ(SyncPlan::outgoing({}, {}, {}, {}), Plan{});
    // Everything live is saved, sorted ("board." first), whatever the input order; file items never.
    EXPECT_EQ(SyncPlan::outgoing({b, file, a}, {work}, {}, {}),
              (Plan{{nameOf(work), nameOf(a), nameOf(b)}, {}, {}}));

    // After the ledger took the fingerprints of what was sent (read back: whole-second dates), an
    // item with milliseconds is not sent again.
    ClipboardItem precise = a;
    precise.setLastUsedAt(t0.addMSecs(1'234));
    const ClipboardItem readBack = SyncPayload::decodeItem(SyncPayload::encode(precise)).value();
    QHash<QString, QString> ledger{{nameOf(a), SyncPlan::fingerprint(readBack)},
                                   {nameOf(b), SyncPlan::fingerprint(b)},
                                   {nameOf(work), SyncPlan::fingerprint(work)}};
    EXPECT_EQ(SyncPlan::outgoing({precise, b}, {work}, ledger, {}), Plan{});

    ClipboardItem used = b;
    used.setLastUsedAt(t0.addSecs(60));
    const QString gone = SyncRecordName::forItem(uuid(99));
    const QString tombstoned = SyncRecordName::forItem(uuid(98));
    ledger.insert(gone, u"x"_s);
    ledger.insert(tombstoned, u"y"_s);
    ledger.insert(nameOf(file), u"z"_s);
    const QSet<QString> tombstones{tombstoned, nameOf(a), nameOf(file)};
    // Used later: saved. Tombstoned but live again: not deleted. A file item's tombstone: deleted;
    // its ledger entry... tombstoned too, so kept until the server confirms. Unknown: evicted.
    EXPECT_EQ(SyncPlan::outgoing({precise, used, file}, {work}, ledger, tombstones),
              (Plan{{nameOf(b)}, {nameOf(file), tombstoned}, {gone}}));
    ledger.remove(tombstoned);
    EXPECT_EQ(SyncPlan::outgoing({precise, b, file}, {work}, ledger, {}).evicted, QStringList({nameOf(file), gone}));
}

TEST(SyncPlanTest, MergeDeletionsAndPinboards)
{
    Pinboard work = board(10, u"Work"_s);
    const Pinboard favorites = Pinboard::defaults().at(0);
    ClipboardItem inWork = item(1, u"w"_s);
    inWork.setPinboardID(work.id());
    ClipboardItem inGoneBoard = item(2, u"g"_s);
    inGoneBoard.setPinboardID(uuid(11));
    const ClipboardItem plain = item(3, u"p"_s);

    // Built-in boards are never deleted through sync.
    SyncPlan::Merge kept = SyncPlan::merge({{}, {}, {nameOf(favorites), SyncRecordName::forPinboard(Pinboard::promptsID())}},
                                           {inWork}, {favorites, work});
    EXPECT_EQ(kept.pinboards.size(), 2);
    EXPECT_TRUE(kept.resend.isEmpty());

    // A deleted board (present or not) unpins its items; a deleted item goes; bad names are ignored.
    SyncPlan::Merge merged = SyncPlan::merge(
        {{}, {}, {nameOf(work), SyncRecordName::forPinboard(uuid(11)), nameOf(plain), u"junk"_s}},
        {inWork, inGoneBoard, plain}, {favorites, work});
    ASSERT_EQ(merged.items.size(), 2);
    EXPECT_FALSE(merged.items.at(0).pinboardID());
    EXPECT_FALSE(merged.items.at(1).pinboardID());
    EXPECT_EQ(merged.pinboards, QList<Pinboard>{favorites});
    QStringList unpinned{nameOf(inWork), nameOf(inGoneBoard)};
    unpinned.sort();
    EXPECT_EQ(merged.resend, unpinned);

    // Incoming boards replace in place or are appended.
    Pinboard renamed = work;
    renamed.name = u"Renamed"_s;
    const Pinboard fresh = board(12);
    merged = SyncPlan::merge({{}, {renamed, fresh}, {}}, {}, {work, favorites});
    EXPECT_EQ(merged.pinboards, (QList<Pinboard>{renamed, favorites, fresh}));

    // Nothing incoming: the library unchanged.
    merged = SyncPlan::merge({}, {inWork, plain}, {favorites});
    EXPECT_EQ(merged.items, (QList<ClipboardItem>{inWork, plain}));
    EXPECT_TRUE(merged.duplicateDeletes.isEmpty() && merged.resend.isEmpty());
}

TEST(SyncPlanTest, MergeItems)
{
    const ClipboardItem local = item(5, u"same"_s);

    // Same id: the fetched copy, with the later use date.
    ClipboardItem fetched = local;
    fetched.setCustomTitle(u"Title"_s);
    ClipboardItem usedLocally = local;
    usedLocally.setLastUsedAt(t0.addSecs(10));
    SyncPlan::Merge merged = SyncPlan::merge({{fetched}, {}, {}}, {usedLocally}, {});
    ASSERT_EQ(merged.items.size(), 1);
    EXPECT_EQ(merged.items.at(0).customTitle(), u"Title"_s);
    EXPECT_EQ(merged.items.at(0).lastUsedAt(), t0.addSecs(10));
    EXPECT_EQ(merged.resend, QStringList{nameOf(local)});
    merged = SyncPlan::merge({{fetched}, {}, {}}, {local}, {});
    EXPECT_EQ(merged.items, QList<ClipboardItem>{fetched});
    EXPECT_TRUE(merged.resend.isEmpty());

    // Same content, other id: folded into the smaller UUID text, in the local item's place.
    ClipboardItem other = item(9, u"same"_s);   // larger id than 5
    other.setCreatedAt(t0.addSecs(-100));
    other.setLastUsedAt(t0.addSecs(50));
    other.setPinboardID(Pinboard::favoritesID());
    other.setCustomTitle(u"From B"_s);
    other.setConcealed(true);
    const ClipboardItem before = item(1, u"first"_s);
    merged = SyncPlan::merge({{other}, {}, {}}, {before, local}, {});
    ASSERT_EQ(merged.items.size(), 2);
    const ClipboardItem &kept = merged.items.at(1);
    EXPECT_EQ(kept.id(), local.id());
    EXPECT_EQ(kept.createdAt(), t0.addSecs(-100));
    EXPECT_EQ(kept.lastUsedAt(), t0.addSecs(50));
    EXPECT_EQ(kept.pinboardID(), Pinboard::favoritesID());
    EXPECT_EQ(kept.customTitle(), u"From B"_s);
    EXPECT_TRUE(kept.isConcealed());
    EXPECT_EQ(merged.duplicateDeletes, QStringList{nameOf(other)});
    EXPECT_EQ(merged.resend, QStringList{nameOf(local)});

    // The incoming one keeps when its id is smaller; it takes the local item's place.
    const ClipboardItem smaller = item(2, u"same"_s);
    merged = SyncPlan::merge({{smaller}, {}, {}}, {before, local}, {});
    EXPECT_EQ(merged.items.at(1).id(), smaller.id());
    EXPECT_EQ(merged.duplicateDeletes, QStringList{nameOf(local)});

    // Hand-written items are never folded.
    ClipboardItem manual = item(3, u"same"_s);
    manual.setManual(true);
    merged = SyncPlan::merge({{manual}, {}, {}}, {local}, {});
    EXPECT_EQ(merged.items.size(), 2);
    ClipboardItem manualLocal = local;
    manualLocal.setManual(true);
    merged = SyncPlan::merge({{other}, {}, {}}, {manualLocal}, {});
    EXPECT_EQ(merged.items.size(), 2);

    // Two incoming copies of one text and no local match: one remains.
    merged = SyncPlan::merge({{other, item(4, u"same"_s)}, {}, {}}, {}, {});
    ASSERT_EQ(merged.items.size(), 1);
    EXPECT_EQ(merged.items.at(0).id(), uuid(4));

    // Deleted and incoming in one batch: removed, then appended at the end.
    merged = SyncPlan::merge({{local}, {}, {nameOf(local)}}, {local, before}, {});
    EXPECT_EQ(merged.items, (QList<ClipboardItem>{before, local}));
}

TEST(SyncPayloadTest, SizeLimitAndSentForm)
{
    // Pad the text so the payload is exactly at the limit, then one byte over.
    ClipboardItem rich = item(1, QString());
    rich.setRtfData(QByteArray(3, 'r'));
    const qsizetype base = SyncPayload::encode(rich).size();
    const auto withText = [&](qsizetype extra) {
        ClipboardItem sized = rich;
        sized.setText(QString(extra, u'x'));
        return sized;
    };
    const ClipboardItem atLimit = withText(SyncPayload::maxItemBytes - base);
    ASSERT_EQ(SyncPayload::encode(atLimit).size(), SyncPayload::maxItemBytes);
    EXPECT_FALSE(SyncPayload::forSending(atLimit)->droppedRichText);
    const ClipboardItem over = withText(SyncPayload::maxItemBytes - base + 1);
    EXPECT_TRUE(SyncPayload::forSending(over)->droppedRichText);
    EXPECT_FALSE(SyncPayload::sentForm(over).rtfData());
    EXPECT_TRUE(SyncPayload::sentForm(atLimit).rtfData());
    EXPECT_FALSE(SyncPayload::forSending(withText(SyncPayload::maxItemBytes)));

    ClipboardItem precise = item(2, u"t"_s);
    precise.setLastUsedAt(t0.addMSecs(999));
    EXPECT_EQ(SyncPayload::sentForm(precise).lastUsedAt(), t0);
    EXPECT_EQ(SyncPayload::decodeItem(SyncPayload::encode(precise))->lastUsedAt(), t0);
}

TEST(SyncPayloadTest, ConflictKeepsLocalEditsAndServerChanges)
{
    ClipboardItem agreed = item(1, u"text"_s);
    const SyncLedger::FieldDigests digests = SyncPayload::fieldDigests(SyncPayload::encode(agreed));
    ClipboardItem local = agreed;   // renamed and pinned here
    local.setCustomTitle(u"Mine"_s);
    local.setPinboardID(Pinboard::favoritesID());
    ClipboardItem server = agreed;  // concealed and retitled elsewhere
    server.setConcealed(true);
    server.setCustomTitle(u"Theirs"_s);
    server.setRecognizedText(u"words"_s);

    const ClipboardItem resolved = SyncPayload::decodeItem(SyncPayload::resolveConflict(
        SyncPayload::encode(local), SyncPayload::encode(server), digests)).value();
    EXPECT_EQ(resolved.customTitle(), u"Mine"_s);
    EXPECT_EQ(resolved.pinboardID(), Pinboard::favoritesID());
    EXPECT_TRUE(resolved.isConcealed());
    EXPECT_EQ(resolved.recognizedText(), u"words"_s);

    // A field removed here (title cleared) stays removed.
    ClipboardItem titled = agreed;
    titled.setCustomTitle(u"Old"_s);
    ClipboardItem cleared = titled;
    cleared.setCustomTitle(std::nullopt);
    const ClipboardItem afterClear = SyncPayload::decodeItem(SyncPayload::resolveConflict(
        SyncPayload::encode(cleared), SyncPayload::encode(titled),
        SyncPayload::fieldDigests(SyncPayload::encode(titled)))).value();
    EXPECT_FALSE(afterClear.customTitle());

    // Without an agreed state the local copy wins whole.
    EXPECT_EQ(SyncPayload::resolveConflict(SyncPayload::encode(local), SyncPayload::encode(server), {}),
              SyncPayload::encode(local));
}

} // namespace

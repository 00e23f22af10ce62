/*
 * Reduces items and pinboards to SHA-256 fingerprints, compares these with the ledger's to plan
 * what to send, and folds fetched changes into copies of the local lists. Both directions identify
 * a value by its record name. Planning fingerprints the form a value has after sending, not the
 * local value itself. Merging runs deletions, then boards, then items, because each pass works on
 * what the one before left behind. Nothing is kept between calls: all state lives in the arguments
 * and the returned plan.
 */
#include "Kit/Sync/SyncPlan.h"

#include <QCryptographicHash>

#include <algorithm>
#include <set>
#include <string>

#include "Kit/Support/JsonStreamWriter.h"
#include "Kit/Sync/SyncPayload.h"
#include "Kit/Sync/SyncRecordName.h"

namespace {

void writeMilliseconds(JsonStreamWriter &out, const QDateTime &date)
{
    // An invalid date counts as 0, so it gives the same fingerprint as the first millisecond of
    // 1970.
    out.integer(date.isValid() ? date.toMSecsSinceEpoch() : 0);
}

QString hexDigest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

namespace SyncPlan {

// The order of the keys, their spelling and the rule for leaving one out are all part of the
// digest. Changing any of them changes the fingerprints of unchanged items, and outgoing() would
// then list those items as saves against the ledger's older values.
QString fingerprint(const ClipboardItem &item)
{
    // Members in ascending order of their names, as a sorted-keys encoder writes them.
    QByteArray bytes;
    JsonStreamWriter out(bytes);
    // An absent value leaves out its key as well, so a missing title and an empty one give
    // different fingerprints.
    const auto optionalString = [&out](std::string_view key, const std::optional<QString> &value) {
        if (value) {
            out.key(key);
            out.string(*value);
        }
    };
    const auto optionalInteger = [&out](std::string_view key, std::optional<qint64> value) {
        if (value) {
            out.key(key);
            out.integer(*value);
        }
    };
    out.beginObject();
    out.key("contentHash");
    out.string(item.contentHash());
    out.key("createdAt");
    writeMilliseconds(out, item.createdAt());
    optionalString("customTitle", item.customTitle());
    if (item.filePaths()) {
        out.key("filePaths");
        out.beginArray();
        for (const QString &path : *item.filePaths())
            out.string(path);
        out.endArray();
    }
    out.key("id");
    out.uuid(item.id());
    optionalString("imageFileName", item.imageFileName());
    optionalInteger("imagePixelHeight", item.imagePixelHeight());
    optionalInteger("imagePixelWidth", item.imagePixelWidth());
    // Written only when true, unlike the two flags below, which are written either way.
    if (item.isConcealed()) {
        out.key("isConcealed");
        out.boolean(true);
    }
    out.key("isManual");
    out.boolean(item.isManual());
    out.key("isPinned");
    out.boolean(item.isPinned());
    out.key("kind");
    out.string(rawValue(item.kind()));
    out.key("lastUsedAt");
    writeMilliseconds(out, item.lastUsedAt());
    if (item.pinboardID()) {
        out.key("pinboardID");
        out.uuid(*item.pinboardID());
    }
    optionalString("recognizedText", item.recognizedText());
    if (item.rtfData()) {
        out.key("rtfData");
        out.data(*item.rtfData());
    }
    optionalString("sourceAppName", item.sourceAppName());
    optionalString("sourceBundleID", item.sourceBundleID());
    optionalString("text", item.text());
    out.endObject();
    out.finish();
    return hexDigest(bytes);
}

QString fingerprint(const Pinboard &pinboard)
{
    QByteArray bytes;
    JsonStreamWriter out(bytes);
    out.beginObject();
    out.key("color");
    out.string(rawValue(pinboard.color));
    out.key("createdAt");
    writeMilliseconds(out, pinboard.createdAt);
    out.key("id");
    out.uuid(pinboard.id());
    out.key("kind");
    out.string(rawValue(pinboard.kind));
    out.key("name");
    out.string(pinboard.name);
    out.endObject();
    out.finish();
    return hexDigest(bytes);
}

// Example: the ledger holds A, B and C, only A is live and its fingerprint has changed, and B has
// a tombstone. Then A goes to saves, B to deletes and C to evicted. A live record whose
// fingerprint matches appears in no list.
Outgoing outgoing(const QList<ClipboardItem> &items, const QList<Pinboard> &pinboards,
                  const QHash<QString, QString> &fingerprints, const QSet<QString> &tombstones)
{
    Outgoing plan;
    QSet<QString> live;
    live.reserve(items.size() + pinboards.size());
    const auto consider = [&](const QString &name, const QString &print) {
        live.insert(name);
        const auto known = fingerprints.constFind(name);
        if (known == fingerprints.cend() || *known != print)
            plan.saves.append(name);
    };
    for (const Pinboard &pinboard : pinboards)
        consider(SyncRecordName::forPinboard(pinboard.id()), fingerprint(SyncPayload::sentForm(pinboard)));
    for (const ClipboardItem &item : items) {
        // A file item is not entered as live. If the ledger still has its name, that name ends in
        // evicted, or in deletes when it also has a tombstone.
        if (!SyncPlan::isSyncable(item))
            continue;
        consider(SyncRecordName::forItem(item.id()), fingerprint(SyncPayload::sentForm(item)));
    }
    for (const QString &name : tombstones) {
        // Being live outranks a tombstone: a name that has both is not deleted.
        if (!live.contains(name))
            plan.deletes.append(name);
    }
    for (auto it = fingerprints.cbegin(); it != fingerprints.cend(); ++it) {
        if (!live.contains(it.key()) && !tombstones.contains(it.key()))
            plan.evicted.append(it.key());
    }
    // QSet and QHash iterate in no fixed order, so sorting is what makes equal inputs give equal
    // plans.
    std::sort(plan.saves.begin(), plan.saves.end());
    std::sort(plan.deletes.begin(), plan.deletes.end());
    std::sort(plan.evicted.begin(), plan.evicted.end());
    return plan;
}

Merge merge(const Incoming &incoming, const QList<ClipboardItem> &localItems, const QList<Pinboard> &localPinboards)
{
    // A set, because one item can earn a resend more than once, for instance by losing its board
    // in pass 1 and being merged in pass 3.
    QSet<QString> resend;

    // Pass 1: deletions, gathered first and applied in one sweep of each list.
    QSet<QUuid> deletedItems;
    QSet<QUuid> deletedBoards;
    for (const QString &name : incoming.deletions) {
        const std::optional<SyncRecordName::Parsed> parsed = SyncRecordName::parse(name);
        // A name that is neither an item's nor a board's is skipped, and the remaining deletions
        // still apply.
        if (!parsed)
            continue;
        if (parsed->kind == SyncRecordName::Parsed::Kind::item) {
            deletedItems.insert(parsed->id);
        } else if (parsed->id != Pinboard::favoritesID() && parsed->id != Pinboard::promptsID()) {
            deletedBoards.insert(parsed->id);
        }
    }
    QList<ClipboardItem> items;
    items.reserve(localItems.size() + incoming.items.size());
    for (const ClipboardItem &item : localItems) {
        if (deletedItems.contains(item.id()))
            continue;
        // The item outlives its board. It is marked for resending because its own record changes
        // with the lost link.
        if (item.pinboardID() && deletedBoards.contains(*item.pinboardID())) {
            ClipboardItem unpinned = item;
            unpinned.setPinboardID(std::nullopt);
            resend.insert(SyncRecordName::forItem(item.id()));
            items.append(std::move(unpinned));
        } else {
            items.append(item);
        }
    }
    QList<Pinboard> pinboards;
    pinboards.reserve(localPinboards.size() + incoming.pinboards.size());
    for (const Pinboard &pinboard : localPinboards) {
        if (!deletedBoards.contains(pinboard.id()))
            pinboards.append(pinboard);
    }

    // Pass 2: boards.
    QHash<QUuid, qsizetype> boardAt;
    // Walks backwards because insert() overwrites: if an id stands at positions 2 and 5, the entry
    // for 2 is written last and stays.
    for (qsizetype i = pinboards.size() - 1; i >= 0; --i)
        boardAt.insert(pinboards.at(i).id(), i);
    for (const Pinboard &board : incoming.pinboards) {
        if (const auto found = boardAt.constFind(board.id()); found != boardAt.cend()) {
            pinboards[*found] = board;
        } else {
            // The size before the append is the new board's position. Indexing it lets a later
            // board with the same id in this batch replace it.
            boardAt.insert(board.id(), pinboards.size());
            pinboards.append(board);
        }
    }

    // Pass 3: items. Positions never shift here (replacements in place, additions at the end), so
    // the indexes hold positions: the first item of each id, and the copied (not hand-written)
    // items of each content hash in order.
    QHash<QUuid, qsizetype> itemAt;
    // The set is ordered, so its first element is the earliest item with that content.
    QHash<QString, std::set<qsizetype>> contentAt;
    itemAt.reserve(items.size() + incoming.items.size());
    for (qsizetype i = items.size() - 1; i >= 0; --i)
        itemAt.insert(items.at(i).id(), i);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items.at(i).isManual())
            contentAt[items.at(i).contentHash()].insert(i);
    }
    const auto unindexContent = [&](const ClipboardItem &item, qsizetype at) {
        if (item.isManual())
            return;
        auto found = contentAt.find(item.contentHash());
        if (found != contentAt.end()) {
            found->erase(at);
            if (found->empty())
                contentAt.erase(found);
        }
    };
    const auto indexContent = [&](const ClipboardItem &item, qsizetype at) {
        if (!item.isManual())
            contentAt[item.contentHash()].insert(at);
    };
    QStringList duplicateDeletes;

    for (const ClipboardItem &x : incoming.items) {
        if (const auto found = itemAt.constFind(x.id()); found != itemAt.cend()) {
            const qsizetype at = *found;
            const ClipboardItem &local = items.at(at);
            ClipboardItem merged = x;
            // Only the later use date survives from the local copy; everything else is the fetched
            // one's. With local use at 12:00 and fetched at 11:00, the result has 12:00, differs
            // from the server's copy and is resent. With fetched at 13:00, the fetched copy is
            // taken as it is.
            if (local.lastUsedAt() > x.lastUsedAt())
                merged.setLastUsedAt(local.lastUsedAt());
            if (!(merged == x))
                resend.insert(SyncRecordName::forItem(x.id()));
            // Must come before the assignment below: local refers to the list's own element, and
            // its old hash is needed to find the entry to remove.
            unindexContent(local, at);
            indexContent(merged, at);
            items[at] = std::move(merged);
            continue;
        }
        if (!x.isManual()) {
            const auto sameContent = contentAt.constFind(x.contentHash());
            if (sameContent != contentAt.cend() && !sameContent->empty()) {
                const qsizetype at = *sameContent->begin();
                const ClipboardItem local = items.at(at);
                // Both texts are upper case, so the choice depends on the two ids alone, not on
                // which copy is local: an id starting with 1A is kept over one starting with B0.
                const bool incomingKeeps = uuidText(x.id()) < uuidText(local.id());
                ClipboardItem keeper = incomingKeeps ? x : local;
                const ClipboardItem &loser = incomingKeeps ? local : x;
                // The keeper takes the widest span of dates: used 10:00 and created 09:00, folded
                // with used 12:00 and created 08:00, gives used 12:00 and created 08:00. Its own
                // board and title win, the loser's only fill gaps, and one concealed copy conceals
                // the result.
                keeper.setLastUsedAt(std::max(keeper.lastUsedAt(), loser.lastUsedAt()));
                keeper.setCreatedAt(std::min(keeper.createdAt(), loser.createdAt()));
                if (!keeper.pinboardID())
                    keeper.setPinboardID(loser.pinboardID());
                if (!keeper.customTitle())
                    keeper.setCustomTitle(loser.customTitle());
                keeper.setConcealed(keeper.isConcealed() || loser.isConcealed());
                // Only the id index can change here. The content index stays right, since the
                // keeper is a copied item with the same hash at the same position.
                if (incomingKeeps) {
                    // With a repeated local id the index may point to another position, and that
                    // entry must stay.
                    if (itemAt.value(local.id(), -1) == at)
                        itemAt.remove(local.id());
                    itemAt.insert(x.id(), at);
                }
                duplicateDeletes.append(SyncRecordName::forItem(loser.id()));
                resend.insert(SyncRecordName::forItem(keeper.id()));
                items[at] = std::move(keeper);
                continue;
            }
        }
        // Reached by hand-written items, which are not folded by content, and by new content.
        // Indexing at once lets later items of the same batch match this one.
        const qsizetype at = items.size();
        itemAt.insert(x.id(), at);
        indexContent(x, at);
        items.append(x);
    }

    Merge result{std::move(items), std::move(pinboards), std::move(duplicateDeletes),
                 QStringList(resend.cbegin(), resend.cend())};
    std::sort(result.resend.begin(), result.resend.end());
    return result;
}

} // namespace SyncPlan

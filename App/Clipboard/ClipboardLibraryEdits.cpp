/*
 * Carries out the user's edits on a copy of the library's item or board list, then hands the whole
 * list back through setItems or setPinboards, so the library's own lists are not changed in place
 * here. A save follows: scheduleSave for items, savePinboards for boards, both when a board is
 * deleted. Deletions also leave tombstones, so that sync learns of them, and give up image files
 * no longer named. Transformed and merged text takes the other path: it goes through the library's
 * ingest like a captured copy and is then looked up by content hash.
 */
#include "App/Clipboard/ClipboardLibraryEdits.h"

#include <algorithm>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Scheduler.h"
#include "Kit/Model/ClipboardContentClassifier.h"
#include "Kit/Support/Text.h"
#include "Kit/Sync/SyncTombstones.h"

namespace {

// Both limits are passed to leftGraphemes, so they count characters as the reader sees them, not
// UTF-16 units.
constexpr qsizetype maxPinboardNameLength = 40;
constexpr qsizetype maxCustomTitleLength = 120;

// A custom title as stored: trimmed, cut to its length; none when nothing is left.
std::optional<QString> customTitle(const std::optional<QString> &title)
{
    // An absent title and a blank one both give none, which the callers read differently:
    // updateItem then clears the item's title, addManualClip leaves an existing one alone.
    if (!title)
        return std::nullopt;
    const QString trimmed = Text::trimmedWhitespaceAndNewlines(*title);
    if (trimmed.isEmpty())
        return std::nullopt;
    // Trimming comes before the cut, so outer white space uses up none of the limit: five spaces
    // followed by 120 characters keep all 120.
    return Text::leftGraphemes(trimmed, maxCustomTitleLength);
}

} // namespace

// Keeps only a reference, so the library must outlive this object.
ClipboardLibraryEdits::ClipboardLibraryEdits(ClipboardHistoryStore &library)
    : m_library(library)
{
}

// --- Pinboards -----------------------------------------------------------------------------------

Pinboard ClipboardLibraryEdits::createPinboard(const QString &name, std::optional<PinboardColor> color)
{
    const QString trimmed = Text::trimmedWhitespaceAndNewlines(name);
    // The colours in use, one entry per board with repeats kept, from which a colour is suggested
    // when the caller gives none.
    QList<PinboardColor> used;
    used.reserve(m_library.m_pinboards.size());
    for (const Pinboard &board : std::as_const(m_library.m_pinboards))
        used.append(board.color);
    Pinboard board(QUuid::createUuid(),
                   trimmed.isEmpty() ? QStringLiteral("Pinboard")
                                     : Text::leftGraphemes(trimmed, maxPinboardNameLength),
                   color.value_or(suggestedPinboardColor(used)), Pinboard::Kind::standard,
                   m_library.m_scheduler.now());
    QList<Pinboard> boards = m_library.m_pinboards;
    boards.append(board);
    // Set before saving: savePinboards is handed no list, so the new board has to be in the
    // library by then.
    m_library.setPinboards(std::move(boards));
    m_library.savePinboards();
    return board;
}

void ClipboardLibraryEdits::updatePinboard(const QUuid &id, const std::optional<QString> &name,
                                           std::optional<PinboardColor> color)
{
    const auto found = std::find_if(m_library.m_pinboards.cbegin(), m_library.m_pinboards.cend(),
                                    [&](const Pinboard &board) { return board.id() == id; });
    if (found == m_library.m_pinboards.cend())
        return;
    // The iterator belongs to the library's list, not to the copy made next; the position is valid
    // in both.
    const qsizetype index = found - m_library.m_pinboards.cbegin();
    QList<Pinboard> boards = m_library.m_pinboards;
    if (name) {
        const QString trimmed = Text::trimmedWhitespaceAndNewlines(*name);
        if (!trimmed.isEmpty())
            boards[index].name = Text::leftGraphemes(trimmed, maxPinboardNameLength);
    }
    if (color)
        boards[index].color = *color;
    m_library.setPinboards(std::move(boards));
    m_library.savePinboards();
}

void ClipboardLibraryEdits::movePinboard(const QUuid &id, int offset)
{
    const auto found = std::find_if(m_library.m_pinboards.cbegin(), m_library.m_pinboards.cend(),
                                    [&](const Pinboard &board) { return board.id() == id; });
    if (found == m_library.m_pinboards.cend())
        return;
    const qsizetype index = found - m_library.m_pinboards.cbegin();
    // With four boards, moving the one at 1 by 5 gives 6, clamped to 3; by -3 gives -2, clamped to
    // 0. The board was found, so the list has at least one entry and the upper bound can't fall
    // below the lower, which std::clamp requires.
    const qsizetype target = std::clamp<qsizetype>(index + offset, 0, m_library.m_pinboards.size() - 1);
    if (target == index)
        return;
    QList<Pinboard> boards = m_library.m_pinboards;
    // The target is the board's final position: moving 1 to 3 turns A B C D into A C D B.
    boards.move(index, target);
    m_library.setPinboards(std::move(boards));
    m_library.savePinboards();
}

void ClipboardLibraryEdits::deletePinboard(const QUuid &id)
{
    if (id == Pinboard::promptsID() || !m_library.pinboardWithID(id))
        return;

    // Manual items exist only in their board and go with it; captured ones return to the history.
    QList<ClipboardItem> items;
    QList<ClipboardItem> removed;
    items.reserve(m_library.m_items.size());
    for (const ClipboardItem &item : std::as_const(m_library.m_items)) {
        // An item in no board has an empty identity here, which compares unequal to any board's,
        // so it is kept as it is.
        if (item.pinboardID() != id) {
            items.append(item);
        } else if (item.isManual()) {
            removed.append(item);
        } else {
            ClipboardItem unlinked = item;
            unlinked.setPinboardID(std::nullopt);
            items.append(std::move(unlinked));
        }
    }
    // Items are unlinked and set before the board goes, so the published items do not refer to a
    // board that has already left the list.
    m_library.setItems(std::move(items));
    m_library.removeUnreferencedImages(removed);

    QList<Pinboard> boards;
    for (const Pinboard &board : std::as_const(m_library.m_pinboards)) {
        if (board.id() != id)
            boards.append(board);
    }
    m_library.setPinboards(std::move(boards));

    // Board and manual items go into one call: a board with three manual items and five captured
    // ones records four names. The captured ones survive and must get no tombstone.
    QStringList tombstones{SyncTombstones::boardRecordName(id)};
    for (const ClipboardItem &item : std::as_const(removed))
        tombstones.append(SyncTombstones::itemRecordName(item.id()));
    SyncTombstones::add(tombstones, m_library.syncDirectory());

    // No limits here: the copies the user was told go back to the history must still be there
    // afterwards. They count toward the cap and retention from the next capture on.
    m_library.scheduleSave();
    m_library.savePinboards();
}

// --- Items ---------------------------------------------------------------------------------------

void ClipboardLibraryEdits::markUsed(const QUuid &id, const QDateTime &date)
{
    const std::optional<qsizetype> index = m_library.indexOfItem(id);
    if (!index)
        return;
    // The index was found in the library's list and fits this copy because nothing changes the
    // list in between; don't keep it past setItems.
    QList<ClipboardItem> items = m_library.m_items;
    items[*index].setLastUsedAt(date);
    m_library.setItems(std::move(items));
    m_library.scheduleSave();
}

void ClipboardLibraryEdits::setRecognizedText(const std::optional<QString> &text, const QUuid &id)
{
    const std::optional<qsizetype> index = m_library.indexOfItem(id);
    if (!index)
        return;   // deleted meanwhile
    QList<ClipboardItem> items = m_library.m_items;
    items[*index].setRecognizedText(text);
    m_library.setItems(std::move(items));
    m_library.scheduleSave();
}

bool ClipboardLibraryEdits::setPinboard(const std::optional<QUuid> &pinboardID, const QUuid &itemID)
{
    const std::optional<qsizetype> index = m_library.indexOfItem(itemID);
    if (!index)
        return false;
    // Only a given board is checked; none is a valid request to unlink.
    if (pinboardID && !m_library.pinboardWithID(pinboardID))
        return false;
    if (!pinboardID && m_library.m_items.at(*index).isManual()) {
        // A clip written in the editor lives only in its board.
        deleteItem(m_library.m_items.at(*index));
        return true;
    }
    // Reached by captured items and by manual ones moving to another board, since only unlinking
    // deletes a manual item.
    QList<ClipboardItem> items = m_library.m_items;
    items[*index].setPinboardID(pinboardID);
    m_library.setItems(std::move(items));
    m_library.scheduleSave();
    return true;
}

bool ClipboardLibraryEdits::toggleFavorite(const QUuid &itemID)
{
    const std::optional<qsizetype> index = m_library.indexOfItem(itemID);
    // An unknown item counts as unpinned here and is then refused by setPinboard's own lookup. An
    // item in some other board is unpinned, not moved to Favorites; for a manual item that means
    // deletion.
    const bool pinned = index && m_library.m_items.at(*index).isPinned();
    return setPinboard(pinned ? std::nullopt : std::optional<QUuid>(Pinboard::favoritesID()), itemID);
}

void ClipboardLibraryEdits::deleteItem(const ClipboardItem &item)
{
    QList<ClipboardItem> items;
    items.reserve(m_library.m_items.size());
    for (const ClipboardItem &existing : std::as_const(m_library.m_items)) {
        if (existing.id() != item.id())
            items.append(existing);
    }
    m_library.setItems(std::move(items));
    SyncTombstones::add({SyncTombstones::itemRecordName(item.id())}, m_library.syncDirectory());
    m_library.removeUnreferencedImages({item});
    m_library.scheduleSave();
}

void ClipboardLibraryEdits::clearHistory(bool keepPinned)
{
    QList<ClipboardItem> kept;
    QList<ClipboardItem> removed;
    for (const ClipboardItem &item : std::as_const(m_library.m_items)) {
        // Without keepPinned the board link is not looked at, so clips in boards go too, manual
        // ones included. The boards themselves stay.
        if (keepPinned && item.isPinned())
            kept.append(item);
        else
            removed.append(item);
    }
    // The shorter list is set before the image cleanup, so that the removed items no longer count
    // as naming their files.
    m_library.setItems(std::move(kept));
    m_library.recordTombstones(removed);
    m_library.removeUnreferencedImages(removed);
    m_library.scheduleSave();
}

void ClipboardLibraryEdits::updateItem(const QUuid &itemID, const std::optional<QString> &title,
                                       const std::optional<QString> &text)
{
    const std::optional<qsizetype> index = m_library.indexOfItem(itemID);
    if (!index)
        return;
    QList<ClipboardItem> items = m_library.m_items;
    ClipboardItem &item = items[*index];
    // Applied on every call, whatever happens to the text: a caller changing only the text must
    // pass the current title again or it is removed.
    item.setCustomTitle(customTitle(title));
    const bool textual = item.kind() != ClipboardItemKind::image && item.kind() != ClipboardItemKind::file;
    // Canonical equality treats an accented letter as one code point or as letter plus accent
    // alike, so saving unchanged text in another form keeps the rich version.
    if (text && textual && !Text::trimmedWhitespaceAndNewlines(*text).isEmpty()
        && !(item.text() && Text::canonicallyEqual(*item.text(), *text))) {
        item.setText(*text);
        item.setRtfData(std::nullopt);   // the rich version no longer matches
        // The kind follows the new text: a link rewritten as a sentence stops being a link.
        item.setKind(ClipboardContentClassifier::classify(*text));
        // Hashed under the text kind even if classified otherwise, as addManualClip does, so the
        // same words match whatever kind they were given.
        item.setContentHash(ClipboardItem::makeContentHash(ClipboardItemKind::text, text->toUtf8()));
    }
    m_library.setItems(std::move(items));
    m_library.scheduleSave();
}

std::optional<ClipboardItem> ClipboardLibraryEdits::addManualClip(const QString &text,
                                                                  const std::optional<QString> &title,
                                                                  const QUuid &pinboardID,
                                                                  const QDateTime &date)
{
    if (Text::trimmedWhitespaceAndNewlines(text).isEmpty() || !m_library.pinboardWithID(pinboardID))
        return std::nullopt;
    const QString hash = ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8());
    const std::optional<QString> newTitle = customTitle(title);

    if (const std::optional<qsizetype> index = m_library.indexOfContent(hash)) {
        QList<ClipboardItem> items = m_library.m_items;
        ClipboardItem &item = items[*index];
        // A board the item already has wins, so the returned item may be in a different board from
        // the one asked for.
        if (!item.pinboardID())
            item.setPinboardID(pinboardID);
        if (newTitle)
            item.setCustomTitle(newTitle);
        item.setLastUsedAt(date);
        // Copied out first, because `item` refers into the list that is about to be moved away.
        const ClipboardItem stored = item;
        m_library.setItems(std::move(items));
        m_library.scheduleSave();
        return stored;
    }

    // Text the user wrote is not run past the secret detector: it is theirs to see.
    const ClipboardItem item(QUuid::createUuid(), ClipboardContentClassifier::classify(text), text,
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, date, date, pinboardID, newTitle, true, hash);
    QList<ClipboardItem> items = m_library.m_items;
    items.append(item);
    m_library.setItems(std::move(items));
    m_library.scheduleSave();
    return item;
}

void ClipboardLibraryEdits::setConcealed(bool concealed, const QUuid &itemID)
{
    const std::optional<qsizetype> index = m_library.indexOfItem(itemID);
    // `index` is tested first, so an unknown item never reaches the lookup by position.
    if (!index || m_library.m_items.at(*index).isConcealed() == concealed)
        return;
    QList<ClipboardItem> items = m_library.m_items;
    items[*index].setConcealed(concealed);
    m_library.setItems(std::move(items));
    m_library.scheduleSave();
}

std::optional<ClipboardItem> ClipboardLibraryEdits::saveTransformed(ClipboardTransform transform,
                                                                    const ClipboardItem &item)
{
    if (!item.text())
        return std::nullopt;
    const std::optional<QString> result = apply(transform, *item.text());
    if (!result)
        return std::nullopt;
    const ClipboardCapture capture = ClipboardCapture::fromText(*result);
    // What is made of a hidden item stays hidden.
    m_library.ingest(capture, item.sourceBundleID(), item.sourceAppName(), m_library.m_scheduler.now(), item.isConcealed());
    // Looked up afresh by hash, so this gives whichever item holds the content after ingest, and
    // none if there is no such item.
    return m_library.itemWithContent(capture.contentHash);
}

std::optional<ClipboardItem> ClipboardLibraryEdits::mergeItems(const QList<ClipboardItem> &items)
{
    const std::optional<QString> joined = m_library.combinedText(items);
    if (!joined)
        return std::nullopt;
    const ClipboardCapture capture = ClipboardCapture::fromText(*joined);
    // One hidden item among many is enough to hide the merged text, since it contains that item's
    // content.
    const bool anyConcealed = std::any_of(items.cbegin(), items.cend(),
                                          [](const ClipboardItem &item) { return item.isConcealed(); });
    m_library.ingest(capture, QString(ClipboardHistoryStore::ownBundleID), QString(ClipboardHistoryStore::ownAppName), m_library.m_scheduler.now(), anyConcealed);
    return m_library.itemWithContent(capture.contentHash);
}

void ClipboardLibraryEdits::ignoreApp(const QString &bundleID)
{
    const QStringList ignored = m_library.m_settings.ignoredBundleIDs.value();
    if (bundleID.isEmpty() || ignored.contains(bundleID))
        return;
    m_library.m_settings.ignoredBundleIDs.set(ignored + QStringList{bundleID});
    QList<ClipboardItem> kept;
    QList<ClipboardItem> removed;
    for (const ClipboardItem &item : std::as_const(m_library.m_items)) {
        // An item with no recorded source app compares unequal to the identifier and is kept.
        if (item.sourceBundleID() == bundleID && !item.isPinned())
            removed.append(item);
        else
            kept.append(item);
    }
    m_library.setItems(std::move(kept));
    // Deleted like any other deletion, so they leave the cloud too.
    m_library.recordTombstones(removed);
    m_library.removeUnreferencedImages(removed);
    m_library.scheduleSave();
}

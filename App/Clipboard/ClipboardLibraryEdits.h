#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/ClipboardTransform.h"
#include "Kit/Model/Pinboard.h"

class ClipboardHistoryStore;

// The edits the user makes to the library's items and boards. Each one changes the library's lists
// through the library (which publishes them), records the tombstones of what it deleted, removes
// image files no remaining item names and schedules the saves. Part of the library, which offers
// each edit as its own operation; main thread.
class ClipboardLibraryEdits final
{
public:
    explicit ClipboardLibraryEdits(ClipboardHistoryStore &library);
    ClipboardLibraryEdits(const ClipboardLibraryEdits &) = delete;
    ClipboardLibraryEdits &operator=(const ClipboardLibraryEdits &) = delete;

    // --- Pinboards --------------------------------------------------------------------------------

    // Appends a standard board named by the trimmed name (at most 40 characters; "Pinboard" when
    // blank), in the given colour or the suggested one; savePinboards.
    Pinboard createPinboard(const QString &name, std::optional<PinboardColor> color = std::nullopt);
    // Renames (a blank name is ignored) and recolours; savePinboards even when nothing changed.
    // Nothing for an unknown identity.
    void updatePinboard(const QUuid &id, const std::optional<QString> &name,
                        std::optional<PinboardColor> color);
    // Moves the board by `offset` places, clamped to the list; nothing (no write) when it stays.
    void movePinboard(const QUuid &id, int offset);
    // Deletes a board other than AI Prompts: its manual items go (with their images and tombstones),
    // its other items return to the history, the board's tombstone is recorded, then scheduleSave
    // and savePinboards. The limits are not applied: no returning copy is evicted by this step.
    void deletePinboard(const QUuid &id);

    // --- Items -----------------------------------------------------------------------------------

    // Sets the item's last use (it moves to the front of the recency order) and saves; nothing for
    // an unknown identity. The limits are not applied.
    void markUsed(const QUuid &id, const QDateTime &date);

    // Links the item to the board (none unlinks; a manual item is deleted instead). False for an
    // unknown item or board.
    bool setPinboard(const std::optional<QUuid> &pinboardID, const QUuid &itemID);
    // Unpinned: to Favorites; pinned in any board: unpinned. setPinboard's result.
    bool toggleFavorite(const QUuid &itemID);
    // Removes every item with the item's identity, records its tombstone and removes its image
    // file (all three even when no item had it), then saves.
    void deleteItem(const ClipboardItem &item);
    // Removes every item, or with `keepPinned` those in no board; one tombstone per removed item.
    void clearHistory(bool keepPinned);
    // Sets the custom title (trimmed, at most 120 characters; none or blank removes it) and, for a
    // textual item given a non-blank text that differs, the text (as given), its kind and hash,
    // dropping the rich text.
    void updateItem(const QUuid &itemID, const std::optional<QString> &title,
                    const std::optional<QString> &text);
    // A clip written in the editor into a board. An item with the same content is linked to the
    // board (when in none), retitled and marked used instead. None for blank text or an unknown
    // board.
    std::optional<ClipboardItem> addManualClip(const QString &text, const std::optional<QString> &title,
                                               const QUuid &pinboardID, const QDateTime &date);
    // Hides or shows the item's content; saves only a change.
    void setConcealed(bool concealed, const QUuid &itemID);
    // Ingests the transformed text as a capture from the item's app; the item stays. Concealed
    // when the item is. None when the item has no text or the transform does not fit it.
    std::optional<ClipboardItem> saveTransformed(ClipboardTransform transform, const ClipboardItem &item);
    // Ingests the items' combined text as a capture from this app; the items stay. Concealed when
    // any of them is. None without a combined text.
    std::optional<ClipboardItem> mergeItems(const QList<ClipboardItem> &items);
    // Adds the app to the ignored list and removes its items that are in no board, with tombstones.
    // Nothing for an empty or already ignored identifier.
    void ignoreApp(const QString &bundleID);
    // Stores recognised text (none: absent) on the item, then saves; nothing when it is gone.
    void setRecognizedText(const std::optional<QString> &text, const QUuid &id);

private:
    ClipboardHistoryStore &m_library;
};

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/Pinboard.h"
#include "Kit/Sync/SyncLedger.h"

// The form in which an item or a pinboard travels inside its cloud record: its own JSON form,
// compact, dates as ISO 8601 with whole seconds. Pure functions; any thread.
namespace SyncPayload {

// An item payload larger than this is not sent (exactly this many bytes is).
constexpr qsizetype maxItemBytes = 700'000;

QByteArray encode(const ClipboardItem &item);
QByteArray encode(const Pinboard &pinboard);
std::optional<ClipboardItem> decodeItem(const QByteArray &payload);
std::optional<Pinboard> decodePinboard(const QByteArray &payload);

// The payload to send for an item: its own, or without rich text when that alone makes it fit.
// None when even that is too large.
struct ItemPayload
{
    QByteArray bytes;
    bool droppedRichText = false;
};
std::optional<ItemPayload> forSending(const ClipboardItem &item);

// The item as the server will hand it back after it was sent: dates cut to whole seconds, and
// without rich text when the payload had to drop it. Fingerprints of local items are taken of this
// form, so an unchanged item matches what the ledger took from the saved record.
ClipboardItem sentForm(const ClipboardItem &item);
Pinboard sentForm(const Pinboard &pinboard);

// A short digest of every member of a payload object ("isPinned" aside, it follows "pinboardID").
SyncLedger::FieldDigests fieldDigests(const QByteArray &payload);

// Resolves a save the server refused because its copy changed meanwhile. Starting from the
// server's payload, every member whose local value differs from the state both sides last agreed on
// (`agreed`) takes the local value, so the local edit that caused the save survives and the
// server's other changes are kept. Without an agreed state the local payload wins whole.
QByteArray resolveConflict(const QByteArray &localPayload, const QByteArray &serverPayload,
                           const SyncLedger::FieldDigests &agreed);

} // namespace SyncPayload

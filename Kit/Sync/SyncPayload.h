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
//
// The record's "payload" value, which the cloud backend seals with the user's key, is a wrapped
// value (format 2): one JSON object
//   {"format":2,"record":"item.<UUID>","counter":7,"modifiedAt":1765000000123,"deleted":false,
//    "value":{...the item's or pinboard's JSON form...}}
// with "value" left out when "deleted" is true: a deletion travels as a sealed value of its own. The
// record's name inside ties the value to its record whatever the backend binds, and the version
// (SyncVersion) lets the reader refuse a value older than what it has seen. A payload written before
// records were wrapped (format 1) is the value's JSON object itself; it reads as the oldest version.
namespace SyncPayload {

constexpr int wrappedFormat = 2;

// A record's payload opened: where it stands in the record's history, and the value's JSON form
// (none for a deletion).
struct Wrapped
{
    SyncVersion version;
    std::optional<QByteArray> value;
    bool legacy = false;   // format 1: no version inside
};
// The payload of `recordName` in `version`: `value` for a value, none for a deletion (then
// `version.deleted` must be true; a deletion's value is ignored).
QByteArray wrap(const QString &recordName, const SyncVersion &version, const std::optional<QByteArray> &value);
// None for anything but a payload of that record: not a JSON object, another record's name, a
// format this reader does not know, a version out of form, a value that is missing or not an
// object. Only the wrapping is checked here; the value is decoded by the caller.
std::optional<Wrapped> unwrap(const QString &recordName, const QByteArray &payload);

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

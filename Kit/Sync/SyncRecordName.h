#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// The names under which items and pinboards are stored as cloud records: "item." or "board."
// followed by the upper-case UUID text. The same names key the ledger, the tombstones and the plan.
namespace SyncRecordName {

struct Parsed
{
    enum class Kind { item, pinboard };
    Kind kind;
    QUuid id;

    friend bool operator==(const Parsed &, const Parsed &) = default;
};

QString forItem(const QUuid &id);
QString forPinboard(const QUuid &id);
// Exact, case-sensitive prefixes; nothing is trimmed. None for any other name.
std::optional<Parsed> parse(const QString &name);

} // namespace SyncRecordName

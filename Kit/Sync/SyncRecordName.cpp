/*
 * Builds a record name from a fixed prefix and the UUID's text, and takes one apart by trying the
 * item prefix, then the board prefix.
 */
#include "Kit/Sync/SyncRecordName.h"

#include "Kit/Support/Json.h"

namespace {

const QLatin1String itemPrefix("item.");
const QLatin1String boardPrefix("board.");

std::optional<QUuid> uuidAfter(QStringView name, QLatin1String prefix)
{
    if (!name.startsWith(prefix))
        return std::nullopt;
    const QStringView rest = name.mid(prefix.size());
    // UUID text with hyphens and without braces has 36 characters, so a rest of another length is
    // refused before it is decoded.
    if (rest.size() != 36)
        return std::nullopt;
    return Json::decodeUuid(rest.toString().toStdString());
}

} // namespace

namespace SyncRecordName {

QString forItem(const QUuid &id)
{
    return itemPrefix + Json::fromStd(Json::encodeUuid(id));
}

QString forPinboard(const QUuid &id)
{
    return boardPrefix + Json::fromStd(Json::encodeUuid(id));
}

std::optional<Parsed> parse(const QString &name)
{
    if (const std::optional<QUuid> id = uuidAfter(name, itemPrefix))
        return Parsed{Parsed::Kind::item, *id};
    if (const std::optional<QUuid> id = uuidAfter(name, boardPrefix))
        return Parsed{Parsed::Kind::pinboard, *id};
    return std::nullopt;
}

} // namespace SyncRecordName

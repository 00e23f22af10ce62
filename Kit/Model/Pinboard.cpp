/*
 * Turns boards and their enumerations into stored JSON and back, and supplies the built-in boards
 * and the colour choice for new ones. Each enumeration has one switch that gives its stored text,
 * and reading that text back searches the cases for the one whose switch result matches, so both
 * directions share a single spelling. Loading goes through a record reader that holds the first
 * failure, and a board is built only when there was none. The built-in boards have fixed
 * identifiers, and the colour migration finds its board by identifier rather than by name.
 */
#include "Kit/Model/Pinboard.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "Kit/Model/JsonRecordReader.h"
#include "Kit/Support/Json.h"

namespace {

// The order in which new boards are offered colours; not the declaration order.
constexpr std::array<PinboardColor, 11> kSuggestionOrder = {
    PinboardColor::blue,   PinboardColor::green, PinboardColor::orange, PinboardColor::pink,
    PinboardColor::teal,   PinboardColor::red,   PinboardColor::indigo, PinboardColor::mint,
    PinboardColor::yellow, PinboardColor::purple, PinboardColor::gray,
};

} // namespace

QString rawValue(PinboardColor color)
{
    // There is no default case, so compilers that check switches can point out a colour added
    // without a text. These texts are what records hold: changing one makes saved boards with that
    // colour fail to load.
    switch (color) {
    case PinboardColor::red: return QStringLiteral("red");
    case PinboardColor::orange: return QStringLiteral("orange");
    case PinboardColor::yellow: return QStringLiteral("yellow");
    case PinboardColor::green: return QStringLiteral("green");
    case PinboardColor::mint: return QStringLiteral("mint");
    case PinboardColor::teal: return QStringLiteral("teal");
    case PinboardColor::blue: return QStringLiteral("blue");
    case PinboardColor::indigo: return QStringLiteral("indigo");
    case PinboardColor::purple: return QStringLiteral("purple");
    case PinboardColor::pink: return QStringLiteral("pink");
    case PinboardColor::gray: return QStringLiteral("gray");
    }
    Q_UNREACHABLE();
    return {};
}

QString title(PinboardColor color)
{
    QString name = rawValue(color);
    // Indexing the first character relies on every raw value being non-empty: "red" becomes "Red".
    name[0] = name.at(0).toUpper();
    return name;
}

const QList<PinboardColor> &allPinboardColors()
{
    // Must list every colour, since fromRawValue searches this list: a colour left out could still
    // be written but not read back.
    static const QList<PinboardColor> colors = {
        PinboardColor::red,  PinboardColor::orange, PinboardColor::yellow, PinboardColor::green,
        PinboardColor::mint, PinboardColor::teal,   PinboardColor::blue,   PinboardColor::indigo,
        PinboardColor::purple, PinboardColor::pink, PinboardColor::gray,
    };
    return colors;
}

PinboardColor suggestedPinboardColor(const QList<PinboardColor> &used)
{
    // With blue and green used, the result is orange. With all 11 colours used once, 11 % 11 = 0
    // gives blue again, and a twelfth entry gives 12 % 11 = 1, green.
    for (PinboardColor color : kSuggestionOrder) {
        if (!used.contains(color))
            return color;
    }
    // Every colour is taken: cycle on, so boards made one after another still differ.
    return kSuggestionOrder[size_t(used.size()) % kSuggestionOrder.size()];
}

template <>
std::optional<PinboardColor> fromRawValue<PinboardColor>(QStringView raw)
{
    for (PinboardColor color : allPinboardColors()) {
        // The match is exact and case-sensitive, so "Red" gives no colour.
        if (raw == rawValue(color))
            return color;
    }
    return std::nullopt;
}

QString rawValue(Pinboard::Kind kind)
{
    switch (kind) {
    case Pinboard::Kind::standard: return QStringLiteral("standard");
    case Pinboard::Kind::prompts: return QStringLiteral("prompts");
    }
    Q_UNREACHABLE();
    return {};
}

template <>
std::optional<Pinboard::Kind> fromRawValue<Pinboard::Kind>(QStringView raw)
{
    for (Pinboard::Kind kind : {Pinboard::Kind::standard, Pinboard::Kind::prompts}) {
        if (raw == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

Pinboard::Pinboard(QUuid id, QString name, PinboardColor color, Kind kind, QDateTime createdAt)
    : name(std::move(name)), color(color), kind(kind), createdAt(std::move(createdAt)), m_id(id)
{
}

const QUuid &Pinboard::favoritesID()
{
    static const QUuid id = QUuid::fromString(u"6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E01");
    return id;
}

const QUuid &Pinboard::promptsID()
{
    static const QUuid id = QUuid::fromString(u"6E0F6B1C-58C4-4E5B-9C0D-1F4A7D2B8E02");
    return id;
}

const QList<Pinboard> &Pinboard::defaults()
{
    // The fixed identifiers and date make these boards compare equal from one run to the next.
    static const QList<Pinboard> boards = {
        Pinboard(favoritesID(), QStringLiteral("Favorites"), PinboardColor::yellow, Kind::standard,
                 Json::distantPast()),
        Pinboard(promptsID(), QStringLiteral("AI Prompts"), PinboardColor::orange, Kind::prompts,
                 Json::distantPast()),
    };
    return boards;
}

QString Pinboard::promptsOrangeMigrationKey()
{
    return QStringLiteral("migration.promptsBoardOrange");
}

std::pair<QList<Pinboard>, bool> Pinboard::migratePromptsBoardColor(QList<Pinboard> boards)
{
    const auto it = std::find_if(boards.cbegin(), boards.cend(),
                                 [](const Pinboard &board) { return board.id() == promptsID(); });
    // A prompts board in another colour is left alone, so a second call changes nothing. The
    // migration key is not consulted here, so a board set back to purple would be recoloured by a
    // further call.
    if (it == boards.cend() || it->color != PinboardColor::purple)
        return {std::move(boards), false};
    boards[it - boards.cbegin()].color = PinboardColor::orange;
    return {std::move(boards), true};
}

nlohmann::ordered_json Pinboard::toJson() const
{
    Json::Value object = Json::Value::object();
    object["id"] = Json::encodeUuid(m_id);
    object["name"] = Json::toStd(name);
    object["color"] = Json::toStd(rawValue(color));
    object["kind"] = Json::toStd(rawValue(kind));
    // The date is written in UTC to the whole second, so a board created at 10:00:00.500 does not
    // compare equal to its reloaded copy.
    object["createdAt"] = Json::encodeDate(createdAt);
    return object;
}

Result<Pinboard, QString> Pinboard::fromJson(const nlohmann::ordered_json &object)
{
    using Presence = JsonRecordReader::Presence;
    JsonRecordReader reader(object);
    // Reading in the order toJson writes suits the reader, which remembers where it found the last
    // member.
    auto id = reader.uuid("id", Presence::required);
    auto name = reader.string("name", Presence::required);
    auto color = reader.rawValueOf<PinboardColor>("color", Presence::required);
    auto kind = reader.rawValueOf<Kind>("kind", Presence::required);
    auto createdAt = reader.date("createdAt", Presence::required);
    // One check covers all five reads, because all are required and any failure is kept. It must
    // come before the optionals are dereferenced below.
    if (reader.failed())
        return Result<Pinboard, QString>::failure(reader.error());
    return Pinboard(*id, std::move(*name), *color, *kind, std::move(*createdAt));
}

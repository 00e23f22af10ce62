#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <utility>

#include "Kit/Model/RawValue.h"
#include "Kit/Support/Result.h"

enum class PinboardColor { red, orange, yellow, green, mint, teal, blue, indigo, purple, pink, gray };

QString rawValue(PinboardColor color);
QString title(PinboardColor color);              // "Red" ... "Gray"
const QList<PinboardColor> &allPinboardColors(); // declaration order
// The colour for a new board, given the colours already in use (duplicates count).
PinboardColor suggestedPinboardColor(const QList<PinboardColor> &used);

template <>
std::optional<PinboardColor> fromRawValue<PinboardColor>(QStringView raw);

// A named, coloured collection of items kept outside the rolling history.
class Pinboard
{
public:
    enum class Kind { standard, prompts };

    Pinboard(QUuid id, QString name, PinboardColor color, Kind kind, QDateTime createdAt);

    const QUuid &id() const { return m_id; }
    QString name;
    PinboardColor color;
    Kind kind;
    QDateTime createdAt;

    bool isPrompts() const { return kind == Kind::prompts; }

    static const QUuid &favoritesID();
    static const QUuid &promptsID();
    static const QList<Pinboard> &defaults();    // Favorites, then AI Prompts
    static QString promptsOrangeMigrationKey();  // "migration.promptsBoardOrange"

    // One-time recolouring of a purple built-in prompts board to orange.
    // Returns the list and whether it was changed.
    static std::pair<QList<Pinboard>, bool> migratePromptsBoardColor(QList<Pinboard> boards);

    nlohmann::ordered_json toJson() const;
    static Result<Pinboard, QString> fromJson(const nlohmann::ordered_json &object);

    friend bool operator==(const Pinboard &, const Pinboard &) = default;

private:
    QUuid m_id;
};

QString rawValue(Pinboard::Kind kind);
template <>
std::optional<Pinboard::Kind> fromRawValue<Pinboard::Kind>(QStringView raw);

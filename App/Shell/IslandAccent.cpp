/*
 * Maps each accent to its stored string, its label and its colour, and reads the stored string
 * back. rawValue() is the base of it: caption() capitalises its result and fromRawValue() compares
 * against it, so a changed raw value changes the label and what can be read back.
 */
#include "App/Shell/IslandAccent.h"

#include "App/Platform/AppSettings.h"

QString rawValue(IslandAccent accent)
{
    switch (accent) {
    case IslandAccent::yellow: return QStringLiteral("yellow");
    case IslandAccent::orange: return QStringLiteral("orange");
    case IslandAccent::pink: return QStringLiteral("pink");
    case IslandAccent::purple: return QStringLiteral("purple");
    case IslandAccent::blue: return QStringLiteral("blue");
    case IslandAccent::teal: return QStringLiteral("teal");
    case IslandAccent::green: return QStringLiteral("green");
    case IslandAccent::graphite: return QStringLiteral("graphite");
    }
    // Reached only by a number outside the enum. With no default label, a compiler can warn when a
    // new case is missing here.
    return {};
}

QString caption(IslandAccent accent)
{
    QString text = rawValue(accent);
    // Indexing an empty string is out of range, hence the test; "teal" becomes "Teal".
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QColor color(IslandAccent accent)
{
    switch (accent) {
    case IslandAccent::yellow: return QColor::fromRgbF(1.0f, 0.867f, 0.0f);
    case IslandAccent::orange: return QColor::fromRgbF(1.0f, 0.584f, 0.0f);
    case IslandAccent::pink: return QColor::fromRgbF(1.0f, 0.216f, 0.373f);
    case IslandAccent::purple: return QColor::fromRgbF(0.686f, 0.322f, 0.871f);
    case IslandAccent::blue: return QColor::fromRgbF(0.039f, 0.518f, 1.0f);
    case IslandAccent::teal: return QColor::fromRgbF(0.251f, 0.784f, 0.82f);
    case IslandAccent::green: return QColor::fromRgbF(0.188f, 0.82f, 0.345f);
    case IslandAccent::graphite: return QColor::fromRgbF(0.66f, 0.66f, 0.66f);
    }
    return {};
}

const QList<IslandAccent> &allIslandAccents()
{
    // Built once, on the first call. An accent missing from this list could not be read back,
    // since fromRawValue() searches only here.
    static const QList<IslandAccent> all = {IslandAccent::yellow, IslandAccent::orange,
                                            IslandAccent::pink,   IslandAccent::purple,
                                            IslandAccent::blue,   IslandAccent::teal,
                                            IslandAccent::green,  IslandAccent::graphite};
    return all;
}

template <>
std::optional<IslandAccent> fromRawValue<IslandAccent>(QStringView raw)
{
    for (IslandAccent accent : allIslandAccents()) {
        // The comparison is case-sensitive: "blue" matches, "Blue" runs through the list and gives
        // none.
        if (raw == rawValue(accent))
            return accent;
    }
    return std::nullopt;
}

// The fallback, IslandAccent{}, is the enum's zero value, yellow, so moving another case to the
// front would change it.
IslandAccent storedIslandAccent(const AppSettings &settings)
{
    // The item reads only its choices, which are the accents' raw values.
    return fromRawValue<IslandAccent>(settings.islandAccent.value()).value_or(IslandAccent{});
}

void followIslandAccent(const AppSettings &settings, QObject *context, std::function<void(IslandAccent)> apply)
{
    // Must come before the connection, which moves `apply` away; called after that, it could be an
    // empty function and throw.
    apply(storedIslandAccent(settings));
    QObject::connect(&settings.islandAccent, &SettingItem::changed, context,
                     [&settings, apply = std::move(apply)] { apply(storedIslandAccent(settings)); });
}

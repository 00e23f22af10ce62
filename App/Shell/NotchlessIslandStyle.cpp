/*
 * Gives each style its stored string, its label and its compact size, and reads the stored choice
 * back. Reading goes from the settings item through fromRawValue(), which tries the styles in list
 * order and compares their raw values.
 */
#include "App/Shell/NotchlessIslandStyle.h"

#include "App/Platform/AppSettings.h"

QString rawValue(NotchlessIslandStyle style)
{
    switch (style) {
    case NotchlessIslandStyle::hidden: return QStringLiteral("hidden");
    case NotchlessIslandStyle::pill: return QStringLiteral("pill");
    case NotchlessIslandStyle::count: return QStringLiteral("count");
    case NotchlessIslandStyle::icon: return QStringLiteral("icon");
    }
    return {};
}

// Spelled out separately because the labels differ from the raw values: hidden reads "Nothing".
// Rewording a label therefore leaves stored choices readable.
QString caption(NotchlessIslandStyle style)
{
    switch (style) {
    case NotchlessIslandStyle::hidden: return QStringLiteral("Nothing");
    case NotchlessIslandStyle::pill: return QStringLiteral("Small Pill");
    case NotchlessIslandStyle::count: return QStringLiteral("Item Count");
    case NotchlessIslandStyle::icon: return QStringLiteral("Latest Item Type");
    }
    return {};
}

const QList<NotchlessIslandStyle> &allNotchlessIslandStyles()
{
    // A style has to be listed here to be recognised when read from the settings.
    static const QList<NotchlessIslandStyle> all = {NotchlessIslandStyle::hidden,
                                                    NotchlessIslandStyle::pill,
                                                    NotchlessIslandStyle::count,
                                                    NotchlessIslandStyle::icon};
    return all;
}

// The height counts twice in the final width: the pill's 72 by 10 becomes 82 wide once the height
// is added.
QSizeF compactContentSize(NotchlessIslandStyle style)
{
    switch (style) {
    case NotchlessIslandStyle::hidden: return {220, 5};
    case NotchlessIslandStyle::pill: return {72, 10};
    case NotchlessIslandStyle::count: return {220, 28};
    case NotchlessIslandStyle::icon: return {48, 24};
    }
    // For a number outside the enum this is a default QSizeF, which is invalid (-1 by -1), not a
    // zero size.
    return {};
}

template <>
std::optional<NotchlessIslandStyle> fromRawValue<NotchlessIslandStyle>(QStringView raw)
{
    for (NotchlessIslandStyle style : allNotchlessIslandStyles()) {
        if (raw == rawValue(style))
            return style;
    }
    return std::nullopt;
}

// A string that names no style falls back to the enum's zero value, hidden.
NotchlessIslandStyle storedNotchlessIslandStyle(const AppSettings &settings)
{
    // The item reads only its choices, which are the styles' raw values.
    return fromRawValue<NotchlessIslandStyle>(settings.notchlessStyle.value())
        .value_or(NotchlessIslandStyle{});
}

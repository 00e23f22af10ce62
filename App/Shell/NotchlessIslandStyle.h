#pragma once

#include <QList>
#include <QSizeF>
#include <QString>

#include "Kit/Model/RawValue.h"

class AppSettings;

// What the closed island shows on a display without a notch. Stored by raw value (the settings'
// notchlessStyle item).
enum class NotchlessIslandStyle { hidden, pill, count, icon };

QString rawValue(NotchlessIslandStyle style);
// "Nothing", "Small Pill", "Item Count", "Latest Item Type".
QString caption(NotchlessIslandStyle style);
// hidden, pill, count, icon.
const QList<NotchlessIslandStyle> &allNotchlessIslandStyles();
// The compact island's content size on a display without a notch, in points. The island container
// and the panel add the height to the width on top of this.
QSizeF compactContentSize(NotchlessIslandStyle style);

// The stored choice, read afresh on every call through the settings' notchlessStyle item: the case
// whose raw value the stored string equals exactly; a missing key, a value that is no string or an
// unknown string gives the item's default. Writes nothing.
NotchlessIslandStyle storedNotchlessIslandStyle(const AppSettings &settings);

template <>
std::optional<NotchlessIslandStyle> fromRawValue<NotchlessIslandStyle>(QStringView raw);

#pragma once

#include <QList>
#include <QString>

#include <optional>

// The retention choices offered in the settings; the raw value (days, 0 = forever) is what the
// store's `retentionDays` keeps.
enum class ClipboardRetentionOption { day = 1, week = 7, month = 30, quarter = 90, forever = 0 };

int rawValue(ClipboardRetentionOption option);
// Only 1, 7, 30, 90 and 0 name an option.
std::optional<ClipboardRetentionOption> clipboardRetentionOption(int rawValue);
// "1 day", "1 week", "1 month", "3 months", "Forever".
QString title(ClipboardRetentionOption option);
// day, week, month, quarter, forever.
const QList<ClipboardRetentionOption> &allClipboardRetentionOptions();

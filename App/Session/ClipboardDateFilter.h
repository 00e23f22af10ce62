#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "Kit/Model/RawValue.h"

class QTimeZone;

// The palette's last-use date filter. A plain value: never persisted, forgotten on reset.
enum class ClipboardDateFilter { any, today, yesterday, week, month };

QString rawValue(ClipboardDateFilter filter);   // also the filter's identity
QString title(ClipboardDateFilter filter);      // "Any Date", "Today", ...
const QList<ClipboardDateFilter> &allClipboardDateFilters();

template <>
std::optional<ClipboardDateFilter> fromRawValue<ClipboardDateFilter>(QStringView raw);

size_t qHash(ClipboardDateFilter filter, size_t seed = 0) noexcept;

// A closed range of instants: both ends belong to it.
struct ClipboardDateRange
{
    QDateTime start;
    QDateTime end;

    bool contains(const QDateTime &date) const { return start <= date && date <= end; }
    friend bool operator==(const ClipboardDateRange &, const ClipboardDateRange &) = default;
};

// The instants the filter selects, for the current date `now`, with calendar days taken in `zone`
// (the caller passes the system's time zone of the moment). None for `any`, and none when the zone
// cannot place the dates (an invalid zone).
//
// `today` and `yesterday` follow calendar-day boundaries; yesterday ends one millisecond before
// today starts. `week` and `month` are rolling windows: the same clock time 7 or 30 calendar days
// back. Days are counted on the calendar, so a day of 23 or 25 hours at a daylight-saving change
// is still one day.
std::optional<ClipboardDateRange> dateRange(ClipboardDateFilter filter, const QDateTime &now,
                                            const QTimeZone &zone);

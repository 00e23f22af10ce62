/*
 * Turns a date filter into its raw text, its display title and a closed range of instants. Reading
 * raw text back walks the list of all cases, so a case added to the enum but not to that list
 * could be written and never read. The range is a pure calculation: the moment and the time zone
 * come in as arguments, and the answer is none both when there is no limit and when the dates
 * cannot be placed.
 */
#include "App/Session/ClipboardDateFilter.h"

#include <QHashFunctions>
#include <QTimeZone>

QString rawValue(ClipboardDateFilter filter)
{
    switch (filter) {
    case ClipboardDateFilter::any: return QStringLiteral("any");
    case ClipboardDateFilter::today: return QStringLiteral("today");
    case ClipboardDateFilter::yesterday: return QStringLiteral("yesterday");
    case ClipboardDateFilter::week: return QStringLiteral("week");
    case ClipboardDateFilter::month: return QStringLiteral("month");
    }
    Q_UNREACHABLE();
    return {};
}

QString title(ClipboardDateFilter filter)
{
    switch (filter) {
    case ClipboardDateFilter::any: return QStringLiteral("Any Date");
    case ClipboardDateFilter::today: return QStringLiteral("Today");
    case ClipboardDateFilter::yesterday: return QStringLiteral("Yesterday");
    case ClipboardDateFilter::week: return QStringLiteral("Last 7 Days");
    case ClipboardDateFilter::month: return QStringLiteral("Last 30 Days");
    }
    Q_UNREACHABLE();
    return {};
}

const QList<ClipboardDateFilter> &allClipboardDateFilters()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const QList<ClipboardDateFilter> filters = {
        ClipboardDateFilter::any,  ClipboardDateFilter::today, ClipboardDateFilter::yesterday,
        ClipboardDateFilter::week, ClipboardDateFilter::month,
    };
    return filters;
}

template <>
std::optional<ClipboardDateFilter> fromRawValue<ClipboardDateFilter>(QStringView raw)
{
    for (ClipboardDateFilter filter : allClipboardDateFilters()) {
        // The match is exact: "today" is found, "Today" is not.
        if (raw == rawValue(filter))
            return filter;
    }
    return std::nullopt;
}

size_t qHash(ClipboardDateFilter filter, size_t seed) noexcept
{
    // The cast picks Qt's overload for int; passing the enum itself would call this function again
    // without end.
    return ::qHash(static_cast<int>(filter), seed);
}

std::optional<ClipboardDateRange> dateRange(ClipboardDateFilter filter, const QDateTime &now,
                                            const QTimeZone &zone)
{
    if (filter == ClipboardDateFilter::any || !zone.isValid())
        return std::nullopt;

    // Work in the zone's wall-clock time: addDays and startOfDay then count calendar days, so a
    // 23- or 25-hour day at a daylight-saving change still counts as one.
    const QDateTime local = now.toTimeZone(zone);
    const QDate today = local.date();
    // startOfDay is the first moment of the day, also where midnight falls in a skipped hour.
    const QDateTime startOfToday = today.startOfDay(zone);

    ClipboardDateRange range;
    switch (filter) {
    case ClipboardDateFilter::any:
        return std::nullopt;
    case ClipboardDateFilter::today:
        range = {startOfToday, now};
        break;
    case ClipboardDateFilter::yesterday:
        // For a `now` of 15 March 10:00 this gives 14 March 00:00:00.000 to 14 March 23:59:59.999.
        range = {today.addDays(-1).startOfDay(zone), startOfToday.addMSecs(-1)};
        break;
    case ClipboardDateFilter::week:
        // The start keeps the clock time: 15 March 10:00 gives 8 March 10:00, not midnight.
        range = {local.addDays(-7), now};
        break;
    case ClipboardDateFilter::month:
        range = {local.addDays(-30), now};
        break;
    }
    // An invalid `now` ends up here as well, since dates derived from it are invalid too.
    if (!range.start.isValid() || !range.end.isValid())
        return std::nullopt;
    return range;
}

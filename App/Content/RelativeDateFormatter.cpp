#include "App/Content/RelativeDateFormatter.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <QHash>
#include <QMutex>

#include <cmath>

struct RelativeDateFormatter::Private
{
    std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
    // Cards show few distinct ages ("5 minutes ago" on many at once): each phrase is built once.
    mutable QMutex mutex;
    mutable QHash<qint64, QString> phrases;
};

RelativeDateFormatter::RelativeDateFormatter(const QLocale &locale)
    : d(std::make_unique<Private>())
{
    UErrorCode status = U_ZERO_ERROR;
    // Without a language set (the "C" locale) ICU falls back to its root data, whose plural
    // rules make "1 minutes ago": the C locale's words are English, so are its rules.
    const QString name = locale.language() == QLocale::C ? QStringLiteral("en_US_POSIX") : locale.name();
    const icu::Locale icuLocale(name.toUtf8().constData());
    d->formatter = std::make_unique<icu::RelativeDateTimeFormatter>(
        icuLocale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        d->formatter.reset();
}

RelativeDateFormatter::~RelativeDateFormatter() = default;

const RelativeDateFormatter &RelativeDateFormatter::shared()
{
    static const RelativeDateFormatter formatter;
    return formatter;
}

QString RelativeDateFormatter::localizedString(const QDateTime &date, const QDateTime &now) const
{
    const qint64 seconds = now.secsTo(date);   // negative in the past
    const qint64 distance = std::llabs(seconds);
    const int sign = seconds < 0 ? -1 : 1;

    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    qint64 amount = distance;
    if (distance >= 7 * 86400) {
        // Months and years by the calendar, as a person counts them.
        const QDate from = (seconds < 0 ? date : now).toUTC().date();
        const QDate to = (seconds < 0 ? now : date).toUTC().date();
        int months = (to.year() - from.year()) * 12 + (to.month() - from.month());
        if (to.day() < from.day())
            --months;
        if (months >= 12) {
            unit = UDAT_REL_UNIT_YEAR;
            amount = months / 12;
        } else if (months >= 1) {
            unit = UDAT_REL_UNIT_MONTH;
            amount = months;
        } else {
            unit = UDAT_REL_UNIT_WEEK;
            amount = distance / (7 * 86400);
        }
    } else if (distance >= 86400) {
        unit = UDAT_REL_UNIT_DAY;
        amount = distance / 86400;
    } else if (distance >= 3600) {
        unit = UDAT_REL_UNIT_HOUR;
        amount = distance / 3600;
    } else if (distance >= 60) {
        unit = UDAT_REL_UNIT_MINUTE;
        amount = distance / 60;
    }
    if (!d->formatter)
        return {};
    const qint64 key = (qint64(unit) << 40) ^ (sign < 0 ? (qint64(1) << 39) : 0) ^ amount;
    QMutexLocker lock(&d->mutex);
    if (const auto found = d->phrases.constFind(key); found != d->phrases.cend())
        return found.value();
    icu::UnicodeString out;
    UErrorCode status = U_ZERO_ERROR;
    // A distance of zero is "now" in the past direction's wording ("0 seconds ago").
    const double offset = amount == 0 ? -0.0 : double(sign * amount);
    d->formatter->formatNumeric(offset, unit, out, status);
    if (U_FAILURE(status))
        return {};
    QString phrase(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
    if (d->phrases.size() > 4096)
        d->phrases.clear();
    d->phrases.insert(key, phrase);
    return phrase;
}

QString relativeAgeText(const QDateTime &lastUsedAt, const QDateTime &now)
{
    if (lastUsedAt.msecsTo(now) < 10'000)
        return QStringLiteral("Just now");
    return RelativeDateFormatter::shared().localizedString(lastUsedAt, now);
}

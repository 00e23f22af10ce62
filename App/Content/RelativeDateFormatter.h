#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <memory>

// Relative ages in full words ("5 minutes ago", "in 2 hours", "3 weeks ago") in the locale's
// language, through ICU. The largest whole unit of the distance names it: seconds, minutes, hours,
// days, weeks (under a calendar month), months, years. Building one loads the locale's data: the
// views share one (`shared()`), built on first use and never reconfigured.
class RelativeDateFormatter
{
public:
    explicit RelativeDateFormatter(const QLocale &locale = QLocale());
    ~RelativeDateFormatter();

    // Thread-safe first use; formatting belongs to the main thread.
    static const RelativeDateFormatter &shared();

    // `date` relative to `now`.
    QString localizedString(const QDateTime &date, const QDateTime &now) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The age label of cards and the preview: "Just now" under 10 seconds since `lastUsedAt`,
// otherwise the shared formatter's phrase.
QString relativeAgeText(const QDateTime &lastUsedAt, const QDateTime &now);

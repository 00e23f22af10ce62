/*
 * Checks the kind and date filters of the clipboard history: the strings each value turns into and
 * is read back from, the order of the lists, and the span of time a date filter covers. Tables of
 * cases feed the parameterized tests, one named test for each row. The date tests share a fixture
 * with a fixed zone and pass both now and the zone to dateRange, so the expected values do not
 * depend on the machine's clock or local zone.
 */
#include "App/Session/ClipboardDateFilter.h"
#include "App/Session/ClipboardFilter.h"

#include <ostream>

#include <gtest/gtest.h>

#include <QTimeZone>

#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// --- Kind filter ---------------------------------------------------------------------------------

struct KindFilterCase
{
    // Ends up in the test's name, so it must be unique in the table and hold only letters, digits
    // or underscores.
    const char *name;
    ClipboardFilter filter;
    QString raw;
    QString title;
    QString symbol;
    // Empty for the filter that is not tied to a single kind.
    std::optional<ClipboardItemKind> kind;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside the struct. Without
// it a failure would show the parameter as raw bytes.
void PrintTo(const KindFilterCase &c, std::ostream *os)
{
    *os << c.name;
}

class ClipboardFilterCaseTest : public ::testing::TestWithParam<KindFilterCase> {};

// The last check reverses the first: each raw string must lead back to its own filter, so two
// filters cannot share one.
TEST_P(ClipboardFilterCaseTest, HasItsRawValueTitleSymbolAndKind)
{
    const KindFilterCase &c = GetParam();
    EXPECT_EQ(rawValue(c.filter), c.raw);
    EXPECT_EQ(title(c.filter), c.title);
    EXPECT_EQ(systemImage(c.filter), c.symbol);
    EXPECT_EQ(itemKind(c.filter), c.kind);
    EXPECT_EQ(fromRawValue<ClipboardFilter>(c.raw), c.filter);
}

// The raw value and the title are separate strings and may differ in more than case: url is titled
// Links. The lambda at the end names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Filters, ClipboardFilterCaseTest,
    ::testing::Values(
        KindFilterCase{"All", ClipboardFilter::all, u"all"_s, u"All Types"_s, u"square.grid.2x2"_s, std::nullopt},
        KindFilterCase{"Text", ClipboardFilter::text, u"text"_s, u"Text"_s, u"text.alignleft"_s,
                       ClipboardItemKind::text},
        KindFilterCase{"Code", ClipboardFilter::code, u"code"_s, u"Code"_s,
                       u"chevron.left.forwardslash.chevron.right"_s, ClipboardItemKind::code},
        KindFilterCase{"Url", ClipboardFilter::url, u"url"_s, u"Links"_s, u"link"_s, ClipboardItemKind::url},
        KindFilterCase{"Image", ClipboardFilter::image, u"image"_s, u"Images"_s, u"photo"_s,
                       ClipboardItemKind::image},
        KindFilterCase{"Color", ClipboardFilter::color, u"color"_s, u"Colors"_s, u"paintpalette.fill"_s,
                       ClipboardItemKind::color},
        KindFilterCase{"File", ClipboardFilter::file, u"file"_s, u"Files"_s, u"doc"_s, ClipboardItemKind::file}),
    [](const auto &info) { return std::string(info.param.name); });

// Whole lists are compared, so a missing, added or moved filter fails. The order of the date
// filters also matters to TitlesAndRawValues, which pairs its table with that list by index.
TEST(ClipboardFilterTest, MenuOrderPutsImagesBeforeColors)
{
    EXPECT_EQ(allClipboardFilters(),
              (QList<ClipboardFilter>{ClipboardFilter::all, ClipboardFilter::text, ClipboardFilter::code,
                                      ClipboardFilter::url, ClipboardFilter::image, ClipboardFilter::color,
                                      ClipboardFilter::file}));
    EXPECT_EQ(allClipboardDateFilters(),
              (QList<ClipboardDateFilter>{ClipboardDateFilter::any, ClipboardDateFilter::today,
                                          ClipboardDateFilter::yesterday, ClipboardDateFilter::week,
                                          ClipboardDateFilter::month}));
}

TEST(ClipboardFilterTest, RawValuesMatchExactlyAndCaseSensitively)
{
    // Near misses of real values: other capitals, plurals, a lower-case title, the empty string
    // and a leading space. None may be trimmed, folded or replaced by a default; the answer is an
    // empty optional.
    for (const QString &raw : {u"URL"_s, u"Url"_s, u"urls"_s, u"links"_s, u"All"_s, u"images"_s, u""_s,
                               u" url"_s}) {
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(fromRawValue<ClipboardFilter>(raw), std::nullopt);
    }
    for (const QString &raw : {u"Today"_s, u"days"_s, u"weeks"_s, u"ANY"_s, u""_s}) {
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(fromRawValue<ClipboardDateFilter>(raw), std::nullopt);
    }
}

TEST(ClipboardDateFilterTest, TitlesAndRawValues)
{
    // Row i describes element i of allClipboardDateFilters(), so the rows must keep that order.
    const QList<std::pair<QString, QString>> expected = {
        {u"any"_s, u"Any Date"_s},     {u"today"_s, u"Today"_s}, {u"yesterday"_s, u"Yesterday"_s},
        {u"week"_s, u"Last 7 Days"_s}, {u"month"_s, u"Last 30 Days"_s}};
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const ClipboardDateFilter filter = allClipboardDateFilters().at(i);
        EXPECT_EQ(rawValue(filter), expected.at(i).first);
        EXPECT_EQ(title(filter), expected.at(i).second);
        EXPECT_EQ(fromRawValue<ClipboardDateFilter>(expected.at(i).first), filter);
    }
}

// --- Date ranges -------------------------------------------------------------------------------

// Calendar days are taken in a zone with daylight-saving time, given explicitly.
class ClipboardDateRangeTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no date is built with an invalid
    // zone.
    void SetUp() override { ASSERT_TRUE(berlin.isValid()) << "no time-zone data for Europe/Berlin"; }

    QDateTime local(int y, int m, int d, int h, int min = 0, int s = 0, int ms = 0) const
    {
        return QDateTime(QDate(y, m, d), QTime(h, min, s, ms), berlin);
    }
    static QDateTime utc(int y, int m, int d, int h, int min = 0, int s = 0, int ms = 0)
    {
        return QDateTime(QDate(y, m, d), QTime(h, min, s, ms), QTimeZone::utc());
    }
    // A filter without a range gives false here, which is why the test of `any` asks dateRange
    // directly.
    bool selects(ClipboardDateFilter filter, const QDateTime &now, const QDateTime &date) const
    {
        const auto range = dateRange(filter, now, berlin);
        return range && range->contains(date);
    }

    const QTimeZone berlin{"Europe/Berlin"};
};

TEST_F(ClipboardDateRangeTest, AnyHasNoRange)
{
    EXPECT_EQ(dateRange(ClipboardDateFilter::any, utc(2024, 5, 1, 9), berlin), std::nullopt);
}

// The calendar day is the one in Berlin, not in UTC: 11:30 there on 1 May is 09:30 UTC, and that
// day's midnight is 22:00 UTC on 30 April. Comparing the QDateTime values compares instants, so
// their different zones do not matter.
TEST_F(ClipboardDateRangeTest, TodayAndYesterdayMeetAtMidnight)
{
    const QDateTime now = local(2024, 5, 1, 11, 30);   // given in UTC by the clock
    const QDateTime midnight = local(2024, 5, 1, 0);

    const auto today = dateRange(ClipboardDateFilter::today, now.toUTC(), berlin);
    ASSERT_TRUE(today);
    EXPECT_EQ(today->start, midnight);
    EXPECT_EQ(today->end, now);

    const auto yesterday = dateRange(ClipboardDateFilter::yesterday, now.toUTC(), berlin);
    ASSERT_TRUE(yesterday);
    EXPECT_EQ(yesterday->start, local(2024, 4, 30, 0));
    // The end is itself part of the range, so yesterday stops one millisecond short of midnight,
    // at 23:59:59.999. Ending at midnight would put that instant in both days.
    EXPECT_EQ(yesterday->end, midnight.addMSecs(-1));

    // Exactly midnight is today, not yesterday; the last millisecond before it is yesterday only.
    EXPECT_TRUE(selects(ClipboardDateFilter::today, now, midnight));
    EXPECT_FALSE(selects(ClipboardDateFilter::yesterday, now, midnight));
    EXPECT_TRUE(selects(ClipboardDateFilter::yesterday, now, midnight.addMSecs(-1)));
    EXPECT_FALSE(selects(ClipboardDateFilter::today, now, midnight.addMSecs(-1)));
    // Both ends are included; a date after now is in neither.
    EXPECT_TRUE(selects(ClipboardDateFilter::today, now, now));
    EXPECT_FALSE(selects(ClipboardDateFilter::today, now, now.addMSecs(1)));
    EXPECT_TRUE(selects(ClipboardDateFilter::yesterday, now, local(2024, 4, 30, 0)));
    EXPECT_FALSE(selects(ClipboardDateFilter::yesterday, now, local(2024, 4, 30, 0).addMSecs(-1)));
}

// The windows reach back 7 and 30 days from now, keeping the time of day, and do not start at a
// midnight. From 1 May 11:30:15 they begin on 24 April and 1 April at 11:30:15; one second earlier
// is outside.
TEST_F(ClipboardDateRangeTest, WeekAndMonthAreRollingWindowsWithBothEndsIncluded)
{
    const QDateTime now = local(2024, 5, 1, 11, 30, 15);
    EXPECT_TRUE(selects(ClipboardDateFilter::week, now, local(2024, 4, 24, 11, 30, 15)));
    EXPECT_FALSE(selects(ClipboardDateFilter::week, now, local(2024, 4, 24, 11, 30, 14)));
    EXPECT_TRUE(selects(ClipboardDateFilter::month, now, local(2024, 4, 1, 11, 30, 15)));
    EXPECT_FALSE(selects(ClipboardDateFilter::month, now, local(2024, 4, 1, 11, 30, 14)));
    EXPECT_TRUE(selects(ClipboardDateFilter::month, now, now));
}

// One now and the bounds expected for it, all written in UTC so that they do not go through the
// Berlin conversion being tested.
struct DaylightSavingCase
{
    const char *name;
    QDateTime nowUTC;                  // 10:00 local on the day after the change
    QDateTime yesterdayStartUTC;
    QDateTime yesterdayEndUTC;
    qint64 yesterdayHours;
    QDateTime weekStartUTC;            // 10:00 local seven days earlier
};

void PrintTo(const DaylightSavingCase &c, std::ostream *os)
{
    *os << c.name;
}

// Adds only the parameter to the existing fixture. TestWithParam would bring in a second
// ::testing::Test base.
class ClipboardDateRangeDaylightSavingTest : public ClipboardDateRangeTest,
                                             public ::testing::WithParamInterface<DaylightSavingCase> {};

TEST_P(ClipboardDateRangeDaylightSavingTest, CountsCalendarDaysNotHours)
{
    const DaylightSavingCase &c = GetParam();
    const auto yesterday = dateRange(ClipboardDateFilter::yesterday, c.nowUTC, berlin);
    ASSERT_TRUE(yesterday);
    EXPECT_EQ(yesterday->start, c.yesterdayStartUTC);
    EXPECT_EQ(yesterday->end, c.yesterdayEndUTC);
    // The end is the last included millisecond, so 1 is added before dividing by the milliseconds
    // of an hour. Without it the whole-number division would give 22 for the 23-hour day.
    EXPECT_EQ((yesterday->end.toMSecsSinceEpoch() + 1 - yesterday->start.toMSecsSinceEpoch()) / 3'600'000,
              c.yesterdayHours);

    // The week steps back by calendar days and keeps the local time. In the spring row, 168 hours
    // before 1 April 08:00 UTC is 25 March 08:00 UTC, which is 09:00 in Berlin; the expected start
    // is 09:00 UTC, 10:00 there.
    const auto week = dateRange(ClipboardDateFilter::week, c.nowUTC, berlin);
    ASSERT_TRUE(week);
    EXPECT_EQ(week->start, c.weekStartUTC);
    EXPECT_EQ(week->start.toTimeZone(berlin).time(), QTime(10, 0));
}

// In the autumn row yesterday starts at 22:00 UTC, midnight at an offset of two hours, and ends at
// 22:59:59.999 UTC the next day, just before midnight at an offset of one hour: 25 hours.
INSTANTIATE_TEST_SUITE_P(
    Berlin, ClipboardDateRangeDaylightSavingTest,
    ::testing::Values(
        // 2024-03-31 has 23 hours (CET to CEST).
        DaylightSavingCase{"DayAfterSpringForward", QDateTime(QDate(2024, 4, 1), QTime(8, 0), QTimeZone::utc()),
                           QDateTime(QDate(2024, 3, 30), QTime(23, 0), QTimeZone::utc()),
                           QDateTime(QDate(2024, 3, 31), QTime(21, 59, 59, 999), QTimeZone::utc()), 23,
                           QDateTime(QDate(2024, 3, 25), QTime(9, 0), QTimeZone::utc())},
        // 2024-10-27 has 25 hours (CEST to CET).
        DaylightSavingCase{"DayAfterFallBack", QDateTime(QDate(2024, 10, 28), QTime(9, 0), QTimeZone::utc()),
                           QDateTime(QDate(2024, 10, 26), QTime(22, 0), QTimeZone::utc()),
                           QDateTime(QDate(2024, 10, 27), QTime(22, 59, 59, 999), QTimeZone::utc()), 25,
                           QDateTime(QDate(2024, 10, 21), QTime(8, 0), QTimeZone::utc())}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

// Normalisation, calendar tables and moving date-times by units and durations.
#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <climits>
#include <cstdint>
#include <vector>

#include "DateTimeTestUtil.h"
#include "ical/CICalendarDateTime.h"

using iCal::CICalendarDateTime;
using iCal::CICalendarDuration;
using icaltest::Fields;
using icaltest::fieldsOf;

namespace {

// One normalise case: the input fields, the date-only flag set before normalising, and the fields
// expected after.
struct NormaliseCase {
    const char* name;
    Fields in;
    bool dateOnly;
    Fields out;
};

}  // namespace

// The cases show normalise carrying each field into the next larger one, seconds to minutes to
// hours to days, folding months into 1 to 12 with years carried, and fitting days to the month
// lengths. Leap years follow the Julian rule up to 1752, so 1700 has February 29, and the
// Gregorian rule after, so 1800 and 1900 do not; no days are dropped at the change, and year 0 is
// a leap year.
TEST(DateTimeNormalise, TableOfCases)
{
    // Month -1 of 2025 adds 12 and borrows a year, giving November 2024; day -365 of January 2025
    // is 366 days before January 1, 2025, which with 2024 a leap year is January 1, 2024; hour,
    // minute and second -1 on New Year 2025 give 22:58:59 the day before.
    const std::vector<NormaliseCase> cases = {
        {"in range stays", {2025, 6, 15, 12, 30, 45}, false, {2025, 6, 15, 12, 30, 45}},
        {"march 31 set to feb", {2025, 2, 31, 0, 0, 0}, false, {2025, 3, 3, 0, 0, 0}},
        {"march 31 set to feb, leap", {2024, 2, 31, 0, 0, 0}, false, {2024, 3, 2, 0, 0, 0}},
        {"month 0", {2025, 0, 15, 0, 0, 0}, false, {2024, 12, 15, 0, 0, 0}},
        {"month 13", {2025, 13, 1, 0, 0, 0}, false, {2026, 1, 1, 0, 0, 0}},
        {"month -1", {2025, -1, 1, 0, 0, 0}, false, {2024, 11, 1, 0, 0, 0}},
        {"month -12", {2025, -12, 1, 0, 0, 0}, false, {2023, 12, 1, 0, 0, 0}},
        {"month 25", {2025, 25, 1, 0, 0, 0}, false, {2027, 1, 1, 0, 0, 0}},
        {"day 0 of march", {2025, 3, 0, 0, 0, 0}, false, {2025, 2, 28, 0, 0, 0}},
        {"day 0 of march, leap", {2024, 3, 0, 0, 0, 0}, false, {2024, 2, 29, 0, 0, 0}},
        {"day 0 of january", {2025, 1, 0, 0, 0, 0}, false, {2024, 12, 31, 0, 0, 0}},
        {"day -365 of january", {2025, 1, -365, 0, 0, 0}, false, {2024, 1, 1, 0, 0, 0}},
        {"day 32 of december", {2024, 12, 32, 0, 0, 0}, false, {2025, 1, 1, 0, 0, 0}},
        {"day 366 of a common year", {2023, 1, 366, 0, 0, 0}, false, {2024, 1, 1, 0, 0, 0}},
        {"day 366 of a leap year", {2024, 1, 366, 0, 0, 0}, false, {2024, 12, 31, 0, 0, 0}},
        {"feb 29 of a common year", {2023, 2, 29, 0, 0, 0}, false, {2023, 3, 1, 0, 0, 0}},
        {"feb 29 1900 (no leap)", {1900, 2, 29, 0, 0, 0}, false, {1900, 3, 1, 0, 0, 0}},
        {"feb 29 2000 (leap)", {2000, 2, 29, 0, 0, 0}, false, {2000, 2, 29, 0, 0, 0}},
        {"feb 29 1700 (julian leap)", {1700, 2, 29, 0, 0, 0}, false, {1700, 2, 29, 0, 0, 0}},
        {"feb 29 1800 (no leap)", {1800, 2, 29, 0, 0, 0}, false, {1800, 3, 1, 0, 0, 0}},
        {"year 0 is a leap year", {0, 3, 0, 0, 0, 0}, false, {0, 2, 29, 0, 0, 0}},
        {"into year 0", {1, 1, 0, 0, 0, 0}, false, {0, 12, 31, 0, 0, 0}},
        {"hour 24", {2025, 1, 31, 24, 0, 0}, false, {2025, 2, 1, 0, 0, 0}},
        {"second -1 at new year", {2025, 1, 1, 0, 0, -1}, false, {2024, 12, 31, 23, 59, 59}},
        {"second -61", {2025, 1, 1, 0, 5, -61}, false, {2025, 1, 1, 0, 3, 59}},
        {"seconds carry through", {2025, 1, 1, 0, 0, 25 * 3600 + 61}, false, {2025, 1, 2, 1, 1, 1}},
        {"minute -61 on march 1", {2025, 3, 1, 0, -61, 0}, false, {2025, 2, 28, 22, 59, 0}},
        {"hour -1 on march 1, leap", {2024, 3, 1, -1, 0, 0}, false, {2024, 2, 29, 23, 0, 0}},
        {"all negative", {2025, 1, 1, -1, -1, -1}, false, {2024, 12, 31, 22, 58, 59}},
        {"date-only hour 25", {2025, 1, 31, 25, 0, 0}, true, {2025, 2, 1, 0, 0, 0}},
        {"date-only drops time", {2025, 1, 31, 13, 14, 15}, true, {2025, 1, 31, 0, 0, 0}},
        {"date-only second -1", {2025, 1, 1, 0, 0, -1}, true, {2024, 12, 31, 0, 0, 0}},
        {"400 gregorian years", {2000, 1, 1 + 146097, 0, 0, 0}, false, {2400, 1, 1, 0, 0, 0}},
        {"400 gregorian years back", {2400, 3, 1 - 146097, 0, 0, 0}, false, {2000, 3, 1, 0, 0, 0}},
        {"4 julian years", {1000, 3, 1 + 1461, 0, 0, 0}, false, {1004, 3, 1, 0, 0, 0}},
        {"4 julian years back", {1004, 1, 1 - 1461, 0, 0, 0}, false, {1000, 1, 1, 0, 0, 0}},
        {"across 1752", {1752, 1, 1 + 366 + 365, 0, 0, 0}, false, {1754, 1, 1, 0, 0, 0}},
    };
    for (const NormaliseCase& c : cases) {
        CICalendarDateTime dt(c.in.year, c.in.month, c.in.day, c.in.hours, c.in.minutes,
                              c.in.seconds);
        // The flag is set directly; normalise must keep it, and for date-only values it zeroes the
        // time after carrying it, so hour 25 still moves a day.
        dt._dateOnly = c.dateOnly;
        dt.normalise();
        EXPECT_EQ(fieldsOf(dt), c.out) << c.name;
        EXPECT_EQ(dt._dateOnly, c.dateOnly) << c.name;
    }
}

// Boost's proleptic Gregorian calendar is the reference for the years after 1752, including
// day offsets far beyond one month, which normalisation moves by whole cycles and years.
TEST(DateTimeNormalise, DayOffsetsAgreeWithGregorianCalendar)
{
    using boost::gregorian::date;
    using boost::gregorian::days;
    // Offsets go straight into the day field of February 29, 2000, so normalise must carry up to
    // millions of days; the most negative offset, -88000 days, lands in 1759, after 1752, where
    // Boost's calendar and this library's agree.
    const date base(2000, 2, 29);
    uint64_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // Offsets of up to about 7900 years forward and 240 years back, plus small ones.
        int64_t offset = static_cast<int64_t>(seed >> 33) % (2900000 + 88000) - 88000;
        // Every third sample is cut to under 800 days either way, so short offsets near the base
        // are covered too.
        if (i % 3 == 0)
            offset %= 800;
        const date expected = base + days(offset);
        // 29 + offset fits in an int, since offsets stay below 2.9 million.
        CICalendarDateTime dt(2000, 2, static_cast<int>(29 + offset), 0, 0, 0);
        dt.normalise();
        ASSERT_EQ(fieldsOf(dt), (Fields{expected.year(), expected.month(), expected.day(), 0, 0,
                                        0}))
            << "offset " << offset;
    }
}

namespace {

// A plain next-day walk of the calendar this library uses (Julian up to 1752).
bool referenceLeap(int y)
{
    // Julian rule through 1752, Gregorian rule from 1753. In C++ the remainder of a negative year
    // keeps its sign, so -4 % 4 is 0 and -1 % 4 is -1, giving leap year -4 and common year -1.
    return y <= 1752 ? y % 4 == 0 : ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0);
}

// Advances a date by one day; lengths[0] is unused so months 1 to 12 index the table directly, and
// February takes 29 in a reference leap year.
void referenceNextDay(int& y, int& m, int& d)
{
    static const int lengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int length = (m == 2 && referenceLeap(y)) ? 29 : lengths[m];
    if (++d > length) {
        d = 1;
        if (++m > 12) {
            m = 1;
            ++y;
        }
    }
}

}  // namespace

// Walks day by day from before year 0 across the Julian years and the change of leap rule
// after 1752, and checks every day, counted forward from the start and backward from the end.
TEST(DateTimeNormalise, DayByDayWalkAcrossJulianYearsAndRuleChange)
{
    // The first span starts at year -12 and crosses year 0; the second covers 1590 to 1819, with
    // 1700 a Julian leap year, 1752, and the Gregorian common year 1800.
    struct Span {
        int startYear;
        int years;
    };
    for (const Span span : {Span{-12, 30}, Span{1590, 230}}) {
        std::vector<Fields> walk;
        int y = span.startYear, m = 1, d = 1;
        // After the loop y, m, d hold January 1 of the first year past the span, the base for the
        // backward check.
        while (y < span.startYear + span.years) {
            walk.push_back({y, m, d, 0, 0, 0});
            referenceNextDay(y, m, d);
        }
        const int n = static_cast<int>(walk.size());
        for (int k = 0; k < n; ++k) {
            // Day 1 + k of the first January is the k-th day of the walk.
            CICalendarDateTime forward(span.startYear, 1, 1 + k, 0, 0, 0);
            forward.normalise();
            ASSERT_EQ(fieldsOf(forward), walk[k]) << "forward " << k;
            // Counting n - k days back from the day after the span lands on walk[k]; for k = n - 1
            // the day is d - 1 = 0, which must become December 31 of the span's last year.
            CICalendarDateTime backward(y, m, d - (n - k), 0, 0, 0);
            backward.normalise();
            ASSERT_EQ(fieldsOf(backward), walk[k]) << "backward " << (n - k);
        }
    }
}

// Offsets that start in the Julian years and end far into the Gregorian ones (and back): the
// walk gives the Julian part up to 1800, Boost the Gregorian rest.
TEST(DateTimeNormalise, LongOffsetsAcrossTheRuleChange)
{
    using boost::gregorian::date;
    using boost::gregorian::days;
    // The reference walk covers every day from 1500-01-01 to 1799-12-31, so its size is the day
    // count from 1500-01-01 to 1800-01-01.
    std::vector<Fields> walk;
    int y = 1500, m = 1, d = 1;
    while (y < 1800) {
        walk.push_back({y, m, d, 0, 0, 0});
        referenceNextDay(y, m, d);
    }
    const int64_t julianPart = static_cast<int64_t>(walk.size());
    const date gregorianStart(1800, 1, 1);
    // Start days spread over the Julian years, some in January or February, some later.
    for (int64_t j : {int64_t{0}, int64_t{59}, int64_t{54321}, int64_t{80000}, julianPart - 1}) {
        // Index 59 is February 29, 1500, a leap day only under the Julian rule; the last index is
        // 1799-12-31.
        const Fields& start = walk[static_cast<std::size_t>(j)];
        // k around 146097, the days of one 400-year Gregorian cycle, tests the cycle boundary, and
        // 2900000 reaches near year 9740.
        for (int64_t k : {int64_t{0}, int64_t{1}, int64_t{146096}, int64_t{146097},
                          int64_t{146098}, int64_t{1000003}, int64_t{2900000}}) {
            const date expected = gregorianStart + days(k);
            // The day field adds the days left until 1800-01-01 and then k more, so the expected
            // date is 1800-01-01 plus k.
            CICalendarDateTime forward(start.year, start.month,
                                       static_cast<int>(start.day + (julianPart - j) + k), 0, 0,
                                       0);
            forward.normalise();
            EXPECT_EQ(fieldsOf(forward), (Fields{expected.year(), expected.month(),
                                                 expected.day(), 0, 0, 0}))
                << "from " << start << " forward " << k;
        }
    }
    for (const date end : {date(2400, 1, 1), date(2400, 3, 1), date(9000, 10, 31)}) {
        // Days from 1800-01-01 to the end date, taken from Boost.
        const int64_t toEnd = (end - gregorianStart).days();
        for (int64_t j = 0; j < julianPart; j += 997) {
            // Subtracting those days and the rest of the walk after index j lands on walk[j]; j
            // steps by 997 to sample the Julian years.
            CICalendarDateTime backward(end.year(), end.month(),
                                        static_cast<int>(end.day() - toEnd - (julianPart - j)),
                                        0, 0, 0);
            backward.normalise();
            EXPECT_EQ(fieldsOf(backward), walk[static_cast<std::size_t>(j)])
                << "back from " << boost::gregorian::to_iso_string(end) << " to " << j;
        }
    }
}

// Adding INT_MAX days and then taking them away must leave the fields in range and return to the
// start.
TEST(DateTimeNormalise, ExtremeFieldsStayFastAndReturn)
{
    CICalendarDateTime dt(2000, 1, 1, 0, 0, 0);
    // INT_MAX days is about 5.9 million years.
    dt.addByUnit(CICalendarDateTime::eDays, INT_MAX);
    EXPECT_GE(dt._month, 1);
    EXPECT_LE(dt._month, 12);
    EXPECT_GE(dt._day, 1);
    EXPECT_LE(dt._day, CICalendarDateTime::daysInMonth(dt._month, dt._year));
    dt.addByUnit(CICalendarDateTime::eDays, -INT_MAX);
    EXPECT_EQ(fieldsOf(dt), (Fields{2000, 1, 1, 0, 0, 0}));

    CICalendarDateTime weeks(2000, 1, 1, 0, 0, 0);
    // INT_MAX weeks is seven times INT_MAX days, a count that no int can hold, yet the round trip
    // is expected to land on the start again.
    weeks.addByUnit(CICalendarDateTime::eWeeks, INT_MAX);
    weeks.addByUnit(CICalendarDateTime::eWeeks, -INT_MAX);
    EXPECT_EQ(fieldsOf(weeks), (Fields{2000, 1, 1, 0, 0, 0}));

    // With every time field at INT_MAX, only the ranges of the results are checked.
    CICalendarDateTime all(2000, 1, 1, INT_MAX, INT_MAX, INT_MAX);
    all.normalise();
    EXPECT_LT(all._hours, 24);
    EXPECT_LT(all._minutes, 60);
    EXPECT_LT(all._seconds, 60);

    // The same with the lowest int in the day and time fields, checking lower bounds only.
    CICalendarDateTime low(2000, 1, INT_MIN, INT_MIN, INT_MIN, INT_MIN);
    low.normalise();
    EXPECT_GE(low._day, 1);
    EXPECT_GE(low._hours, 0);
}

// Leap years follow the Julian rule up to 1752, so 1700, 1600 and -100 are leap years, and the
// Gregorian rule after, so 1800, 1900 and 2100 are not.
TEST(DateTimeCalendar, LeapYearsAndMonthTables)
{
    struct {
        int year;
        bool leap;
    } leaps[] = {{2024, true}, {2023, false}, {2000, true},  {1900, false}, {1800, false},
                 {1752, true}, {1700, true},  {1600, true},  {0, true},     {-1, false},
                 {-4, true},   {-100, true},  {2100, false}, {2400, true}};
    for (const auto& c : leaps)
        EXPECT_EQ(CICalendarDateTime::isLeapYear(c.year), c.leap) << c.year;

    EXPECT_EQ(CICalendarDateTime::daysInMonth(2, 2024), 29);
    EXPECT_EQ(CICalendarDateTime::daysInMonth(2, 2023), 28);
    EXPECT_EQ(CICalendarDateTime::daysInMonth(4, 2023), 30);
    EXPECT_EQ(CICalendarDateTime::daysInMonth(12, 2023), 31);
    // Month 0 has no length and no days before it.
    EXPECT_EQ(CICalendarDateTime::daysInMonth(0, 2023), 0);
    EXPECT_EQ(CICalendarDateTime::daysBeforeMonth(1, 2024), 0);
    // The 31 days of January and 29 of February in 2024 come before March.
    EXPECT_EQ(CICalendarDateTime::daysBeforeMonth(3, 2024), 60);
    EXPECT_EQ(CICalendarDateTime::daysBeforeMonth(3, 2023), 59);
    // In a common year December is preceded by 365 - 31 = 334 days.
    EXPECT_EQ(CICalendarDateTime::daysBeforeMonth(12, 2023), 334);
    EXPECT_EQ(CICalendarDateTime::daysBeforeMonth(0, 2023), 0);
    // Months outside the table answer 0 instead of reading past it.
    EXPECT_EQ(CICalendarDateTime::daysInMonth(13, 2023), 0);
    EXPECT_EQ(CICalendarDateTime::daysBeforeMonth(-1, 2023), 0);
}

namespace {

// The unit is a plain int so the table can pass a value outside the named units.
struct UnitCase {
    const char* name;
    Fields in;
    int unit;
    int count;
    Fields out;
};

}  // namespace

// The table expects month steps that keep the day when it fits its starting month: the step is
// repeated by the same count until a month has that day, so August 31 plus 3 months skips November
// and February and lands on May 31, 2025. A day that already overflows its month, as April 31 or
// January 40, is moved once and normalised. Year steps just normalise, so February 29 plus a year
// becomes March 1.
TEST(DateTimeAddByUnit, TableOfCases)
{
    using D = CICalendarDateTime;
    const std::vector<UnitCase> cases = {
        {"feb 29 plus a year", {2024, 2, 29, 0, 0, 0}, D::eYears, 1, {2025, 3, 1, 0, 0, 0}},
        {"feb 29 plus 4 years", {2024, 2, 29, 0, 0, 0}, D::eYears, 4, {2028, 2, 29, 0, 0, 0}},
        {"jan 31 plus a month", {2024, 1, 31, 0, 0, 0}, D::eMonths, 1, {2024, 3, 31, 0, 0, 0}},
        {"oct 31 plus a month", {2024, 10, 31, 0, 0, 0}, D::eMonths, 1, {2024, 12, 31, 0, 0, 0}},
        {"mar 31 minus a month", {2024, 3, 31, 0, 0, 0}, D::eMonths, -1, {2024, 1, 31, 0, 0, 0}},
        {"jan 30 plus a month, common", {2025, 1, 30, 0, 0, 0}, D::eMonths, 1, {2025, 3, 30, 0, 0, 0}},
        {"jan 29 plus a month, leap", {2024, 1, 29, 0, 0, 0}, D::eMonths, 1, {2024, 2, 29, 0, 0, 0}},
        {"aug 31 plus 3 months", {2024, 8, 31, 0, 0, 0}, D::eMonths, 3, {2025, 5, 31, 0, 0, 0}},
        {"dec 15 plus a month", {2025, 12, 15, 8, 0, 0}, D::eMonths, 1, {2026, 1, 15, 8, 0, 0}},
        {"jan 15 minus 13 months", {2025, 1, 15, 0, 0, 0}, D::eMonths, -13, {2023, 12, 15, 0, 0, 0}},
        {"feb 29 plus 12 months", {2024, 2, 29, 0, 0, 0}, D::eMonths, 12, {2028, 2, 29, 0, 0, 0}},
        {"apr 31 plus 12 months", {2023, 4, 31, 0, 0, 0}, D::eMonths, 12, {2024, 5, 1, 0, 0, 0}},
        {"feb 30 plus no months", {2024, 2, 30, 0, 0, 0}, D::eMonths, 0, {2024, 3, 1, 0, 0, 0}},
        {"day 40 plus a month", {2024, 1, 40, 0, 0, 0}, D::eMonths, 1, {2024, 3, 11, 0, 0, 0}},
        {"seconds", {2025, 12, 31, 23, 59, 1}, D::eSeconds, 59, {2026, 1, 1, 0, 0, 0}},
        {"minutes back", {2025, 1, 1, 0, 0, 0}, D::eMinutes, -1, {2024, 12, 31, 23, 59, 0}},
        {"hours", {2025, 2, 28, 23, 0, 0}, D::eHours, 25, {2025, 3, 2, 0, 0, 0}},
        {"days", {2024, 1, 1, 0, 0, 0}, D::eDays, 366, {2025, 1, 1, 0, 0, 0}},
        {"weeks back", {2025, 1, 3, 0, 0, 0}, D::eWeeks, -1, {2024, 12, 27, 0, 0, 0}},
        {"unknown unit normalises", {2025, 1, 32, 0, 0, 0}, 9, 5, {2025, 2, 1, 0, 0, 0}},
    };
    for (const UnitCase& c : cases) {
        CICalendarDateTime dt(c.in.year, c.in.month, c.in.day, c.in.hours, c.in.minutes,
                              c.in.seconds);
        // Unit 9 names no unit, and the case expects only a normalise: January 32 becomes February
        // 1.
        dt.addByUnit(c.unit, c.count);
        EXPECT_EQ(fieldsOf(dt), c.out) << c.name;
    }
}

// Hours added to a date-only value carry whole days and the rest is dropped: 5 hours leave January
// 31, and 24 hours reach February 1.
TEST(DateTimeAddByUnit, DateOnlyStaysDateOnlyAndIgnoresTimeUnits)
{
    CICalendarDateTime dt = icaltest::date(2025, 1, 31);
    dt.addByUnit(CICalendarDateTime::eHours, 5);
    EXPECT_EQ(fieldsOf(dt), (Fields{2025, 1, 31, 0, 0, 0}));
    dt.addByUnit(CICalendarDateTime::eHours, 24);
    EXPECT_EQ(fieldsOf(dt), (Fields{2025, 2, 1, 0, 0, 0}));
    EXPECT_TRUE(dt._dateOnly);
}

// Adding a duration moves by its signed total seconds and keeps the zone and the date-only flag; a
// date-only value drops any part short of a day, so 3600 seconds leave it unchanged.
TEST(DateTimePlusDuration, MovesByTheSignedSeconds)
{
    struct {
        CICalendarDateTime start;
        int64_t seconds;
        Fields out;
        bool dateOnly;
    } cases[] = {
        {icaltest::utc(2025, 1, 31, 23, 59, 59), 1, {2025, 2, 1, 0, 0, 0}, false},
        {icaltest::utc(2025, 3, 1, 0, 0, 0), -1, {2025, 2, 28, 23, 59, 59}, false},
        {icaltest::floating(2024, 2, 28, 12, 0, 0), 86400, {2024, 2, 29, 12, 0, 0}, false},
        {icaltest::date(2025, 1, 1), 3600, {2025, 1, 1, 0, 0, 0}, true},
        {icaltest::date(2025, 1, 1), 86400, {2025, 1, 2, 0, 0, 0}, true},
        {icaltest::date(2025, 1, 1), -86400, {2024, 12, 31, 0, 0, 0}, true},
        {icaltest::utc(2000, 1, 1), 2 * 604800, {2000, 1, 15, 0, 0, 0}, false},
    };
    for (auto& c : cases) {
        CICalendarDuration duration;
        duration.setSeconds(c.seconds);
        const CICalendarDateTime moved = c.start + duration;
        EXPECT_EQ(fieldsOf(moved), c.out) << c.seconds;
        EXPECT_EQ(moved._dateOnly, c.dateOnly);
        EXPECT_EQ(moved._timezone, c.start._timezone);
        // The moved value has no cached epoch.
        EXPECT_FALSE(moved._epochValid);
    }
}

// Weekdays count Sunday as 0. Positive n counts from the start of the month or year and negative n
// from its end; n 0 gives the first day, and the time of day is kept. The 20th Friday of 2025 is
// January 3 plus 19 weeks, day 136 of the year, May 16.
TEST(DateTimeNthWeekday, MonthAndYear)
{
    struct {
        const char* name;
        Fields in;
        bool ofYear;
        int n;
        int weekday;
        Fields out;
    } cases[] = {
        // March 2025 begins on a Saturday and ends on a Monday.
        {"1st sunday of march", {2025, 3, 20, 9, 30, 0}, false, 1, 0, {2025, 3, 2, 9, 30, 0}},
        {"1st saturday of march", {2025, 3, 20, 0, 0, 0}, false, 1, 6, {2025, 3, 1, 0, 0, 0}},
        {"2nd monday of march", {2025, 3, 20, 0, 0, 0}, false, 2, 1, {2025, 3, 10, 0, 0, 0}},
        {"5th monday of march", {2025, 3, 1, 0, 0, 0}, false, 5, 1, {2025, 3, 31, 0, 0, 0}},
        {"5th tuesday of march rolls over", {2025, 3, 1, 0, 0, 0}, false, 5, 2, {2025, 4, 1, 0, 0, 0}},
        {"last sunday of march", {2025, 3, 1, 0, 0, 0}, false, -1, 0, {2025, 3, 30, 0, 0, 0}},
        {"last monday of march", {2025, 3, 1, 0, 0, 0}, false, -1, 1, {2025, 3, 31, 0, 0, 0}},
        {"last tuesday of march", {2025, 3, 1, 0, 0, 0}, false, -1, 2, {2025, 3, 25, 0, 0, 0}},
        {"2nd last friday of feb, leap", {2024, 2, 1, 0, 0, 0}, false, -2, 5, {2024, 2, 16, 0, 0, 0}},
        {"n 0 in month", {2025, 3, 20, 7, 0, 0}, false, 0, 3, {2025, 3, 1, 7, 0, 0}},
        // 2025 begins on a Wednesday; 2024 ends on a Tuesday.
        {"1st monday of 2025", {2025, 7, 7, 0, 0, 0}, true, 1, 1, {2025, 1, 6, 0, 0, 0}},
        {"1st wednesday of 2025", {2025, 7, 7, 0, 0, 0}, true, 1, 3, {2025, 1, 1, 0, 0, 0}},
        {"20th friday of 2025", {2025, 7, 7, 0, 0, 0}, true, 20, 5, {2025, 5, 16, 0, 0, 0}},
        {"last sunday of 2024", {2024, 3, 3, 0, 0, 0}, true, -1, 0, {2024, 12, 29, 0, 0, 0}},
        {"last tuesday of 2024", {2024, 3, 3, 0, 0, 0}, true, -1, 2, {2024, 12, 31, 0, 0, 0}},
        {"n 0 in year", {2024, 3, 3, 0, 0, 0}, true, 0, 2, {2024, 1, 1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        CICalendarDateTime dt(c.in.year, c.in.month, c.in.day, c.in.hours, c.in.minutes,
                              c.in.seconds);
        if (c.ofYear)
            dt.setNthWeekdayOfYear(c.n, c.weekday);
        else
            dt.setNthWeekdayOfMonth(c.n, c.weekday);
        EXPECT_EQ(fieldsOf(dt), c.out) << c.name;
    }
}

// The first argument is the weekday and the second n. March 31, 2025 is the fifth and last Monday,
// so 5 and -1 match, and n 0 matches any occurrence of the right weekday; March 2 is the first of
// five Sundays, so 1 and -5 match.
TEST(DateTimeNthWeekday, IsNthWeekdayOfMonth)
{
    const CICalendarDateTime lastMonday(2025, 3, 31, 0, 0, 0);
    EXPECT_TRUE(lastMonday.isNthWeekdayOfMonth(1, 5));
    EXPECT_TRUE(lastMonday.isNthWeekdayOfMonth(1, -1));
    EXPECT_TRUE(lastMonday.isNthWeekdayOfMonth(1, 0));
    EXPECT_FALSE(lastMonday.isNthWeekdayOfMonth(1, 4));
    EXPECT_FALSE(lastMonday.isNthWeekdayOfMonth(1, -2));
    EXPECT_FALSE(lastMonday.isNthWeekdayOfMonth(0, 0));
    const CICalendarDateTime firstSunday(2025, 3, 2, 0, 0, 0);
    EXPECT_TRUE(firstSunday.isNthWeekdayOfMonth(0, 1));
    EXPECT_TRUE(firstSunday.isNthWeekdayOfMonth(0, -5));
    EXPECT_FALSE(firstSunday.isNthWeekdayOfMonth(0, 2));
}

// The week numbers are ISO 8601 weeks; Boost's Gregorian week_number is the reference.
TEST(DateTimeWeekNumber, AgreesWithIsoWeeksAndSetWeekNumberInverts)
{
    // Every day from December 1999 to January 2031 is compared with Boost's ISO week number,
    // covering the year ends and the 53-week years.
    for (boost::gregorian::date d(1999, 12, 1); d < boost::gregorian::date(2031, 2, 1);
         d += boost::gregorian::days(1)) {
        const CICalendarDateTime dt(d.year(), d.month(), d.day(), 0, 0, 0);
        ASSERT_EQ(dt.weekNumber(), d.week_number()) << boost::gregorian::to_iso_string(d);
    }
    // ISO years with 53 weeks, as 2020 and 2026, beside an ordinary 52-week year.
    EXPECT_EQ(CICalendarDateTime::weeksInYear(2020), 53);
    EXPECT_EQ(CICalendarDateTime::weeksInYear(2021), 52);
    EXPECT_EQ(CICalendarDateTime::weeksInYear(2026), 53);

    for (int year = 2000; year <= 2030; ++year) {
        const int weeks = CICalendarDateTime::weeksInYear(year);
        for (int week = 1; week <= weeks; ++week) {
            CICalendarDateTime dt(year, 6, 15, 10, 20, 30);
            // setWeekNumber moves to the Monday of the given week and keeps the time, as the hour
            // 10 check shows.
            dt.setWeekNumber(week);
            ASSERT_EQ(dt.dayOfWeek(), 1) << year << " week " << week;
            ASSERT_EQ(dt.weekNumber(), week) << year << " week " << week;
            ASSERT_EQ(dt._hours, 10);
        }
        CICalendarDateTime last(year, 6, 15, 0, 0, 0);
        // Week -1 must give the same day as the last numbered week.
        last.setWeekNumber(-1);
        CICalendarDateTime byNumber(year, 6, 15, 0, 0, 0);
        byNumber.setWeekNumber(weeks);
        EXPECT_EQ(fieldsOf(last), fieldsOf(byNumber)) << year;
    }
    // Week 1 of 2025 begins on Monday, December 30, 2024.
    CICalendarDateTime first(2025, 5, 5, 0, 0, 0);
    first.setWeekNumber(1);
    EXPECT_EQ(fieldsOf(first), (Fields{2024, 12, 30, 0, 0, 0}));
}

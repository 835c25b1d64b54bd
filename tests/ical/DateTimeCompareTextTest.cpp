// Zones, comparison, epoch seconds, differences, text forms and the current UTC time.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DateTimeTestUtil.h"
#include "ical/CICalendarDateTime.h"
#include "ical/CICalendarTimezone.h"
#include "ical/CICalendarTimezoneOffset.h"

using iCal::CICalendarDateTime;
using iCal::CICalendarDuration;
using iCal::CICalendarTimezone;
using icaltest::date;
using icaltest::Fields;
using icaltest::fieldsOf;
using icaltest::floating;
using icaltest::utc;
using icaltest::zoned;

namespace {

// Fixed offsets per zone id for the duration of a test, counting the lookups.
class FixedOffsets {
public:
    // The offset source is built in the initialiser list with a lambda that captures this, so the
    // lambda keeps reading the map and counter of the object it was built in; a FixedOffsets
    // should stay where it was constructed.
    explicit FixedOffsets(std::map<std::string, int> offsets)
        : _offsets(std::move(offsets)),
          _scope([this](const std::string& id, const CICalendarDateTime&) {
              // Counts every offset request, so tests can tell whether an epoch value was worked
              // out again or served from the cache.
              ++lookups;
              auto it = _offsets.find(id);
              // A zone id missing from the map answers offset 0, the same as UTC.
              return it == _offsets.end() ? 0 : it->second;
          })
    {
    }
    int lookups = 0;

private:
    // Must stay declared before _scope: members are built in declaration order, so the map exists
    // before the lambda that reads it is installed.
    std::map<std::string, int> _offsets;
    iCal::ScopedTimezoneOffsetSource _scope;
};

// Reference epoch seconds from the C library's timegm, independent of the code under test; struct
// tm counts years from 1900 and months from 0, so 2025-01-01 becomes tm_year 125, tm_mon 0.
int64_t timegmOf(int y, int mo, int d, int h, int mi, int s)
{
    // Value-initialised so the fields not set below, such as tm_isdst, start at zero.
    std::tm parts{};
    parts.tm_year = y - 1900;
    parts.tm_mon = mo - 1;
    parts.tm_mday = d;
    parts.tm_hour = h;
    parts.tm_min = mi;
    parts.tm_sec = s;
    return static_cast<int64_t>(timegm(&parts));
}

}  // namespace

// The table expects this rule: a floating zone equals any zone, two UTC zones are equal whatever
// their ids, a UTC zone differs from a named one, and two named zones are equal when their ids
// match.
TEST(Timezone, EqualityRule)
{
    // A default zone is floating, and the bool constructor with true gives UTC.
    const CICalendarTimezone floatingZone;
    const CICalendarTimezone utcZone(true);
    const CICalendarTimezone tokyo("Asia/Tokyo");
    const CICalendarTimezone tokyo2(std::string("Asia/Tokyo"));
    const CICalendarTimezone newYork("America/New_York");
    // Both the UTC flag and an id are set; the last two cases show the flag decides, so it equals
    // plain UTC but not Tokyo.
    const CICalendarTimezone utcWithId(true, "Asia/Tokyo");
    EXPECT_TRUE(floatingZone.isFloating());
    EXPECT_FALSE(utcZone.isFloating());
    EXPECT_FALSE(tokyo.isFloating());

    struct {
        const CICalendarTimezone& a;
        const CICalendarTimezone& b;
        bool equal;
    } cases[] = {
        {floatingZone, floatingZone, true}, {floatingZone, utcZone, true},
        {tokyo, floatingZone, true},        {utcZone, utcZone, true},
        {utcZone, tokyo, false},            {tokyo, utcZone, false},
        {tokyo, tokyo2, true},              {tokyo, newYork, false},
        {utcWithId, utcZone, true},         {utcWithId, tokyo, false},
    };
    // Both operators are checked so that != stays the negation of ==.
    for (const auto& c : cases) {
        // Streaming the zone ids names the failing pair in the output.
        EXPECT_EQ(c.a == c.b, c.equal) << c.a._zoneId << "/" << c.b._zoneId;
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

TEST(DateTimeConstruct, DefaultsAndCopies)
{
    // A default value holds 1970-01-01 00:00:00, floating, with a time part and no cached epoch.
    const CICalendarDateTime def;
    EXPECT_EQ(fieldsOf(def), (Fields{1970, 1, 1, 0, 0, 0}));
    EXPECT_FALSE(def._dateOnly);
    EXPECT_TRUE(def._timezone.isFloating());
    EXPECT_FALSE(def._epochValid);

    // The constructor with only a year makes January 1 of that year as a date without time.
    const CICalendarDateTime year(2031);
    EXPECT_EQ(fieldsOf(year), (Fields{2031, 1, 1, 0, 0, 0}));
    EXPECT_TRUE(year._dateOnly);

    // Fields are taken as given, not normalised.
    const CICalendarDateTime raw(2025, 14, 40, 25, 61, 61, CICalendarTimezone("Asia/Tokyo"));
    // Month 14, day 40, hour 25 and the 61s stay as given until normalise is called.
    EXPECT_EQ(fieldsOf(raw), (Fields{2025, 14, 40, 25, 61, 61}));
    EXPECT_EQ(raw._timezone._zoneId, "Asia/Tokyo");

    // Installed before the Tokyo value computes its epoch; the count at the end shows that copying
    // and assigning carry the cached epoch instead of asking for the offset again.
    FixedOffsets offsets({{"Asia/Tokyo", 9 * 3600}});
    CICalendarDateTime tokyo = zoned("Asia/Tokyo", 2025, 1, 1, 9);
    const int64_t epoch = tokyo.toEpochSeconds();
    // The copy keeps the cached epoch from tokyo.
    const CICalendarDateTime copy(tokyo);
    EXPECT_TRUE(copy._epochValid);
    EXPECT_EQ(copy.toEpochSeconds(), epoch);
    CICalendarDateTime assigned;
    assigned = tokyo;
    EXPECT_EQ(assigned._timezone._zoneId, "Asia/Tokyo");
    EXPECT_EQ(assigned.toEpochSeconds(), epoch);
    // Self-assignment must leave the zone id intact.
    assigned = assigned;
    EXPECT_EQ(assigned._timezone._zoneId, "Asia/Tokyo");
    // One lookup in all: the one made by tokyo.toEpochSeconds above.
    EXPECT_EQ(offsets.lookups, 1);
}

// The cases show three ways of comparing: if either side is date-only only the dates count, if
// either side is floating the fields are compared as written, and otherwise both become epoch
// seconds with their zone offsets. Tokyo 18:00 at +9 h is 09:00 UTC and New York 04:00 at -5 h is
// 09:00 UTC, so they compare 0.
TEST(DateTimeCompare, TableOfCases)
{
    FixedOffsets offsets({{"Asia/Tokyo", 9 * 3600}, {"America/New_York", -5 * 3600}});
    // Tokyo 2025-01-02 05:00 is 2025-01-01 20:00 UTC and New York 16:00 is 21:00 UTC, so Tokyo is
    // an hour earlier though its fields are later.
    struct {
        const char* name;
        CICalendarDateTime a;
        CICalendarDateTime b;
        int expected;
    } cases[] = {
        {"equal fields", floating(2025, 1, 2, 3, 4, 5), floating(2025, 1, 2, 3, 4, 5), 0},
        {"year decides", floating(2024, 12, 31, 23), floating(2025, 1, 1, 0), -1},
        {"month decides", floating(2025, 3, 1), floating(2025, 2, 28), 1},
        {"second decides", utc(2025, 1, 1, 0, 0, 1), utc(2025, 1, 1, 0, 0, 2), -1},
        {"date-only ignores time", date(2025, 1, 2), utc(2025, 1, 2, 23, 59, 59), 0},
        {"date-only before next day", date(2025, 1, 2), floating(2025, 1, 3), -1},
        {"date-only ignores zones", date(2025, 1, 2), zoned("Asia/Tokyo", 2025, 1, 1, 20), 1},
        {"floating against utc by fields", floating(2025, 1, 1, 10), utc(2025, 1, 1, 9), 1},
        {"floating against zone by fields", floating(2025, 1, 1, 8),
         zoned("Asia/Tokyo", 2025, 1, 1, 18), -1},
        {"utc against tokyo by epoch", utc(2025, 1, 1, 9), zoned("Asia/Tokyo", 2025, 1, 1, 18),
         0},
        {"utc earlier than tokyo", utc(2025, 1, 1, 8, 59, 59),
         zoned("Asia/Tokyo", 2025, 1, 1, 18), -1},
        {"tokyo against new york", zoned("Asia/Tokyo", 2025, 1, 1, 18),
         zoned("America/New_York", 2025, 1, 1, 4), 0},
        {"tokyo an hour later", zoned("Asia/Tokyo", 2025, 1, 1, 18),
         zoned("America/New_York", 2025, 1, 1, 3), 1},
        {"tokyo earlier by epoch though later by fields", zoned("Asia/Tokyo", 2025, 1, 2, 5),
         zoned("America/New_York", 2025, 1, 1, 16), -1},
        {"same zone by fields", zoned("Asia/Tokyo", 2025, 1, 1, 10),
         zoned("Asia/Tokyo", 2025, 1, 1, 9), 1},
    };
    // Each case is also checked reversed, so compare must return exactly -1, 0 or 1 and flip its
    // sign when the operands swap.
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.compare(c.b), c.expected) << c.name;
        EXPECT_EQ(c.b.compare(c.a), -c.expected) << c.name << " (reversed)";
    }
}

TEST(DateTimeCompare, ZonesWithoutStoreEntryCountAsUtc)
{
    // No zone in the time-zone store: offset 0, so 18:00 Tokyo is 18:00 UTC.
    EXPECT_EQ(utc(2025, 1, 1, 9).compare(zoned("Asia/Tokyo", 2025, 1, 1, 18)), -1);
    // Tokyo 18:00 read with offset 0 is 18:00 UTC, so the two values compare equal.
    EXPECT_EQ(utc(2025, 1, 1, 18).compare(zoned("Asia/Tokyo", 2025, 1, 1, 18)), 0);
    // Asking the offset source directly gives the same 0 the comparisons relied on.
    EXPECT_EQ(iCal::getTimezoneOffset("Asia/Tokyo", utc(2025, 1, 1)), 0);
}

// dayOfWeek counts Sunday as 0, so Thursday 1970-01-01 is 4 and Saturday 2000-01-01 is 6.
TEST(DateTimeEpoch, KnownValuesAndWeekdays)
{
    EXPECT_EQ(utc(1970, 1, 1).toEpochSeconds(), 0);
    EXPECT_EQ(utc(1970, 1, 1).dayOfWeek(), 4);
    EXPECT_EQ(utc(2000, 1, 1).dayOfWeek(), 6);
    // 2000 is a leap year, so February 28 to March 1 spans February 29 too: two days.
    EXPECT_EQ(utc(2000, 3, 1).toEpochSeconds() - utc(2000, 2, 28).toEpochSeconds(), 2 * 86400);
    // One second before the epoch gives -1, so values before 1970 are negative.
    EXPECT_EQ(utc(1969, 12, 31, 23, 59, 59).toEpochSeconds(), -1);
    // 03:14:08 on 2038-01-19 is one second past the largest 32-bit count, so the result must be
    // kept in 64 bits.
    EXPECT_EQ(utc(2038, 1, 19, 3, 14, 8).toEpochSeconds(), int64_t{INT32_MAX} + 1);
    // Date-only values also answer a weekday: 2025-03-31 is a Monday (1), 1969-12-31 a Wednesday
    // (3).
    EXPECT_EQ(date(2025, 3, 31).dayOfWeek(), 1);
    EXPECT_EQ(date(1969, 12, 31).dayOfWeek(), 3);
}

// From 1901 to 2099 the epoch seconds and weekdays agree with the C library's UTC calendar.
TEST(DateTimeEpoch, AgreesWithSystemCalendar1901To2099)
{
    // Fixed edge samples: the first year of the range, leap days before and after 1970, the last
    // second of a leap year and the last second of 2099.
    std::vector<Fields> samples = {{1901, 1, 1, 0, 0, 0},   {1968, 2, 29, 12, 0, 0},
                                   {1969, 1, 1, 0, 0, 0},   {1972, 12, 31, 23, 59, 59},
                                   {1973, 1, 1, 0, 0, 0},   {2000, 2, 29, 1, 2, 3},
                                   {2099, 12, 31, 23, 59, 59}};
    // A fixed seed keeps the 2000 random samples the same on every run.
    uint64_t seed = 99;
    for (int i = 0; i < 2000; ++i) {
        // A 64-bit linear congruential step; different bit ranges of the state pick the year,
        // month, day and time.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // 199 possible years, 1901 to 2099.
        const int y = 1901 + static_cast<int>((seed >> 33) % 199);
        const int mo = 1 + static_cast<int>((seed >> 20) % 12);
        // The day is bounded by the library's own month length, so every sample is a real date.
        const int d = 1 + static_cast<int>((seed >> 10) % CICalendarDateTime::daysInMonth(mo, y));
        samples.push_back({y, mo, d, static_cast<int>(seed % 24), static_cast<int>((seed >> 5) % 60),
                           static_cast<int>((seed >> 40) % 60)});
    }
    for (const Fields& f : samples) {
        const CICalendarDateTime dt = utc(f.year, f.month, f.day, f.hours, f.minutes, f.seconds);
        const int64_t expected = timegmOf(f.year, f.month, f.day, f.hours, f.minutes, f.seconds);
        // ASSERT stops at the first mismatch and prints the fields that caused it.
        ASSERT_EQ(dt.toEpochSeconds(), expected) << f;
        const std::time_t t = static_cast<std::time_t>(expected);
        std::tm parts{};
        // gmtime_r turns the reference seconds back into a UTC calendar whose tm_wday also counts
        // Sunday as 0.
        gmtime_r(&t, &parts);
        ASSERT_EQ(dt.dayOfWeek(), parts.tm_wday) << f;
    }
}

// With Tokyo at +9 h, the test expects one offset lookup per change of value and none for repeated
// reads.
TEST(DateTimeEpoch, ZoneOffsetIsSubtractedAndCached)
{
    FixedOffsets offsets({{"Asia/Tokyo", 9 * 3600}});
    CICalendarDateTime tokyo = zoned("Asia/Tokyo", 2025, 1, 1, 9);
    // 09:00 in Tokyo minus nine hours is 2025-01-01 00:00 UTC.
    EXPECT_EQ(tokyo.toEpochSeconds(), timegmOf(2025, 1, 1, 0, 0, 0));
    // The second read uses the cached value, so the count stays at one.
    EXPECT_EQ(tokyo.toEpochSeconds(), timegmOf(2025, 1, 1, 0, 0, 0));
    EXPECT_EQ(offsets.lookups, 1);

    // Changing the value through an operation drops the cache.
    tokyo.setHours(10);
    // setHours dropped the cache, so 10:00 Tokyo is worked out again as 01:00 UTC.
    EXPECT_EQ(tokyo.toEpochSeconds(), timegmOf(2025, 1, 1, 1, 0, 0));
    // The day is written straight into the field, and the normalise that follows is expected to
    // make the next read see day 2.
    tokyo._day = 2;
    tokyo.normalise();
    EXPECT_EQ(tokyo.toEpochSeconds(), timegmOf(2025, 1, 2, 1, 0, 0));
    tokyo.addByUnit(CICalendarDateTime::eDays, 1);
    EXPECT_EQ(tokyo.toEpochSeconds(), timegmOf(2025, 1, 3, 1, 0, 0));
    tokyo.parse("20250104T000000");
    // Parsing a local date-time keeps the Tokyo id, so 2025-01-04 00:00 Tokyo is 2025-01-03 15:00
    // UTC.
    EXPECT_EQ(tokyo.toEpochSeconds(), timegmOf(2025, 1, 3, 15, 0, 0));
    // Five lookups: the first read, then one after each of setHours, normalise, addByUnit and
    // parse.
    EXPECT_EQ(offsets.lookups, 5);

    // UTC values never ask for an offset.
    EXPECT_EQ(utc(2025, 1, 1).toEpochSeconds(), timegmOf(2025, 1, 1, 0, 0, 0));
    EXPECT_EQ(offsets.lookups, 5);
}

// The floating value first caches its epoch as if it were UTC; setTimezone must discard that, or
// 09:00 would still read as 09:00 UTC instead of 00:00.
TEST(DateTimeEpoch, FloatingValueGivenAZoneDoesNotKeepItsOldTime)
{
    FixedOffsets offsets({{"Asia/Tokyo", 9 * 3600}});
    CICalendarDateTime dt = floating(2025, 1, 1, 9);
    EXPECT_EQ(dt.toEpochSeconds(), timegmOf(2025, 1, 1, 9, 0, 0));
    dt.setTimezone(CICalendarTimezone("Asia/Tokyo"));
    EXPECT_EQ(dt.toEpochSeconds(), timegmOf(2025, 1, 1, 0, 0, 0));
}

// Subtracting gives a CICalendarDuration. The cases show that two floating values are both taken
// as UTC, and a floating value facing a zoned one is read in that zone. Tokyo 2025-01-02 00:00 is
// 2025-01-01 15:00 UTC and New York 2025-01-01 00:00 is 05:00 UTC, a gap of ten hours.
TEST(DateTimeDifference, TableOfCases)
{
    FixedOffsets offsets({{"Asia/Tokyo", 9 * 3600}, {"America/New_York", -5 * 3600}});
    // For the century case, 198 years of 365 days plus the 49 leap days from 1904 to 2096 give
    // 72319 days, about 6.2 billion seconds, beyond a 32-bit count.
    struct {
        const char* name;
        CICalendarDateTime a;
        CICalendarDateTime b;
        int64_t seconds;
    } cases[] = {
        {"two floating as utc", floating(2025, 1, 2), floating(2025, 1, 1), 86400},
        {"floating minus utc", floating(2025, 1, 1, 10), utc(2025, 1, 1, 9), 3600},
        {"utc minus floating", utc(2025, 1, 1, 9), floating(2025, 1, 1, 10), -3600},
        // The floating value is read in Tokyo time, not as UTC.
        {"floating minus tokyo", floating(2025, 1, 1, 18), zoned("Asia/Tokyo", 2025, 1, 1, 9),
         9 * 3600},
        {"tokyo minus floating", zoned("Asia/Tokyo", 2025, 1, 1, 9), floating(2025, 1, 1, 18),
         -9 * 3600},
        {"tokyo minus utc", zoned("Asia/Tokyo", 2025, 1, 1, 18), utc(2025, 1, 1, 9), 0},
        {"tokyo minus new york", zoned("Asia/Tokyo", 2025, 1, 2, 0),
         zoned("America/New_York", 2025, 1, 1, 0), 10 * 3600},
        {"leap day", utc(2024, 3, 1), utc(2024, 2, 28), 2 * 86400},
        {"two weeks", date(2025, 1, 15), date(2025, 1, 1), 14 * 86400},
        // A span longer than 68 years does not wrap.
        {"a century", utc(2099, 1, 1), utc(1901, 1, 1), int64_t{72319} * 86400},
    };
    for (const auto& c : cases) {
        const CICalendarDuration d = c.a - c.b;
        EXPECT_EQ(d.toSeconds(), c.seconds) << c.name;
        // The sign is kept apart from the parts; a zero difference counts as positive.
        EXPECT_EQ(d._positive, c.seconds >= 0) << c.name;
    }

    // The floating copy takes the zone even when the floating value had computed its epoch
    // seconds as UTC before.
    const CICalendarDateTime f = floating(2025, 1, 1, 18);
    (void)f.toEpochSeconds();
    // f cached 18:00 as UTC above; the difference must ignore that and read 18:00 as Tokyo, which
    // is 09:00 UTC, nine hours after Tokyo 09:00.
    EXPECT_EQ((f - zoned("Asia/Tokyo", 2025, 1, 1, 9)).toSeconds(), 9 * 3600);
}

// setSeconds splits a signed count into a sign and parts; the table shows weeks are used only when
// the count is a whole number of weeks, so eight days stay 8 days, and 90061 seconds become 1 day,
// 1 hour, 1 minute and 1 second.
TEST(Duration, SecondsRoundTrip)
{
    struct {
        int64_t seconds;
        bool positive;
        int weeks, days, hours, minutes, secs;
    } cases[] = {
        {0, true, 0, 0, 0, 0, 0},
        {-604800, false, 1, 0, 0, 0, 0},
        {1209600, true, 2, 0, 0, 0, 0},
        {90061, true, 0, 1, 1, 1, 1},
        {-5400, false, 0, 0, 1, 30, 0},
        {8 * 86400, true, 0, 8, 0, 0, 0},
    };
    for (const auto& c : cases) {
        CICalendarDuration d;
        d.setSeconds(c.seconds);
        EXPECT_EQ(d._positive, c.positive) << c.seconds;
        EXPECT_EQ(d._weeks, c.weeks) << c.seconds;
        EXPECT_EQ(d._days, c.days) << c.seconds;
        EXPECT_EQ(d._hours, c.hours) << c.seconds;
        EXPECT_EQ(d._minutes, c.minutes) << c.seconds;
        EXPECT_EQ(d._seconds, c.secs) << c.seconds;
        // toSeconds rebuilds the signed count from the parts and the sign.
        EXPECT_EQ(d.toSeconds(), c.seconds);
    }
    // INT64_MIN has no positive counterpart in int64_t, so negating it directly would overflow;
    // only the sign is checked.
    CICalendarDuration extreme;
    extreme.setSeconds(INT64_MIN);  // must not overflow
    EXPECT_FALSE(extreme._positive);
}

// The flags decide the suffix: date-only writes only the eight date digits even with the UTC flag,
// UTC adds Z even when a zone id is set, and floating or zoned values write no suffix.
TEST(DateTimeText, WriteTable)
{
    CICalendarDateTime utcWithId = utc(2025, 1, 2, 3, 4, 5);
    utcWithId._timezone._zoneId = "Asia/Tokyo";
    CICalendarDateTime utcDate = utc(2025, 1, 2, 3, 4, 5);
    utcDate._dateOnly = true;
    // The year is written at least four wide, padded with a space as in " 9990101", and a
    // five-digit year is written whole.
    struct {
        CICalendarDateTime dt;
        const char* text;
    } cases[] = {
        {date(2025, 1, 2), "20250102"},
        {utc(2025, 1, 2, 3, 4, 5), "20250102T030405Z"},
        {floating(2025, 1, 2, 3, 4, 5), "20250102T030405"},
        {zoned("Asia/Tokyo", 2025, 12, 31, 23, 59, 59), "20251231T235959"},
        {utcWithId, "20250102T030405Z"},
        {utcDate, "20250102"},
        {date(999, 1, 1), " 9990101"},
        {floating(12345, 1, 1), "123450101T000000"},
    };
    // getText and generate must give the same text.
    for (const auto& c : cases) {
        EXPECT_EQ(c.dt.getText(), c.text);
        std::ostringstream os;
        c.dt.generate(os);
        EXPECT_EQ(os.str(), c.text);
    }
}

// Texts that are too short, or whose date names no calendar day, leave the value as it was; eight
// characters read a date and keep the time fields; a T at index 8 with at least 15 characters
// reads a time too, and a Z right after it sets the UTC flag. Digit columns stop at the first
// non-digit, so "03xx0y" gives hour 3, minutes 0, seconds 0, and time fields are not
// range-checked.
TEST(DateTimeText, ParseTable)
{
    struct Expect {
        Fields fields;
        bool dateOnly;
        bool utc;
    };
    // Every text is read into a value that starts as 1999-09-09 11:22:33 in zone "Asia/Tokyo".
    struct {
        const char* name;
        std::string text;
        Expect out;
    } cases[] = {
        {"date", "20250102", {{2025, 1, 2, 11, 22, 33}, true, false}},
        {"utc date-time", "20250102T030405Z", {{2025, 1, 2, 3, 4, 5}, false, true}},
        {"local date-time", "20250102T030405", {{2025, 1, 2, 3, 4, 5}, false, false}},
        {"trailing text after Z", "20250102T030405Zjunk", {{2025, 1, 2, 3, 4, 5}, false, true}},
        {"other letter after time", "20250102T030405X", {{2025, 1, 2, 3, 4, 5}, false, false}},
        {"too short for a time", "20250102T0304", {{2025, 1, 2, 11, 22, 33}, true, false}},
        {"14 characters", "20250102T03040", {{2025, 1, 2, 11, 22, 33}, true, false}},
        {"no T", "20250102X030405Z", {{2025, 1, 2, 11, 22, 33}, true, false}},
        {"four characters", "2025", {{1999, 9, 9, 11, 22, 33}, false, false}},
        {"empty", "", {{1999, 9, 9, 11, 22, 33}, false, false}},
        {"seven characters", "2025010", {{1999, 9, 9, 11, 22, 33}, false, false}},
        // A date that names no calendar day is refused like a text too short for a date.
        {"dashed date (month 0)", "2025-01-02", {{1999, 9, 9, 11, 22, 33}, false, false}},
        {"letters in columns (month 0)", "2025ab02T03xx0yZ", {{1999, 9, 9, 11, 22, 33}, false, false}},
        {"letters in the time", "20250102T03xx0yZ", {{2025, 1, 2, 3, 0, 0}, false, true}},
        {"digits cut at non-digit", "20a51x02", {{20, 1, 2, 11, 22, 33}, true, false}},
        {"spaces", "        T      Z", {{1999, 9, 9, 11, 22, 33}, false, false}},
        {"shift-jis bytes", "\x82\xa0\x82\xa2\x95\x5c\x83\x5c\x82\xa4",
         {{1999, 9, 9, 11, 22, 33}, false, false}},
        {"padded year", " 9990101", {{0, 1, 1, 11, 22, 33}, true, false}},
        {"month 13", "20251301T090000", {{1999, 9, 9, 11, 22, 33}, false, false}},
        {"day 0", "20250100T090000", {{1999, 9, 9, 11, 22, 33}, false, false}},
        {"day 0 of a date", "20250300", {{1999, 9, 9, 11, 22, 33}, false, false}},
        {"February 29 of a common year", "20250229", {{1999, 9, 9, 11, 22, 33}, false, false}},
        {"February 29 of a leap year", "20240229", {{2024, 2, 29, 11, 22, 33}, true, false}},
        {"day 31 of April", "20250431T000000Z", {{1999, 9, 9, 11, 22, 33}, false, false}},
        {"time out of range not normalised", "20251231T256199", {{2025, 12, 31, 25, 61, 99}, false, false}},
    };
    for (const auto& c : cases) {
        // Computing the epoch first lets the test see whether parse cleared the cache.
        CICalendarDateTime dt(1999, 9, 9, 11, 22, 33, CICalendarTimezone("Asia/Tokyo"));
        (void)dt.toEpochSeconds();
        dt.parse(c.text);
        EXPECT_EQ(fieldsOf(dt), c.out.fields) << c.name;
        EXPECT_EQ(dt._dateOnly, c.out.dateOnly) << c.name;
        EXPECT_EQ(dt._timezone._utc, c.out.utc) << c.name;
        // The zone id is never touched by the text.
        EXPECT_EQ(dt._timezone._zoneId, "Asia/Tokyo") << c.name;
        // Every case in the table that accepts its text also changes the fields, so unchanged
        // fields mean the text was refused.
        const bool read = !(c.out.fields == Fields{1999, 9, 9, 11, 22, 33});
        EXPECT_EQ(!read, dt._epochValid) << c.name << ": only a text that was read clears the cache";
    }

    // A date leaves the utc flag alone; a date-time without Z clears it.
    CICalendarDateTime u = utc(2020, 1, 1, 5);
    u.parse("20250102");
    EXPECT_TRUE(u._timezone._utc);
    u.parse("20250102T010203");
    EXPECT_FALSE(u._timezone._utc);
}

// A default value parses the written text back; both the text and compare must match the original.
TEST(DateTimeText, WrittenTextReadsBack)
{
    const CICalendarDateTime values[] = {date(2025, 1, 2), utc(2025, 12, 31, 23, 59, 59),
                                         floating(1999, 2, 3, 4, 5, 6)};
    for (const CICalendarDateTime& v : values) {
        CICalendarDateTime back;
        back.parse(v.getText());
        EXPECT_EQ(back.getText(), v.getText());
        EXPECT_EQ(back.compare(v), 0) << v.getText();
    }
}

TEST(DateTimeNow, FixedClockGivesUtcFieldsInEveryLocalZone)
{
    // 20:00 UTC on New Year's Eve is already 05:00 on New Year's Day in Tokyo; the answer must
    // be the UTC one whatever TZ the process runs under.
    {
        // The fixed clock is given as calendar fields here and as a time_t below.
        iCal::ScopedFixedNow clock(2024, 12, 31, 20, 0, 0);
        const CICalendarDateTime now = CICalendarDateTime::getNowUTC();
        EXPECT_EQ(fieldsOf(now), (Fields{2024, 12, 31, 20, 0, 0}));
        EXPECT_TRUE(now._timezone._utc);
        // getNowUTC gives a UTC value with an empty zone id and a time part.
        EXPECT_TRUE(now._timezone._zoneId.empty());
        EXPECT_FALSE(now._dateOnly);
        EXPECT_EQ(now.getText(), "20241231T200000Z");
    }
    {
        iCal::ScopedFixedNow clock(static_cast<std::time_t>(timegmOf(2025, 1, 31, 15, 4, 5)));
        EXPECT_EQ(fieldsOf(CICalendarDateTime::getNowUTC()), (Fields{2025, 1, 31, 15, 4, 5}));
    }
}

// The synchronisation window moves the month of the current UTC time and normalises.
TEST(DateTimeNow, MonthWindowFromFixedClock)
{
    // January 31 minus a month is month 0 day 31, which normalises to 2024-12-31; the time is then
    // zeroed and the value made date-only, giving the eight-digit text.
    iCal::ScopedFixedNow clock(2025, 1, 31, 23, 30, 0);
    CICalendarDateTime begin = CICalendarDateTime::getNowUTC();
    begin._month -= 1;
    begin.normalise();
    begin.setHours(0);
    begin.setMinutes(0);
    begin.setSeconds(0);
    begin.setDateOnly(true);
    EXPECT_EQ(begin.getText(), "20241231");

    CICalendarDateTime end = CICalendarDateTime::getNowUTC();
    // Month 2 with day 31 in 2025, a common year, overflows three days into March.
    end._month += 1;
    end.normalise();
    EXPECT_EQ(fieldsOf(end), (Fields{2025, 3, 3, 23, 30, 0}));
}

// Once the fixed clock goes out of scope the real clock is expected to answer again, and its
// reading must fall between the two time() calls taken around it.
TEST(DateTimeNow, SystemClockAfterScopeEnds)
{
    {
        iCal::ScopedFixedNow clock(0);
        EXPECT_EQ(CICalendarDateTime::getNowUTC().toEpochSeconds(), 0);
    }
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const int64_t now = CICalendarDateTime::getNowUTC().toEpochSeconds();
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

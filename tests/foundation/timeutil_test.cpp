// Runs under TZ=Asia/Tokyo and TZ=UTC: every expectation here is in local time, so it must
// hold in both zones.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>

#include "foundation/LexicalCast.h"
#include "foundation/TimeUtil.h"

namespace {

struct tm makeLocal(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    mktime(&t);
    return t;
}

std::string show(const struct tm& t) {
    char buffer[64];
    strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &t);
    return buffer;
}

struct ScanCase {
    const char* format;
    const char* input;
    const char* expected;  // from the start time 2000-01-15 10:20:30
};

TEST(ScanTime, TableFromAFixedStart) {
    const ScanCase cases[] = {
        {"%Y-%m-%d %H:%M:%S", "2014-05-20 13:45:01", "2014-05-20 13:45:01"},
        {"%F %T", "2014-05-20 13:45:01", "2014-05-20 13:45:01"},
        {"%4Y%2m%2d", "20140520", "2014-05-20 10:20:30"},
        {"%Y-%m-%dT%H:%M:%SZ", "2014-05-20T04:00:00Z", "2014-05-20 04:00:00"},  // no zone shift
        {"%Y-%m-%d", "2014-05", "2014-05-15 10:20:30"},       // scan stops: day kept
        {"%Y-%m-%d", "  2014-05-20", "2014-05-20 10:20:30"},  // leading blanks skipped
        {"%Y-%m-%d %H:%M", "2014-05-20   9 : 05", "2014-05-20 09:05:30"},
        {"%Y/%m/%d", "2014/13/01", "2015-01-01 10:20:30"},    // month 13 rolls over
        {"%Y-%m-%d %H:%M:%S", "2014-02-28 24:00:60", "2014-03-01 00:01:00"},
        {"%d %B %Y", "20 May 2014", "2014-05-20 10:20:30"},
        {"%b %e %Y", "Dec 3 2013", "2013-12-03 10:20:30"},
        {"%Y-%m-%d %k", "2014-05-20 7", "2014-05-20 07:20:30"},
        {"%H/%k", "01/02", "2000-01-15 02:20:30"},            // k overrides H
        {"%d/%e", "01/02", "2000-01-02 10:20:30"},            // e overrides d
        {"%Y %Y", "2014 2015", "2014-01-15 10:20:30"},        // the first field of a letter wins
        {"%Y%%%m", "2014%05", "2014-05-15 10:20:30"},         // %% is a literal percent sign
        {"%y-%m-%d", "14-05-20", "2014-05-20 10:20:30"},
        {"%y", "99", "1999-01-15 10:20:30"},
        {"%Y-%m", "2014/05", "2014-01-15 10:20:30"},          // no "-": the year takes it all
        {"%4Y-%2m", "2014/05", "2014-05-15 10:20:30"},        // a width ends the field anyway
        {"Date: %Y", "Time: 2014", "2000-01-15 10:20:30"},    // literal mismatch: nothing read
        {"Date:%Y", "Date :2014", "2014-01-15 10:20:30"},     // blanks skipped inside a literal
        {"%Y-%m-%d", "", "2000-01-15 10:20:30"},
        {"%Y %j %u %w", "2014 100 3 5", "2014-01-15 10:20:30"},  // day numbers do not last
        {"%Y-%m-%d %A", "2014-05-20 Sunday", "2014-05-20 10:20:30"},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " <- " + c.input);
        struct tm t = makeLocal(2000, 1, 15, 10, 20, 30);
        scanTime(c.format, c.input, t);
        EXPECT_EQ(show(t), c.expected);
    }
}

TEST(ScanTime, NormalisesTheDaysOfWeekAndYear) {
    struct tm t = makeLocal(2000, 1, 15, 10, 20, 30);
    scanTime("%Y-%m-%d %A %j", "2014-05-20 Sunday 5", t);
    EXPECT_EQ(t.tm_wday, 2);    // a Tuesday, whatever the text said
    EXPECT_EQ(t.tm_yday, 139);  // 20 May, 0-based
    EXPECT_EQ(t.tm_isdst, 0);   // neither zone has summer time
}

TEST(ScanTime, MalformedNumbersThrowAndLeaveTheTimeAlone) {
    const ScanCase cases[] = {
        {"%Y-%m-%d", "abcd-05-20", nullptr},
        {"%Y-%m-%d", "2014-xx-20", nullptr},
        {"%Y-%m-%d", "2014--20", nullptr},  // an empty field
        {"%4Y%2m%2d", "2014 May", nullptr},
        {"%Y", "99999999999", nullptr},     // does not fit an int
        {"%Y", "-2147483648", nullptr},     // fits an int, but not once moved by 1900
        {"%m", "-2147483648", nullptr},
        {"%T", "12:ab:00", nullptr},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " <- " + c.input);
        struct tm t = makeLocal(2000, 1, 15, 10, 20, 30);
        EXPECT_THROW(scanTime(c.format, c.input, t), clx::bad_lexical_cast);
        EXPECT_EQ(show(t), "2000-01-15 10:20:30");
    }
}

TEST(ParseTime, StartsFromTheCurrentLocalTime) {
    struct tm t = parseTime("2014-05-20 13:45:01", "%Y-%m-%d %H:%M:%S");
    EXPECT_EQ(show(t), "2014-05-20 13:45:01");
    EXPECT_EQ(t.tm_wday, 2);

    // Fields the input does not reach come from now; retried if a day ends meanwhile.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const time_t before = time(nullptr);
        struct tm now {};
        localtime_r(&before, &now);
        const struct tm partial = parseTime("2014-05", "%Y-%m-%d");
        const time_t after = time(nullptr);
        struct tm later {};
        localtime_r(&after, &later);
        if (later.tm_mday != now.tm_mday) continue;
        EXPECT_EQ(partial.tm_year, 114);
        // The current day of the month in May 2014 (rolled over if May is too short).
        struct tm expected = now;
        expected.tm_year = 114;
        expected.tm_mon = 4;
        expected.tm_isdst = -1;
        mktime(&expected);
        EXPECT_EQ(partial.tm_mon, expected.tm_mon);
        EXPECT_EQ(partial.tm_mday, expected.tm_mday);
        break;
    }
}

TEST(FormatTime, WritesStrftimeText) {
    const struct tm t = makeLocal(2014, 5, 20, 13, 45, 1);
    EXPECT_EQ(formatTime(t, "%Y-%m-%d %H:%M:%S"), "2014-05-20 13:45:01");
    EXPECT_EQ(formatTime(t, "%Y%m"), "201405");
    EXPECT_EQ(formatTime(t, "%Y-%m-%dT%H:%M:%S"), "2014-05-20T13:45:01");
    EXPECT_EQ(formatTime(t, std::string(1023, 'x')), std::string(1023, 'x'));
}

TEST(FormatTime, EmptyOrOverlongResultThrows) {
    const struct tm t = makeLocal(2014, 5, 20, 13, 45, 1);
    std::string expanding(1000, 'x');
    for (int i = 0; i < 8; ++i) expanding += "%Y";  // 1032 bytes once written
    for (const std::string& format : {std::string(), std::string(1024, 'x'), expanding}) {
        SCOPED_TRACE(format.size());
        try {
            formatTime(t, format);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "temporary buffer is overflow");
        }
    }
}

struct MoveCase {
    const char* start;
    std::int32_t seconds;
    const char* expected;
};

TEST(AddSeconds, MovesThroughLocalTime) {
    const MoveCase cases[] = {
        {"2014-05-20 23:00:00", 32400, "2014-05-21 08:00:00"},
        {"2014-01-01 00:00:10", -20, "2013-12-31 23:59:50"},
        {"2014-02-28 12:00:00", 86400, "2014-03-01 12:00:00"},
        {"2016-02-28 12:00:00", 86400, "2016-02-29 12:00:00"},
        {"2014-01-01 00:00:00", 0, "2014-01-01 00:00:00"},
        {"2014-01-01 00:00:00", INT32_MAX, "2082-01-19 03:14:07"},  // no 32-bit overflow
        {"2082-01-19 03:14:07", INT32_MIN, "2013-12-31 23:59:59"},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + std::to_string(c.seconds));
        struct tm t {};
        scanTime("%Y-%m-%d %H:%M:%S", c.start, t);
        ASSERT_EQ(show(t), c.start);
        addSeconds(t, c.seconds);
        EXPECT_EQ(show(t), c.expected);
    }
}

TEST(SubtractSeconds, MovesBackAndRefusesTimesBeforeTheEpoch) {
    struct tm t = makeLocal(2014, 5, 21, 8, 0, 0);
    subtractSeconds(t, 32400);
    EXPECT_EQ(show(t), "2014-05-20 23:00:00");

    const time_t tenAfterEpoch = 10;
    struct tm early {};
    localtime_r(&tenAfterEpoch, &early);
    const std::string before = show(early);
    try {
        subtractSeconds(early, 20);
        ADD_FAILURE() << "no exception";
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "negative value");
    }
    EXPECT_EQ(show(early), before);

    subtractSeconds(early, 10);  // exactly the epoch is allowed
    struct tm t2 = early;
    EXPECT_EQ(mktime(&t2), 0);
}

}  // namespace

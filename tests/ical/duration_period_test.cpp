// Durations, periods and UTC offsets: their text forms in both directions, malformed texts
// that keep what was read, and the period's end/duration invariant.
#include <climits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "DateTimeTestUtil.h"
#include "ical/CICalendarDuration.h"
#include "ical/CICalendarPeriod.h"
#include "ical/CICalendarUTCOffset.h"

using iCal::CICalendarDuration;
using iCal::CICalendarPeriod;
using icaltest::Fields;
using icaltest::fieldsOf;

namespace {

// Builds a duration from a signed second count with setSeconds, so the tables can be written in
// seconds and compared against the text form.
CICalendarDuration fromSeconds(int64_t seconds)
{
    CICalendarDuration d;
    d.setSeconds(seconds);
    return d;
}

// Holds a duration's sign and five fields and compares them all at once, so a table row states
// what parse must leave in every field, untouched ones included.
struct Parts {
    bool positive;
    int weeks, days, hours, minutes, seconds;
    bool operator==(const Parts& o) const
    {
        return positive == o.positive && weeks == o.weeks && days == o.days &&
               hours == o.hours && minutes == o.minutes && seconds == o.seconds;
    }
};

// Lets gtest print a Parts in failure messages, for example a positive one-day duration as "+0W 1D
// 0H 0M 0S".
std::ostream& operator<<(std::ostream& os, const Parts& p)
{
    return os << (p.positive ? "+" : "-") << p.weeks << "W " << p.days << "D " << p.hours << "H "
              << p.minutes << "M " << p.seconds << "S";
}

// Reads the fields directly rather than through the text form, because a malformed parse can leave
// a mix of old and new values that getText would not show.
Parts partsOf(const CICalendarDuration& d)
{
    return {d._positive, d._weeks, d._days, d._hours, d._minutes, d._seconds};
}

}  // namespace

// Each row is checked three ways: getText and generate must give the same text, and toSeconds must
// give back the count. 3605 splits into 1 hour and 5 seconds. 1209600 is exactly 2 × 604800, so it
// is written in weeks alone.
TEST(DurationTest, SecondsToTextTable)
{
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "P"},
        {5400, "PT1H30M"},
        {3605, "PT1H0M5S"},  // minutes written as 0M between hours and seconds
        {-2 * 86400, "-P2D"},
        {1209600, "P2W"},
        {-604800, "-P1W"},
        {86400 + 3600 + 60 + 1, "P1DT1H1M1S"},
        {900, "PT15M"},
        {59, "PT59S"},
        {8 * 86400, "P8D"},  // not a multiple of a week: days, no carry into weeks
        {86400 + 5, "P1DT5S"},
        {7200, "PT2H"},
    };
    for (const auto& c : cases) {
        const CICalendarDuration d = fromSeconds(c.seconds);
        EXPECT_EQ(c.text, d.getText()) << c.seconds;
        EXPECT_EQ(c.seconds, d.toSeconds()) << c.seconds;
        std::ostringstream os;
        d.generate(os);
        EXPECT_EQ(c.text, os.str());
    }
}

// Each text is parsed into a fresh duration. A leading "+" or no sign gives positive, "-" gives
// negative, and parts not named stay 0.
TEST(DurationTest, ParseTable)
{
    const struct {
        const char* text;
        Parts parts;
    } cases[] = {
        {"P1D", {true, 0, 1, 0, 0, 0}},
        {"PT15M", {true, 0, 0, 0, 15, 0}},
        {"-P2W", {false, 2, 0, 0, 0, 0}},
        {"+P3DT4H5M6S", {true, 0, 3, 4, 5, 6}},
        {"PT1H0M5S", {true, 0, 0, 1, 0, 5}},
        {"PT10S", {true, 0, 0, 0, 0, 10}},
        {"P1DT2H", {true, 0, 1, 2, 0, 0}},
        {"-PT30M", {false, 0, 0, 0, 30, 0}},
    };
    for (const auto& c : cases) {
        CICalendarDuration d;
        d.parse(c.text);
        EXPECT_EQ(c.parts, partsOf(d)) << c.text;
    }
}

// Every part starts at 9 and the sign at negative, so the table shows which fields parse overwrote
// before it stopped. A 9 means untouched, and a positive sign on texts without "-" shows the sign
// is set even when the rest is refused.
TEST(DurationTest, MalformedTextKeepsWhatWasRead)
{
    const struct {
        const char* text;
        Parts parts;  // parsed over a duration holding 9 in every part, negative
    } cases[] = {
        {"1D", {true, 9, 9, 9, 9, 9}},         // no "P": only the sign is set
        {"P", {true, 9, 9, 9, 9, 9}},          // nothing named
        {"P2X", {true, 9, 9, 9, 9, 9}},        // unknown designator
        {"P2D5H", {true, 9, 2, 9, 9, 9}},      // days read, no "T" after them
        {"PT3HX", {true, 9, 9, 3, 9, 9}},      // hours read, then garbage
        {"PT3H4", {true, 9, 9, 3, 9, 9}},      // trailing number without designator
        {"P99999999999D", {true, 9, 9, 9, 9, 9}},  // out of range stops at once
        {"-PT1H99999999999M", {false, 9, 9, 1, 9, 9}},
        {"PT5M6H", {true, 9, 9, 9, 5, 9}},     // parts out of order stop after minutes
    };
    for (const auto& c : cases) {
        CICalendarDuration d;
        d._positive = false;
        d._weeks = d._days = d._hours = d._minutes = d._seconds = 9;
        d.parse(c.text);
        EXPECT_EQ(c.parts, partsOf(d)) << c.text;
    }
}

// Only texts already in the written form come back unchanged: "PT1H0M5S" keeps its 0M and "P"
// stands for zero, matching the seconds table.
TEST(DurationTest, TextRoundTrip)
{
    for (const char* text : {"P", "P3W", "-P1D", "PT1H30M", "P1DT1H1M1S", "PT1H0M5S", "-PT45S"}) {
        CICalendarDuration d;
        d.parse(text);
        EXPECT_EQ(text, d.getText());
    }
}

// INT_MAX weeks is about 2.1e9 × 604800 ≈ 1.3e15 seconds, beyond int. The first check passes only
// if toSeconds forms that product in 64 bits. After the negative extreme only the sign is checked.
TEST(DurationTest, ExtremeSecondCountsDoNotOverflow)
{
    CICalendarDuration d;
    d._weeks = INT_MAX;
    EXPECT_EQ(static_cast<int64_t>(INT_MAX) * 604800, d.toSeconds());
    d.setSeconds(INT64_MIN + 1);  // magnitude taken without overflow
    EXPECT_FALSE(d._positive);
}

// getText must give back the input form: a duration after the slash when the period was given that
// way, an end otherwise; the other of the two is derived. 2024-02-28 plus two days passes 29
// February and lands on 1 March. An end before the start gives a negative duration, here 09:30 −
// 10:00 = −1800 seconds.
TEST(PeriodTest, ParseAndWriteBack)
{
    const struct {
        const char* text;
        bool byDuration;
        Fields end;
        int64_t seconds;
    } cases[] = {
        {"20250101T100000Z/PT2H", true, {2025, 1, 1, 12, 0, 0}, 7200},
        {"20250101T100000Z/20250101T120000Z", false, {2025, 1, 1, 12, 0, 0}, 7200},
        {"20241231T230000Z/PT2H", true, {2025, 1, 1, 1, 0, 0}, 7200},
        {"20240228T000000/P2D", true, {2024, 3, 1, 0, 0, 0}, 2 * 86400},  // leap day crossed
        {"20250101T100000/20250101T093000", false, {2025, 1, 1, 9, 30, 0}, -1800},
    };
    for (const auto& c : cases) {
        CICalendarPeriod p;
        p.parse(c.text);
        EXPECT_EQ(c.text, p.getText()) << c.text;
        EXPECT_EQ(c.byDuration, p.isGivenByDuration()) << c.text;
        EXPECT_EQ(c.end, fieldsOf(p.getEnd())) << c.text;
        EXPECT_EQ(c.seconds, p.getDuration().toSeconds()) << c.text;
    }
}

// A text with no "/" leaves start, end and duration as they were.
TEST(PeriodTest, TextWithoutSlashChangesNothing)
{
    CICalendarPeriod p(icaltest::utc(2025, 5, 1, 8), icaltest::utc(2025, 5, 1, 9));
    p.parse("20250101T100000Z");
    EXPECT_EQ("20250501T080000Z/20250501T090000Z", p.getText());
    EXPECT_EQ(3600, p.getDuration().toSeconds());
}

// Ends 24 hours apart give 86400 seconds, written "P1D" because that is not a whole number of
// weeks. Assigning copy to itself through *&copy must leave its text unchanged. A default period
// prints both ends without a Z.
TEST(PeriodTest, ConstructorsCopyAndAssignment)
{
    CICalendarPeriod byEnd(icaltest::utc(2025, 1, 1, 10), icaltest::utc(2025, 1, 2, 10));
    EXPECT_EQ("P1D", byEnd.getDuration().getText());
    EXPECT_FALSE(byEnd.isGivenByDuration());

    CICalendarPeriod byDuration(icaltest::utc(2025, 1, 1, 10), fromSeconds(1800));
    EXPECT_EQ("20250101T100000Z/PT30M", byDuration.getText());
    EXPECT_EQ(Fields({2025, 1, 1, 10, 30, 0}), fieldsOf(byDuration.getEnd()));

    CICalendarPeriod copy(byDuration);
    EXPECT_EQ(byDuration.getText(), copy.getText());
    copy = byEnd;
    EXPECT_EQ(byEnd.getText(), copy.getText());
    copy = *&copy;
    EXPECT_EQ(byEnd.getText(), copy.getText());

    CICalendarPeriod empty;
    EXPECT_EQ("19700101T000000/19700101T000000", empty.getText());
}

// An offset is read as a sign followed by two-digit pairs for hours, minutes and optional seconds,
// so "+010205" is 3600 + 2×60 + 5 = 3725. The three- and six-character texts and the empty text
// give 0.
TEST(UTCOffsetTest, ParseTable)
{
    const struct {
        const char* text;
        int seconds;
    } cases[] = {
        {"+0900", 32400},  {"+0930", 34200},   {"-0500", -18000}, {"+010205", 3725},
        {"-000030", -30},  {"+0000", 0},       {"+09", 0},        {"+09000", 0},
        {"", 0},           {"x0100", -3600},  // any first character but "+" is westward
        {"+1a00", 3600},  // a non-digit ends its column pair
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.seconds, iCal::parseUTCOffset(c.text)) << c.text;
}

// The seconds pair is written only when it is non-zero, so 3725 gives "+010205" but 34200 gives
// "+0930". Each row is also parsed back to its count. For INT_MIN only a non-empty text is
// required.
TEST(UTCOffsetTest, WriteTable)
{
    const struct {
        int seconds;
        const char* text;
    } cases[] = {
        {32400, "+0900"}, {-18000, "-0500"}, {3725, "+010205"}, {0, "+0000"},
        {-30, "-000030"}, {34200, "+0930"},  {-(12 * 3600 + 45 * 60), "-1245"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, iCal::getUTCOffsetText(c.seconds)) << c.seconds;
        std::ostringstream os;
        iCal::generateUTCOffset(os, c.seconds);
        EXPECT_EQ(c.text, os.str());
        EXPECT_EQ(c.seconds, iCal::parseUTCOffset(c.text)) << c.text;
    }
    EXPECT_FALSE(iCal::getUTCOffsetText(INT_MIN).empty());
}

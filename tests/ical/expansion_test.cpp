// Recurrence expansion: single rules by frequency with their BY lists, COUNT and UNTIL,
// end-of-month and leap-year starts, the rule's cache, the whole set with its exclusions,
// and rules that would otherwise never end.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DateTimeTestUtil.h"
#include "ical/CICalendarRecurrence.h"
#include "ical/CICalendarRecurrenceSet.h"

using iCal::CICalendarDateTime;
using iCal::CICalendarPeriod;
using iCal::CICalendarRecurrence;
using iCal::CICalendarRecurrenceSet;
using Texts = std::vector<std::string>;

namespace {

using icaltest::at;
using icaltest::range;

// Turns occurrences into their getText strings so whole lists compare and print readably in
// EXPECT_EQ.
Texts texts(const std::vector<CICalendarDateTime>& list)
{
    Texts out;
    for (const CICalendarDateTime& dt : list)
        out.push_back(dt.getText());
    return out;
}

// Parses the rule into a fresh recurrence, so no cache carries over between rows, then expands it
// from start over from–to. The DailyIntervalRangeEndExcluded row shows that an occurrence equal to
// the range end is left out.
Texts expandRule(const std::string& rule, const std::string& start, const std::string& from,
                 const std::string& to)
{
    CICalendarRecurrence r;
    r.parse(rule);
    std::vector<CICalendarDateTime> out;
    r.expand(at(start), range(from, to), out);
    return texts(out);
}

// One row of the parameterised test. Its name becomes the test's name suffix through the lambda
// below, so it must be unique and made only of letters, digits and underscores, as gtest requires.
struct RuleCase {
    const char* name;
    const char* rule;
    const char* start;
    const char* from;
    const char* to;
    Texts expected;
};

// Prints only the name, so gtest messages identify the row without dumping its expected list.
std::ostream& operator<<(std::ostream& os, const RuleCase& c)
{
    return os << c.name;
}

class RuleExpansionTest : public ::testing::TestWithParam<RuleCase> {};

}  // namespace

// The rule text is added to the failure message because the parameter itself prints only its name.
TEST_P(RuleExpansionTest, Occurrences)
{
    const RuleCase& c = GetParam();
    EXPECT_EQ(c.expected, expandRule(c.rule, c.start, c.from, c.to)) << c.rule;
}

// A start on the 31st with plain FREQ=MONTHLY skips February and April, but adding BYHOUR=9 moves
// those months to their last day. A start that matches no BY part is still the first occurrence:
// the 10th in StartNotMatchingRuleStillFirst, and 10 January in MonthlyNthWeekdays.
// BYSETPOS=1,1,9,0 picks the first Monday twice and nothing for 9 or 0, so COUNT=3 ends on the
// duplicate. WKST=SU puts Tuesday 7 January in Sunday 5 January's week. With MO that Sunday ends
// its week, so the next biweekly Tuesday is the 14th.
INSTANTIATE_TEST_SUITE_P(
    Rules, RuleExpansionTest,
    ::testing::Values(
        RuleCase{"DailyCount", "FREQ=DAILY;COUNT=3", "20250101T090000", "20250101T000000",
                 "20260101T000000", {"20250101T090000", "20250102T090000", "20250103T090000"}},
        RuleCase{"DailyIntervalRangeEndExcluded", "FREQ=DAILY;INTERVAL=2", "20250101T090000",
                 "20250101T000000", "20250105T090000",
                 {"20250101T090000", "20250103T090000"}},
        RuleCase{"RangeStartCutsEarlyOccurrences", "FREQ=DAILY", "20250101T090000",
                 "20250103T090000", "20250105T000000",
                 {"20250103T090000", "20250104T090000"}},
        RuleCase{"UntilEqualToOccurrenceKeepsIt", "FREQ=DAILY;UNTIL=20250103T090000Z",
                 "20250101T090000Z", "20250101T000000Z", "20260101T000000Z",
                 {"20250101T090000Z", "20250102T090000Z", "20250103T090000Z"}},
        RuleCase{"UntilWithByListKeepsIt", "FREQ=DAILY;BYHOUR=9;UNTIL=20250103T090000Z",
                 "20250101T090000Z", "20250101T000000Z", "20260101T000000Z",
                 {"20250101T090000Z", "20250102T090000Z", "20250103T090000Z"}},
        RuleCase{"WeeklyStepping", "FREQ=WEEKLY;COUNT=3", "20250130T080000", "20250101T000000",
                 "20260101T000000",
                 {"20250130T080000", "20250206T080000", "20250213T080000"}},
        RuleCase{"MonthlySkipsShortMonths", "FREQ=MONTHLY", "20250131T090000",
                 "20250101T000000", "20250601T000000",
                 {"20250131T090000", "20250331T090000", "20250531T090000"}},
        RuleCase{"MonthlyByHourTakesLastDayOfShortMonths", "FREQ=MONTHLY;BYHOUR=9",
                 "20250131T090000", "20250101T000000", "20250401T000000",
                 {"20250131T090000", "20250228T090000", "20250331T090000"}},
        RuleCase{"MonthlyLastDay", "FREQ=MONTHLY;BYMONTHDAY=-1", "20250131T000000",
                 "20250101T000000", "20250401T000000",
                 {"20250131T000000", "20250228T000000", "20250331T000000"}},
        RuleCase{"MonthlyLastDayInLeapYear", "FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=3",
                 "20240131", "20240101", "20250101", {"20240131", "20240229", "20240331"}},
        RuleCase{"MonthlyThirtyFirstOnlyInLongMonths", "FREQ=MONTHLY;BYMONTHDAY=31",
                 "20250131T100000", "20250101T000000", "20250801T000000",
                 {"20250131T100000", "20250331T100000", "20250531T100000",
                  "20250731T100000"}},
        RuleCase{"MonthlyLastWeekday", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
                 "20250131T170000", "20250101T000000", "20250501T000000",
                 {"20250131T170000", "20250228T170000", "20250331T170000",
                  "20250430T170000"}},
        RuleCase{"MonthlyNthWeekdays", "FREQ=MONTHLY;BYDAY=-1FR,2MO", "20250110T120000",
                 "20250101T000000", "20250301T000000",
                 {"20250110T120000", "20250113T120000", "20250131T120000", "20250210T120000",
                  "20250228T120000"}},
        RuleCase{"MonthlyFridayThe13th", "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13",
                 "20241213T000000", "20241201T000000", "20260101T000000",
                 {"20241213T000000", "20250613T000000"}},
        RuleCase{"MonthlyByMonthLimit", "FREQ=MONTHLY;BYMONTH=1,7;BYMONTHDAY=1",
                 "20250101T000000", "20250101T000000", "20260201T000000",
                 {"20250101T000000", "20250701T000000", "20260101T000000"}},
        RuleCase{"YearlyLastDayOfYear", "FREQ=YEARLY;BYYEARDAY=-1", "20251231", "20250101",
                 "20280101", {"20251231", "20261231", "20271231"}},
        RuleCase{"YearlyDay60AcrossLeapYear", "FREQ=YEARLY;BYYEARDAY=60", "20230301",
                 "20230101", "20260101", {"20230301", "20240229", "20250301"}},
        RuleCase{"YearlyLastSundayOfMarch", "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU",
                 "20250330T010000Z", "20250101T000000Z", "20280101T000000Z",
                 {"20250330T010000Z", "20260329T010000Z", "20270328T010000Z"}},
        RuleCase{"YearlyNthWeekdayOfYear", "FREQ=YEARLY;BYDAY=20MO", "20250519", "20250101",
                 "20270101", {"20250519", "20260518"}},
        RuleCase{"YearlyEveryWeekdayOfMonth", "FREQ=YEARLY;BYMONTH=2;BYDAY=SU;COUNT=5",
                 "20250202", "20250101", "20270101",
                 {"20250202", "20250209", "20250216", "20250223", "20260201"}},
        RuleCase{"YearlyFeb29StepsToLeapYearsOnly", "FREQ=YEARLY", "20240229T120000",
                 "20240101T000000", "20330101T000000",
                 {"20240229T120000", "20280229T120000", "20320229T120000"}},
        RuleCase{"YearlyFeb29WithByHourLeapYearsOnly", "FREQ=YEARLY;BYHOUR=12",
                 "20240229T120000", "20240101T000000", "20290101T000000",
                 {"20240229T120000", "20280229T120000"}},
        RuleCase{"YearlyLastDayOfFebruary", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1", "20240229",
                 "20240101", "20270101", {"20240229", "20250228", "20260228"}},
        RuleCase{"YearlyByMonthFromThe31st", "FREQ=YEARLY;BYMONTH=2,4,5", "20250131",
                 "20250101", "20260101", {"20250131", "20250531"}},  // no February or April 31
        RuleCase{"YearlyWeekOneMonday", "FREQ=YEARLY;BYWEEKNO=1;BYDAY=MO", "20241230",
                 "20240101", "20280101", {"20241230", "20251229", "20270104"}},
        RuleCase{"WeeklyByDayWeekStartSunday", "FREQ=WEEKLY;BYDAY=MO,FR;WKST=SU", "20250106",
                 "20250101", "20250118", {"20250106", "20250110", "20250113", "20250117"}},
        RuleCase{"WeeklyBiweeklyWeekStartMatters", "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,SU;WKST=SU",
                 "20250105", "20250101", "20250201",
                 {"20250105", "20250107", "20250119", "20250121"}},
        RuleCase{"WeeklyBiweeklyMondayWeeks", "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,SU;WKST=MO",
                 "20250105", "20250101", "20250201",
                 {"20250105", "20250114", "20250119", "20250128"}},
        RuleCase{"WeeklyByWeekNoLimit", "FREQ=WEEKLY;BYWEEKNO=2", "20250106", "20250101",
                 "20260201", {"20250106", "20260105"}},
        RuleCase{"DailyFirstMondays", "FREQ=DAILY;BYDAY=1MO", "20250106", "20250101",
                 "20250401", {"20250106", "20250203", "20250303"}},
        RuleCase{"DailyWorkdaysCount", "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=4", "20250103",
                 "20250101", "20260101", {"20250103", "20250106", "20250107", "20250108"}},
        RuleCase{"DailyLastDayOfMonth", "FREQ=DAILY;BYMONTHDAY=-1;BYMONTH=2", "20240201",
                 "20240101", "20260101", {"20240201", "20240229", "20250228"}},
        RuleCase{"DailyTwoTimes", "FREQ=DAILY;BYHOUR=9,17;BYMINUTE=30;COUNT=4",
                 "20250101T093000", "20250101T000000", "20260101T000000",
                 {"20250101T093000", "20250101T173000", "20250102T093000",
                  "20250102T173000"}},
        RuleCase{"HourlyHalfHours", "FREQ=HOURLY;BYMINUTE=0,30;COUNT=4", "20250101T090000",
                 "20250101T000000", "20250102T000000",
                 {"20250101T090000", "20250101T093000", "20250101T100000",
                  "20250101T103000"}},
        RuleCase{"MinutelyByHourLimit", "FREQ=MINUTELY;INTERVAL=30;BYHOUR=9", "20250101T090000",
                 "20250101T000000", "20250102T120000",
                 {"20250101T090000", "20250101T093000", "20250102T090000",
                  "20250102T093000"}},
        RuleCase{"SecondlyBySecondLimit", "FREQ=SECONDLY;BYSECOND=0,59;COUNT=3",
                 "20250101T000000", "20250101T000000", "20250102T000000",
                 {"20250101T000000", "20250101T000059", "20250101T000100"}},
        RuleCase{"StartNotMatchingRuleStillFirst", "FREQ=MONTHLY;BYMONTHDAY=15;COUNT=2",
                 "20250110", "20250101", "20260101", {"20250110", "20250115"}},
        RuleCase{"SetPosDuplicateSelectsTwice", "FREQ=MONTHLY;BYDAY=MO;BYSETPOS=1,1,9,0;COUNT=3",
                 "20250106", "20250101", "20260101", {"20250106", "20250203", "20250203"}},
        RuleCase{"DateOnlyCountOne", "FREQ=WEEKLY;BYDAY=FR;COUNT=1", "20250106", "20250101",
                 "20260101", {"20250106"}}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// COUNT=3 lets the first expansion build every occurrence, so the rule marks itself both cached
// and fully cached.
TEST(RuleCacheTest, CoveredRangeReusesCacheAndNewStartRebuilds)
{
    CICalendarRecurrence rule;
    rule.parse("FREQ=DAILY;COUNT=3");
    std::vector<CICalendarDateTime> out;
    rule.expand(at("20250101T090000"), range("20250101T000000", "20250201T000000"), out);
    ASSERT_EQ(3u, out.size());
    EXPECT_TRUE(rule._cached);
    EXPECT_TRUE(rule._fullyCached);

    // A changed count is not seen while the cache answers for the same start.
    rule._count = 5;
    // Emptied so the next check sees only this call's output.
    out.clear();
    rule.expand(at("20250101T090000"), range("20250102T000000", "20260101T000000"), out);
    EXPECT_EQ(Texts({"20250102T090000", "20250103T090000"}), texts(out));

    // A different start rebuilds the cache from it.
    out.clear();
    // A different start rebuilds with the count now 5, giving 1 to 5 February.
    rule.expand(at("20250201T090000"), range("20250101T000000", "20260101T000000"), out);
    EXPECT_EQ(5u, out.size());
    EXPECT_EQ("20250205T090000", out.back().getText());
}

// Mondays from 6 January give 6, 13, 20 and 27 before 1 February. With no COUNT or UNTIL the rule
// cannot be fully cached.
TEST(RuleCacheTest, LongerRangeExtendsWithoutDuplicates)
{
    CICalendarRecurrence rule;
    rule.parse("FREQ=WEEKLY;BYDAY=MO");
    std::vector<CICalendarDateTime> out;
    rule.expand(at("20250106"), range("20250101", "20250201"), out);
    EXPECT_EQ(4u, out.size());
    EXPECT_FALSE(rule._fullyCached);

    out.clear();
    // Widening to 1 March adds 3, 10, 17 and 24 February. The cache holding exactly 8 shows the
    // four earlier dates were not added twice.
    rule.expand(at("20250106"), range("20250101", "20250301"), out);
    EXPECT_EQ(8u, out.size());
    EXPECT_EQ(8u, rule._recurrences.size());

    // A shorter range is served from the cache.
    rule._byDay.clear();
    out.clear();
    // The range 10 to 25 January lies inside what is cached and gives the Mondays 13 and 20.
    rule.expand(at("20250106"), range("20250110", "20250125"), out);
    EXPECT_EQ(Texts({"20250113", "20250120"}), texts(out));
}

// The daily rule gives 1 to 5 January at 09:00. An RDATE equal to one of them appears once. The
// overlapping period contributes its start, 23:00 on 31 December, even though that lies before the
// range. The period ending at 00:00 on 31 December contributes nothing. The result comes back in
// time order.
TEST(RecurrenceSetTest, RulesDatesPeriodsAndExclusions)
{
    CICalendarRecurrenceSet set;
    CICalendarRecurrence daily;
    daily.parse("FREQ=DAILY;COUNT=5");
    set.addRule(daily);
    set.addDate(at("20250103T090000"));   // equal to an occurrence: kept once
    set.addDate(at("20250110T120000"));   // extra date
    set.addDate(at("20260101T000000"));   // outside the range
    set.addPeriod(CICalendarPeriod(at("20241231T230000"), at("20250101T010000")));  // overlaps
    set.addPeriod(CICalendarPeriod(at("20241230T000000"), at("20241231T000000")));   // before
    set.addExDate(at("20250102T090000"));  // removes an occurrence
    set.addExDate(at("20250104T100000"));  // no such occurrence: nothing changes

    std::vector<CICalendarDateTime> out = {at("19990101T000000")};  // replaced, not appended
    set.expand(at("20250101T090000"), range("20250101T000000", "20250201T000000"), out);
    EXPECT_EQ(Texts({"20241231T230000", "20250101T090000", "20250103T090000",
                     "20250104T090000", "20250105T090000", "20250110T120000"}),
              texts(out));
}

// Daily occurrences fall at 08:00 from Monday 6 January. The weekend rule removes 11 and 12
// January, the exclusion period removes 8 January, and the range stops before the 14th. That
// leaves 7, 9, 10 and 13 January.
TEST(RecurrenceSetTest, ExclusionRuleAndStartOutsideRange)
{
    CICalendarRecurrenceSet set;
    CICalendarRecurrence daily;
    daily.parse("FREQ=DAILY");
    CICalendarRecurrence weekends;
    weekends.parse("FREQ=WEEKLY;BYDAY=SA,SU");
    set.addRule(daily);
    set.addExRule(weekends);
    // An exclusion period excludes the occurrence at its start.
    set.addExPeriod(CICalendarPeriod(at("20250108T080000"), at("20250108T235959")));

    std::vector<CICalendarDateTime> out;
    // Start on Monday 2025-01-06; range from Tuesday leaves the start out.
    set.expand(at("20250106T080000"), range("20250107T000000", "20250114T000000"), out);
    EXPECT_EQ(Texts({"20250107T080000", "20250109T080000", "20250110T080000",
                     "20250113T080000"}),
              texts(out));
}

// With no rules or dates the set gives only the start. Once the start itself is an EXDATE nothing
// is left. Because the second call reuses the same vector and ends empty, expand replaces what out
// held.
TEST(RecurrenceSetTest, ExdateWithoutRulesLeavesOnlyStart)
{
    CICalendarRecurrenceSet set;
    std::vector<CICalendarDateTime> out;
    set.expand(at("20250106"), range("20250101", "20250201"), out);
    EXPECT_EQ(Texts({"20250106"}), texts(out));
    set.addExDate(at("20250106"));
    set.expand(at("20250106"), range("20250101", "20250201"), out);
    EXPECT_TRUE(out.empty());
}

// Without limits each rule would run very long or forever. BYMONTH=13 names no month and 30
// February names no day. SECONDLY has about 315 million seconds in ten years. The long BY lists
// make 365 × 24 × 30 × 30, about 7.9 million candidates in one year. A step of 2147483647 months
// or years jumps far past the range at once.
TEST(ExpansionBoundsTest, RulesThatNeverMatchOrNeverEndStop)
{
    const struct {
        const char* rule;
        const char* to;
    } cases[] = {
        {"FREQ=SECONDLY;BYMONTH=13", "20350101T000000"},  // never matches
        {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", "99990101T000000"},
        {"FREQ=SECONDLY", "20350101T000000"},  // millions of occurrences in range
        {"FREQ=YEARLY;BYSECOND=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,"
         "25,26,27,28,29;BYMINUTE=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,"
         "24,25,26,27,28,29;BYHOUR=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23;"
         "BYDAY=MO,TU,WE,TH,FR,SA,SU",
         "20270101T000000"},  // candidate explosion within one period
        {"FREQ=YEARLY;INTERVAL=2147483647;BYMONTH=1", "99990101T000000"},
        {"FREQ=MONTHLY;INTERVAL=2147483647", "99990101T000000"},
        {"FREQ=YEARLY;INTERVAL=2147483647", "99990101T000000"},
    };
    for (const auto& c : cases) {
        // steady_clock is used because it never goes backwards, so the measured time cannot come
        // out negative.
        const auto begin = std::chrono::steady_clock::now();
        const Texts out = expandRule(c.rule, "20250101T000000", "20250101T000000", c.to);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - begin)
                                 .count();
        // The start lies inside every range here, so even a rule that never matches yields at
        // least the start, as StartNotMatchingRuleStillFirst shows.
        EXPECT_GE(out.size(), 1u) << c.rule;
        // kMaxOccurrences caps how many occurrences any expansion may return, and the SECONDLY row
        // would exceed it by far without that cap.
        EXPECT_LE(out.size(), CICalendarRecurrence::kMaxOccurrences) << c.rule;
        EXPECT_LT(seconds, 20) << c.rule;
    }
}

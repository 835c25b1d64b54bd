// Recurrence rules: the RECUR text read token by token, where reading stops on malformed
// parts, and the text written back.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DateTimeTestUtil.h"
#include "ical/CICalendarRecurrence.h"

using iCal::CICalendarRecurrence;

namespace {

// Parse's return value is ignored; the rule is returned holding whatever was read.
CICalendarRecurrence parsed(const std::string& text)
{
    CICalendarRecurrence rule;
    rule.parse(text);
    return rule;
}

}  // namespace

// Each text is already in the form getText writes, so reading it and writing it back must give it
// unchanged.
TEST(RecurrenceTextTest, RoundTripTable)
{
    for (const char* text : {
             "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR",
             "FREQ=DAILY;COUNT=10",
             "FREQ=DAILY;UNTIL=20251231T235959Z",
             "FREQ=YEARLY;UNTIL=20301231",
             "FREQ=MONTHLY;BYDAY=-1FR,2MO",
             "FREQ=SECONDLY;BYSECOND=0,30;BYMINUTE=5;BYHOUR=9,17",
             "FREQ=YEARLY;BYMONTHDAY=1,-1;BYYEARDAY=100,-1;BYWEEKNO=20;BYMONTH=1,7;BYSETPOS=1,-1",
             "FREQ=MINUTELY;INTERVAL=15",
             "FREQ=HOURLY;WKST=SU",
             "FREQ=YEARLY",
         }) {
        EXPECT_EQ(text, parsed(text).getText());
    }
}

TEST(RecurrenceTextTest, NormalisedWritingTable)
{
    // Each case is the input text and the canonical text expected after reading it; values are
    // read regardless of case, COUNT is raised to at least 1, and defaults such as INTERVAL=1 and
    // WKST=MO are not written.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"FREQ=daily;count=0", "FREQ=DAILY;COUNT=1"},   // value case-free, count raised to 1
        {"FREQ=Weekly;interval=-3", "FREQ=WEEKLY"},     // interval raised to 1, 1 not written
        {"FREQ=MONTHLY;BYDAY=+2mo", "FREQ=MONTHLY;BYDAY=2MO"},
        {"FREQ=DAILY;WKST=MO", "FREQ=DAILY"},           // Monday is the default
        {"FREQ=DAILY;wkst=sa", "FREQ=DAILY;WKST=SA"},
        {"FREQ=DAILY;INTERVAL=1", "FREQ=DAILY"},
        // Parts are written in a fixed order whatever order they were read in.
        {"FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU;COUNT=4", "FREQ=YEARLY;COUNT=4;BYDAY=-1SU;BYMONTH=3"},
        {"FREQ=DAILY;BYHOUR= 9,+10", "FREQ=DAILY;BYHOUR=9,10"},
        {" FREQ=DAILY; COUNT=2", "FREQ=DAILY;COUNT=2"},  // spaces before tokens are skipped
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, parsed(c.in).getText()) << c.in;
}

// When reading meets a bad token it stops but keeps every part read before it. A missing or
// invalid FREQ leaves the default rule, FREQ=YEARLY, while a repeated part, an unknown name, an
// empty token, or a UNTIL after COUNT (or a COUNT after UNTIL) ends reading there. Inside a list,
// an item without digits is stored as 0 and then reading stops, while an item out of range is
// dropped together with everything after it.
TEST(RecurrenceTextTest, ReadingStopsAndKeepsWhatWasRead)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"freq=daily", "FREQ=YEARLY"},   // the FREQ= prefix is case-sensitive
        {"FREQ=FORTNIGHTLY;COUNT=2", "FREQ=YEARLY"},
        {"COUNT=2;FREQ=DAILY", "FREQ=YEARLY"},
        {"", "FREQ=YEARLY"},
        {"FREQ=DAILY;COUNT=3;UNTIL=20250101T000000Z", "FREQ=DAILY;COUNT=3"},
        {"FREQ=DAILY;UNTIL=20250101T000000Z;COUNT=3", "FREQ=DAILY;UNTIL=20250101T000000Z"},
        {"FREQ=DAILY;BYMONTH=1;BYMONTH=2", "FREQ=DAILY;BYMONTH=1"},
        {"FREQ=DAILY;BYDAY=MO;BYDAY=TU;COUNT=2", "FREQ=DAILY;BYDAY=MO"},
        {"FREQ=DAILY;FOO=1;COUNT=2", "FREQ=DAILY"},
        {"FREQ=DAILY;COUNT=2;WKST=XX;INTERVAL=5", "FREQ=DAILY;COUNT=2"},
        {"FREQ=DAILY;COUNT=2;;INTERVAL=5", "FREQ=DAILY;COUNT=2"},  // empty token
        {"FREQ=DAILY;BYMONTH=1,x,3", "FREQ=DAILY;BYMONTH=1,0"},    // item without digits is 0
        {"FREQ=DAILY;BYMONTH=1,99999999999,3", "FREQ=DAILY;BYMONTH=1"},
        {"FREQ=DAILY;BYDAY=MO,XX,FR", "FREQ=DAILY;BYDAY=MO"},
        {"FREQ=DAILY;BYDAY=MO;FR", "FREQ=DAILY;BYDAY=MO"},         // FR is an unknown part
        {"FREQ=DAILY;BYDAY=1M", "FREQ=DAILY"},
        {"FREQ=DAILY;COUNT=2;\"INTERVAL=3", "FREQ=DAILY;COUNT=2"},  // unclosed quote
        {"FREQ=DAILY;\"INTERVAL=3\"x;COUNT=2", "FREQ=DAILY;INTERVAL=3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, parsed(c.in).getText()) << c.in;
}

TEST(RecurrenceTextTest, FieldsAsRead)
{
    const CICalendarRecurrence rule =
        parsed("FREQ=MONTHLY;UNTIL=20250301T120000Z;BYDAY=-1FR,2MO,SU;WKST=SU");
    // The byDay pairs are (ordinal, weekday), with ordinal 0 for a plain day; the expected values
    // give SU as 0, MO as 1 and FR as 5, so WKST=SU is stored as 0.
    EXPECT_EQ(CICalendarRecurrence::eMonthly, rule._freq);
    EXPECT_TRUE(rule._useUntil);
    EXPECT_FALSE(rule._useCount);
    EXPECT_EQ(icaltest::Fields({2025, 3, 1, 12, 0, 0}), icaltest::fieldsOf(rule._until));
    // An UNTIL ending in Z is stored as UTC.
    EXPECT_TRUE(rule._until.isUTC());
    const std::vector<std::pair<int, int>> days = {{-1, 5}, {2, 1}, {0, 0}};
    EXPECT_EQ(days, rule._byDay);
    EXPECT_EQ(0, rule._weekstart);
}

TEST(RecurrenceTextTest, ParseResetsAndCopyKeepsEverything)
{
    CICalendarRecurrence rule = parsed("FREQ=DAILY;COUNT=5;BYHOUR=9;WKST=SU");
    std::vector<iCal::CICalendarDateTime> out;
    // DTSTART is 2025-01-01 09:00 and the window covers the whole year, so COUNT=5 is reached
    // inside it; this fills the cache and is expected to mark it complete.
    rule.expand(icaltest::floating(2025, 1, 1, 9),
                iCal::CICalendarPeriod(icaltest::floating(2025, 1, 1),
                                       icaltest::floating(2026, 1, 1)),
                out);
    ASSERT_TRUE(rule._cached);

    // Copying carries the cache flags and the cached instances as well as the rule itself.
    CICalendarRecurrence copy(rule);
    EXPECT_EQ(rule.getText(), copy.getText());
    EXPECT_TRUE(copy._cached);
    EXPECT_TRUE(copy._fullyCached);
    EXPECT_EQ(rule._recurrences.size(), copy._recurrences.size());

    CICalendarRecurrence assigned;
    assigned = rule;
    EXPECT_EQ(rule.getText(), assigned.getText());
    // The five cached instances from the expansion above arrive in the assigned rule.
    EXPECT_EQ(5u, assigned._recurrences.size());

    // Parsing again resets everything, including the cache, while the earlier copy keeps the old
    // rule.
    rule.parse("FREQ=WEEKLY");
    EXPECT_EQ("FREQ=WEEKLY", rule.getText());
    EXPECT_FALSE(rule._cached);
    EXPECT_TRUE(rule._recurrences.empty());
    EXPECT_EQ("FREQ=DAILY;COUNT=5;BYHOUR=9;WKST=SU", copy.getText());
}

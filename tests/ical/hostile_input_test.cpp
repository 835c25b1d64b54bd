// The library on malformed and extreme input that calendars from outside can carry: huge
// BYDAY ordinals, observances whose dates name zones, rules whose periods hold more
// candidates than an expansion builds, and dates that name no calendar day. Each case runs in
// a forked child with a time limit, so a crash or a hang fails the one test.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BoundedRun.h"
#include "DateTimeTestUtil.h"
#include "ical/CICalendar.h"
#include "ical/CICalendarRecurrence.h"
#include "ical/CICalendarTimezoneOffset.h"
#include "ical/CICalendarValue.h"
#include "ical/CICalendarVTimezone.h"
#include "ical/CICalendarVTimezoneElement.h"

namespace {

using icaltest::at;
using icaltest::kEverySecondOfTheWeek;
using icaltest::everySecondMidnightRule;

using namespace iCal;
using icaltest::runBounded;

// The occurrences' texts joined by spaces.
std::string expandText(const std::string& rule, const CICalendarDateTime& start,
                       const std::string& from, const std::string& to)
{
    CICalendarRecurrence r;
    r.parse(rule);
    std::vector<CICalendarDateTime> out;
    r.expand(start, CICalendarPeriod(at(from), at(to)), out);
    std::string text;
    for (const CICalendarDateTime& dt : out)
        text += (text.empty() ? "" : " ") + dt.getText();
    return text;
}

// ---- BYDAY ordinals beyond a year's or a month's weekdays ----------------------------------

TEST(HostileRuleText, ByDayOrdinalsOutsideTheirRangeStopTheList)
{
    // RFC 5545 allows ordinals 1 to 53 (a year holds at most 53 of a weekday, a month 5). An
    // ordinal out of that range is malformed: the weekday list stops there without it, as it
    // does at a number too large for an int; the parts after the list are still read.
    const struct {
        const char* text;
        const char* readBack;
    } cases[] = {
        {"FREQ=YEARLY;BYDAY=2147483647MO", "FREQ=YEARLY"},
        {"FREQ=YEARLY;BYDAY=-2147483648MO", "FREQ=YEARLY"},
        {"FREQ=YEARLY;BYDAY=54MO;COUNT=2", "FREQ=YEARLY;COUNT=2"},
        {"FREQ=YEARLY;BYDAY=99999999999MO;COUNT=2", "FREQ=YEARLY;COUNT=2"},
        {"FREQ=YEARLY;BYDAY=53MO,-53FR,54TU", "FREQ=YEARLY;BYDAY=53MO,-53FR"},
        {"FREQ=YEARLY;BYDAY=+1SU,-1SA", "FREQ=YEARLY;BYDAY=1SU,-1SA"},
        {"FREQ=MONTHLY;BYDAY=5FR,-5MO,6TU", "FREQ=MONTHLY;BYDAY=5FR,-5MO"},
        {"FREQ=MONTHLY;BYDAY=2147483647MO", "FREQ=MONTHLY"},
        {"FREQ=MONTHLY;BYDAY=-6MO;BYMONTHDAY=1", "FREQ=MONTHLY;BYMONTHDAY=1"},
        {"FREQ=DAILY;BYDAY=2147483647MO", "FREQ=DAILY"},
        {"FREQ=WEEKLY;BYDAY=MO,WE", "FREQ=WEEKLY;BYDAY=MO,WE"},
    };
    for (const auto& c : cases) {
        CICalendarRecurrence rule;
        rule.parse(c.text);
        EXPECT_EQ(c.readBack, rule.getText()) << c.text;
    }
}

TEST(HostileRuleText, HugeByDayOrdinalExpandsLikeTheRuleWithoutIt)
{
    const struct {
        const char* rule;
        const char* expected;
    } cases[] = {
        {"FREQ=YEARLY;BYDAY=2147483647MO",
         "20250101T090000 20260101T090000 20270101T090000"},
        {"FREQ=YEARLY;BYDAY=-2147483648MO",
         "20250101T090000 20260101T090000 20270101T090000"},
        {"FREQ=MONTHLY;BYDAY=2147483647MO;COUNT=3",
         "20250101T090000 20250201T090000 20250301T090000"},
        {"FREQ=DAILY;BYDAY=2147483647MO;COUNT=2", "20250101T090000 20250102T090000"},
    };
    for (const auto& c : cases) {
        const icaltest::BoundedOutcome run = runBounded(
            [&] {
                return expandText(c.rule, at("20250101T090000"), "20250101T000000",
                                  "20280101T000000");
            },
            20);
        ASSERT_TRUE(run.finished) << c.rule << ": " << run.how;
        EXPECT_EQ(c.expected, run.output) << c.rule;
    }
}

// ---- observances whose dates carry TZIDs ---------------------------------------------------

CICalendarVTimezoneElement* observance(bool standard, const char* start, int offsetTo)
{
    CICalendarVTimezoneElement* o =
        standard ? static_cast<CICalendarVTimezoneElement*>(new CICalendarVTimezoneStandard())
                 : new CICalendarVTimezoneDaylight();
    o->addProperty(CICalendarProperty("DTSTART", at(start)));
    o->addProperty(CICalendarProperty("TZOFFSETTO", CICalendarUTCOffsetValue(offsetTo)));
    return o;
}

void addRule(CICalendarVTimezoneElement* o, const char* text)
{
    CICalendarRecurrenceValue rule;
    rule.parse(text);
    o->addProperty(CICalendarProperty("RRULE", rule));
}

void addDates(CICalendarVTimezoneElement* o, const char* name, const char* dates,
              const char* zone)
{
    CICalendarMultiValue list(eValueDateTime);
    list.parse(dates);
    CICalendarProperty property(name, list);
    if (zone)
        property.addParameter(CICalendarAttribute("TZID", zone));
    o->addProperty(property);
}

// Builds "Loop/Zone" in the global store: standard time +0100 from 1970 with a yearly return
// on the last Sunday of October, summer time +0200 from 2020-03-01 with RDATEs in 2021 and
// 2022 that name another zone and this one. Answers the offsets asked for.
std::string loopZoneOffsets()
{
    auto* zone = new CICalendarVTimezone();
    zone->addProperty(CICalendarProperty("TZID", "Loop/Zone", eValueText));
    CICalendarVTimezoneElement* standard = observance(true, "19701025T030000", 3600);
    addRule(standard, "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU");
    standard->finalise();
    CICalendarVTimezoneElement* daylight = observance(false, "20200301T020000", 7200);
    addDates(daylight, "RDATE", "20210301T020000", "Other/Zone");
    addDates(daylight, "RDATE", "20220301T020000", "Loop/Zone");
    daylight->finalise();
    zone->addEmbedded(standard);
    zone->addEmbedded(daylight);
    zone->finalise();
    if (!CICalendar::getGlobalCalendar().addComponent(zone))
        return "not filed";

    std::ostringstream os;
    // The first question is about a year past both RDATEs: the onsets are expanded (and
    // sorted) with both in range while the observance has no onsets cached yet.
    for (const char* when : {"20230701T120000", "20200201T120000", "20200701T120000",
                             "20201201T120000", "20210701T120000", "20211201T120000",
                             "20220301T020001", "20220701T120000"}) {
        CICalendarDateTime dt = at(when);
        dt.setTimezoneID("Loop/Zone");
        os << getTimezoneOffset("Loop/Zone", dt) << ' ';
    }
    CICalendar::getGlobalCalendar().getComponentDB(eVTIMEZONE).removeAllComponents();
    return os.str();
}

TEST(HostileTimezone, ObservanceDatesNamingZonesAreLocalTimes)
{
    const icaltest::BoundedOutcome run = runBounded(loopZoneOffsets, 30);
    ASSERT_TRUE(run.finished) << run.how;
    // Summer time from each of 2020-03-01, 2021-03-01 and 2022-03-01 (local times) until the
    // last Sunday of October; standard time otherwise, and all of 2023.
    EXPECT_EQ("3600 3600 7200 3600 7200 3600 7200 7200 ", run.output);
}

// ---- rules whose periods hold more candidates than an expansion builds --------------------

TEST(HostileExpansion, CandidateBoundNeverGivesWrongDatesAndStopsFast)
{
    // A week has 604,800 seconds, more candidates than one period builds. Whatever the
    // expansion answers, it must not be a date that the rule does not produce: each
    // occurrence after the start is a Sunday at 23:59:59 (weeks begin on Monday).
    const icaltest::BoundedOutcome run = runBounded(
        [] {
            const auto begin = std::chrono::steady_clock::now();
            CICalendarRecurrence rule;
            rule.parse(kEverySecondOfTheWeek);
            std::vector<CICalendarDateTime> out;
            rule.expand(at("20250106T000000"),
                        CICalendarPeriod(at("20250106T000000"), at("21250101T000000")), out);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - begin)
                                .count();
            std::string wrong;
            for (std::size_t i = 1; i < out.size(); ++i) {
                const CICalendarDateTime& dt = out[i];
                if (dt.dayOfWeek() != 0 || dt._hours != 23 || dt._minutes != 59 ||
                    dt._seconds != 59)
                    wrong += dt.getText() + " ";
            }
            return std::to_string(ms) + "|" + wrong;
        },
        60);
    ASSERT_TRUE(run.finished) << run.how;
    const std::size_t bar = run.output.find('|');
    ASSERT_NE(std::string::npos, bar);
    EXPECT_EQ("", run.output.substr(bar + 1).substr(0, 200)) << "dates the rule never gives";
    EXPECT_LT(std::stol(run.output.substr(0, bar)), 3000) << "milliseconds for 100 years";
}

TEST(HostileExpansion, ManyCandidatesPerPeriodStopWithinTheOverallBound)
{
    // Every second of each day, of which BYSETPOS=1 picks midnight: 86,400 candidates a day,
    // under the bound of one period, 3.15 billion for a century. The expansion has to stop
    // within its overall bound, and what it gives must be midnights.
    const std::string rule = everySecondMidnightRule();
    const icaltest::BoundedOutcome run = runBounded(
        [&] {
            CICalendarRecurrence r;
            r.parse(rule);
            std::vector<CICalendarDateTime> out;
            r.expand(at("20250101T000000"),
                     CICalendarPeriod(at("20250101T000000"), at("21250101T000000")), out);
            std::string wrong;
            for (std::size_t i = 0; i < out.size(); ++i) {
                CICalendarDateTime day = at("20250101T000000");
                day._day += static_cast<int>(i);
                day.normalise();
                if (out[i].getText() != day.getText())
                    wrong += out[i].getText() + " ";
            }
            return wrong;
        },
        60);
    ASSERT_TRUE(run.finished) << run.how;
    EXPECT_EQ("", run.output.substr(0, 200)) << "each occurrence is the next midnight";
}

// ---- dates that name no calendar day -------------------------------------------------------

TEST(HostileDates, DayZeroStartDoesNotRepeatOneDate)
{
    // A DTSTART value read from the text 20250100T090000 is no calendar day. Expanding a
    // monthly rule from what was read must give each month at most once in 2025.
    const icaltest::BoundedOutcome run = runBounded(
        [] {
            CICalendarDateTimeValue value;
            value.parse("20250100T090000");
            CICalendarRecurrence rule;
            rule.parse("FREQ=MONTHLY;BYHOUR=9");
            std::vector<CICalendarDateTime> out;
            rule.expand(value.getValue(),
                        CICalendarPeriod(at("20250101T000000"), at("20260101T000000")), out);
            std::set<std::string> distinct;
            for (const CICalendarDateTime& dt : out)
                distinct.insert(dt.getText());
            return std::to_string(out.size()) + " " + std::to_string(distinct.size());
        },
        60);
    ASSERT_TRUE(run.finished) << run.how;
    std::istringstream is(run.output);
    std::size_t total = 0, distinct = 0;
    is >> total >> distinct;
    EXPECT_LE(total, 12u) << run.output;
    EXPECT_EQ(total, distinct) << run.output;
}

TEST(HostileDates, DateValuesNamingNoDayAreRefused)
{
    // Refused like a text too short for a date: the value keeps what it held.
    for (const char* text : {"20250100T090000", "20250001", "20251301T000000Z", "20250230",
                             "20250431T100000", "20230229", "00000000"}) {
        CICalendarDateTimeValue value;
        value.setValue(CICalendarDateTime(2001, 2, 3, 4, 5, 6));
        value.parse(text);
        EXPECT_EQ("20010203T040506", value.getValue().getText()) << text;
    }
    CICalendarDateTimeValue leap;
    leap.parse("20240229");
    EXPECT_EQ("20240229", leap.getValue().getText());
}

}  // namespace

// The library against outside answers: UTC offsets of local times in four zones with
// different rules (the system's time-zone database, data/zone_offsets.inc), and the
// recurrence examples of RFC 5545, 3.8.5.3 (expanded by python-dateutil,
// data/rfc5545_examples.inc). The generating scripts sit beside the data.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "DateTimeTestUtil.h"
#include "ical/CICalendar.h"
#include "ical/CICalendarRecurrence.h"
#include "ical/CICalendarRecurrenceSet.h"
#include "ical/CICalendarTimezoneOffset.h"
#include "ical/CICalendarVTimezone.h"
#include "ical/CICalendarVTimezoneElement.h"

namespace {

using icaltest::at;

using namespace iCal;

// ---- time-zone offsets ---------------------------------------------------------------------

struct Observance {
    // True builds a STANDARD element and false a DAYLIGHT one; each observance becomes one
    // embedded sub-component of its zone.
    bool standard;
    const char* start;  // local time on the clock before the change
    // Seconds east of UTC, written as TZOFFSETTO; for example, -14400 is written -0400 in the same
    // way that -18000 is written -0500 in the property tests.
    int offsetTo;
    const char* rule;   // empty: no RRULE
};

// One VTIMEZONE: its TZID, and the observances in the order they are embedded.
struct ZoneRules {
    const char* zoneId;
    std::vector<Observance> observances;
};

// The zones' rules as their VTIMEZONEs state them for the years the data covers.
const ZoneRules kZones[] = {
    {"America/New_York",
     {{false, "19870405T020000", -14400, "FREQ=YEARLY;BYMONTH=4;BYDAY=1SU;UNTIL=20060402T070000Z"},
      {true, "19671029T020000", -18000, "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU;UNTIL=20061029T060000Z"},
      {false, "20070311T020000", -14400, "FREQ=YEARLY;BYMONTH=3;BYDAY=2SU"},
      {true, "20071104T020000", -18000, "FREQ=YEARLY;BYMONTH=11;BYDAY=1SU"}}},
    {"Europe/London",
     {{false, "19810329T010000", 3600, "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"},
      {true, "19961027T020000", 0, "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"}}},
    {"Asia/Tokyo", {{true, "19700101T000000", 32400, ""}}},
    {"Australia/Sydney",
     {{true, "20080406T030000", 36000, "FREQ=YEARLY;BYMONTH=4;BYDAY=1SU"},
      {false, "20081005T020000", 39600, "FREQ=YEARLY;BYMONTH=10;BYDAY=1SU"}}},
};

// One expected answer: a wall-clock time in a zone and the offset in seconds that
// getTimezoneOffset must return for it.
struct OffsetRow {
    const char* zoneId;
    const char* local;
    int offset;
};

// Every row for the four zones counts towards the floor of 60 rows per zone that the offsets test
// enforces.
const OffsetRow kOffsets[] = {
#include "data/zone_offsets.inc"
};

// Before each test the fixture registers the four zones in the process-wide calendar, and after
// each test it removes every VTIMEZONE again, so no test sees zones from another.
class ZoneOracleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const ZoneRules& rules : kZones) {
            auto* zone = new CICalendarVTimezone();
            zone->addProperty(CICalendarProperty("TZID", rules.zoneId, eValueText));
            for (const Observance& o : rules.observances) {
                // The two arms of the conditional have different pointer types, so one arm is cast
                // to the base type to give the expression a common type.
                CICalendarVTimezoneElement* element =
                    o.standard
                        ? static_cast<CICalendarVTimezoneElement*>(new CICalendarVTimezoneStandard())
                        : new CICalendarVTimezoneDaylight();
                element->addProperty(CICalendarProperty("DTSTART", at(o.start)));
                element->addProperty(
                    CICalendarProperty("TZOFFSETTO", CICalendarUTCOffsetValue(o.offsetTo)));
                // An empty rule string marks a one-time observance such as Tokyo's; testing the
                // first character avoids comparing strings.
                if (*o.rule) {
                    CICalendarRecurrenceValue rule;
                    rule.parse(o.rule);
                    element->addProperty(CICalendarProperty("RRULE", rule));
                }
                // Each element is finalised before it is embedded, and the zone is finalised only
                // after all of its elements are embedded.
                element->finalise();
                zone->addEmbedded(element);
            }
            zone->finalise();
            // A fatal assertion in SetUp skips the test body, so a zone the calendar refuses stops
            // the test before any row is checked.
            ASSERT_TRUE(CICalendar::getGlobalCalendar().addComponent(zone));
        }
    }
    void TearDown() override
    {
        // This removes every VTIMEZONE in the global calendar, not just the four added here.
        CICalendar::getGlobalCalendar().getComponentDB(eVTIMEZONE).removeAllComponents();
    }
};

TEST_F(ZoneOracleTest, OffsetsAroundEveryTransition)
{
    // The counters are indexed like kZones, so the two arrays must stay in the same order.
    std::size_t perZone[4] = {0, 0, 0, 0};
    std::size_t wrong = 0;
    for (const OffsetRow& row : kOffsets) {
        // A row whose zoneId matches none of the four is still checked but is counted for no zone.
        for (std::size_t z = 0; z < 4; ++z)
            if (std::string(row.zoneId) == kZones[z].zoneId)
                ++perZone[z];
        CICalendarDateTime local = at(row.local);
        local.setTimezoneID(row.zoneId);
        const int offset = getTimezoneOffset(row.zoneId, local);
        // Because of short-circuiting, wrong grows only on a mismatch; details are printed for the
        // first 20 mismatches, but all of them are counted for the check below.
        if (offset != row.offset && ++wrong <= 20)
            ADD_FAILURE() << row.zoneId << " " << row.local << ": " << offset << ", expected "
                          << row.offset;
    }
    EXPECT_EQ(0u, wrong);
    // The floor catches a data file that covers a zone thinly or misspells its ID, which the
    // mismatch count alone would miss.
    for (std::size_t z = 0; z < 4; ++z)
        EXPECT_GE(perZone[z], 60u) << kZones[z].zoneId << " has too few rows";
}

TEST_F(ZoneOracleTest, LocalTimesBecomeTheInstantsTheDatabaseGives)
{
    // Instants from Python's zoneinfo. 2025-03-30 00:30 in London is still GMT; 01:30 does
    // not exist; 02:30 is BST (01:30Z). 2025-04-06 02:30 in Sydney occurs twice and is read as
    // the first (AEDT, 15:30Z the day before); 2025-11-02 01:30 in New York likewise (EDT,
    // 05:30Z).
    const struct {
        const char* zone;
        const char* local;
        const char* utc;
    } cases[] = {
        {"Europe/London", "20250330T003000", "20250330T003000Z"},
        {"Europe/London", "20250330T023000", "20250330T013000Z"},
        {"Australia/Sydney", "20250406T023000", "20250405T153000Z"},
        {"Australia/Sydney", "20251005T033000", "20251004T163000Z"},
        {"America/New_York", "20251102T013000", "20251102T053000Z"},
        {"America/New_York", "20250309T033000", "20250309T073000Z"},
        {"Asia/Tokyo", "20250101T090000", "20250101T000000Z"},
    };
    for (const auto& c : cases) {
        CICalendarDateTime local = at(c.local);
        local.setTimezoneID(c.zone);
        // The expected side has a trailing Z, so its epoch seconds are the instant itself; for
        // example, London 02:30 at BST (+3600) must equal 01:30Z.
        EXPECT_EQ(at(c.utc).toEpochSeconds(), local.toEpochSeconds()) << c.zone << " " << c.local;
    }
}

// ---- RFC 5545 recurrence examples ----------------------------------------------------------

struct RuleExample {
    const char* name;
    const char* start;
    const char* rule;
    // Exactly one excluded instance is added when this string is non-empty.
    const char* exdate;  // empty: none
    // From and to bound the period that expand fills.
    const char* from;
    const char* to;
    // The getText forms of the instances, in the order expand returns them, joined by single
    // spaces.
    const char* instances;  // space-separated
};

const RuleExample kExamples[] = {
#include "data/rfc5545_examples.inc"
};

TEST(Rfc5545Examples, RecurrenceSetsMatch)
{
    for (const RuleExample& e : kExamples) {
        // A fresh set and rule for each example, so nothing carries over between examples.
        CICalendarRecurrenceSet set;
        CICalendarRecurrence rule;
        rule.parse(e.rule);
        set.addRule(rule);
        if (*e.exdate)
            set.addExDate(at(e.exdate));
        std::vector<CICalendarDateTime> out;
        // Both expand's boolean result and the instances it produces are checked.
        EXPECT_TRUE(set.expand(at(e.start), CICalendarPeriod(at(e.from), at(e.to)), out))
            << e.name;
        std::string got;
        for (const CICalendarDateTime& dt : out)
            got += (got.empty() ? "" : " ") + dt.getText();
        EXPECT_EQ(e.instances, got) << e.name << "\n  " << e.rule;
    }
}

}  // namespace

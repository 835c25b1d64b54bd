// UTC offsets of zoned date-times from the VTIMEZONEs of the global calendar.
#include <gtest/gtest.h>

#include <string>

#include "ical/CICalendar.h"
#include "ical/CICalendarTimezoneOffset.h"
#include "ical/CICalendarVTimezone.h"
#include "ical/CICalendarVTimezoneElement.h"

namespace {

using namespace iCal;

// Builds a STANDARD or DAYLIGHT element with DTSTART and TZOFFSETTO, plus an RRULE only when
// `rule` is non-empty, and finalises it after every property is in place. The element is
// heap-allocated: LastOnsetOfAnObservance frees it through a unique_ptr, and the other tests hand
// it to a zone with addEmbedded.
CICalendarVTimezoneElement* makeObservance(bool standard, const CICalendarDateTime& start,
                                           int offsetTo, const std::string& rule)
{
    // The static_cast gives both arms of the conditional one common pointer type. Without it, the
    // standard and daylight types would not convert to each other.
    CICalendarVTimezoneElement* observance =
        standard ? static_cast<CICalendarVTimezoneElement*>(new CICalendarVTimezoneStandard())
                 : new CICalendarVTimezoneDaylight();
    observance->addProperty(CICalendarProperty("DTSTART", start));
    observance->addProperty(CICalendarProperty("TZOFFSETTO", CICalendarUTCOffsetValue(offsetTo)));
    // An empty rule gives an observance with a single onset at DTSTART, as the Tokyo and X/Same
    // zones use.
    if (!rule.empty()) {
        CICalendarRecurrenceValue value;
        value.parse(rule);
        observance->addProperty(CICalendarProperty("RRULE", value));
    }
    observance->finalise();
    return observance;
}

// A zone in the global calendar's time-zone store for the length of a test.
class TimezoneOffsetTest : public ::testing::Test {
protected:
    // Clears every VTIMEZONE from the global calendar after each test, so a zone added by one test
    // cannot answer lookups in the next.
    ~TimezoneOffsetTest() override
    {
        CICalendar::getGlobalCalendar().getComponentDB(eVTIMEZONE).removeAllComponents();
    }

    // The zone carries only a TZID and has no observances. Tests add observances to the returned
    // pointer later and call finalise again. A refused addComponent is recorded as a failure, but
    // the pointer is still returned.
    CICalendarVTimezone* addZone(const std::string& zoneId)
    {
        auto* zone = new CICalendarVTimezone();
        zone->addProperty(CICalendarProperty("TZID", zoneId, eValueText));
        zone->finalise();
        EXPECT_TRUE(CICalendar::getGlobalCalendar().addComponent(zone));
        return zone;
    }

    // Central European rules: summer time from the last Sunday of March 02:00 (+0200), winter
    // time from the last Sunday of October 03:00 (+0100). The observances are embedded in the
    // wrong order on purpose: finalise sorts them.
    CICalendarVTimezone* addBerlin()
    {
        auto* zone = new CICalendarVTimezone();
        zone->addProperty(CICalendarProperty("TZID", "Europe/Berlin", eValueText));
        // The STANDARD observance starts in 1996 and DAYLIGHT in 1981, so for years before 1996
        // only DAYLIGHT can apply.
        zone->addEmbedded(makeObservance(true, CICalendarDateTime(1996, 10, 27, 3, 0, 0), 3600,
                                         "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"));
        zone->addEmbedded(makeObservance(false, CICalendarDateTime(1981, 3, 29, 2, 0, 0), 7200,
                                         "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"));
        zone->finalise();
        EXPECT_TRUE(CICalendar::getGlobalCalendar().addComponent(zone));
        return zone;
    }
};

// The result carries the zone id, and the tests pass the same id to getTimezoneOffset.
CICalendarDateTime local(int y, int mo, int d, int h, int mi, int s, const char* zone)
{
    return CICalendarDateTime(y, mo, d, h, mi, s, CICalendarTimezone(zone));
}

TEST_F(TimezoneOffsetTest, UnknownZoneOrNoObservanceGivesZero)
{
    // A zone id absent from the store yields 0 rather than an error.
    EXPECT_EQ(0, getTimezoneOffset("Nowhere/City", local(2025, 7, 1, 0, 0, 0, "Nowhere/City")));
    CICalendarVTimezone* tokyo = addZone("Asia/Tokyo");
    EXPECT_EQ(0, getTimezoneOffset("Asia/Tokyo", local(2025, 7, 1, 0, 0, 0, "Asia/Tokyo")))
        << "a zone without observances";
    // The zone is already in the store, so adding to this pointer and finalising again changes
    // what the store's lookups see.
    tokyo->addEmbedded(makeObservance(true, CICalendarDateTime(1970, 1, 1, 0, 0, 0), 32400, ""));
    tokyo->finalise();
    EXPECT_EQ(32400, getTimezoneOffset("Asia/Tokyo", local(2025, 7, 1, 0, 0, 0, "Asia/Tokyo")));
    // One second after the only onset already counts, because the onset is strictly before the
    // date-time.
    EXPECT_EQ(32400, getTimezoneOffset("Asia/Tokyo", local(1970, 1, 1, 0, 0, 1, "Asia/Tokyo")));
    EXPECT_EQ(0, getTimezoneOffset("Asia/Tokyo", local(1969, 12, 31, 23, 0, 0, "Asia/Tokyo")))
        << "before every observance";
    // The lower-case id finds no zone and falls back to 0.
    EXPECT_EQ(0, getTimezoneOffset("asia/tokyo", local(2025, 7, 1, 0, 0, 0, "asia/tokyo")))
        << "zone ids match exactly";
}

TEST_F(TimezoneOffsetTest, DaylightSavingTransitions)
{
    addBerlin();
    struct Case {
        CICalendarDateTime at;
        int offset;
    };
    // Worked case: on 2025-03-30 at 02:00:00 the DAYLIGHT onset is not strictly earlier, so
    // STANDARD's October 2024 onset still applies (3600). At 02:00:01 DAYLIGHT applies (7200). On
    // 1981-01-01 no onset of either observance has passed, so the result is 0.
    const Case cases[] = {
        {CICalendarDateTime(2025, 1, 15, 12, 0, 0), 3600},
        {CICalendarDateTime(2025, 7, 1, 12, 0, 0), 7200},
        {CICalendarDateTime(2025, 12, 24, 18, 0, 0), 3600},
        // 2025: summer time begins March 30 02:00, ends October 26 03:00. An onset counts
        // only strictly before the date-time.
        {CICalendarDateTime(2025, 3, 30, 1, 59, 59), 3600},
        {CICalendarDateTime(2025, 3, 30, 2, 0, 0), 3600},
        {CICalendarDateTime(2025, 3, 30, 2, 0, 1), 7200},
        {CICalendarDateTime(2025, 10, 26, 3, 0, 0), 7200},
        {CICalendarDateTime(2025, 10, 26, 3, 0, 1), 3600},
        // Before the STANDARD observance starts only DAYLIGHT is there.
        {CICalendarDateTime(1990, 7, 1, 0, 0, 0), 7200},
        {CICalendarDateTime(1981, 1, 1, 0, 0, 0), 0},
        // A leap year: the last Sunday of March 2024 is the 31st.
        {CICalendarDateTime(2024, 3, 31, 1, 0, 0), 3600},
        {CICalendarDateTime(2024, 3, 31, 3, 0, 0), 7200},
    };
    for (const Case& c : cases) {
        // The cases are built without a zone, so each copy is tied to Europe/Berlin before the
        // lookup.
        CICalendarDateTime at = c.at;
        at.setTimezoneID("Europe/Berlin");
        EXPECT_EQ(c.offset, getTimezoneOffset("Europe/Berlin", at)) << at.getText();
    }
}

// toEpochSeconds of a zoned date-time subtracts the offset found in the store: 12:00 minus 7200 s
// is 10:00 in summer, and 12:00 minus 3600 s is 11:00 in winter.
TEST_F(TimezoneOffsetTest, ZonedDateTimesBecomeAbsoluteThroughTheStore)
{
    addBerlin();
    // 2025-07-01 12:00 in Berlin is 10:00 UTC; 2025-01-01 12:00 is 11:00 UTC.
    CICalendarDateTime summer = local(2025, 7, 1, 12, 0, 0, "Europe/Berlin");
    CICalendarDateTime winter = local(2025, 1, 1, 12, 0, 0, "Europe/Berlin");
    EXPECT_EQ(CICalendarDateTime(2025, 7, 1, 10, 0, 0, CICalendarTimezone(true)).toEpochSeconds(),
              summer.toEpochSeconds());
    EXPECT_EQ(CICalendarDateTime(2025, 1, 1, 11, 0, 0, CICalendarTimezone(true)).toEpochSeconds(),
              winter.toEpochSeconds());
}

TEST_F(TimezoneOffsetTest, OnsetsExpandedOncePerYear)
{
    CICalendarVTimezone* zone = addBerlin();
    const CICalendarVTimezoneElement* daylight = nullptr;
    for (const CICalendarComponent* component : zone->getEmbedded())
        if (component->getType() == eDAYLIGHT)
            daylight = static_cast<const CICalendarVTimezoneElement*>(component);
    ASSERT_NE(nullptr, daylight);
    // Taken after addBerlin, so only the lookups below count toward the difference.
    int before = daylight->getExpansionCount();
    getTimezoneOffset("Europe/Berlin", local(2025, 5, 1, 0, 0, 0, "Europe/Berlin"));
    getTimezoneOffset("Europe/Berlin", local(2025, 8, 1, 0, 0, 0, "Europe/Berlin"));
    // Two lookups in the same year expand the daylight onsets only once.
    EXPECT_EQ(before + 1, daylight->getExpansionCount());
    getTimezoneOffset("Europe/Berlin", local(2024, 8, 1, 0, 0, 0, "Europe/Berlin"));
    EXPECT_EQ(before + 1, daylight->getExpansionCount()) << "an earlier year is covered";
    getTimezoneOffset("Europe/Berlin", local(2026, 8, 1, 0, 0, 0, "Europe/Berlin"));
    // A later year not yet covered triggers a second expansion.
    EXPECT_EQ(before + 2, daylight->getExpansionCount());
}

// DAYLIGHT is embedded first, yet STANDARD is chosen when both share the same DTSTART, so embed
// order does not decide ties.
TEST_F(TimezoneOffsetTest, StandardWinsOnEqualOnsets)
{
    CICalendarVTimezone* zone = addZone("X/Same");
    zone->addEmbedded(makeObservance(false, CICalendarDateTime(2000, 1, 1, 0, 0, 0), 7200, ""));
    zone->addEmbedded(makeObservance(true, CICalendarDateTime(2000, 1, 1, 0, 0, 0), 3600, ""));
    zone->finalise();
    EXPECT_EQ(3600, getTimezoneOffset("X/Same", local(2001, 1, 1, 0, 0, 0, "X/Same")));
    const CICalendarVTimezoneElement* found =
        zone->findObservance(local(2001, 1, 1, 0, 0, 0, "X/Same"));
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(eSTANDARD, found->getType());
}

TEST_F(TimezoneOffsetTest, LastOnsetOfAnObservance)
{
    std::unique_ptr<CICalendarVTimezoneElement> daylight(makeObservance(
        false, CICalendarDateTime(1981, 3, 29, 2, 0, 0), 7200, "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"));
    // Onsets are compared strictly before the given date-time. Asking at exactly 2025-03-30
    // 02:00:00 returns the 2024 onset, and a date-time before DTSTART returns DTSTART itself.
    EXPECT_EQ("20250330T020000",
              daylight->getLastOnset(CICalendarDateTime(2025, 6, 1, 0, 0, 0)).getText());
    EXPECT_EQ("20240331T020000",
              daylight->getLastOnset(CICalendarDateTime(2025, 3, 30, 2, 0, 0)).getText());
    EXPECT_EQ("19810329T020000",
              daylight->getLastOnset(CICalendarDateTime(1980, 1, 1, 0, 0, 0)).getText())
        << "a date-time before the start gives the start";
}

}  // namespace

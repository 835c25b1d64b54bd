// What callers see when an expansion stops at one of its bounds, and the component store's
// shared ownership: a component that a newer one replaces is not deleted while someone else
// holds it, and is freed once nobody does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BoundedRun.h"
#include "DateTimeTestUtil.h"
#include "ical/CICalendar.h"
#include "ical/CICalendarComponentRecur.h"
#include "ical/CICalendarRecurrence.h"
#include "ical/CICalendarRecurrenceSet.h"
#include "ical/CICalendarTimezoneOffset.h"
#include "ical/CICalendarVTimezone.h"
#include "ical/CICalendarVTimezoneElement.h"

namespace {

using icaltest::at;
using icaltest::range;
using icaltest::kEverySecondOfTheWeek;
using icaltest::everySecondMidnightRule;

using namespace iCal;

// Each case expands from Monday 2025-01-06 at midnight over a range that starts at that same
// instant, so any first occurrence is the start itself. The return value says whether the whole
// range was covered, and the count shows where a bound cut it short. For example, an hour of
// seconds gives 3600 occurrences and true, while ten years of seconds stops at exactly
// kMaxOccurrences and answers false.
TEST(ExpansionBound, RuleAnswersWhetherTheRangeIsComplete)
{
    const struct {
        const char* name;
        const char* rule;
        const char* to;
        bool complete;
        // Even the rule that never matches (BYMONTH=13) yields one occurrence, the start, so a
        // count of 1 does not mean the rule matched.
        std::size_t count;  // occurrences appended
    } cases[] = {
        {"ends by count", "FREQ=DAILY;COUNT=3", "21000101T000000", true, 3},
        {"every second for an hour", "FREQ=SECONDLY", "20250106T010000", true, 3600},
        {"every second for ten years", "FREQ=SECONDLY", "20350101T000000", false,
         CICalendarRecurrence::kMaxOccurrences},
        {"never matches, periods bound", "FREQ=SECONDLY;BYMONTH=13", "20350101T000000", false,
         1},
        {"candidate bound in the first week", kEverySecondOfTheWeek, "21250101T000000", false,
         1},
        // The first Monday of January of 2025 (the start) to 2124.
        {"yearly for a century", "FREQ=YEARLY;BYMONTH=1;BYDAY=1MO", "21250101T000000", true,
         100},
    };
    // A fresh rule for each case, so no cached expansion carries over from the previous case.
    for (const auto& c : cases) {
        CICalendarRecurrence rule;
        rule.parse(c.rule);
        std::vector<CICalendarDateTime> out;
        EXPECT_EQ(c.complete, rule.expand(at("20250106T000000"),
                                          range("20250106T000000", c.to), out))
            << c.name;
        EXPECT_EQ(c.count, out.size()) << c.name;
        // Guards front(), which would be undefined on an empty vector.
        if (!out.empty())
            EXPECT_EQ("20250106T000000", out.front().getText()) << c.name;
    }
}

// One day here costs 24 × 60 × 60 = 86,400 candidates for a single occurrence. The three days from
// January 1 to January 4 (end excluded) give three midnights.
TEST(ExpansionBound, OverallCandidateBoundEndsLongExpansions)
{
    // 86,400 candidates a day (every second, BYSETPOS=1 picks midnight): a few days are
    // complete, a century is not.
    const std::string text = everySecondMidnightRule();
    CICalendarRecurrence rule;
    rule.parse(text);
    std::vector<CICalendarDateTime> out;
    EXPECT_TRUE(rule.expand(at("20250101T000000"), range("20250101T000000", "20250104T000000"),
                            out));
    EXPECT_EQ(3u, out.size());
    out.clear();
    // Drops what the first expansion stored, so the century is computed afresh rather than served
    // from the cached three days.
    rule.clearCache();
    EXPECT_FALSE(rule.expand(at("20250101T000000"), range("20250101T000000", "21250101T000000"),
                             out));
    // Each whole day spends 86,400 candidates for one occurrence, so the overall bound allows at
    // most kMaxCandidatesInAll / 86400 days, plus one for the day that was in progress when it
    // stopped.
    EXPECT_LE(out.size(),
              CICalendarRecurrence::kMaxCandidatesInAll / 86400 + 1);
}

// A secondly rule over ten years hits kMaxOccurrences, as in the first test. The cache must keep
// that false answer for the same range, yet still answer true for a short range inside what was
// already expanded.
TEST(ExpansionBound, CacheKeepsTheAnswerAndServesCompleteShorterRanges)
{
    CICalendarRecurrence rule;
    rule.parse("FREQ=SECONDLY");
    std::vector<CICalendarDateTime> out;
    ASSERT_FALSE(rule.expand(at("20250106T000000"), range("20250106T000000", "20350101T000000"),
                             out));
    // The same range again: still incomplete, from the cache.
    out.clear();
    EXPECT_FALSE(rule.expand(at("20250106T000000"), range("20250106T000000", "20350101T000000"),
                             out));
    EXPECT_EQ(CICalendarRecurrence::kMaxOccurrences, out.size());
    // A range that ends before the point where the bound stopped it is complete.
    out.clear();
    // The start passed in stays at midnight, so these ten seconds belong to the same series. The
    // range end is excluded, which is why the last occurrence is 12:00:09.
    EXPECT_TRUE(rule.expand(at("20250106T000000"), range("20250106T120000", "20250106T120010"),
                            out));
    ASSERT_EQ(10u, out.size());
    EXPECT_EQ("20250106T120000", out.front().getText());
    EXPECT_EQ("20250106T120009", out.back().getText());
}

// Runs twice: the bounded weekly rule joins the set once as an inclusion and once as an exclusion.
// In both cases one incomplete rule must make the whole set answer false.
TEST(ExpansionBound, SetAnswersFalseWhenAnyRuleIsIncomplete)
{
    for (bool exclusion : {false, true}) {
        SCOPED_TRACE(exclusion ? "exclusion rule" : "rule");
        CICalendarRecurrenceSet set;
        CICalendarRecurrence daily;
        daily.parse("FREQ=DAILY;COUNT=3");
        set.addRule(daily);
        std::vector<CICalendarDateTime> out;
        EXPECT_TRUE(set.expand(at("20250106T000000"),
                               range("20250101T000000", "20260101T000000"), out));
        EXPECT_EQ(3u, out.size());

        CICalendarRecurrence bounded;
        bounded.parse(kEverySecondOfTheWeek);
        if (exclusion)
            set.addExRule(bounded);
        else
            set.addRule(bounded);
        // Only the answer is checked here, so out is not cleared and still holds the three earlier
        // dates.
        EXPECT_FALSE(set.expand(at("20250106T000000"),
                                range("20250101T000000", "20260101T000000"), out));
    }
}

// Builds a STANDARD or DAYLIGHT observance with DTSTART, TZOFFSETTO (in seconds) and an optional
// RRULE, finalised and ready to embed. The raw pointer is handed to a zone through addEmbedded.
CICalendarVTimezoneElement* observance(bool standard, const char* start, int offsetTo,
                                       const char* rule)
{
    // The cast gives both arms of the conditional a common pointer type.
    CICalendarVTimezoneElement* o =
        standard ? static_cast<CICalendarVTimezoneElement*>(new CICalendarVTimezoneStandard())
                 : new CICalendarVTimezoneDaylight();
    o->addProperty(CICalendarProperty("DTSTART", at(start)));
    o->addProperty(CICalendarProperty("TZOFFSETTO", CICalendarUTCOffsetValue(offsetTo)));
    if (rule) {
        CICalendarRecurrenceValue value;
        value.parse(rule);
        o->addProperty(CICalendarProperty("RRULE", value));
    }
    o->finalise();
    return o;
}

// The daylight observance's rule is the every-second-of-the-week rule, which exhausts the
// candidate bound within its first week. Its last onset before July can therefore never be found,
// and the zone's offset must fall back to the standard observance's 3600.
TEST(ExpansionBound, ObservanceWithUnknownOnsetsIsNotTaken)
{
    auto* zone = new CICalendarVTimezone();
    zone->addProperty(CICalendarProperty("TZID", "Bound/Zone", eValueText));
    zone->addEmbedded(observance(true, "19700101T000000", 3600, nullptr));
    CICalendarVTimezoneElement* daylight =
        observance(false, "20000103T000000", 7200, kEverySecondOfTheWeek);
    zone->addEmbedded(daylight);
    zone->finalise();
    // Filed in the global calendar so that getTimezoneOffset can find the zone by its TZID.
    ASSERT_TRUE(CICalendar::getGlobalCalendar().addComponent(zone));

    CICalendarDateTime july = at("20250701T120000");
    july.setTimezoneID("Bound/Zone");
    CICalendarDateTime onset;
    EXPECT_FALSE(daylight->findLastOnset(july, onset));
    EXPECT_EQ(3600, getTimezoneOffset("Bound/Zone", july))
        << "the observance whose last onset is unknown is passed over";
    // Empties the global time-zone store so later tests do not see Bound/Zone.
    CICalendar::getGlobalCalendar().getComponentDB(eVTIMEZONE).removeAllComponents();
}

// ---- the store's shared ownership ----------------------------------------------------------

std::shared_ptr<CICalendarComponent> event(const std::string& uid, int sequence)
{
    // The store files the event under "u:" plus its UID, and compares SEQUENCE to decide
    // replacements.
    auto component = std::make_shared<CICalendarVEvent>();
    component->addProperty(CICalendarProperty("UID", uid, eValueText));
    component->addProperty(CICalendarProperty("SEQUENCE", sequence));
    component->finalise();
    return component;
}

// Runs once against a standalone store and once through a calendar. In the calendar case, store
// refers to the calendar's own VEVENT store, so findComponent sees what the calendar filed.
TEST(ComponentStoreOwnership, ReplacedComponentLivesOnWithItsOtherOwner)
{
    for (bool throughCalendar : {false, true}) {
        SCOPED_TRACE(throughCalendar ? "calendar" : "store");
        CICalendar calendar;
        CICalendarComponentDB plainStore;
        CICalendarComponentDB& store = throughCalendar ? calendar.getComponentDB(eVEVENT)
                                                       : plainStore;
        auto file = [&](std::shared_ptr<CICalendarComponent> c) {
            return throughCalendar ? calendar.addComponent(std::move(c))
                                   : store.addComponent(std::move(c));
        };

        std::shared_ptr<CICalendarComponent> first = event("same", 1);
        ASSERT_TRUE(file(first));
        // Two owners: the test's pointer and the store's.
        EXPECT_EQ(2, first.use_count());
        // A newer one filed as a plain pointer replaces it.
        CICalendarComponent* second = event("same", 2)->clone();
        ASSERT_TRUE(throughCalendar ? calendar.addComponent(second) : store.addComponent(second));
        EXPECT_EQ(second, store.findComponent("u:same"));
        // The caller's component is intact and is now only the caller's.
        EXPECT_EQ(1, first.use_count());
        EXPECT_EQ("same", first->getUID());
        EXPECT_EQ(1, first->getSequence());
    }
}

TEST(ComponentStoreOwnership, ComponentNobodyElseHoldsIsFreedWhenItLeaves)
{
    CICalendarComponentDB store;
    std::weak_ptr<CICalendarComponent> replaced;
    {
        std::shared_ptr<CICalendarComponent> first = event("same", 1);
        replaced = first;
        ASSERT_TRUE(store.addComponent(first));
    }
    EXPECT_FALSE(replaced.expired()) << "the store holds it";
    // Sequence 2 replaces sequence 1, and the store drops its share of the old one.
    ASSERT_TRUE(store.addComponent(event("same", 2)));
    EXPECT_TRUE(replaced.expired()) << "replaced and held by nobody: freed";

    std::weak_ptr<CICalendarComponent> filed;
    // kept is also held by the test, while third is held only by the store once its scope ends.
    std::shared_ptr<CICalendarComponent> kept = event("other", 0);
    {
        std::shared_ptr<CICalendarComponent> second = event("third", 0);
        filed = second;
        ASSERT_TRUE(store.addComponent(second));
    }
    ASSERT_TRUE(store.addComponent(kept));
    store.removeAllComponents();
    EXPECT_EQ(0u, store.size());
    EXPECT_TRUE(filed.expired());
    EXPECT_EQ(1, kept.use_count());
    EXPECT_TRUE(kept->isChanged()) << "told added and removed";
}

TEST(ComponentStoreOwnership, RefusedSharedComponentStaysWithTheCaller)
{
    CICalendarComponentDB store;
    ASSERT_TRUE(store.addComponent(event("same", 3)));
    std::shared_ptr<CICalendarComponent> older = event("same", 2);
    // Sequence 2 is lower than the filed 3, so the store refuses it; a use count of 1 shows it
    // kept no reference.
    EXPECT_FALSE(store.addComponent(older));
    EXPECT_EQ(1, older.use_count());
    EXPECT_EQ(3, store.findComponent("u:same")->getSequence());

    CICalendar calendar;
    const int number = older->getCalendar();
    ASSERT_TRUE(calendar.addComponent(event("same", 5)));
    // Refused because the filed sequence 5 is higher than 2.
    EXPECT_FALSE(calendar.addComponent(older));
    EXPECT_EQ(number, older->getCalendar()) << "a refused component keeps its calendar";
    EXPECT_EQ(1, older.use_count());
}

}  // namespace

// Components, the component stores, the calendar and its writers.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ical/CICalendar.h"
#include "ical/CICalendarComponentRecur.h"
#include "ical/CICalendarRecurrenceSet.h"
#include "ical/CICalendarVTimezone.h"
#include "ical/CICalendarVTimezoneElement.h"

namespace {

using namespace iCal;

// An empty uid leaves out UID, and a negative sequence leaves out SEQUENCE. The caller owns the
// returned event until a store accepts it.
CICalendarVEvent* makeEvent(const std::string& uid, int sequence = -1)
{
    auto* event = new CICalendarVEvent();
    if (!uid.empty())
        event->addProperty(CICalendarProperty("UID", uid, eValueText));
    if (sequence >= 0)
        event->addProperty(CICalendarProperty("SEQUENCE", sequence));
    event->finalise();
    return event;
}

// With forCache true, the writer also emits the private properties, as the private-properties test
// shows.
std::string written(CICalendarComponentBase& object, bool forCache = false)
{
    std::ostringstream os;
    object.generate(os, forCache);
    return os.str();
}

TEST(ComponentStoreTest, HigherSequenceReplaces)
{
    struct Case {
        int first;
        int second;
        bool secondWins;
    };
    // Only a strictly higher sequence wins: {1,1} keeps the first, and {0,5} replaces it.
    const Case cases[] = {{1, 1, false}, {1, 2, true}, {2, 1, false}, {0, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        CICalendarComponentDB store;
        CICalendarVEvent* first = makeEvent("same", c.first);
        // Held in a unique_ptr so it is deleted if the store refuses it; first stays raw because
        // the store always accepts it here.
        std::unique_ptr<CICalendarVEvent> second(makeEvent("same", c.second));
        ASSERT_TRUE(store.addComponent(first));
        EXPECT_TRUE(first->isChanged()) << "a filed component is told it was added";
        bool accepted = store.addComponent(second.get());
        EXPECT_EQ(c.secondWins, accepted);
        EXPECT_EQ(1u, store.size());
        CICalendarComponent* filed = store.findComponent("u:same");
        EXPECT_EQ(c.secondWins ? second.get() : first, filed);
        if (accepted)
            second.release();  // the store owns it now (and deleted the first)
    }
}

// An event with no UID and a VTIMEZONE with no TZID both lack a map key, and so are refused.
TEST(ComponentStoreTest, ComponentWithoutIdentityIsRefused)
{
    CICalendarComponentDB store;
    std::unique_ptr<CICalendarVEvent> event(makeEvent(""));
    EXPECT_FALSE(store.addComponent(event.get()));
    std::unique_ptr<CICalendarVTimezone> zone(new CICalendarVTimezone());
    zone->finalise();
    EXPECT_FALSE(store.addComponent(zone.get()));
    EXPECT_EQ(0u, store.size());

    CICalendar calendar;
    EXPECT_FALSE(calendar.addComponent(event.get()));
    // Unlike an accepted add, a refused one does not mark the component changed.
    EXPECT_FALSE(event->isChanged());
}

// Has no DTSTART or DTEND, so its times must come from the master once the two are linked.
CICalendarVEvent* makeInstance(const std::string& uid, const CICalendarDateTime& rid)
{
    auto* event = new CICalendarVEvent();
    event->addProperty(CICalendarProperty("UID", uid, eValueText));
    event->addProperty(CICalendarProperty("RECURRENCE-ID", rid));
    event->addProperty(CICalendarProperty("SUMMARY", "moved", eValueText));
    event->finalise();
    return event;
}

// Lasts 10:00 to 11:30 UTC, which is the 90 minutes an instance without an end inherits.
CICalendarVEvent* makeMaster(const std::string& uid)
{
    auto* event = new CICalendarVEvent();
    event->addProperty(CICalendarProperty("UID", uid, eValueText));
    event->addProperty(
        CICalendarProperty("DTSTART", CICalendarDateTime(2025, 1, 6, 10, 0, 0, CICalendarTimezone(true))));
    event->addProperty(
        CICalendarProperty("DTEND", CICalendarDateTime(2025, 1, 6, 11, 30, 0, CICalendarTimezone(true))));
    event->finalise();
    return event;
}

// When the instance is filed first it has no master yet. The link must be made when the master
// arrives, so the result is the same in either order.
TEST(ComponentStoreTest, InstancesAreLinkedToTheirMasterInEitherOrder)
{
    const CICalendarDateTime rid(2025, 1, 13, 10, 0, 0, CICalendarTimezone(true));
    for (bool masterFirst : {true, false}) {
        SCOPED_TRACE(masterFirst ? "master first" : "instance first");
        CICalendarComponentDB store;
        CICalendarVEvent* master = makeMaster("series");
        CICalendarVEvent* instance = makeInstance("series", rid);
        if (masterFirst) {
            ASSERT_TRUE(store.addComponent(master));
        }
        ASSERT_TRUE(store.addComponent(instance));
        if (!masterFirst) {
            EXPECT_EQ(nullptr, instance->getMaster());
            ASSERT_TRUE(store.addComponent(master));
        }
        EXPECT_EQ(master, instance->getMaster());
        // No DTSTART: the start is the recurrence id; no end: the master's 90 minutes.
        EXPECT_EQ("20250113T100000Z", instance->getStart().getText());
        // Worked: the recurrence id 10:00Z plus the master's 90 minutes gives 11:30Z.
        EXPECT_EQ("20250113T113000Z", instance->getEnd().getText());
        EXPECT_EQ(instance, store.findInstance("series", rid));
        std::vector<CICalendarComponent*> instances;
        store.getInstances("series", instances);
        ASSERT_EQ(1u, instances.size());
        EXPECT_EQ(instance, instances[0]);
        // The key is "r:" plus UID plus the recurrence id, so it does not collide with the
        // master's "u:series" entry.
        EXPECT_EQ("r:series20250113T100000Z", instance->getMapKey());
    }
}

// After finalise, the two private properties are held as the URL and tag and no longer appear in
// the property list. They are written back, after the other properties, only when writing for the
// cache.
TEST(ComponentTest, PrivatePropertiesComeBackOnlyForTheCache)
{
    std::unique_ptr<CICalendarVEvent> event(new CICalendarVEvent());
    event->addProperty(CICalendarProperty("X-TAVRELLO-PRIVATE-RURL", "/cal/1.ics", eValueText));
    event->addProperty(CICalendarProperty("X-TAVRELLO-PRIVATE-ETAG", "\"e1\"", eValueText));
    event->addProperty(CICalendarProperty("UID", "u1", eValueText));
    event->addProperty(CICalendarProperty("SUMMARY", "s", eValueText));
    event->finalise();
    EXPECT_EQ("/cal/1.ics", event->getPrivateURL());
    EXPECT_EQ("\"e1\"", event->getPrivateTag());
    EXPECT_FALSE(event->hasProperty("X-TAVRELLO-PRIVATE-RURL"));
    EXPECT_FALSE(event->hasProperty("X-TAVRELLO-PRIVATE-ETAG"));
    // The properties come out in name order here: SUMMARY before UID, though UID was added first.
    EXPECT_EQ("BEGIN:VEVENT\r\nSUMMARY:s\r\nUID:u1\r\nEND:VEVENT\r\n", written(*event));
    EXPECT_EQ("BEGIN:VEVENT\r\nSUMMARY:s\r\nUID:u1\r\n"
              "X-TAVRELLO-PRIVATE-RURL:/cal/1.ics\r\nX-TAVRELLO-PRIVATE-ETAG:\"e1\"\r\n"
              "END:VEVENT\r\n",
              written(*event, true));
}

TEST(ComponentTest, ChangedCountsSequenceStampsAndRecords)
{
    // Pins the clock so that LAST-MODIFIED is predictable, as 20250203T040506Z.
    ScopedFixedNow now(2025, 2, 3, 4, 5, 6);
    CICalendar calendar;
    CICalendarVEvent* event = makeEvent("changed-1", 3);
    ASSERT_TRUE(calendar.addComponent(event));
    EXPECT_EQ(calendar.getRegistryNumber(), event->getCalendar());
    // Adding a component alone does not make the calendar dirty.
    EXPECT_FALSE(calendar.isDirty());
    // Set before changed() so that the record made by the change captures the tag.
    event->setPrivateTag("tag-1");

    // changed() raises the sequence from 3 to 4, replaces the SEQUENCE property rather than adding
    // a second one, and stamps LAST-MODIFIED. It also records the change in the calendar under the
    // component's key; the loaded sequence stays 3.
    event->changed();
    EXPECT_EQ(4, event->getSequence());
    EXPECT_EQ(3, event->getLoadedSequence());
    ASSERT_EQ(1u, event->countProperty("SEQUENCE"));
    int sequence = 0;
    ASSERT_TRUE(event->loadInteger("SEQUENCE", sequence));
    EXPECT_EQ(4, sequence);
    ASSERT_EQ(1u, event->countProperty("LAST-MODIFIED"));
    CICalendarDateTime modified;
    ASSERT_TRUE(event->loadDateTime("LAST-MODIFIED", modified));
    EXPECT_EQ("20250203T040506Z", modified.getText());

    EXPECT_TRUE(calendar.isDirty());
    ASSERT_EQ(1u, calendar.getRecords().size());
    const CICalendarComponentRecord& record = *calendar.getRecords().at("u:changed-1");
    EXPECT_EQ(CICalendarComponentRecord::eChanged, record.getAction());
    EXPECT_EQ("changed-1", record.getUID());
    EXPECT_EQ(4, record.getSequence());
    EXPECT_EQ("tag-1", record.getPrivateTag());

    // A second change keeps the first record as it was.
    event->changed();
    EXPECT_EQ(5, event->getSequence());
    EXPECT_EQ(1u, event->countProperty("SEQUENCE"));
    EXPECT_EQ(4, calendar.getRecords().at("u:changed-1")->getSequence());
}

TEST(ComponentTest, DuplicatedStripsIdentity)
{
    std::unique_ptr<CICalendarVEvent> event(makeEvent("dup", 7));
    event->addProperty(CICalendarProperty("DTSTAMP", CICalendarDateTime::getNowUTC()));
    event->setPrivateURL("/x");
    event->duplicated();
    EXPECT_EQ("", event->getUID());
    EXPECT_EQ(0, event->getSequence());
    EXPECT_FALSE(event->hasProperty("UID"));
    EXPECT_FALSE(event->hasProperty("SEQUENCE"));
    EXPECT_FALSE(event->hasProperty("DTSTAMP"));
    EXPECT_EQ("", event->getPrivateURL());
    EXPECT_TRUE(event->isChanged());
}

// Each reader succeeds only when the property exists and its value is of an accepted class.
// loadText takes text and URI values, and loadInteger takes only the value class it is asked for.
TEST(ComponentTest, TypedReadersCheckTheValueClass)
{
    CICalendarVEvent event;
    event.addProperty(CICalendarProperty("SUMMARY", "text", eValueText));
    event.addProperty(CICalendarProperty("PRIORITY", 5));
    event.addProperty(CICalendarProperty("TZOFFSETTO", CICalendarUTCOffsetValue(3600)));
    event.addProperty(CICalendarProperty("URL", "http://a/", eValueURI));
    std::string text;
    int number = 0;
    CICalendarDateTime dt;
    CICalendarDuration duration;
    EXPECT_TRUE(event.loadText("SUMMARY", text));
    EXPECT_EQ("text", text);
    EXPECT_TRUE(event.loadText("URL", text));
    EXPECT_EQ("http://a/", text);
    EXPECT_FALSE(event.loadText("PRIORITY", text));
    EXPECT_FALSE(event.loadText("MISSING", text));
    EXPECT_TRUE(event.loadInteger("PRIORITY", number, eValueInteger));
    EXPECT_EQ(5, number);
    EXPECT_FALSE(event.loadInteger("PRIORITY", number, eValueUTCOffset));
    EXPECT_FALSE(event.loadInteger("PRIORITY", number, eValueText));
    EXPECT_TRUE(event.loadInteger("TZOFFSETTO", number, eValueUTCOffset));
    EXPECT_EQ(3600, number);
    EXPECT_FALSE(event.loadDateTime("SUMMARY", dt));
    EXPECT_FALSE(event.loadDuration("SUMMARY", duration));
}

// The second RRULE holds a text value and is skipped, so one rule is loaded. The readers answer
// false when the named property is absent.
TEST(ComponentTest, RecurrenceDataReaders)
{
    CICalendarVEvent event;
    CICalendarRecurrenceValue rule;
    rule.parse("FREQ=DAILY;COUNT=2");
    event.addProperty(CICalendarProperty("RRULE", rule));
    event.addProperty(CICalendarProperty("RRULE", "not a rule", eValueText));
    CICalendarMultiValue dates(eValueDateTime);
    dates.parse("20250101T090000,20250102");
    CICalendarPeriodValue period;
    period.parse("20250103T090000/PT1H");
    dates.addValue(period.clone());
    CICalendarProperty rdate("RDATE", dates);
    // The TZID applies to the date-time and the date, but not to the start of the period added
    // below.
    rdate.addParameter(CICalendarAttribute("TZID", "Asia/Tokyo"));
    event.addProperty(rdate);

    CICalendarRecurrenceSet set;
    EXPECT_FALSE(event.loadRules("EXRULE", set, false));
    EXPECT_TRUE(event.loadRules("RRULE", set, true));
    ASSERT_EQ(1u, set._rules.size());
    EXPECT_EQ("FREQ=DAILY;COUNT=2", set._rules[0].getText());
    EXPECT_FALSE(event.loadDates("EXDATE", set, false));
    EXPECT_TRUE(event.loadDates("RDATE", set, true));
    ASSERT_EQ(3u, set._dates.size());
    EXPECT_EQ("Asia/Tokyo", set._dates[0].getTimezoneID());
    EXPECT_EQ("Asia/Tokyo", set._dates[1].getTimezoneID());
    EXPECT_TRUE(set._dates[1].isDateOnly());
    EXPECT_EQ("", set._dates[2].getTimezoneID()) << "a period's start takes no zone";
    EXPECT_EQ("20250103T090000", set._dates[2].getText());
    EXPECT_TRUE(set._exdates.empty());
}

// addEmbedded refuses anything but an observance, and sets the owner of what it takes. After
// finalise, the zone's map key is its TZID.
TEST(VTimezoneTest, EmbedsOnlyObservancesAndClonesThem)
{
    CICalendarVTimezone zone;
    std::unique_ptr<CICalendarVEvent> event(makeEvent("e"));
    EXPECT_FALSE(zone.addEmbedded(event.get()));
    auto* standard = new CICalendarVTimezoneStandard();
    ASSERT_TRUE(zone.addEmbedded(standard));
    EXPECT_EQ(&zone, standard->getOwner());
    zone.addProperty(CICalendarProperty("TZID", "Asia/Tokyo", eValueText));
    zone.finalise();
    EXPECT_EQ("Asia/Tokyo", zone.getMapKey());

    // The clone copies its observances too: new objects owned by the copy, not the original's.
    std::unique_ptr<CICalendarComponent> copy(zone.clone());
    ASSERT_EQ(1u, copy->getEmbedded().size());
    EXPECT_NE(standard, copy->getEmbedded()[0]);
    EXPECT_EQ(copy.get(), copy->getEmbedded()[0]->getOwner());
    EXPECT_EQ("Asia/Tokyo", copy->getMapKey());
}

// Registry number 1 belongs to the global calendar and other calendars get higher numbers.
// getICalendar looks a calendar up by that number.
TEST(CalendarTest, EmptyAndGlobalCalendarsAsText)
{
    CICalendar empty;
    EXPECT_EQ("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", written(empty, true));
    EXPECT_GT(empty.getRegistryNumber(), 1);
    EXPECT_EQ(&empty, CICalendar::getICalendar(empty.getRegistryNumber()));

    CICalendar& global = CICalendar::getGlobalCalendar();
    EXPECT_EQ(1, global.getRegistryNumber());
    EXPECT_EQ(&global, CICalendar::getICalendar(1));
    // Unlike an empty calendar, the global one writes CALSCALE, PRODID and VERSION.
    EXPECT_EQ("BEGIN:VCALENDAR\r\nCALSCALE:GREGORIAN\r\n"
              "PRODID:-//ferrowind.co.jp//Palomine//EN\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n",
              written(global));
}

TEST(CalendarTest, CalendarLeavesTheRegistry)
{
    int number = 0;
    {
        CICalendar calendar;
        number = calendar.getRegistryNumber();
        ASSERT_NE(nullptr, CICalendar::getICalendar(number));
    }
    // The destructor takes the calendar out of the registry, so its number no longer resolves.
    EXPECT_EQ(nullptr, CICalendar::getICalendar(number));
}

// Files a VTIMEZONE in the global calendar for the test and empties its time-zone store after.
class GlobalZone {
public:
    // A fixed +0900 zone: 32400 seconds both from and to, starting in 1970.
    explicit GlobalZone(const std::string& zoneId)
    {
        auto* zone = new CICalendarVTimezone();
        zone->addProperty(CICalendarProperty("TZID", zoneId, eValueText));
        auto* standard = new CICalendarVTimezoneStandard();
        standard->addProperty(CICalendarProperty("DTSTART", CICalendarDateTime(1970, 1, 1, 0, 0, 0)));
        standard->addProperty(CICalendarProperty("TZOFFSETFROM", CICalendarUTCOffsetValue(32400)));
        standard->addProperty(CICalendarProperty("TZOFFSETTO", CICalendarUTCOffsetValue(32400)));
        standard->finalise();
        zone->addEmbedded(standard);
        zone->finalise();
        EXPECT_TRUE(CICalendar::getGlobalCalendar().addComponent(zone));
    }
    // Empties the whole global time-zone store, not just this zone.
    ~GlobalZone() { CICalendar::getGlobalCalendar().getComponentDB(eVTIMEZONE).removeAllComponents(); }
};

// The event's DTSTART names Asia/Tokyo, so the calendar must write that zone's VTIMEZONE before
// its components. The zone is taken from the global calendar. Text values escape commas and
// semicolons.
TEST(CalendarTest, WholeCalendarWithItsTimeZoneByteForByte)
{
    GlobalZone zone("Asia/Tokyo");
    CICalendar calendar;
    calendar.addProperty(CICalendarProperty("VERSION", "2.0", eValueText));
    calendar.addProperty(CICalendarProperty("X-WR-CALNAME", "Team, Tokyo", eValueText));
    calendar.finalise();
    EXPECT_EQ("Team, Tokyo", calendar.getName());

    CICalendarVEvent* event = makeEvent("ev-1");
    event->addProperty(CICalendarProperty(
        "DTSTART", CICalendarDateTime(2025, 1, 2, 9, 0, 0, CICalendarTimezone("Asia/Tokyo"))));
    event->addProperty(CICalendarProperty("SUMMARY", "Meeting; room 3", eValueText));
    event->setPrivateURL("/c/ev-1.ics");
    ASSERT_TRUE(calendar.addComponent(event));
    CICalendarVToDo* todo = new CICalendarVToDo();
    // setUID is used instead of adding a UID property, and the UID is still written.
    todo->setUID("todo-1");
    todo->finalise();
    ASSERT_TRUE(calendar.addComponent(todo));

    const std::string expected =
        "BEGIN:VCALENDAR\r\n"
        "VERSION:2.0\r\n"
        "X-WR-CALNAME:Team\\, Tokyo\r\n"
        "BEGIN:VTIMEZONE\r\n"
        "TZID:Asia/Tokyo\r\n"
        "BEGIN:STANDARD\r\n"
        "DTSTART:19700101T000000\r\n"
        "TZOFFSETFROM:+0900\r\n"
        "TZOFFSETTO:+0900\r\n"
        "END:STANDARD\r\n"
        "END:VTIMEZONE\r\n"
        "BEGIN:VEVENT\r\n"
        "DTSTART;TZID=Asia/Tokyo:20250102T090000\r\n"
        "SUMMARY:Meeting\\; room 3\r\n"
        "UID:ev-1\r\n"
        "X-TAVRELLO-PRIVATE-RURL:/c/ev-1.ics\r\n"
        "END:VEVENT\r\n"
        "BEGIN:VTODO\r\n"
        "UID:todo-1\r\n"
        "END:VTODO\r\n"
        "END:VCALENDAR\r\n";
    // Written for the cache, so the event's private URL appears as well.
    EXPECT_EQ(expected, written(calendar, true));
    // The time zone was copied into the calendar itself.
    EXPECT_NE(nullptr, calendar.getTimezone("Asia/Tokyo"));
    // The calendar holds its own copy, a different object from the global zone.
    EXPECT_NE(CICalendar::getGlobalCalendar().getTimezone("Asia/Tokyo"),
              calendar.getTimezone("Asia/Tokyo"));
}

// generateOne writes the master with its instance and the zone its start names, and leaves out the
// unrelated event.
TEST(CalendarTest, OneComponentWithItsInstancesAndZone)
{
    GlobalZone zone("Asia/Tokyo");
    CICalendar calendar;
    CICalendarVEvent* master = new CICalendarVEvent();
    master->addProperty(CICalendarProperty("UID", "s1", eValueText));
    master->addProperty(CICalendarProperty(
        "DTSTART", CICalendarDateTime(2025, 1, 6, 10, 0, 0, CICalendarTimezone("Asia/Tokyo"))));
    master->finalise();
    ASSERT_TRUE(calendar.addComponent(master));
    CICalendarVEvent* other = makeEvent("other");
    ASSERT_TRUE(calendar.addComponent(other));
    ASSERT_TRUE(calendar.addComponent(
        makeInstance("s1", CICalendarDateTime(2025, 1, 13, 10, 0, 0, CICalendarTimezone(true)))));

    std::ostringstream os;
    calendar.generateOne(os, *master);
    const std::string text = os.str();
    EXPECT_EQ(0u, text.find("BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Asia/Tokyo\r\n"));
    EXPECT_NE(std::string::npos, text.find("RECURRENCE-ID:20250113T100000Z\r\n"));
    EXPECT_EQ(std::string::npos, text.find("UID:other"));
    // Two VEVENTs are expected: the master and its moved instance.
    EXPECT_EQ(2u, [&] {
        std::size_t count = 0;
        for (std::size_t at = text.find("BEGIN:VEVENT"); at != std::string::npos;
             at = text.find("BEGIN:VEVENT", at + 1))
            ++count;
        return count;
    }());
    // "END:VCALENDAR\r\n" is 15 characters, so this checks that it ends the text.
    EXPECT_EQ(text.size() - 15, text.rfind("END:VCALENDAR\r\n"));
}

}  // namespace

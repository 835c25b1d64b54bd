#pragma once
// Small helpers shared by the iCalendar tests: field tuples that print readably, values read
// from their text, and rule texts large enough to reach the expansion bounds.
#include <ostream>
#include <string>
#include <tuple>

#include "ical/CICalendarDateTime.h"
#include "ical/CICalendarPeriod.h"

namespace icaltest {

struct Fields {
    int year, month, day, hours, minutes, seconds;

    bool operator==(const Fields& o) const
    {
        return std::tie(year, month, day, hours, minutes, seconds) ==
               std::tie(o.year, o.month, o.day, o.hours, o.minutes, o.seconds);
    }
};

inline std::ostream& operator<<(std::ostream& os, const Fields& f)
{
    return os << f.year << "-" << f.month << "-" << f.day << " " << f.hours << ":" << f.minutes
              << ":" << f.seconds;
}

inline Fields fieldsOf(const iCal::CICalendarDateTime& dt)
{
    return {dt._year, dt._month, dt._day, dt._hours, dt._minutes, dt._seconds};
}

inline iCal::CICalendarDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return iCal::CICalendarDateTime(y, mo, d, h, mi, s, iCal::CICalendarTimezone(true));
}

inline iCal::CICalendarDateTime floating(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return iCal::CICalendarDateTime(y, mo, d, h, mi, s);
}

inline iCal::CICalendarDateTime zoned(const char* zone, int y, int mo, int d, int h = 0,
                                      int mi = 0, int s = 0)
{
    return iCal::CICalendarDateTime(y, mo, d, h, mi, s, iCal::CICalendarTimezone(zone));
}

inline iCal::CICalendarDateTime date(int y, int mo, int d)
{
    iCal::CICalendarDateTime dt(y, mo, d, 0, 0, 0);
    dt._dateOnly = true;
    return dt;
}

// A date-time read from its iCalendar text.
inline iCal::CICalendarDateTime at(const std::string& text)
{
    iCal::CICalendarDateTime dt;
    dt.parse(text);
    return dt;
}

// The period between two date-times given as text.
inline iCal::CICalendarPeriod range(const std::string& from, const std::string& to)
{
    return iCal::CICalendarPeriod(at(from), at(to));
}

// Every second of each day, of which BYSETPOS=1 picks midnight: 86,400 candidates a day.
inline std::string everySecondMidnightRule()
{
    std::string all60, all24;
    for (int i = 0; i < 60; ++i)
        all60 += (i ? "," : "") + std::to_string(i);
    for (int i = 0; i < 24; ++i)
        all24 += (i ? "," : "") + std::to_string(i);
    return "FREQ=DAILY;BYHOUR=" + all24 + ";BYMINUTE=" + all60 + ";BYSECOND=" + all60 + ";BYSETPOS=1";
}

// Every second of every day of the week, of which BYSETPOS=-1 picks the week's last second: a
// week holds more candidates than one period builds.
const char* const kEverySecondOfTheWeek =
    "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA,SU;"
    "BYHOUR=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23;"
    "BYMINUTE=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,"
    "29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,"
    "58,59;"
    "BYSECOND=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,"
    "29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,"
    "58,59;BYSETPOS=-1";

}  // namespace icaltest

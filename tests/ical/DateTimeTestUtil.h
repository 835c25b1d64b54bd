#pragma once
// Small helpers shared by the date-time tests: field tuples that print readably.
#include <ostream>
#include <tuple>

#include "ical/CICalendarDateTime.h"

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

}  // namespace icaltest

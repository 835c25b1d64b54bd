#include "ical/CICalendarTimezoneOffset.h"

#include <utility>

#include "ical/CICalendar.h"
#include "ical/CICalendarDateTime.h"
#include "ical/CICalendarVTimezone.h"

namespace iCal {

namespace {

TimezoneOffsetSource& installedSource()
{
    static TimezoneOffsetSource source;
    return source;
}

// The lookup in the global calendar's time-zone store: the VTIMEZONE filed under the zone id
// and its observance in force at the date-time. The web program never fills the store, so
// there every zone has offset 0.
int lookupStore(const std::string& zoneId, const CICalendarDateTime& dt)
{
    const CICalendarVTimezone* zone = CICalendar::getGlobalCalendar().getTimezone(zoneId);
    return zone ? zone->getTimezoneOffsetSeconds(dt) : 0;
}

}  // namespace

int getTimezoneOffset(const std::string& zoneId, const CICalendarDateTime& dt)
{
    const TimezoneOffsetSource& source = installedSource();
    if (source)
        return source(zoneId, dt);
    return lookupStore(zoneId, dt);
}

TimezoneOffsetSource setTimezoneOffsetSource(TimezoneOffsetSource source)
{
    TimezoneOffsetSource previous = std::move(installedSource());
    installedSource() = std::move(source);
    return previous;
}

ScopedTimezoneOffsetSource::ScopedTimezoneOffsetSource(TimezoneOffsetSource source)
    : _previous(setTimezoneOffsetSource(std::move(source)))
{
}

ScopedTimezoneOffsetSource::~ScopedTimezoneOffsetSource()
{
    setTimezoneOffsetSource(std::move(_previous));
}

}  // namespace iCal

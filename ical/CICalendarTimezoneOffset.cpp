#include "ical/CICalendarTimezoneOffset.h"

#include <utility>

#include "ical/CICalendarDateTime.h"

namespace iCal {

namespace {

TimezoneOffsetSource& installedSource()
{
    static TimezoneOffsetSource source;
    return source;
}

// The lookup in the global calendar's time-zone store. The store holds no VTIMEZONE
// components yet (nothing in the program fills it), so every zone has offset 0.
int lookupStore(const std::string& /*zoneId*/, const CICalendarDateTime& /*dt*/)
{
    return 0;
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

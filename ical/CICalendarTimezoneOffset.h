#pragma once
// UTC offsets of named time zones, as date-times with a zone id need them to become absolute
// times. The offsets come from the VTIMEZONE components of the global calendar's time-zone
// store; a zone id that the store does not hold has offset 0.
#include <functional>
#include <string>

namespace iCal {

class CICalendarDateTime;

// The offset in seconds east of UTC that the zone `zoneId` has at the local date-time `dt`;
// 0 when no such zone is known.
int getTimezoneOffset(const std::string& zoneId, const CICalendarDateTime& dt);

// A replacement for the store lookup, so that tests can give zones fixed offsets without
// building VTIMEZONE components. An empty source means the store lookup.
using TimezoneOffsetSource =
    std::function<int(const std::string& zoneId, const CICalendarDateTime& dt)>;

// Installs `source` and answers the one it replaces.
TimezoneOffsetSource setTimezoneOffsetSource(TimezoneOffsetSource source);

// Installs a source for its lifetime and puts the previous one back at the end.
class ScopedTimezoneOffsetSource {
public:
    explicit ScopedTimezoneOffsetSource(TimezoneOffsetSource source);
    ~ScopedTimezoneOffsetSource();
    ScopedTimezoneOffsetSource(const ScopedTimezoneOffsetSource&) = delete;
    ScopedTimezoneOffsetSource& operator=(const ScopedTimezoneOffsetSource&) = delete;

private:
    TimezoneOffsetSource _previous;
};

}  // namespace iCal

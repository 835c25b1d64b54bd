/*
 * Builds time zones from a UTC flag and a zone id, and compares them so that a floating zone
 * matches every zone.
 */
#include "ical/CICalendarTimezone.h"

namespace iCal {

CICalendarTimezone::CICalendarTimezone() : _utc(false) {}

CICalendarTimezone::CICalendarTimezone(bool utc) : _utc(utc) {}

CICalendarTimezone::CICalendarTimezone(const std::string& zoneId) : _utc(false), _zoneId(zoneId) {}

// A null pointer gives an empty id, so the zone is floating.
CICalendarTimezone::CICalendarTimezone(const char* zoneId)
    : _utc(false), _zoneId(zoneId != nullptr ? zoneId : "")
{
}

CICalendarTimezone::CICalendarTimezone(bool utc, const std::string& zoneId)
    : _utc(utc), _zoneId(zoneId) {}

CICalendarTimezone::~CICalendarTimezone() = default;

bool CICalendarTimezone::operator==(const CICalendarTimezone& other) const
{
    // Because of this, equality is not transitive: UTC equals floating, and floating equals a
    // named zone, yet UTC differs from that zone.
    if (isFloating() || other.isFloating())
        return true;
    if (_utc != other._utc)
        return false;
    if (_utc)
        return true;
    return _zoneId == other._zoneId;
}

}  // namespace iCal

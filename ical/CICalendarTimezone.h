#pragma once
// The time zone a date-time is read in: UTC, a named zone (TZID) or none at all ("floating",
// a local time that belongs to no particular zone).
#include <string>

namespace iCal {

class CICalendarTimezone {
public:
    // A floating zone: not UTC, no zone id.
    CICalendarTimezone();
    explicit CICalendarTimezone(bool utc);
    explicit CICalendarTimezone(const std::string& zoneId);
    // Without this a text literal would pick the bool constructor.
    explicit CICalendarTimezone(const char* zoneId);
    CICalendarTimezone(bool utc, const std::string& zoneId);
    CICalendarTimezone(const CICalendarTimezone&) = default;
    CICalendarTimezone& operator=(const CICalendarTimezone&) = default;
    virtual ~CICalendarTimezone();

    bool getUTC() const { return _utc; }
    void setUTC(bool utc) { _utc = utc; }
    const std::string& getTimezoneID() const { return _zoneId; }
    void setTimezoneID(const std::string& zoneId) { _zoneId = zoneId; }

    // Neither UTC nor named.
    bool isFloating() const { return !_utc && _zoneId.empty(); }
    // UTC or named.
    bool isZoned() const { return !isFloating(); }

    // A floating zone equals every zone; otherwise UTC equals UTC only, and two named zones
    // are equal when their ids are equal byte for byte.
    bool operator==(const CICalendarTimezone& other) const;
    bool operator!=(const CICalendarTimezone& other) const { return !(*this == other); }

    bool _utc;
    std::string _zoneId;
};

}  // namespace iCal

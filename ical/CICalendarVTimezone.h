#pragma once
// VTIMEZONE: a named zone with its observances (STANDARD and DAYLIGHT), kept sorted by their
// start, which give the zone's UTC offset at any local date-time.
#include <string>

#include "ical/CICalendarComponent.h"
#include "ical/CICalendarDateTime.h"

namespace iCal {

class CICalendarVTimezoneElement;

class CICalendarVTimezone : public CICalendarComponent {
public:
    explicit CICalendarVTimezone(int calendarNumber = 0);
    CICalendarVTimezone(const CICalendarVTimezone& other);
    ~CICalendarVTimezone() override;

    // The zone id from TZID, the observances sorted by start, then the component's fields.
    bool finalise() override;
    CICalendarComponent* clone() const override;
    int getType() const override { return eVTIMEZONE; }
    std::string getBeginDelimiter() const override { return cICalComponent_BEGINVTIMEZONE; }
    std::string getEndDelimiter() const override { return cICalComponent_ENDVTIMEZONE; }
    std::string getMimeComponentName() const override { return std::string(); }
    // Only observances (kinds 6 and 7) are accepted.
    bool addEmbedded(CICalendarComponent* component) override;
    // The zone id.
    std::string getMapKey() const override { return _zoneId; }

    const std::string& getID() const { return _zoneId; }

    // The observance in force at the local date-time, or none.
    const CICalendarVTimezoneElement* findObservance(const CICalendarDateTime& dt) const;
    // The offset in seconds east of UTC at the local date-time; 0 when no observance is in
    // force.
    int getTimezoneOffsetSeconds(const CICalendarDateTime& dt) const;

private:
    std::string _zoneId;
};

}  // namespace iCal

#pragma once
// A time-zone observance inside a VTIMEZONE: from its start (DTSTART) on, and at each onset
// its recurrence data (RRULE, RDATE, EXRULE, EXDATE) gives, the zone has the offset
// TZOFFSETTO. The onsets are expanded once per year limit and kept sorted.
#include <string>
#include <vector>

#include "ical/CICalendarComponent.h"
#include "ical/CICalendarDateTime.h"
#include "ical/CICalendarRecurrenceSet.h"

namespace iCal {

class CICalendarVTimezoneElement : public CICalendarComponent {
public:
    explicit CICalendarVTimezoneElement(int calendarNumber = 0);
    CICalendarVTimezoneElement(const CICalendarVTimezoneElement& other);
    ~CICalendarVTimezoneElement() override;

    // The component's fields, then start, offset and recurrence set from the properties.
    bool finalise() override;

    const CICalendarDateTime& getStart() const { return _start; }
    void setStart(const CICalendarDateTime& start) { _start = start; }
    int getOffset() const { return _offset; }
    void setOffset(int offset) { _offset = offset; }
    const CICalendarRecurrenceSet& getRecurrenceSet() const { return _recurrences; }
    CICalendarRecurrenceSet& getRecurrenceSet() { return _recurrences; }

    // The last onset strictly before the date-time, or the start when there is none (or the
    // observance has no recurrence data, or begins after the date-time).
    CICalendarDateTime getLastOnset(const CICalendarDateTime& dt) const;
    // The same into `onset`; false when the recurrence data could not be expanded completely
    // to the end of the date-time's year (a rule hit an expansion bound), so that the last
    // onset is not known.
    bool findLastOnset(const CICalendarDateTime& dt, CICalendarDateTime& onset) const;

    // How many times the onsets were expanded (each year limit expands once).
    int getExpansionCount() const { return _expansions; }

private:
    CICalendarDateTime _start;
    int _offset;
    // Mutable: expanding keeps the rules' own caches up to date.
    mutable CICalendarRecurrenceSet _recurrences;
    // The onset cache: the onsets up to the cache end, sorted.
    mutable CICalendarDateTime _cacheEnd;
    mutable std::vector<CICalendarDateTime> _onsets;
    mutable bool _onsetsComplete;  // the expansion of _onsets reached the cache end
    mutable int _expansions;
};

// STANDARD, kind 6: preferred when a STANDARD and a DAYLIGHT observance begin together.
class CICalendarVTimezoneStandard : public CICalendarVTimezoneElement {
public:
    explicit CICalendarVTimezoneStandard(int calendarNumber = 0)
        : CICalendarVTimezoneElement(calendarNumber)
    {
    }
    CICalendarVTimezoneStandard(const CICalendarVTimezoneStandard&) = default;
    CICalendarComponent* clone() const override { return new CICalendarVTimezoneStandard(*this); }
    int getType() const override { return eSTANDARD; }
    std::string getBeginDelimiter() const override { return cICalComponent_BEGINSTANDARD; }
    std::string getEndDelimiter() const override { return cICalComponent_ENDSTANDARD; }
    std::string getMimeComponentName() const override { return std::string(); }
};

// DAYLIGHT, kind 7.
class CICalendarVTimezoneDaylight : public CICalendarVTimezoneElement {
public:
    explicit CICalendarVTimezoneDaylight(int calendarNumber = 0)
        : CICalendarVTimezoneElement(calendarNumber)
    {
    }
    CICalendarVTimezoneDaylight(const CICalendarVTimezoneDaylight&) = default;
    CICalendarComponent* clone() const override { return new CICalendarVTimezoneDaylight(*this); }
    int getType() const override { return eDAYLIGHT; }
    std::string getBeginDelimiter() const override { return cICalComponent_BEGINDAYLIGHT; }
    std::string getEndDelimiter() const override { return cICalComponent_ENDDAYLIGHT; }
    std::string getMimeComponentName() const override { return std::string(); }
};

}  // namespace iCal

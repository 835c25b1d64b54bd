#include "ical/CICalendarVTimezoneElement.h"

#include <algorithm>

#include "ical/CICalendarPeriod.h"
#include "ical/CICalendarValue.h"

namespace iCal {

CICalendarVTimezoneElement::CICalendarVTimezoneElement(int calendarNumber)
    : CICalendarComponent(calendarNumber), _offset(0), _onsetsComplete(true), _expansions(0)
{
}

CICalendarVTimezoneElement::CICalendarVTimezoneElement(const CICalendarVTimezoneElement& other)
    : CICalendarComponent(other),
      _start(other._start),
      _offset(other._offset),
      _recurrences(other._recurrences),
      _cacheEnd(other._cacheEnd),
      _onsets(other._onsets),
      _onsetsComplete(other._onsetsComplete),
      _expansions(0)
{
}

CICalendarVTimezoneElement::~CICalendarVTimezoneElement() = default;

bool CICalendarVTimezoneElement::finalise()
{
    bool answer = CICalendarComponent::finalise();
    loadDateTime("DTSTART", _start);
    loadInteger("TZOFFSETTO", _offset, eValueUTCOffset);
    _recurrences = CICalendarRecurrenceSet();
    loadRules("RRULE", _recurrences, true);
    loadRules("EXRULE", _recurrences, false);
    loadDates("RDATE", _recurrences, true);
    loadDates("EXDATE", _recurrences, false);
    // DTSTART, RDATE and EXDATE of an observance are local times of the zone being defined
    // (RFC 5545, 3.6.5), whatever TZID they carry. Kept zoned, they would be compared
    // through the time-zone store while the onsets are sorted, and a TZID naming this zone
    // would send the offset lookup back into this observance without end.
    _start.setTimezoneID(std::string());
    for (CICalendarDateTime& date : _recurrences._dates)
        date.setTimezoneID(std::string());
    for (CICalendarDateTime& date : _recurrences._exdates)
        date.setTimezoneID(std::string());
    // New recurrence data: the onsets have to be expanded again.
    _cacheEnd = CICalendarDateTime();
    _onsets.clear();
    _onsetsComplete = true;
    return answer;
}

CICalendarDateTime CICalendarVTimezoneElement::getLastOnset(const CICalendarDateTime& dt) const
{
    CICalendarDateTime onset;
    findLastOnset(dt, onset);
    return onset;
}

bool CICalendarVTimezoneElement::findLastOnset(const CICalendarDateTime& dt,
                                               CICalendarDateTime& onset) const
{
    const CICalendarRecurrenceSet& set = _recurrences;
    bool noRecurrence = set._rules.empty() && set._exrules.empty() && set._dates.empty() &&
                        set._exdates.empty() && set._periods.empty() && set._experiods.empty();
    if (noRecurrence || _start.compare(dt) > 0) {
        onset = _start;
        return true;
    }

    // January 1 of the year after the date-time's year.
    CICalendarDateTime yearLimit(dt);
    yearLimit._year += 1;
    yearLimit._month = 1;
    yearLimit._day = 1;
    yearLimit._hours = 0;
    yearLimit._minutes = 0;
    yearLimit._seconds = 0;
    yearLimit.normalise();

    if (_cacheEnd.compare(yearLimit) < 0) {
        _onsets.clear();
        _onsetsComplete = _recurrences.expand(_start, CICalendarPeriod(_start, yearLimit), _onsets);
        std::stable_sort(_onsets.begin(), _onsets.end(),
                         [](const CICalendarDateTime& a, const CICalendarDateTime& b) {
                             return a.compare(b) < 0;
                         });
        _cacheEnd = yearLimit;
        ++_expansions;
    }

    auto first = std::lower_bound(_onsets.begin(), _onsets.end(), dt,
                                  [](const CICalendarDateTime& onset,
                                     const CICalendarDateTime& value) {
                                      return onset.compare(value) < 0;
                                  });
    onset = first != _onsets.begin() ? *(first - 1) : _start;
    return _onsetsComplete;
}

}  // namespace iCal

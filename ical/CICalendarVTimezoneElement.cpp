#include "ical/CICalendarVTimezoneElement.h"

#include <algorithm>

#include "ical/CICalendarPeriod.h"
#include "ical/CICalendarValue.h"

namespace iCal {

CICalendarVTimezoneElement::CICalendarVTimezoneElement(int calendarNumber)
    : CICalendarComponent(calendarNumber), _offset(0), _expansions(0)
{
}

CICalendarVTimezoneElement::CICalendarVTimezoneElement(const CICalendarVTimezoneElement& other)
    : CICalendarComponent(other),
      _start(other._start),
      _offset(other._offset),
      _recurrences(other._recurrences),
      _cacheEnd(other._cacheEnd),
      _onsets(other._onsets),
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
    // New recurrence data: the onsets have to be expanded again.
    _cacheEnd = CICalendarDateTime();
    _onsets.clear();
    return answer;
}

CICalendarDateTime CICalendarVTimezoneElement::getLastOnset(const CICalendarDateTime& dt) const
{
    const CICalendarRecurrenceSet& set = _recurrences;
    bool noRecurrence = set._rules.empty() && set._exrules.empty() && set._dates.empty() &&
                        set._exdates.empty() && set._periods.empty() && set._experiods.empty();
    if (noRecurrence || _start.compare(dt) > 0)
        return _start;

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
        _recurrences.expand(_start, CICalendarPeriod(_start, yearLimit), _onsets);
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
    if (first != _onsets.begin())
        return *(first - 1);
    return _start;
}

}  // namespace iCal

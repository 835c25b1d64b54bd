/*
 * Reads a recurring component's start, end and recurrence id from its properties, builds the keys
 * a store files it under, and fills an instance's missing times from its linked master. getMapKey
 * depends on the recurrence id that finalise loads, and a store links a pair with setMaster and
 * then initFromMaster.
 */
#include "ical/CICalendarComponentRecur.h"

#include "ical/CICalendarDuration.h"

namespace iCal {

CICalendarComponentRecur::CICalendarComponentRecur(int calendarNumber)
    : CICalendarComponent(calendarNumber), _master(nullptr), _hasRecurrenceId(false)
{
}

// The copy starts unlinked: _master stays null until a store links it again.
CICalendarComponentRecur::CICalendarComponentRecur(const CICalendarComponentRecur& other)
    : CICalendarComponent(other),
      _master(nullptr),
      _hasRecurrenceId(other._hasRecurrenceId),
      _recurrenceId(other._recurrenceId),
      _start(other._start),
      _end(other._end)
{
}

CICalendarComponentRecur::~CICalendarComponentRecur() = default;

bool CICalendarComponentRecur::finalise()
{
    bool answer = CICalendarComponent::finalise();
    // Without DTSTART the start keeps its earlier value.
    loadDateTime("DTSTART", _start);
    if (!loadDateTime("DTEND", _end)) {
        CICalendarDuration duration;
        // With DTSTART at 10:00 and a DURATION of one hour, the end is 11:00.
        if (loadDuration("DURATION", duration))
            _end = _start + duration;
        else
            _end = _start;
    }
    _hasRecurrenceId = loadDateTime("RECURRENCE-ID", _recurrenceId);
    return answer;
}

std::string CICalendarComponentRecur::mapKeyMaster(const std::string& uid) { return "u:" + uid; }

std::string CICalendarComponentRecur::mapKeyInstance(const std::string& uid,
                                                     const CICalendarDateTime& rid)
{
    // For UID "abc" and a UTC recurrence id the key is "r:abc" followed by the id's text, e.g.
    // "r:abc20240115T090000Z".
    return "r:" + uid + rid.getText();
}

std::string CICalendarComponentRecur::getMapKey() const
{
    // No UID, no key: a store refuses the component.
    if (_uid.empty())
        return std::string();
    return _hasRecurrenceId ? mapKeyInstance(_uid, _recurrenceId) : mapKeyMaster(_uid);
}

void CICalendarComponentRecur::initFromMaster()
{
    if (!_master || _master == this)
        return;
    // Re-reads the instance's own properties first, so the fallbacks below are applied over what
    // finalise loaded.
    finalise();
    if (!hasProperty("DTSTART"))
        _start = _recurrenceId;
    if (!hasProperty("DTEND") && !hasProperty("DURATION")) {
        // With a master from 09:00 to 10:00 and a start taken from a recurrence id of 09:00 on
        // another day, the end is 10:00 on that day.
        _end = _start + (_master->getEnd() - _master->getStart());
    } else if (hasProperty("DURATION") && !hasProperty("DTSTART")) {
        // finalise added DURATION to the start it loaded, not to the start just taken from the
        // recurrence id, so the end is worked out again.
        CICalendarDuration duration;
        loadDuration("DURATION", duration);
        _end = _start + duration;
    }
}

}  // namespace iCal

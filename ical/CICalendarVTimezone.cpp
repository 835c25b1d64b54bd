/*
 * Keeps a VTIMEZONE's id and its observances, and answers the UTC offset at a local date-time.
 * finalise reads TZID and sorts the observances by start. addEmbedded admits only STANDARD or
 * DAYLIGHT components that are observance objects, which lets findObservance and the sort cast
 * them statically. findObservance takes the last started STANDARD and the last started other
 * observance, then picks the one whose latest onset is later.
 */
#include "ical/CICalendarVTimezone.h"

#include <algorithm>

#include "ical/CICalendarVTimezoneElement.h"

namespace iCal {

CICalendarVTimezone::CICalendarVTimezone(int calendarNumber) : CICalendarComponent(calendarNumber)
{
}

CICalendarVTimezone::CICalendarVTimezone(const CICalendarVTimezone& other)
    : CICalendarComponent(other), _zoneId(other._zoneId)
{
}

CICalendarVTimezone::~CICalendarVTimezone() = default;

CICalendarComponent* CICalendarVTimezone::clone() const { return new CICalendarVTimezone(*this); }

bool CICalendarVTimezone::finalise()
{
    loadText("TZID", _zoneId);
    if (_embedded) {
        // stable_sort keeps the parse order of observances with equal starts; findObservance
        // depends on this order, because in its loop the last observance with an earlier start
        // wins.
        std::stable_sort(_embedded->begin(), _embedded->end(),
                         [](const CICalendarComponent* a, const CICalendarComponent* b) {
                             auto* ea = static_cast<const CICalendarVTimezoneElement*>(a);
                             auto* eb = static_cast<const CICalendarVTimezoneElement*>(b);
                             return ea->getStart().compare(eb->getStart()) < 0;
                         });
    }
    return CICalendarComponent::finalise();
}

bool CICalendarVTimezone::addEmbedded(CICalendarComponent* component)
{
    if (!component)
        return false;
    int type = component->getType();
    if (type != eSTANDARD && type != eDAYLIGHT)
        return false;
    // Only observance classes have those kinds; the lookup relies on it.
    if (!dynamic_cast<CICalendarVTimezoneElement*>(component))
        return false;
    appendEmbedded(component);
    component->setOwner(this);
    return true;
}

const CICalendarVTimezoneElement* CICalendarVTimezone::findObservance(
    const CICalendarDateTime& dt) const
{
    // Local times compare by their fields: the zone id is dropped, the UTC flag kept.
    CICalendarDateTime local(dt);
    local.setTimezoneID(std::string());

    const CICalendarVTimezoneElement* standard = nullptr;
    const CICalendarVTimezoneElement* other = nullptr;
    for (const CICalendarComponent* component : getEmbedded()) {
        auto* observance = static_cast<const CICalendarVTimezoneElement*>(component);
        // Observances starting at or after the date-time are skipped; thanks to the sort, the one
        // assigned last has the latest start of its kind.
        if (observance->getStart().compare(local) >= 0)
            continue;
        if (observance->getType() == eSTANDARD)
            standard = observance;
        else
            other = observance;
    }

    const CICalendarVTimezoneElement* result = nullptr;
    CICalendarDateTime bestOnset;
    // An observance whose onsets could not be expanded up to the date-time is not taken: its
    // last onset is unknown.
    if (standard) {
        CICalendarDateTime onset;
        // An observance is taken only when its onset is known (complete expansion) and not after
        // the date-time.
        if (standard->findLastOnset(local, onset) && local.compare(onset) >= 0) {
            bestOnset = onset;
            result = standard;
        }
    }
    if (other) {
        CICalendarDateTime onset;
        // The other observance wins only with a strictly later onset, so on a tie STANDARD is
        // kept. Example: at a December date, a STANDARD last onset on Nov 3 beats a DAYLIGHT last
        // onset on Mar 10.
        if (other->findLastOnset(local, onset) && local.compare(onset) >= 0 &&
            (!result || onset.compare(bestOnset) > 0))
            result = other;
    }
    return result;
}

int CICalendarVTimezone::getTimezoneOffsetSeconds(const CICalendarDateTime& dt) const
{
    const CICalendarVTimezoneElement* observance = findObservance(dt);
    // No observance in force, for instance a date-time before every start, gives offset 0.
    return observance ? observance->getOffset() : 0;
}

}  // namespace iCal

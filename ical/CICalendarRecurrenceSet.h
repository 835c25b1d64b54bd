#pragma once
// The recurrence data of one component: rules, dates and periods, each with its exclusions,
// expanded together into the sorted occurrences within a range.
#include <vector>

#include "ical/CICalendarDateTime.h"
#include "ical/CICalendarPeriod.h"
#include "ical/CICalendarRecurrence.h"

namespace iCal {

class CICalendarRecurrenceSet {
public:
    CICalendarRecurrenceSet() = default;
    CICalendarRecurrenceSet(const CICalendarRecurrenceSet&) = default;
    CICalendarRecurrenceSet& operator=(const CICalendarRecurrenceSet&) = default;
    virtual ~CICalendarRecurrenceSet() = default;

    void addRule(const CICalendarRecurrence& rule) { _rules.push_back(rule); }
    void addExRule(const CICalendarRecurrence& rule) { _exrules.push_back(rule); }
    void addDate(const CICalendarDateTime& date) { _dates.push_back(date); }
    void addExDate(const CICalendarDateTime& date) { _exdates.push_back(date); }
    void addPeriod(const CICalendarPeriod& period) { _periods.push_back(period); }
    void addExPeriod(const CICalendarPeriod& period) { _experiods.push_back(period); }

    // True when the set holds no rule, date or period (exclusions not counted).
    bool hasRecurrence() const { return !_rules.empty() || !_dates.empty() || !_periods.empty(); }

    // Replaces `items` with the occurrences in `range` (start included, end excluded): the
    // start itself, every rule's expansion from the start, the dates and the starts of the
    // periods that overlap the range; sorted, each once, without the excluded ones. The
    // rules keep their expansion caches. Answers false when a rule or exclusion rule could
    // not be expanded over the whole range (CICalendarRecurrence::expand): the list is then
    // not the set's answer for the range.
    bool expand(const CICalendarDateTime& start, const CICalendarPeriod& range,
                std::vector<CICalendarDateTime>& items);

    std::vector<CICalendarRecurrence> _rules;
    std::vector<CICalendarRecurrence> _exrules;
    std::vector<CICalendarDateTime> _dates;
    std::vector<CICalendarDateTime> _exdates;
    std::vector<CICalendarPeriod> _periods;
    std::vector<CICalendarPeriod> _experiods;
};

}  // namespace iCal

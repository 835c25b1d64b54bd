/*
 * Expands a recurrence set over a range. The inclusion side (start, rules, dates, periods) and the
 * exclusion side are each gathered by collect, which sorts them and keeps each date once. The
 * exclusions are then subtracted with a sorted set difference. Completeness is tracked across both
 * sides, so one rule's failed expansion marks the whole answer incomplete.
 */
#include "ical/CICalendarRecurrenceSet.h"

#include <algorithm>

namespace iCal {

namespace {

using DateList = std::vector<CICalendarDateTime>;

// Half-open: a date equal to the range start is inside, one equal to the range end is outside.
bool inRange(const CICalendarDateTime& dt, const CICalendarPeriod& range)
{
    return dt.compare(range.getStart()) >= 0 && dt.compare(range.getEnd()) < 0;
}

// Rules, dates and period starts of one side of the set, sorted and each once.
bool collect(const CICalendarDateTime& start, const CICalendarPeriod& range,
             std::vector<CICalendarRecurrence>& rules, const DateList& dates,
             const std::vector<CICalendarPeriod>& periods, DateList& out)
{
    bool complete = true;
    // The rule's expand is called before complete is tested, so every rule still runs and appends
    // its dates after an earlier rule reported an incomplete expansion.
    for (CICalendarRecurrence& rule : rules)
        complete = rule.expand(start, range, out) && complete;
    for (const CICalendarDateTime& dt : dates)
        if (inRange(dt, range))
            out.push_back(dt);
    // A period counts when it overlaps the range at all, and then its start is pushed even if that
    // start lies before the range start.
    for (const CICalendarPeriod& period : periods)
        if (period.getStart().compare(range.getEnd()) < 0 &&
            period.getEnd().compare(range.getStart()) > 0)
            out.push_back(period.getStart());

    // Both later steps need this order: unique removes only adjacent equal entries, and
    // set_difference in expand requires both lists sorted by the same comparison.
    std::stable_sort(out.begin(), out.end(), [](const CICalendarDateTime& a,
                                                const CICalendarDateTime& b) {
        return a.compare(b) < 0;
    });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const CICalendarDateTime& a, const CICalendarDateTime& b) {
                              return a.compare(b) == 0;
                          }),
              out.end());
    return complete;
}

}  // namespace

bool CICalendarRecurrenceSet::expand(const CICalendarDateTime& start,
                                     const CICalendarPeriod& range, DateList& items)
{
    DateList occurrences;
    if (inRange(start, range))
        occurrences.push_back(start);
    bool complete = collect(start, range, _rules, _dates, _periods, occurrences);

    DateList exclusions;
    complete = collect(start, range, _exrules, _exdates, _experiods, exclusions) && complete;

    // items is replaced rather than appended to; set_difference keeps each occurrence with no
    // equal date among the exclusions.
    items.clear();
    std::set_difference(occurrences.begin(), occurrences.end(), exclusions.begin(),
                        exclusions.end(), std::back_inserter(items),
                        [](const CICalendarDateTime& a, const CICalendarDateTime& b) {
                            return a.compare(b) < 0;
                        });
    return complete;
}

}  // namespace iCal

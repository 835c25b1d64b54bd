#pragma once
// One recurrence rule (the RECUR value of RRULE and EXRULE): frequency, end by UNTIL or
// COUNT, interval, the nine BY lists and the week start, with its text form and its expansion
// into occurrences. The rule keeps the occurrences it expanded last and reuses them while the
// start stays the same and the requested range is covered.
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "ical/CICalendarDateTime.h"
#include "ical/CICalendarPeriod.h"

namespace iCal {

class CICalendarRecurrence {
public:
    // Frequencies, numbered like the date-time units of CICalendarDateTime::addByUnit.
    enum EFrequency {
        eSecondly = 0,
        eMinutely = 1,
        eHourly = 2,
        eDaily = 3,
        eWeekly = 4,
        eMonthly = 5,
        eYearly = 6
    };
    // Weekdays, numbered like CICalendarDateTime::dayOfWeek.
    enum EWeekday {
        eSunday = 0,
        eMonday = 1,
        eTuesday = 2,
        eWednesday = 3,
        eThursday = 4,
        eFriday = 5,
        eSaturday = 6
    };
    // A BYDAY entry: (ordinal, weekday). Ordinal 0 is every such weekday, n > 0 the n-th,
    // n < 0 the n-th last.
    using WeekdayNum = std::pair<int, int>;

    // Upper bounds that keep every expansion finite whatever the rule says: the number of
    // periods a single expansion steps through, the number of candidates one period may
    // build, the number of candidates all periods of one expansion build together, and the
    // number of occurrences a single expansion keeps. An expansion that hits one stops there
    // and is incomplete: `expand` answers false for a range reaching past that point (a
    // period's candidates cut short would make BYSETPOS pick wrong dates).
    static constexpr int kMaxPeriods = 200000;
    static constexpr std::size_t kMaxCandidates = 100000;
    static constexpr std::size_t kMaxCandidatesInAll = 1000000;
    static constexpr std::size_t kMaxOccurrences = 200000;

    // YEARLY, interval 1, no end, empty lists, week start Monday, nothing cached.
    CICalendarRecurrence();
    CICalendarRecurrence(const CICalendarRecurrence& other);
    CICalendarRecurrence& operator=(const CICalendarRecurrence& other);
    virtual ~CICalendarRecurrence();

    // Back to the defaults; the until date-time and the cache date-times keep their values.
    void reset();

    // Reads a RECUR text ("FREQ=...;..."). The rule is reset first; a malformed, unknown or
    // repeated part ends the reading and keeps what was read before it.
    void parse(const std::string& text);
    // Writes the RECUR text: FREQ, COUNT or UNTIL, INTERVAL above 1, the non-empty BY lists
    // and WKST when it is not Monday.
    void generate(std::ostream& os) const;
    std::string getText() const;

    // Appends to `items` the occurrences of the rule from `start` that lie in `range` (start
    // included, end excluded), in the order the rule produces them. The start itself is the
    // first occurrence. Answers false when the expansion hit one of the bounds above before
    // the range end: the occurrences appended are then only those before the point where it
    // stopped, not the rule's whole answer for the range.
    bool expand(const CICalendarDateTime& start, const CICalendarPeriod& range,
                std::vector<CICalendarDateTime>& items);

    // Drops the expansion cache.
    void clearCache();

    // True when all nine BY lists are empty.
    bool hasNoByLists() const;

    static const char* frequencyName(int frequency);
    static const char* weekdayName(int weekday);

    int _freq;
    bool _useUntil;
    CICalendarDateTime _until;
    bool _useCount;
    int _count;
    int _interval;
    std::vector<int> _bySeconds;
    std::vector<int> _byMinutes;
    std::vector<int> _byHours;
    std::vector<WeekdayNum> _byDay;
    std::vector<int> _byMonthDay;
    std::vector<int> _byYearDay;
    std::vector<int> _byWeekNo;
    std::vector<int> _byMonth;
    std::vector<int> _bySetPos;
    int _weekstart;

    // Expansion cache.
    bool _cached;
    CICalendarDateTime _cacheStart;
    CICalendarDateTime _cacheUpto;
    bool _fullyCached;  // the rule ended (COUNT or UNTIL) before the cached range end
    bool _incomplete;   // the expansion hit a bound at _cacheUpto, before the range end
    std::vector<CICalendarDateTime> _recurrences;

private:
    // Expands from `start` up to `end` into `items`; answers true when the rule ended by COUNT
    // or UNTIL before `end`. When a bound stops it first, `capped` is set and `reached` is the
    // point up to which `items` is complete (every occurrence before it is there).
    bool simpleExpand(const CICalendarDateTime& start, const CICalendarDateTime& end,
                      std::vector<CICalendarDateTime>& items, CICalendarDateTime& reached,
                      bool& capped) const;
    bool complexExpand(const CICalendarDateTime& start, const CICalendarDateTime& end,
                       std::vector<CICalendarDateTime>& items, CICalendarDateTime& reached,
                       bool& capped) const;
    // The candidates of the period at `cursor`; false when a step reached the candidate bound
    // (the list is then cut short and must not be used). `built` grows by the largest number
    // of candidates the period held at once.
    bool buildCandidates(const CICalendarDateTime& cursor,
                         std::vector<CICalendarDateTime>& candidates, std::size_t& built) const;
};

}  // namespace iCal

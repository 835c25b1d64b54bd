#pragma once
// A span of time between two date-times, written either as start and end or as start and
// duration. The end always equals the start plus the duration, whichever of the two was given.
#include <iosfwd>
#include <string>

#include "ical/CICalendarDateTime.h"
#include "ical/CICalendarDuration.h"

namespace iCal {

class CICalendarPeriod {
public:
    // 1970-01-01 00:00:00 (floating) to the same, zero duration, written with its end.
    CICalendarPeriod();
    // From start to end; the duration is end minus start.
    CICalendarPeriod(const CICalendarDateTime& start, const CICalendarDateTime& end);
    // From start for a duration; written as start and duration.
    CICalendarPeriod(const CICalendarDateTime& start, const CICalendarDuration& duration);
    CICalendarPeriod(const CICalendarPeriod& other);
    CICalendarPeriod& operator=(const CICalendarPeriod& other);
    virtual ~CICalendarPeriod();

    const CICalendarDateTime& getStart() const { return _start; }
    const CICalendarDateTime& getEnd() const { return _end; }
    const CICalendarDuration& getDuration() const { return _duration; }
    bool isGivenByDuration() const { return _useDuration; }

    // The iCalendar PERIOD text: start "/" end, or start "/" duration when the period was
    // given by its duration.
    void generate(std::ostream& os) const;
    std::string getText() const;
    // Reads a PERIOD text. Without a "/" nothing changes; after the "/" a text beginning with
    // "P" is a duration, anything else an end.
    void parse(const std::string& text);

    CICalendarDateTime _start;
    CICalendarDateTime _end;
    CICalendarDuration _duration;
    bool _useDuration;
};

}  // namespace iCal

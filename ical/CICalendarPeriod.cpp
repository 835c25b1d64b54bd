/*
 * Builds periods from a start and an end, or from a start and a duration, and always derives the
 * third value from the other two. getEnd and getDuration are therefore valid either way, and
 * _useDuration only chooses which form generate writes.
 */
#include "ical/CICalendarPeriod.h"

#include <ostream>
#include <sstream>

namespace iCal {

CICalendarPeriod::CICalendarPeriod() : _useDuration(false) {}

CICalendarPeriod::CICalendarPeriod(const CICalendarDateTime& start, const CICalendarDateTime& end)
    : _start(start), _end(end), _duration(end - start), _useDuration(false)
{
}

CICalendarPeriod::CICalendarPeriod(const CICalendarDateTime& start,
                                   const CICalendarDuration& duration)
    : _start(start), _end(start + duration), _duration(duration), _useDuration(true)
{
}

CICalendarPeriod::CICalendarPeriod(const CICalendarPeriod& other) = default;

CICalendarPeriod& CICalendarPeriod::operator=(const CICalendarPeriod& other)
{
    if (this != &other) {
        _start = other._start;
        _end = other._end;
        _duration = other._duration;
        _useDuration = other._useDuration;
    }
    return *this;
}

CICalendarPeriod::~CICalendarPeriod() = default;

void CICalendarPeriod::generate(std::ostream& os) const
{
    _start.generate(os);
    os << '/';
    if (_useDuration)
        _duration.generate(os);
    else
        _end.generate(os);
}

std::string CICalendarPeriod::getText() const
{
    std::ostringstream os;
    generate(os);
    return os.str();
}

void CICalendarPeriod::parse(const std::string& text)
{
    const std::string::size_type slash = text.find('/');
    if (slash == std::string::npos)
        return;
    _start.parse(text.substr(0, slash));
    const std::string rest = text.substr(slash + 1);
    // A duration after the slash sets the end as start plus duration, and an end sets the duration
    // as end minus start, so all three members agree whichever form the text holds.
    if (!rest.empty() && rest[0] == 'P') {
        _duration.parse(rest);
        _useDuration = true;
        _end = _start + _duration;
    } else {
        _end.parse(rest);
        _useDuration = false;
        _duration = _end - _start;
    }
}

}  // namespace iCal

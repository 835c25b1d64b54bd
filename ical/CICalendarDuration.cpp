/*
 * Converts signed spans between their parts and a count of seconds, and between their parts and
 * the iCalendar DURATION text. setSeconds chooses either the week form or the day-and-time form,
 * generate writes whichever form is held, and parse fills the parts from text. toSeconds sums
 * every part whatever the form, so a duration holding both weeks and days counts both.
 */
#include "ical/CICalendarDuration.h"

#include <ostream>
#include <sstream>

namespace iCal {

namespace {
constexpr uint64_t kSecondsPerWeek = 604800;
constexpr uint64_t kSecondsPerDay = 86400;
}  // namespace

CICalendarDuration::CICalendarDuration()
    : _positive(true), _weeks(0), _days(0), _hours(0), _minutes(0), _seconds(0)
{
}

CICalendarDuration::~CICalendarDuration() = default;

int64_t CICalendarDuration::toSeconds() const
{
    // Each part is widened to 64 bits before multiplying. For example, 1 week, 2 days, 3 h, 4 min
    // and 5 s give 13144 minutes, then 788645 seconds, negated when the sign is negative.
    const int64_t minutes = static_cast<int64_t>(_weeks) * 7 * 1440 +
                            static_cast<int64_t>(_days) * 1440 +
                            static_cast<int64_t>(_hours) * 60 + _minutes;
    const int64_t total = minutes * 60 + _seconds;
    return _positive ? total : -total;
}

void CICalendarDuration::setSeconds(int64_t seconds)
{
    _positive = seconds >= 0;
    // The magnitude is taken unsigned so that the most negative count does not overflow.
    const uint64_t magnitude =
        seconds >= 0 ? static_cast<uint64_t>(seconds) : 0 - static_cast<uint64_t>(seconds);
    // For example, 1209600 seconds is exactly two weeks and gives 2W, while 90061 seconds is not
    // and gives 1 day, 1 h, 1 min and 1 s. Days are not folded into weeks in the second form, so 8
    // days and 1 second stays 8D.
    if (magnitude % kSecondsPerWeek == 0) {
        _weeks = static_cast<int>(magnitude / kSecondsPerWeek);
        _days = _hours = _minutes = _seconds = 0;
    } else {
        _weeks = 0;
        _seconds = static_cast<int>(magnitude % 60);
        _minutes = static_cast<int>((magnitude / 60) % 60);
        _hours = static_cast<int>((magnitude / 3600) % 24);
        _days = static_cast<int>(magnitude / kSecondsPerDay);
    }
}

}  // namespace iCal

namespace iCal {

namespace {

// A decimal number of digits only at `pos`, moving `pos` past it. No digits read 0; a value
// beyond int answers false (the reading stops there).
bool readNumber(const std::string& text, std::size_t& pos, int& number)
{
    int64_t value = 0;
    // Stopping as soon as the value passes INT32_MAX keeps the 64-bit accumulator from
    // overflowing, however long the run of digits.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        if (value > INT32_MAX)
            return false;
        ++pos;
    }
    number = static_cast<int>(value);
    return true;
}

bool charAt(const std::string& text, std::size_t pos, char c)
{
    return pos < text.size() && text[pos] == c;
}

}  // namespace

void CICalendarDuration::generate(std::ostream& os) const
{
    if (!_positive)
        os << '-';
    os << 'P';
    // The week form excludes the other parts, so when weeks are set any days or time parts are not
    // written.
    if (_weeks != 0) {
        os << _weeks << 'W';
        return;
    }
    if (_days != 0)
        os << _days << 'D';
    if (_hours != 0 || _minutes != 0 || _seconds != 0)
        os << 'T';
    if (_hours != 0)
        os << _hours << 'H';
    if (_minutes != 0)
        os << _minutes << 'M';
    else if (_hours != 0 && _seconds != 0)
        os << "0M";
    if (_seconds != 0)
        os << _seconds << 'S';
}

std::string CICalendarDuration::getText() const
{
    std::ostringstream os;
    generate(os);
    return os.str();
}

void CICalendarDuration::parse(const std::string& text)
{
    std::size_t pos = 0;
    _positive = true;
    if (charAt(text, pos, '-')) {
        _positive = false;
        ++pos;
    } else if (charAt(text, pos, '+')) {
        ++pos;
    }
    if (!charAt(text, pos, 'P'))
        return;
    ++pos;

    int number = 0;
    // Without a T straight after P, the text must give weeks ("P2W") or days ("P1D..."). A number
    // followed by anything else ends the reading.
    if (!charAt(text, pos, 'T')) {
        if (!readNumber(text, pos, number))
            return;
        if (charAt(text, pos, 'W')) {
            _weeks = number;
            return;
        }
        if (!charAt(text, pos, 'D'))
            return;
        _days = number;
        ++pos;
        if (!charAt(text, pos, 'T'))
            return;
    }

    // Reached either directly after P or after the day part; in both cases pos is on the T.
    ++pos;  // the "T"
    if (!readNumber(text, pos, number))
        return;
    if (charAt(text, pos, 'H')) {
        _hours = number;
        ++pos;
        // A text that ends right after a unit stops here, so "PT1H" sets only the hours.
        if (pos >= text.size() || !readNumber(text, pos, number))
            return;
    }
    if (charAt(text, pos, 'M')) {
        _minutes = number;
        ++pos;
        if (pos >= text.size() || !readNumber(text, pos, number))
            return;
    }
    if (charAt(text, pos, 'S'))
        _seconds = number;
}

}  // namespace iCal

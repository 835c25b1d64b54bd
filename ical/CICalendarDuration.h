#pragma once
// A signed span of time in weeks, or in days, hours, minutes and seconds. Date-times move by
// durations (CICalendarDateTime::operator+) and measure their differences with them
// (CICalendarDateTime::operator-).
#include <cstdint>
#include <iosfwd>
#include <string>

namespace iCal {

class CICalendarDuration {
public:
    // Positive, all parts 0.
    CICalendarDuration();
    CICalendarDuration(const CICalendarDuration&) = default;
    CICalendarDuration& operator=(const CICalendarDuration&) = default;
    virtual ~CICalendarDuration();

    // The signed total in seconds.
    int64_t toSeconds() const;
    // Sets the duration from a signed count of seconds: whole weeks when the magnitude is a
    // multiple of one week (0 included), otherwise days, hours, minutes and seconds.
    void setSeconds(int64_t seconds);

    // The iCalendar DURATION text: "-" when negative, "P", then either "<n>W" or the day part
    // "<n>D" and the time part "T<h>H<m>M<s>S" with zero parts left out ("P" alone for zero).
    void generate(std::ostream& os) const;
    std::string getText() const;
    // Reads a DURATION text left to right. Malformed text stops the reading and keeps what
    // was read; parts the text does not name keep their values. The sign is always set anew.
    void parse(const std::string& text);

    bool _positive;
    int _weeks;
    int _days;
    int _hours;
    int _minutes;
    int _seconds;
};

}  // namespace iCal

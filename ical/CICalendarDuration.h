#pragma once
// A signed span of time in weeks, or in days, hours, minutes and seconds. Date-times move by
// durations (CICalendarDateTime::operator+) and measure their differences with them
// (CICalendarDateTime::operator-).
#include <cstdint>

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

    bool _positive;
    int _weeks;
    int _days;
    int _hours;
    int _minutes;
    int _seconds;
};

}  // namespace iCal

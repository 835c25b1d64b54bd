#include "ical/CICalendarDuration.h"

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

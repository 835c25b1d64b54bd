#pragma once
// The 1 ms system timer resolution for the life of the program. On Windows this is the
// multimedia timer's timeBeginPeriod/timeEndPeriod; Linux has no such setting, so the calls
// only keep a begin/end balance that tests can observe.
//
// Each source file that includes this header holds one guard (a static object), so the
// begin calls nest, one pair per such file, and all are matched at exit.

namespace platform {

// Raises the timer resolution to `milliseconds` (counted; always succeeds here).
void timeBeginPeriod(unsigned milliseconds);
// Ends one timeBeginPeriod.
void timeEndPeriod(unsigned milliseconds);
// Number of timeBeginPeriod calls not yet matched by timeEndPeriod.
int timerResolutionBalance();

}  // namespace platform

struct TimerResolutionGuard {
    TimerResolutionGuard() { platform::timeBeginPeriod(1); }
    ~TimerResolutionGuard() { platform::timeEndPeriod(1); }
    TimerResolutionGuard(const TimerResolutionGuard&) = delete;
    TimerResolutionGuard& operator=(const TimerResolutionGuard&) = delete;
};

namespace {
// One guard per source file that includes this header.
const TimerResolutionGuard timerResolutionGuardOfThisFile;
}  // namespace

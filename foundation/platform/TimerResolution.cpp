#include "foundation/platform/TimerResolution.h"

#include <atomic>

namespace platform {

namespace {
// Constant-initialised, so guards of any source file may count before or after this file's
// own static initialisation.
std::atomic<int> beginEndBalance{0};
}  // namespace

void timeBeginPeriod(unsigned /*milliseconds*/) { ++beginEndBalance; }

void timeEndPeriod(unsigned /*milliseconds*/) { --beginEndBalance; }

int timerResolutionBalance() { return beginEndBalance.load(); }

}  // namespace platform

/*
 * Holds one process-wide pause function behind a mutex: Sleep runs it when one is set and the real
 * sleep otherwise, and ScopedPauseFunction installs one and puts the old one back through
 * setPauseFunction.
 */
#include "foundation/platform/Pause.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace Norvane {
namespace Platform {

namespace {

std::mutex& pauseMutex() {
    static std::mutex m;
    return m;
}

PauseFunction& installedPause() {
    static PauseFunction f;
    return f;
}

}  // namespace

void sleepFor(unsigned long milliseconds) {
    if (milliseconds == 0) {
        return;
    }
    // sleep_for resumes after signals until the whole time has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void Sleep(unsigned long milliseconds) {
    // The function is copied under the lock and run outside it, so a long pause does not block
    // other callers, and a pause that installs another function does not deadlock.
    PauseFunction pause;
    {
        std::lock_guard<std::mutex> lock(pauseMutex());
        pause = installedPause();
    }
    if (pause) {
        pause(milliseconds);
    } else {
        sleepFor(milliseconds);
    }
}

PauseFunction setPauseFunction(PauseFunction pause) {
    std::lock_guard<std::mutex> lock(pauseMutex());
    PauseFunction previous = std::move(installedPause());
    installedPause() = std::move(pause);
    return previous;
}

ScopedPauseFunction::ScopedPauseFunction(PauseFunction pause)
    : _previous(setPauseFunction(std::move(pause))) {}

ScopedPauseFunction::~ScopedPauseFunction() {
    setPauseFunction(std::move(_previous));
}

}  // namespace Platform
}  // namespace Norvane

#pragma once
// The one pause of the program: the Linux stand-in for Win32 `Sleep`. Everything that waits
// (the database retry, the groupware client's request pause) calls Norvane::Platform::Sleep,
// so tests can replace the pause with a shorter one or count the calls.
#include <functional>

namespace Norvane {
namespace Platform {

// Blocks the calling thread for about `milliseconds` ms (0 returns at once), or runs the
// installed pause function instead.
void Sleep(unsigned long milliseconds);

// What Sleep runs in place of the real pause. An empty function means the real pause.
using PauseFunction = std::function<void(unsigned long milliseconds)>;

// Installs `pause` and answers the one that was installed before.
PauseFunction setPauseFunction(PauseFunction pause);

// The real pause, for pause functions that still want to wait (a shorter time).
void sleepFor(unsigned long milliseconds);

// Installs a pause function for the life of the object and restores the previous one after.
class ScopedPauseFunction {
public:
    explicit ScopedPauseFunction(PauseFunction pause);
    ~ScopedPauseFunction();
    ScopedPauseFunction(const ScopedPauseFunction&) = delete;
    ScopedPauseFunction& operator=(const ScopedPauseFunction&) = delete;

private:
    PauseFunction _previous;
};

}  // namespace Platform
}  // namespace Norvane

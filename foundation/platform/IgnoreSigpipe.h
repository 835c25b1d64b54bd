#pragma once
// Ignoring SIGPIPE for a stretch of code: a write to a pipe or connection that the other end
// (or a time limit) has closed then fails with EPIPE instead of ending the process, which must
// still answer its request.
#include <signal.h>

#include <cstring>

namespace platform {

// Ignores SIGPIPE while it lives, and puts back what was there before.
class IgnoreSigpipe {
public:
    IgnoreSigpipe() {
        struct sigaction ignore;
        std::memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        _saved = ::sigaction(SIGPIPE, &ignore, &_old) == 0;
    }
    ~IgnoreSigpipe() {
        if (_saved) ::sigaction(SIGPIPE, &_old, nullptr);
    }
    IgnoreSigpipe(const IgnoreSigpipe&) = delete;
    IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

private:
    struct sigaction _old;
    bool _saved = false;
};

}  // namespace platform

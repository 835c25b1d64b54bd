#pragma once
// Runs a piece of library code in a forked child with a time limit, so that a test of input
// that used to crash (stack overflow, sanitizer abort) or hang cannot take the test program
// down with it. The child hands back a text through a pipe.
#include <csignal>
#include <functional>
#include <string>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace icaltest {

struct BoundedOutcome {
    bool finished = false;  // the child returned normally within the limit
    std::string how;        // "finished", "timed out", "signal N" or "exit N"
    std::string output;     // what the child's function answered
};

inline BoundedOutcome runBounded(const std::function<std::string()>& fn, unsigned seconds)
{
    BoundedOutcome outcome;
    int fds[2];
    if (::pipe(fds) != 0) {
        outcome.how = "no pipe";
        return outcome;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        outcome.how = "no fork";
        return outcome;
    }
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(seconds);
        const std::string text = fn();
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        outcome.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        outcome.finished = true;
        outcome.how = "finished";
    } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
        outcome.how = "timed out";
    } else if (WIFSIGNALED(status)) {
        outcome.how = "signal " + std::to_string(WTERMSIG(status));
    } else {
        outcome.how = "exit " + std::to_string(WEXITSTATUS(status));
    }
    return outcome;
}

}  // namespace icaltest

#include "foundation/platform/ExchangeDeadline.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace platform {

namespace {

// Shared with the signal handler: only lock-free atomic values.
volatile sig_atomic_t g_active = 0;
volatile sig_atomic_t g_expired = 0;
volatile sig_atomic_t g_socket = -1;

struct sigaction g_previousAction;

void onAlarm(int) {
    const int saved = errno;
    g_expired = 1;
    const int socket = g_socket;
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
    errno = saved;
}

void setTimer(std::chrono::milliseconds limit) {
    struct itimerval timer;
    std::memset(&timer, 0, sizeof timer);
    timer.it_value.tv_sec = static_cast<time_t>(limit.count() / 1000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace

ExchangeDeadline::ExchangeDeadline(int seconds)
    : ExchangeDeadline(std::chrono::milliseconds(std::chrono::seconds(seconds < 1 ? 1 : seconds))) {}

ExchangeDeadline::ExchangeDeadline(std::chrono::milliseconds limit)
    : _seconds(static_cast<int>((std::max<long long>(limit.count(), 1) + 999) / 1000)),
      _end(std::chrono::steady_clock::now() + std::max(limit, std::chrono::milliseconds(1))) {
    limit = std::max(limit, std::chrono::milliseconds(1));
    if (g_active) throw std::logic_error("an exchange deadline is already running");
    g_expired = 0;
    g_socket = -1;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onAlarm;
    sigemptyset(&action.sa_mask);
    // Other system calls that the signal meets go on as if nothing happened.
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGALRM, &action, &g_previousAction) != 0) {
        throw std::runtime_error(std::string("cannot watch the exchange time: ") + std::strerror(errno));
    }
    g_active = 1;
    setTimer(limit);
}

ExchangeDeadline::~ExchangeDeadline() {
    setTimer(std::chrono::milliseconds(0));
    ::sigaction(SIGALRM, &g_previousAction, nullptr);
    g_socket = -1;
    g_active = 0;
}

void ExchangeDeadline::watch(int socketDescriptor) {
    if (!g_active) return;
    g_socket = socketDescriptor;
    if (g_expired && socketDescriptor >= 0) ::shutdown(socketDescriptor, SHUT_RDWR);
}

bool ExchangeDeadline::expired() const { return g_expired != 0 || std::chrono::steady_clock::now() >= _end; }

std::chrono::milliseconds ExchangeDeadline::remaining() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(_end - std::chrono::steady_clock::now());
    return left.count() < 1 ? std::chrono::milliseconds(1) : left;
}

bool ExchangeDeadline::active() { return g_active != 0; }

}  // namespace platform

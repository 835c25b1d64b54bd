#include "foundation/platform/ExchangeDeadline.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <utility>

namespace platform {

namespace {

// Shared with the signal handler: only lock-free atomic values.
volatile sig_atomic_t g_active = 0;
volatile sig_atomic_t g_expired = 0;
volatile sig_atomic_t g_socket = -1;

struct sigaction g_previousAction;
std::chrono::steady_clock::time_point g_end;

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
    g_end = _end;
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

std::chrono::milliseconds ExchangeDeadline::activeRemaining(std::chrono::milliseconds otherwise) {
    if (!g_active) return otherwise;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(g_end - std::chrono::steady_clock::now());
    return left.count() < 1 ? std::chrono::milliseconds(1) : left;
}

namespace {

// One name lookup of glibc's asynchronous resolver; it must stay alive while the resolver may
// still write into it.
struct Lookup {
    std::string name;
    struct addrinfo hints;
    struct gaicb request;
    Lookup* nextAbandoned = nullptr;
};

// Lookups that passed their limit and could not be cancelled. The resolver's helper thread
// still owns each one and writes its answer into it whenever its own waits end, so none is
// ever freed. Held here, they stay reachable for the whole process: a leak checker does not
// report them as lost, and a leak it does report is a real one. One block per lookup that
// timed out, in a process that serves one request.
std::atomic<Lookup*> g_abandoned{nullptr};

void abandon(std::unique_ptr<Lookup> lookup) {
    Lookup* block = lookup.release();
    block->nextAbandoned = g_abandoned.load();
    while (!g_abandoned.compare_exchange_weak(block->nextAbandoned, block)) {
    }
}

std::string numericHost(const struct addrinfo* info) {
    char text[NI_MAXHOST];
    if (::getnameinfo(info->ai_addr, info->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
        return std::string();
    }
    return text;
}

}  // namespace

std::string resolveHostWithin(const std::string& host, std::chrono::milliseconds limit) {
    unsigned char probe[sizeof(struct in6_addr)];
    if (::inet_pton(AF_INET, host.c_str(), probe) == 1 || ::inet_pton(AF_INET6, host.c_str(), probe) == 1) {
        return host;
    }
    std::unique_ptr<Lookup> lookup(new Lookup());
    lookup->name = host;
    std::memset(&lookup->hints, 0, sizeof lookup->hints);
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    std::memset(&lookup->request, 0, sizeof lookup->request);
    lookup->request.ar_name = lookup->name.c_str();
    lookup->request.ar_request = &lookup->hints;
    struct gaicb* list[1] = {&lookup->request};
    if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        throw std::runtime_error("cannot resolve " + host + ": the resolver did not start");
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    while (::gai_error(&lookup->request) == EAI_INPROGRESS) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        struct timespec wait;
        wait.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        wait.tv_nsec = static_cast<long>(left.count() % 1000000000);
        ::gai_suspend(list, 1, &wait);  // also ends early on a signal: the loop waits again
    }
    int status = ::gai_error(&lookup->request);
    if (status == EAI_INPROGRESS) {
        const int cancelled = ::gai_cancel(&lookup->request);
        if (cancelled == EAI_ALLDONE) {
            // It ended between the two calls: its answer is read (and freed) as usual.
            status = ::gai_error(&lookup->request);
        } else {
            // The resolver still owns the lookup unless it could be cancelled: then it is kept.
            if (cancelled != EAI_CANCELED) abandon(std::move(lookup));
            throw ResolveTimeout("resolving " + host + " did not end within the limit");
        }
    }
    if (status != 0) {
        throw std::runtime_error("cannot resolve " + host + ": " + ::gai_strerror(status));
    }
    std::string first;
    std::string address;
    for (const struct addrinfo* info = lookup->request.ar_result; info != nullptr; info = info->ai_next) {
        const std::string text = numericHost(info);
        if (text.empty()) continue;
        if (first.empty()) first = text;
        if (info->ai_family == AF_INET) {
            address = text;
            break;
        }
    }
    ::freeaddrinfo(lookup->request.ar_result);
    if (address.empty()) address = first;
    if (address.empty()) throw std::runtime_error("cannot resolve " + host + ": no address");
    return address;
}

}  // namespace platform

#pragma once
// Bounds one exchange with an outside party (the groupware, the mail server) as a whole. The
// network library's timeouts apply to each read and write alone, so a peer that sends one byte
// now and then keeps an exchange alive for ever; this object ends it when its limit has
// passed, whatever the peer does.
//
// While it lives, a real-time interval timer (SIGALRM) runs; when it fires, the socket that
// the exchange watches is shut down for reading and writing, so that every blocked or later
// read of the exchange ends at once. The owner then sees an error of the network library and
// asks expired() whether it was the limit. The web program serves one request on one thread
// and starts no other timer, so one deadline at a time is all there is; a second one while the
// first lives throws std::logic_error.
//
//   ExchangeDeadline deadline(seconds);
//   ... connect; deadline.watch(socketDescriptor); send; receive ...
//   if (deadline.expired()) { /* the limit passed */ }
#include <chrono>
#include <stdexcept>
#include <string>

namespace platform {

class ExchangeDeadline {
public:
    // Starts the timer: the exchange may last `seconds` (1 or more) from now.
    explicit ExchangeDeadline(int seconds);
    // The same with a limit in milliseconds (1 or more).
    explicit ExchangeDeadline(std::chrono::milliseconds limit);
    // Stops the timer and puts the earlier SIGALRM handling back.
    ~ExchangeDeadline();
    ExchangeDeadline(const ExchangeDeadline&) = delete;
    ExchangeDeadline& operator=(const ExchangeDeadline&) = delete;

    // The socket to shut down when the limit passes (-1: none). A socket given after the limit
    // passed is shut down at once.
    static void watch(int socketDescriptor);
    // Whether the limit passed.
    bool expired() const;
    // Time left, at least 1 ms (a zero timeout would mean "no timeout" to the HTTP library).
    std::chrono::milliseconds remaining() const;
    int seconds() const { return _seconds; }

    // Whether a deadline is running in this process.
    static bool active();
    // Time left of the running deadline, at least 1 ms; `otherwise` when none runs. For code
    // that has no hold of the deadline object (a connection made deep inside a session).
    static std::chrono::milliseconds activeRemaining(std::chrono::milliseconds otherwise);

private:
    int _seconds;  // the limit rounded up to whole seconds
    std::chrono::steady_clock::time_point _end;
};

// The numeric address (IPv4 preferred, as the network library connects) of `host`, resolved
// within `limit`: the resolver's own waits (seconds per server and try) are not bounded by any
// exchange limit, and a signal does not end them. A numeric host comes back as it is. Throws
// std::runtime_error naming the host when it does not resolve, and ResolveTimeout when the
// limit passed first. A lookup that passed the limit cannot be stopped; its small block stays
// with the resolver, which may still write into it, for the rest of the process.
struct ResolveTimeout : std::runtime_error {
    using std::runtime_error::runtime_error;
};
std::string resolveHostWithin(const std::string& host, std::chrono::milliseconds limit);

}  // namespace platform

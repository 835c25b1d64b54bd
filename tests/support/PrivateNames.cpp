/*
 * Isolates name resolution in the calling process. The process gets its own mount namespace, then
 * test-written hosts, nsswitch.conf and resolv.conf are bind-mounted over the system files.
 * UnansweredNameServer binds a UDP socket on port 53 of a loopback address derived from the
 * process id and never replies. Resolver queries therefore pile up in the socket queue while the
 * resolver waits for its timeouts; queries drains and counts them. noLeaksNow runs the leak
 * sanitizer on demand in builds that have it.
 */
#include "tests/support/PrivateNames.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
// The flag is set by GCC's __SANITIZE_ADDRESS__ or by clang's address_sanitizer feature; only then
// is the LSan interface included and called.
#define TESTSUPPORT_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESTSUPPORT_LEAK_CHECK 1
#endif
#endif
#ifdef TESTSUPPORT_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace testsupport {

std::string enterPrivateMountNamespace() {
    // The plain unshare needs the privilege to create mount namespaces; when it fails, the code
    // falls back to a new user namespace.
    if (::unshare(CLONE_NEWNS) != 0) {
        // Without the privilege: in a user namespace of its own, as the same user.
        const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return std::string("unshare(CLONE_NEWUSER | CLONE_NEWNS): ") + std::strerror(errno);
        }
        auto put = [](const char* path, const std::string& text) {
            const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
            const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) ::close(fd);
            return written;
        };
        // setgroups must be denied before an unprivileged process may write gid_map. Each map
        // sends the one id to itself, e.g. "1000 1000 1".
        if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", uid + " " + uid + " 1") ||
            !put("/proc/self/gid_map", gid + " " + gid + " 1")) {
            return std::string("user namespace mapping: ") + std::strerror(errno);
        }
    }
    // Making "/" recursively private keeps the later bind mounts from propagating to other
    // namespaces.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("mount(MS_PRIVATE): ") + std::strerror(errno);
    }
    return std::string();
}

namespace {

// errno is read inside, so this must be called straight after the failing call.
void failWith(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Mounts a file holding `text` (written below `dir`) over `target`.
void bindText(const TempDir& dir, const std::string& name, const std::string& text, const char* target) {
    const std::string source = dir / name;
    writeFile(source, text);
    // A bind mount needs an existing target, here a system file, which the written file then
    // covers.
    if (::mount(source.c_str(), target, nullptr, MS_BIND, nullptr) != 0) failWith(std::string("bind ") + target);
}

}  // namespace

UnansweredNameServer::UnansweredNameServer(const std::string& hosts, const std::string& resolverOptions) {
    const std::string refused = enterPrivateMountNamespace();
    if (!refused.empty()) throw std::runtime_error(refused);
    // A loopback address of this process's own (all of 127/8 is local), so that tests running
    // side by side never share port 53.
    _socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (_socket < 0) failWith("socket");
    const unsigned pid = static_cast<unsigned>(::getpid());
    for (unsigned attempt = 0;; ++attempt) {
        const unsigned n = pid + attempt * 7919;
        _address = "127.53." + std::to_string(n / 254 % 256) + "." + std::to_string(1 + n % 254);
        struct sockaddr_in server;
        std::memset(&server, 0, sizeof server);
        server.sin_family = AF_INET;
        server.sin_port = htons(53);
        ::inet_pton(AF_INET, _address.c_str(), &server.sin_addr);
        if (::bind(_socket, reinterpret_cast<struct sockaddr*>(&server), sizeof server) == 0) break;
        // Only EADDRINUSE leads to another address, with 21 tries at most (attempts 0 to 20).
        if (errno != EADDRINUSE || attempt == 20) failWith("bind " + _address + ":53");
    }
    bindText(_files, "hosts", hosts, "/etc/hosts");
    // Hosts are looked up in the file first and only then by DNS, so names not in `hosts` reach
    // the silent server.
    bindText(_files, "nsswitch.conf", "hosts: files dns\n", "/etc/nsswitch.conf");
    bindText(_files, "resolv.conf",
             "nameserver " + _address + "\n" + (resolverOptions.empty() ? "" : "options " + resolverOptions + "\n"),
             "/etc/resolv.conf");
}

UnansweredNameServer::~UnansweredNameServer() {
    if (_socket >= 0) ::close(_socket);
}

// Drains the queue without blocking, one datagram per recv, so a later call counts only newer
// queries. A datagram longer than 1024 bytes is truncated but still counted once.
int UnansweredNameServer::queries() {
    int count = 0;
    char datagram[1024];
    while (::recv(_socket, datagram, sizeof datagram, MSG_DONTWAIT) >= 0) ++count;
    return count;
}

bool noLeaksNow() {
#ifdef TESTSUPPORT_LEAK_CHECK
    // The recoverable check returns nonzero when leaks were found, and unlike the exit-time check
    // it can run several times.
    return __lsan_do_recoverable_leak_check() == 0;
#else
    return true;
#endif
}

}  // namespace testsupport

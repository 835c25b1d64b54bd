#pragma once
// Name resolution that a test decides alone, in a child process of the test: its own hosts
// file, and a DNS server that takes every query and answers none.
//
//   storagetest::spawn([] {
//       testsupport::UnansweredNameServer dns;           // this process only, from now on
//       ... resolve "mail.example.test": the resolver waits for its own timeouts ...
//       if (dns.queries() == 0) throw ...;               // the lookup did reach the server
//       if (!testsupport::noLeaksNow()) throw ...;
//   });
#include <string>

#include "tests/support/TempDir.h"

namespace testsupport {

// Gives the calling process a mount namespace of its own with private propagation, so that
// what it mounts from now on is seen by it alone (without the privilege, in a user namespace
// of its own, as the same user). Answers an empty text, or why it could not.
std::string enterPrivateMountNamespace();

// Replaces, for the calling process alone and for good, the files that name resolution reads:
// /etc/hosts holds `hosts` only, /etc/nsswitch.conf looks up hosts in that file and then by
// DNS, and /etc/resolv.conf names one DNS server, on a loopback address of its own, that
// receives every query and never answers (`resolverOptions`, e.g. "timeout:1 attempts:1",
// become its "options" line). Meant for a child process of the test. Throws
// std::runtime_error saying why it could not be set up.
class UnansweredNameServer {
public:
    explicit UnansweredNameServer(const std::string& hosts = "127.0.0.1 localhost\n",
                                  const std::string& resolverOptions = std::string());
    ~UnansweredNameServer();
    UnansweredNameServer(const UnansweredNameServer&) = delete;
    UnansweredNameServer& operator=(const UnansweredNameServer&) = delete;

    // The server's address, e.g. "127.53.4.17".
    const std::string& address() const { return _address; }
    // The queries received since the last call.
    int queries();

private:
    TempDir _files;
    std::string _address;
    int _socket = -1;
};

// In a sanitizer build: runs the leak checker now; a leak it finds is reported on stderr.
// Answers whether it found none (always true in other builds).
bool noLeaksNow();

}  // namespace testsupport

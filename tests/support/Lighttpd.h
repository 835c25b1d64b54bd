#pragma once
// lighttpd in the foreground with the project's configuration (deploy/lighttpd.conf.in) on a
// free loopback port, serving a docroot; stopped when the object goes.
//
//   testsupport::Lighttpd server(docroot);
//   server.port()      -> the port it listens on (127.0.0.1)
//   server.workDir()   -> its configuration, access log and standard error
#include <sys/types.h>

#include <string>

#include "tests/support/TempDir.h"

namespace testsupport {

// A port that nothing on 127.0.0.1 listens on just now (0 when none is found).
int freeLoopbackPort();
// True when something on 127.0.0.1 accepts a connection on `port`.
bool loopbackAccepts(int port);
// `text` with every `from` replaced by `to`.
std::string replaceAll(std::string text, const std::string& from, const std::string& to);

class Lighttpd {
public:
    static const char* const kProgram;  // "/usr/sbin/lighttpd"

    // Starts lighttpd and waits until it accepts connections; a port taken meanwhile is
    // tried again with another. Throws std::runtime_error with its messages when it does
    // not start.
    explicit Lighttpd(const std::string& docroot);
    ~Lighttpd();
    Lighttpd(const Lighttpd&) = delete;
    Lighttpd& operator=(const Lighttpd&) = delete;

    int port() const { return _port; }
    // The server's own files (configuration, access log, standard error).
    std::string workDir() const { return _work.path(); }

private:
    TempDir _work;
    int _port = 0;
    pid_t _pid = -1;
};

}  // namespace testsupport

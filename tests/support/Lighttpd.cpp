/*
 * Starts lighttpd in the foreground for a test, from the project's configuration template, on a
 * loopback port chosen just before the start, and stops it on destruction. The constructor fills
 * the template's placeholders and forks the server with both outputs in stderr.log. It then polls
 * until the port accepts a connection or the child exits. The port is only known to be free before
 * the server binds it, so an early exit leads to another port, up to five attempts.
 */
#include "tests/support/Lighttpd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/support/ServerProcess.h"

namespace testsupport {

const char* const Lighttpd::kProgram = "/usr/sbin/lighttpd";

// Binding to port 0 lets the kernel pick a free port, which getsockname reports. The socket is
// closed before returning, so the port is only free at that moment; 0 means any step failed.
int freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t length = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

// A completed connect means something listens; the connection is closed at once.
bool loopbackAccepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again. Example: replaceAll("a@X@b", "@X@", "1") gives "a1b".
    for (std::string::size_type at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

Lighttpd::Lighttpd(const std::string& docroot) {
    const std::string templateText = readFile(std::string(PALOMINE_SOURCE_DIR) + "/deploy/lighttpd.conf.in");
    // An empty read is treated as a missing template, before any attempt is made.
    if (templateText.empty()) throw std::runtime_error("deploy/lighttpd.conf.in is missing");
    // Attempts stop at the first server that accepts, which sets _pid, or after five tries.
    for (int attempt = 0; attempt < 5 && _pid <= 0; ++attempt) {
        _port = freeLoopbackPort();
        std::string conf = replaceAll(templateText, "@DOCROOT@", docroot);
        conf = replaceAll(conf, "@PORT@", std::to_string(_port));
        conf = replaceAll(conf, "@LOGDIR@", _work.path());
        conf = replaceAll(conf, "@TMPDIR@", _work.path());
        conf = replaceAll(conf, "@TZ@", "Asia/Tokyo");
        const std::string confPath = _work / "lighttpd.conf";
        writeFile(confPath, conf);
        const std::string errorLog = _work / "stderr.log";
        pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            int fd = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, STDOUT_FILENO);
                dup2(fd, STDERR_FILENO);
            }
            execl(kProgram, kProgram, "-D", "-f", confPath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Each attempt waits up to 10 seconds, checking every 20 ms. A child that exits meanwhile
        // is reaped through WNOHANG and ends the attempt early.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;  // ended (the port was taken): try another
                break;
            }
            if (loopbackAccepts(_port)) {
                _pid = pid;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A child still running but not accepting at the deadline is stopped before the next try;
        // a child that already exited was reaped and has pid -1.
        if (_pid <= 0 && pid > 0) stopChild(pid, false);
    }
    if (_pid <= 0) {
        // The message carries the last attempt's standard output and error.
        throw std::runtime_error("lighttpd did not start: " + readFile(_work / "stderr.log"));
    }
}

Lighttpd::~Lighttpd() {
    if (_pid > 0) stopChild(_pid, false);
}

}  // namespace testsupport

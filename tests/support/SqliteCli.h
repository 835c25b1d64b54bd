#pragma once
// The sqlite3 command-line program as an outside reader and writer of the program's database
// files: what the tests read through it does not pass through the program's own storage code.
#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// Runs /usr/bin/sqlite3 on `path` with one SQL text (or dot command) and answers what it
// printed: rows on lines, columns joined by '|', no header. Read-only unless `write` is set.
// A missing file reads as "(no file)" (the program would create it; the reader must not).
// Throws when sqlite3 cannot be run or ends with another status than 0.
inline std::string sqliteCli(const std::string& path, const std::string& sql, bool write = false) {
    if (!write && ::access(path.c_str(), F_OK) != 0) return "(no file)";
    std::vector<std::string> arguments = {"/usr/bin/sqlite3", "-batch", "-noheader", "-list"};
    if (!write) arguments.push_back("-readonly");
    arguments.push_back(path);
    arguments.push_back(sql);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(out[1], 1);
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("sqlite3 failed on " + path + ": " + sql);
    }
    return output;
}

// The hexadecimal digits (upper case, as SQLite's hex() writes them) of `bytes`.
inline std::string upperHex(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

}  // namespace testsupport

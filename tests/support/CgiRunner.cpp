/*
 * Builds CGI requests as environment maps, runs a program in a child process with pipes for its
 * standard input, output and error, and splits its output into header lines and body.
 * CgiRequest::get and post fill a fixed CGI environment, which tests then adjust with set, unset
 * and cookie. runProcess forks and execs the program, then uses poll on all three pipes until both
 * outputs close or the deadline passes. It then reaps the child and calls splitCgiOutput.
 * CgiRunner's constructor prepares an application directory and links the built program into it;
 * run execs that link from that directory.
 */
#include "tests/support/CgiRunner.h"
#include "tests/support/ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

// Works byte by byte; the cast to unsigned char keeps bytes above 127 out of the negative range
// that std::tolower does not accept.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A program of the build tree: the environment variable, or a search
// upwards from the test program for <build>/<relative>.
std::string findProgram(const char* envName, const std::string& relative) {
    // An empty variable counts as unset, so the search below still runs.
    if (const char* env = std::getenv(envName)) {
        if (*env) return env;
    }
    // Tries the test program's directory and at most two parents above it, and stops early when no
    // slash is left. Example: dir "/b/tests/unit" tries "/b/tests/unit/web/loomway", then
    // "/b/tests/web/loomway", then "/b/web/loomway".
    std::string dir = selfDir();
    for (int up = 0; up < 3 && !dir.empty(); ++up) {
        std::string candidate = dir + "/" + relative;
        // Only a file executable by this process counts as found.
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        std::string::size_type slash = dir.rfind('/');
        if (slash == std::string::npos) break;
        dir = dir.substr(0, slash);
    }
    // When the search fails, the bare relative path comes back, so a missing program only shows up
    // when something tries to execute it.
    return relative;
}

// Adds O_NONBLOCK to the existing flags instead of replacing them. The poll loop of runProcess
// needs reads and writes that return EAGAIN rather than block.
void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// ---- CgiRequest ----

CgiRequest CgiRequest::get(const std::string& query) {
    // Every request starts from this fixed environment, which names a loopback client and server
    // on port 80; tests change single variables afterwards.
    CgiRequest r;
    r.env["GATEWAY_INTERFACE"] = "CGI/1.1";
    r.env["SERVER_PROTOCOL"] = "HTTP/1.1";
    r.env["SERVER_SOFTWARE"] = "testsupport";
    r.env["REQUEST_METHOD"] = "GET";
    r.env["QUERY_STRING"] = query;
    r.env["HTTP_HOST"] = "127.0.0.1";
    r.env["SERVER_NAME"] = "127.0.0.1";
    r.env["SERVER_PORT"] = "80";
    r.env["REMOTE_ADDR"] = "127.0.0.1";
    r.env["SCRIPT_NAME"] = "/scripts/qovo/loomway.exe";
    // The "?query" suffix is added only for a non-empty query: get("page=cs") gives
    // "/scripts/qovo/loomway.exe?page=cs", and get() gives the bare script path.
    r.env["REQUEST_URI"] = "/scripts/qovo/loomway.exe" + (query.empty() ? std::string() : "?" + query);
    return r;
}

CgiRequest CgiRequest::post(const std::string& body, const std::string& query) {
    // Starting from the GET environment gives both methods the same base variables and the same
    // QUERY_STRING handling.
    CgiRequest r = get(query);
    r.env["REQUEST_METHOD"] = "POST";
    // The length is counted in bytes of the body; for example "a=1&b=2" gives "7".
    r.env["CONTENT_LENGTH"] = std::to_string(body.size());
    r.env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    r.body = body;
    return r;
}

CgiRequest& CgiRequest::cookie(const std::string& cookieText) { return set("HTTP_COOKIE", cookieText); }

// Returns *this so calls chain, e.g. CgiRequest::get().cookie("s=1").set("HTTPS", "on").
CgiRequest& CgiRequest::set(const std::string& name, const std::string& value) {
    env[name] = value;
    return *this;
}

// Erasing an absent name does nothing, so unset works whether or not the variable is present.
CgiRequest& CgiRequest::unset(const std::string& name) {
    env.erase(name);
    return *this;
}

// ---- CgiAnswer ----

std::vector<std::string> CgiAnswer::headerValues(const std::string& name) const {
    // Each line is split at its first colon, and lines without a colon are skipped. Names are
    // compared lowercased, and leading spaces of the value are dropped. Example: "Set-Cookie:
    // a=1" asked for as "set-cookie" yields "a=1", and "X-Empty:" yields an empty text.
    std::vector<std::string> values;
    for (const auto& line : headers) {
        std::string::size_type colon = line.find(':');
        if (colon == std::string::npos || lower(line.substr(0, colon)) != lower(name)) continue;
        std::string::size_type start = line.find_first_not_of(' ', colon + 1);
        values.push_back(start == std::string::npos ? std::string() : line.substr(start));
    }
    return values;
}

// An absent header and a header with an empty value both give an empty text; headerValues tells
// them apart.
std::string CgiAnswer::header(const std::string& name) const {
    std::vector<std::string> values = headerValues(name);
    return values.empty() ? std::string() : values.front();
}

// The three parsed fields are reset first so an answer can be split again. The output field itself
// is left alone, so answer.output may be passed in.
void splitCgiOutput(const std::string& output, CgiAnswer& answer) {
    answer.headers.clear();
    answer.body.clear();
    answer.hasEmptyLine = false;
    std::string::size_type start = 0;
    while (start < output.size()) {
        std::string::size_type end = output.find('\n', start);
        // When the output ends without a line feed, its last piece goes into headers, and
        // hasEmptyLine stays false with an empty body.
        if (end == std::string::npos) {
            answer.headers.push_back(output.substr(start));
            return;
        }
        std::string line = output.substr(start, end - start);
        // Strips one trailing carriage return, so "\r\n" and "\n" line ends both work, and a line
        // holding only "\r" counts as the empty line.
        if (!line.empty() && line[line.size() - 1] == '\r') line.erase(line.size() - 1);
        start = end + 1;
        // The first empty line ends the header; everything after it, including further empty
        // lines, is the body verbatim. Example: "A: 1\r\n\r\nhi\n" gives headers {"A: 1"},
        // hasEmptyLine true and body "hi\n".
        if (line.empty()) {
            answer.hasEmptyLine = true;
            answer.body = output.substr(start);
            return;
        }
        answer.headers.push_back(line);
    }
}

// ---- processes ----

CgiAnswer runProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     const std::string& input, int timeoutMs, const std::string& workDir) {
    // argv.at(0) throws std::out_of_range when argv is empty.
    return runProcess(argv.at(0), argv, env, input, timeoutMs, workDir);
}

CgiAnswer runProcess(const std::string& program, const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env, const std::string& input, int timeoutMs,
                     const std::string& workDir) {
    // Writing to a program that stopped reading must give EPIPE here, not end the tests.
    signal(SIGPIPE, SIG_IGN);

    // All ends are close-on-exec, so the child keeps only the copies dup2 places on 0, 1 and 2.
    // The program therefore sees end of input once the parent closes its own write end.
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // The argument and environment arrays are built before fork, so the child does no allocation,
    // only dup2, chdir, execve and _exit.
    ExecTexts envp = ExecTexts::environment(env);
    ExecTexts argp(argv);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Restores the default in the child, because an ignored SIGPIPE would survive execve into
        // the program.
        signal(SIGPIPE, SIG_DFL);
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // Exit code 126 means the working directory was unusable and 127 means execve failed, so
        // callers can tell these apart from the program's own codes.
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
        execve(program.c_str(), argp.data(), envp.data());
        _exit(127);
    }
    // Closes the parent's copies of the child's ends. Otherwise the output pipes would never
    // report end of file, because the parent would still hold writers.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    setNonBlocking(in[1]);
    setNonBlocking(out[0]);
    setNonBlocking(err[0]);

    CgiAnswer answer;
    std::size_t written = 0;
    int inFd = in[1];
    // With no input, standard input is closed at once, so the program reads end of file
    // immediately.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    int outFd = out[0], errFd = err[0];
    // One deadline covers the whole run. Each poll waits only for the time left, so repeated
    // wakeups never extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    // The loop ends only when both output pipes are closed, on end of file or a read error. An
    // open standard input alone does not keep it running.
    while (outFd >= 0 || errFd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // On timeout the child gets SIGKILL and collection stops; the descriptors still open are
        // closed below, and waitpid reaps the killed child.
        if (left.count() <= 0) {
            answer.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1;
        // Only open descriptors are polled. The index variables record which slot holds which
        // stream, and -1 marks a stream not polled this round.
        if (outFd >= 0) { fds[n] = {outFd, POLLIN, 0}; outIndex = n++; }
        if (errFd >= 0) { fds[n] = {errFd, POLLIN, 0}; errIndex = n++; }
        if (inFd >= 0) { fds[n] = {inFd, POLLOUT, 0}; inIndex = n++; }
        int rc = poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count()));
        // An interrupted poll is retried; any other poll failure ends collection with whatever was
        // read so far.
        if (rc < 0 && errno != EINTR) break;
        if (rc <= 0) continue;
        // Any event counts, including POLLERR after the program closed its input. The write then
        // fails with EPIPE, since SIGPIPE is ignored, and input is closed. A partial write
        // advances `written`, and the rest goes out on later rounds.
        if (inIndex >= 0 && fds[inIndex].revents) {
            ssize_t w = write(inFd, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            if ((w < 0 && errno != EAGAIN) || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        // Each open stream gets at most one read of up to 64 KiB per round, so large outputs
        // simply take more rounds. A return of zero (end of file) or an error other than EAGAIN
        // closes that stream.
        for (int which = 0; which < 2; ++which) {
            int index = which == 0 ? outIndex : errIndex;
            int& fd = which == 0 ? outFd : errFd;
            if (index < 0 || !fds[index].revents) continue;
            ssize_t r = read(fd, buffer, sizeof buffer);
            if (r > 0) {
                (which == 0 ? answer.output : answer.errors).append(buffer, static_cast<std::size_t>(r));
            } else if (r == 0 || errno != EAGAIN) {
                close(fd);
                fd = -1;
            }
        }
    }
    if (inFd >= 0) close(inFd);
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);

    int status = 0;
    // Retries on EINTR so the child is always reaped, including after a timeout kill.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // After a kill, exitCode stays -1 and signal holds the signal number; a timeout therefore
    // shows timedOut true with signal SIGKILL.
    if (WIFEXITED(status)) answer.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) answer.signal = WTERMSIG(status);
    // Only standard output is split; standard error stays whole in errors.
    splitCgiOutput(answer.output, answer);
    return answer;
}

// ---- CgiRunner ----

std::string CgiRunner::defaultProgram() { return findProgram("LOOMWAY_PROGRAM", "web/loomway"); }

std::string CgiRunner::defaultLayoutProgram() {
    return findProgram("LOOMSYNC_LAYOUT_PROGRAM", "deploy/loomsync-layout");
}

// _dir is already constructed when the body runs, so _appDir can be derived from it here. The
// application directory must be filled before the program link is placed in it.
CgiRunner::CgiRunner(CgiRunnerOptions options) {
    _program = options.program.empty() ? defaultProgram() : options.program;
    _appDir = _dir / "scripts/qovo";
    std::string layout = options.layoutProgram.empty() ? defaultLayoutProgram() : options.layoutProgram;
    if (options.layOut) {
        // The layout tool gets the log level, then any extra arguments, then the target directory
        // last, e.g. {layout, "--log-level", "TRACE", appDir}.
        std::vector<std::string> argv = {layout, "--log-level", options.logLevel};
        argv.insert(argv.end(), options.layoutArguments.begin(), options.layoutArguments.end());
        argv.push_back(_appDir);
        // The tool sees PATH only and gets 60 seconds. Any exit code other than 0, including -1
        // after a kill, makes the constructor throw with its error and standard output.
        std::map<std::string, std::string> env;
        if (const char* path = std::getenv("PATH")) env["PATH"] = path;
        CgiAnswer laidOut = runProcess(argv, env, std::string(), 60000);
        if (laidOut.exitCode != 0) {
            throw std::runtime_error("loomsync-layout failed (" + layout + "): " + laidOut.errors + laidOut.output);
        }
    } else {
        writeFile(_appDir + "/.keep", "");
    }
    // programPath becomes a symbolic link to the built program, so the program runs from inside
    // the tree as loomway.exe. If anything already exists at that path, symlink fails and the
    // constructor throws.
    if (symlink(_program.c_str(), programPath().c_str()) != 0) {
        throw std::runtime_error("cannot link " + programPath() + ": " + std::strerror(errno));
    }
}

// An existing "KEY=" line anywhere in the file is found only after a line feed, so the file's
// first line is never matched. Its content up to the next line feed is replaced. Otherwise the new
// line goes right after the 11-character "[SETTINGS]\n" header. Example: setSetting("LOG_LEVEL",
// "INFO") on "[SETTINGS]\nLOG_LEVEL=TRACE\n" gives "[SETTINGS]\nLOG_LEVEL=INFO\n".
void CgiRunner::setSetting(const std::string& key, const std::string& value) const {
    std::string text = readFile(settingsPath());
    const std::string line = key + "=" + value;
    std::string::size_type at = text.find("\n" + key + "=");
    if (at != std::string::npos) {
        text.replace(at + 1, text.find('\n', at + 1) - at - 1, line);
    } else {
        at = text.find("[SETTINGS]\n");
        if (at == std::string::npos) throw std::runtime_error("no [SETTINGS] in " + settingsPath());
        text.insert(at + 11, line + "\n");
    }
    writeFile(settingsPath(), text);
}

CgiAnswer CgiRunner::run(const CgiRequest& request) const { return run(request, programPath(), _appDir); }

CgiAnswer CgiRunner::run(const CgiRequest& request, const std::string& argv0, const std::string& workDir) const {
    // The request's entries take precedence. PATH, TZ and the sanitizer options are copied from
    // the test process only when the request does not set them, so a test can override them with
    // set.
    std::map<std::string, std::string> env = request.env;
    for (const char* name : {"PATH", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (env.count(name)) continue;
        if (const char* value = std::getenv(name)) env[name] = value;
    }
    // The executed file is always programPath(); argv0 changes only what the program sees as its
    // own name.
    return runProcess(programPath(), {argv0}, env, request.body, request.timeoutMs, workDir);
}

}  // namespace testsupport

// loomway in a real browser: headless Chromium, driven by Selenium (calendar_settings_walk.py),
// goes through lighttpd with the project's configuration to the built program in a laid-out
// install tree, with the stand-in groupware (demo data) and the stand-in authorisation relay.
//
// The fixture starts every server on 127.0.0.1 on a free port and stops them when the test
// ends, failed or not; the browser runs in its own process group, which is killed as a whole
// when the walk ends or runs out of time. Screenshots, the browser driver's log, the program's
// log and the web server's logs of the last run are kept in <build>/tests/browser-output.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CgiRunner.h"
#include "tests/support/RelayServer.h"
#include "tests/support/StandinServer.h"
#include "tests/support/TempDir.h"

namespace fs = boost::filesystem;

namespace {

const char kLighttpd[] = "/usr/sbin/lighttpd";
const char kPython[] = "/usr/bin/python3";  // Debian's, which has python3-selenium
const char kChromium[] = "/usr/bin/chromium";
const char kChromedriver[] = "/usr/bin/chromedriver";
const char kAppPath[] = "/scripts/qovo";
// The whole walk; each wait inside it is bounded much shorter.
const int kWalkTimeoutSeconds = 300;
const char kWaitSeconds[] = "30";

int freePort() {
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

bool accepts(int port) {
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
    for (std::string::size_type at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Ends a child: SIGTERM, a moment to go, then SIGKILL; the child is reaped.
void stopChild(pid_t pid, bool wholeGroup) {
    const pid_t target = wholeGroup ? -pid : pid;
    kill(target, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            if (wholeGroup) kill(target, SIGKILL);  // whatever the leader left behind
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(target, SIGKILL);
    waitpid(pid, &status, 0);
}

// lighttpd in the foreground with deploy/lighttpd.conf.in, on a free loopback port, serving
// `docroot`; stopped when the object goes.
class Lighttpd {
public:
    explicit Lighttpd(const std::string& docroot) {
        const std::string templateText = testsupport::readFile(std::string(PALOMINE_SOURCE_DIR) + "/deploy/lighttpd.conf.in");
        if (templateText.empty()) throw std::runtime_error("deploy/lighttpd.conf.in is missing");
        for (int attempt = 0; attempt < 5 && _pid <= 0; ++attempt) {
            _port = freePort();
            std::string conf = replaceAll(templateText, "@DOCROOT@", docroot);
            conf = replaceAll(conf, "@PORT@", std::to_string(_port));
            conf = replaceAll(conf, "@LOGDIR@", _work.path());
            conf = replaceAll(conf, "@TMPDIR@", _work.path());
            conf = replaceAll(conf, "@TZ@", "Asia/Tokyo");
            const std::string confPath = _work / "lighttpd.conf";
            testsupport::writeFile(confPath, conf);
            const std::string errorLog = _work / "stderr.log";
            pid_t pid = fork();
            if (pid < 0) throw std::runtime_error("fork failed");
            if (pid == 0) {
                int fd = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) {
                    dup2(fd, STDOUT_FILENO);
                    dup2(fd, STDERR_FILENO);
                }
                execl(kLighttpd, kLighttpd, "-D", "-f", confPath.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    pid = -1;  // ended (the port was taken): try another
                    break;
                }
                if (accepts(_port)) {
                    _pid = pid;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (_pid <= 0 && pid > 0) stopChild(pid, false);
        }
        if (_pid <= 0) {
            throw std::runtime_error("lighttpd did not start: " + testsupport::readFile(_work / "stderr.log"));
        }
    }
    ~Lighttpd() {
        if (_pid > 0) stopChild(_pid, false);
    }
    Lighttpd(const Lighttpd&) = delete;
    Lighttpd& operator=(const Lighttpd&) = delete;

    int port() const { return _port; }
    // The server's own files (configuration, access log, standard error).
    std::string workDir() const { return _work.path(); }

private:
    testsupport::TempDir _work;
    int _port = 0;
    pid_t _pid = -1;
};

struct WalkResult {
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;
    std::string output;
};

// Runs the walk script in a process group of its own with its output in `logPath`; when it
// ends or its time is up, the whole group (browser driver and browser included) goes.
WalkResult runWalk(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   const std::string& logPath, int timeoutSeconds) {
    std::vector<std::string> envTexts;
    for (const auto& kv : env) envTexts.push_back(kv.first + "=" + kv.second);
    std::vector<char*> envp;
    for (auto& t : envTexts) envp.push_back(&t[0]);
    envp.push_back(nullptr);
    std::vector<std::string> args(argv);
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(&a[0]);
    argp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        int in = open("/dev/null", O_RDONLY);
        int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    setpgid(pid, pid);  // also here, so that the group exists whichever side runs first

    WalkResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ended) {
        kill(-pid, SIGKILL);  // a browser process the script left behind
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    } else {
        result.timedOut = true;
        stopChild(pid, true);
    }
    result.output = testsupport::readFile(logPath);
    return result;
}

void copyIfPresent(const std::string& from, const std::string& to) {
    boost::system::error_code ignored;
    if (fs::exists(from, ignored)) fs::copy_file(from, to, fs::copy_option::overwrite_if_exists, ignored);
}

// The walk's own account of what failed: its "FAILED at step ..." line, or its last line.
std::string failureLine(const std::string& output) {
    std::string::size_type at = output.find("FAILED at step");
    if (at == std::string::npos) {
        std::string::size_type end = output.find_last_not_of('\n');
        if (end == std::string::npos) return "(no output)";
        at = output.rfind('\n', end);
        at = at == std::string::npos ? 0 : at + 1;
    }
    return output.substr(at, output.find('\n', at) - at);
}

std::string missingTools() {
    std::string missing;
    for (const char* tool : {kLighttpd, kPython, kChromium, kChromedriver}) {
        if (access(tool, X_OK) != 0) missing += std::string(" ") + tool;
    }
    return missing;
}

}  // namespace

// An administrator logs in first (that brings the groupware's users in), logs out; a user logs
// in, changes the time zone and the target, saves, sees the notice and, after a reload, the
// stored values; then authorises Google through the relay and comes back authorised.
TEST(BrowserWalk, LoginCalendarSettingsAndGoogleAuthorisation) {
    const std::string missing = missingTools();
    ASSERT_TRUE(missing.empty()) << "not installed:" << missing << " (scripts/install-deps.sh installs them)";

    const std::string outputDir = BROWSER_OUTPUT_DIR;
    fs::create_directories(outputDir);
    // Only the files of the last run stay.
    for (fs::directory_iterator it(outputDir), end; it != end; ++it) {
        const std::string extension = it->path().extension().string();
        if (extension == ".png" || extension == ".html" || extension == ".log") fs::remove(it->path());
    }

    testsupport::StandinOptions groupwareOptions;
    groupwareOptions.program = PALVEX_STANDIN_PROGRAM;
    groupwareOptions.dataFile = std::string(PALOMINE_SOURCE_DIR) + "/standin/demo-data.json";
    testsupport::StandinServer groupware(groupwareOptions);

    testsupport::RelayOptions relayOptions;
    relayOptions.program = RELAY_STANDIN_PROGRAM;
    testsupport::RelayServer relay(relayOptions);

    testsupport::CgiRunnerOptions treeOptions;
    treeOptions.program = LOOMWAY_PROGRAM;
    treeOptions.layoutProgram = LOOMSYNC_LAYOUT_PROGRAM;
    treeOptions.logLevel = "DEBUG";
    treeOptions.layoutArguments = {"--host-uri",         groupware.baseUrl(),
                                   "--relay-base-url",   relay.baseUrl(),
                                   "--oauth-cipher-key", relay.key(),
                                   "--callback-scheme",  "http",
                                   "--administrators",   groupware.administrators()};
    testsupport::CgiRunner tree(treeOptions);
    // The tree holds the program at <docroot>/scripts/qovo, where the groupware links to it.
    const std::string app = tree.appDir();
    const std::string docroot = app.substr(0, app.size() - std::string(kAppPath).size());
    Lighttpd server(docroot);

    const std::string baseUrl =
        "http://127.0.0.1:" + std::to_string(server.port()) + std::string(kAppPath) + "/loomway.exe";
    testsupport::TempDir home;
    std::map<std::string, std::string> env = {
        {"PATH", "/usr/bin:/bin"}, {"HOME", home.path()}, {"LANG", "C.UTF-8"}, {"TZ", "Asia/Tokyo"},
        {"TMPDIR", home.path()},  {"PYTHONIOENCODING", "utf-8"}};
    const WalkResult walk = runWalk({kPython, "-I", "-u", BROWSER_SCRIPT,
                                     "--base-url", baseUrl,
                                     "--relay-url", relay.baseUrl(),
                                     "--output-dir", outputDir,
                                     "--admin", "sato:sato-pass",
                                     "--user", "suzuki:suzuki-pass",
                                     "--chromium", kChromium,
                                     "--chromedriver", kChromedriver,
                                     "--timeout", kWaitSeconds},
                                    env, outputDir + "/walk.log", kWalkTimeoutSeconds);

    copyIfPresent(tree.logPath(), outputDir + "/loomway.log");
    copyIfPresent(server.workDir() + "/access.log", outputDir + "/lighttpd-access.log");
    copyIfPresent(server.workDir() + "/stderr.log", outputDir + "/lighttpd-stderr.log");

    std::cout << "---- browser walk (" << outputDir << "/walk.log) ----\n" << walk.output;
    std::cout << "---- outputs in " << outputDir << " ----\n";
    for (fs::directory_iterator it(outputDir), end; it != end; ++it) {
        if (it->path().extension() == ".png") std::cout << "screenshot: " << it->path().string() << "\n";
    }
    std::cout << std::flush;

    // The program runs with the sanitizers in the test build; what they report while serving
    // the walk reaches the web server's standard error.
    const std::string serverErrors = testsupport::readFile(server.workDir() + "/stderr.log");
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
        EXPECT_EQ(std::string::npos, serverErrors.find(report))
            << "a sanitizer reported while the program served the walk; see " << outputDir
            << "/lighttpd-stderr.log:\n" << serverErrors;
    }

    ASSERT_FALSE(walk.timedOut) << "the browser walk did not end within " << kWalkTimeoutSeconds << " s";
    ASSERT_EQ(0, walk.signal) << "the browser walk was ended by a signal";
    ASSERT_EQ(0, walk.exitCode) << "the browser walk failed (exit code 1: a step failed, 3: Selenium or "
                                   "the browser could not be started): "
                                << failureLine(walk.output) << " (its whole output is above)";

    // The relay saw exactly the one grant, for this program.
    const std::vector<testsupport::RelayIssued> issued = relay.issued();
    ASSERT_EQ(1u, issued.size());
    EXPECT_EQ("grant", issued[0].decision);
    EXPECT_EQ(0u, issued[0].callback.find(baseUrl + "?")) << issued[0].callback;
}

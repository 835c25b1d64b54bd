// loomway in a real browser: headless Chromium, driven by Selenium (calendar_settings_walk.py),
// goes through lighttpd with the project's configuration to the built program in a laid-out
// install tree, with the stand-in groupware (demo data) and the stand-in authorisation relay.
//
// The fixture starts every server on 127.0.0.1 on a free port and stops them when the test
// ends, failed or not; the browser runs in its own process group, which is killed as a whole
// when the walk ends or runs out of time. Screenshots, the browser driver's log, the program's
// log and the web server's logs of the last run are kept in <build>/tests/browser-output.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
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
#include "tests/support/Lighttpd.h"
#include "tests/support/RelayServer.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/StandinServer.h"
#include "tests/support/TempDir.h"

namespace fs = boost::filesystem;

namespace {

using testsupport::Lighttpd;
using testsupport::stopChild;

const char* const kLighttpd = Lighttpd::kProgram;
const char kPython[] = "/usr/bin/python3";  // Debian's, which has python3-selenium
const char kChromium[] = "/usr/bin/chromium";
const char kChromedriver[] = "/usr/bin/chromedriver";
const char kAppPath[] = "/scripts/qovo";
// The whole walk; each wait inside it is bounded much shorter.
const int kWalkTimeoutSeconds = 300;
const char kWaitSeconds[] = "30";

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
    testsupport::ExecTexts envp = testsupport::ExecTexts::environment(env);
    testsupport::ExecTexts argp(argv);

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
        execve(argv[0].c_str(), argp.data(), envp.data());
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

// Lays out an install tree with `treeOptions` and the [SETTINGS] values `settings`, serves it
// through lighttpd and runs the walk `script` against it with the browser arguments and
// `arguments`; the program's and the web server's logs are kept in `outputDir` beside the
// walk's. What a sanitizer reported while the program served the walk fails the test.
// `baseUrl` gets the program's address.
WalkResult walkThroughLighttpd(const testsupport::CgiRunnerOptions& treeOptions, const std::string& script,
                               const std::vector<std::string>& arguments, const std::string& outputDir,
                               std::string& baseUrl, const std::map<std::string, std::string>& settings = {}) {
    testsupport::CgiRunner tree(treeOptions);
    for (const auto& setting : settings) tree.setSetting(setting.first, setting.second);
    // The tree holds the program at <docroot>/scripts/qovo, where the groupware links to it.
    const std::string app = tree.appDir();
    const std::string docroot = app.substr(0, app.size() - std::string(kAppPath).size());
    Lighttpd server(docroot);

    baseUrl = "http://127.0.0.1:" + std::to_string(server.port()) + std::string(kAppPath) + "/loomway.exe";
    testsupport::TempDir home;
    std::map<std::string, std::string> env = {
        {"PATH", "/usr/bin:/bin"}, {"HOME", home.path()}, {"LANG", "C.UTF-8"}, {"TZ", "Asia/Tokyo"},
        {"TMPDIR", home.path()},  {"PYTHONIOENCODING", "utf-8"}};
    std::vector<std::string> argv = {kPython,        "-I",       "-u",           script,
                                     "--base-url",   baseUrl,    "--output-dir", outputDir,
                                     "--chromium",   kChromium,  "--chromedriver", kChromedriver,
                                     "--timeout",    kWaitSeconds};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const WalkResult walk = runWalk(argv, env, outputDir + "/walk.log", kWalkTimeoutSeconds);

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
    return walk;
}

// The walk ended by itself, within its time, with success.
void expectWalkPassed(const WalkResult& walk) {
    ASSERT_FALSE(walk.timedOut) << "the browser walk did not end within " << kWalkTimeoutSeconds << " s";
    ASSERT_EQ(0, walk.signal) << "the browser walk was ended by a signal";
    ASSERT_EQ(0, walk.exitCode) << "the browser walk failed (exit code 1: a step failed, 3: Selenium or "
                                   "the browser could not be started): "
                                << failureLine(walk.output) << " (its whole output is above)";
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
    std::string baseUrl;
    const WalkResult walk = walkThroughLighttpd(treeOptions, BROWSER_SCRIPT,
                                                {"--relay-url", relay.baseUrl(), "--admin", "sato:sato-pass",
                                                 "--user", "suzuki:suzuki-pass"},
                                                outputDir, baseUrl);
    ASSERT_NO_FATAL_FAILURE(expectWalkPassed(walk));

    // The relay saw exactly the one grant, for this program.
    const std::vector<testsupport::RelayIssued> issued = relay.issued();
    ASSERT_EQ(1u, issued.size());
    EXPECT_EQ("grant", issued[0].decision);
    EXPECT_EQ(0u, issued[0].callback.find(baseUrl + "?")) << issued[0].callback;
}

namespace {

// Organizations that test how the user list carries what the groupware sent: one named with
// DEL (U+007F), one whose id holds a CR with one member, one with a Japanese id (ソ and 表 end
// in the byte 0x5C in Shift-JIS) with three members, and one whose id holds Japanese and a CR
// with one member.
const char kOddOrganizations[] = R"({
  "administrators": ["sato"],
  "organizations": [
    {"id": "1", "name": "本社", "parent": ""},
    {"id": "2", "name": "営業\u007f部", "parent": "1"},
    {"id": "9\r9", "name": "改行組織", "parent": "1"},
    {"id": "表営業ソ", "name": "第二営業部", "parent": "1"},
    {"id": "開\r発", "name": "開発改行", "parent": "1"}
  ],
  "users": [
    {"id": "1", "login_name": "sato", "password": "sato-pass", "name": "佐藤 一郎", "organizations": ["1"]},
    {"id": "2", "login_name": "suzuki", "password": "suzuki-pass", "name": "鈴木 花子", "organizations": ["2"]},
    {"id": "7", "login_name": "ito", "password": "ito-pass", "name": "伊藤 三郎", "organizations": ["9\r9"]},
    {"id": "11", "login_name": "yamada", "password": "yamada-pass", "name": "山田 太郎", "organizations": ["表営業ソ"]},
    {"id": "12", "login_name": "nakamura", "password": "nakamura-pass", "name": "中村 次郎", "organizations": ["表営業ソ"]},
    {"id": "13", "login_name": "kobayashi", "password": "kobayashi-pass", "name": "小林 三郎", "organizations": ["表営業ソ"]},
    {"id": "14", "login_name": "kaihatsu", "password": "kaihatsu-pass", "name": "開発 四郎", "organizations": ["開\r発"]}
  ]
})";

}  // namespace

// The administrator's user list with those organizations (user_list_walk.py), two users a
// page: the selector shows every name and id as the groupware wrote it, the organization with
// the CR in its id shows its member, keeps it when the page is opened with it, and takes a
// status change; the organization with the Japanese id shows its members and its page bar
// moves within it, chosen in the selector and opened by address; the member of the one with
// Japanese and a CR in its id is switched on.
TEST(BrowserWalk, UserListKeepsOrganizationNamesAndIdsAsTheGroupwareSentThem) {
    const std::string missing = missingTools();
    ASSERT_TRUE(missing.empty()) << "not installed:" << missing << " (scripts/install-deps.sh installs them)";
    const std::string outputDir = std::string(BROWSER_OUTPUT_DIR) + "/user-list";
    fs::remove_all(outputDir);
    fs::create_directories(outputDir);

    testsupport::TempDir data;
    testsupport::writeFile(data / "groupware.json", kOddOrganizations);
    testsupport::StandinOptions groupwareOptions;
    groupwareOptions.program = PALVEX_STANDIN_PROGRAM;
    groupwareOptions.dataFile = data / "groupware.json";
    testsupport::StandinServer groupware(groupwareOptions);

    testsupport::CgiRunnerOptions treeOptions;
    treeOptions.program = LOOMWAY_PROGRAM;
    treeOptions.layoutProgram = LOOMSYNC_LAYOUT_PROGRAM;
    treeOptions.logLevel = "DEBUG";
    treeOptions.layoutArguments = {"--host-uri", groupware.baseUrl(), "--administrators", "sato"};
    std::string baseUrl;
    const WalkResult walk = walkThroughLighttpd(treeOptions, USER_LIST_SCRIPT, {"--admin", "sato:sato-pass"},
                                                outputDir, baseUrl, {{"ADMIN_USER_LIST_PAGE_SHOW_NUM", "2"}});
    ASSERT_NO_FATAL_FAILURE(expectWalkPassed(walk));
}

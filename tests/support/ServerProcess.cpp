/*
 * Launches helper server programs for tests and tears them down again. A ServerProcess makes its
 * own temporary work directory when constructed; start spawns the program with its standard output
 * discarded, then polls both the child's exit status and the port file in that directory until the
 * program writes a positive port number there. stop, which the destructor and start's failure path
 * also call, sends SIGTERM, escalates to SIGKILL, reaps the child and deletes the directory.
 * findBuildProgram finds server programs relative to the test executable, and ExecTexts turns
 * string vectors into the char* arrays that spawn calls take.
 */
#include "tests/support/ServerProcess.h"

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = boost::filesystem;

namespace testsupport {

std::string selfDir() {
    char buf[4096];
    // readlink does not add a terminating NUL, so n sets the string's length; a failure or empty
    // result falls back to the current directory ".".
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    return fs::path(std::string(buf, static_cast<size_t>(n))).parent_path().string();
}

std::string findBuildProgram(const char* envName, const std::string& relative) {
    if (const char* env = std::getenv(envName)) return env;
    // Test programs live in <build>/tests (or below), the servers elsewhere in <build>.
    fs::path dir(selfDir());
    // Tries the test program's directory and at most two parents: for a program in
    // <build>/tests/unit that is tests/unit, tests and <build>.
    for (int up = 0; up < 3 && !dir.empty(); ++up, dir = dir.parent_path()) {
        fs::path candidate = dir / relative;
        if (fs::exists(candidate)) return candidate.string();
    }
    // When nothing is found, this path is returned even though it does not exist, so the later
    // spawn error names it.
    return (fs::path(selfDir()).parent_path() / relative).string();
}

ExecTexts::ExecTexts(std::vector<std::string> texts) : _texts(std::move(texts)) {
    // The pointers aim into each string's own buffer, which stays in place when the vector of
    // strings is moved, so a moved ExecTexts keeps a valid array.
    for (auto& t : _texts) _pointers.push_back(&t[0]);
    _pointers.push_back(nullptr);
}

ExecTexts ExecTexts::environment(const std::map<std::string, std::string>& env) {
    std::vector<std::string> texts;
    for (const auto& kv : env) texts.push_back(kv.first + "=" + kv.second);
    return ExecTexts(std::move(texts));
}

void stopChild(pid_t pid, bool wholeGroup) {
    // A negative pid makes kill signal every process in the group whose id is pid.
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
    // After 5 seconds the child is killed, and the blocking waitpid reaps it.
    kill(target, SIGKILL);
    waitpid(pid, &status, 0);
}

ServerProcess::ServerProcess(std::string name) : _name(std::move(name)) {
    // A separate directory for each object keeps tests that run side by side from reading each
    // other's port file.
    fs::path work = fs::temp_directory_path() / fs::unique_path(_name + "-%%%%-%%%%-%%%%");
    fs::create_directories(work);
    _workDir = work.string();
    _portFile = (work / "port").string();
}

ServerProcess::~ServerProcess() { stop(); }

void ServerProcess::start(const std::vector<std::string>& args) {
    try {
        ExecTexts argv(args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard error is inherited, so the program's own messages reach the test log that the
        // "see its messages above" error points to.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
        _pid = pid;

        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (_port == 0) {
            int status = 0;
            if (waitpid(_pid, &status, WNOHANG) == _pid) {
                // The child has already been reaped here, so the pid is cleared before stop runs
                // in the catch block.
                _pid = -1;
                throw std::runtime_error(_name + " ended before it listened (see its messages above)");
            }
            std::ifstream in(_portFile);
            int port = 0;
            // A missing or still-empty file fails the read, and the loop polls again after 10 ms.
            if (in >> port && port > 0) {
                _port = port;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(_name + " did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } catch (...) {
        // Kills a spawned child and removes the work directory before the exception goes on.
        stop();
        throw;
    }
}

void ServerProcess::stop() {
    if (_pid > 0) {
        kill(_pid, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(_pid, SIGKILL);
                waitpid(_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A sanitizer report or a crash in the server shows here, not in the test's own result.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::fprintf(stderr, "%s (pid %d) ended abnormally: status 0x%x\n", _name.c_str(), _pid, status);
        _pid = -1;
    }
    // Clearing the path makes a second stop, such as the destructor after an explicit stop, do
    // nothing.
    if (!_workDir.empty()) {
        boost::system::error_code ec;
        fs::remove_all(_workDir, ec);
        _workDir.clear();
    }
}

}  // namespace testsupport

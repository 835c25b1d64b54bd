#pragma once
// Runs a helper server program for a test: started with `--port 0 --port-file FILE` (the
// program chooses a free port and writes it there), waited for until the port file holds
// the port, and stopped when the object goes.
//
//   testsupport::ServerProcess server("palvex-standin");
//   server.start({program, "--data", file, "--port", "0", "--port-file", server.portFile()});
//   server.port()
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// The directory of the running program (the test executable).
std::string selfDir();

// The program `relative` of the build tree (e.g. "standin/palvex-standin"): the value of the
// environment variable `envName` when set, else the first <dir>/<relative> found going up
// from the test program's directory, else the one beside the test program's directory.
std::string findBuildProgram(const char* envName, const std::string& relative);

// Texts in the null-ended `char*` array form that execve and posix_spawn take; the object
// owns the texts, so the array stays valid while it lives.
class ExecTexts {
public:
    explicit ExecTexts(std::vector<std::string> texts);
    // An environment: every "NAME=value".
    static ExecTexts environment(const std::map<std::string, std::string>& env);
    ExecTexts(const ExecTexts&) = delete;
    ExecTexts& operator=(const ExecTexts&) = delete;
    ExecTexts(ExecTexts&&) = default;

    char** data() { return _pointers.data(); }

private:
    std::vector<std::string> _texts;
    std::vector<char*> _pointers;
};

// Ends a child: SIGTERM (to its whole process group when `wholeGroup`), a moment to go,
// then SIGKILL; the child is reaped.
void stopChild(pid_t pid, bool wholeGroup);

class ServerProcess {
public:
    // `name` is the program's name in messages. Makes a fresh work directory.
    explicit ServerProcess(std::string name);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The file to name after --port-file.
    const std::string& portFile() const { return _portFile; }
    const std::string& workDir() const { return _workDir; }

    // Starts args[0] with the arguments (standard output to /dev/null) and waits up to 20
    // seconds for the port file; throws std::runtime_error when the program ends first or
    // does not start. On failure the program is stopped.
    void start(const std::vector<std::string>& args);
    int port() const { return _port; }

    // Stops the program (SIGTERM, SIGKILL after 10 seconds; an abnormal end is reported on
    // standard error) and removes the work directory. Also done by the destructor.
    void stop();

private:
    std::string _name;
    std::string _workDir;
    std::string _portFile;
    int _pid = -1;
    int _port = 0;
};

}  // namespace testsupport

#pragma once
// The remote module: the code of the web program that talks to other machines (the groupware
// client and the sending of alert mail), built as a module of its own, loomway-remote.so,
// that lies beside the program file. It is loaded on first use, with the HTTP, XML, mail and
// TLS libraries beneath it, so a request that talks to neither (the login page) does not pay
// for loading and binding those libraries.
//
// Only the web program itself calls it; tests and the other programs link that code directly.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

// The file name of the module, looked for in the directory of the running program file (the
// target of /proc/self/exe: a program started through a link still finds its own module).
extern const char* const kRemoteModuleFileName;

// A module that is missing, of another build, cannot be loaded or lacks an entry: a fault of
// the installation, not of the request or of the groupware. It is deliberately no
// Norvane::Exception, so that no caller takes it for a refused login or a page's own error:
// it goes through to the front controller, which answers with the error page.
class RemoteModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The address of the module's symbol `name` (an extern "C" entry), loading the module on the
// first call. Throws RemoteModuleError (after an error line in the log) when the module
// cannot be loaded or lacks the symbol.
void* remoteModuleSymbol(const char* name);

// What the build recorded of the module that the program was built with.
struct RemoteModuleRecord {
    std::string buildId;        // its GNU build id, in lower-case hex
    std::uint64_t size = 0;     // its size in bytes
    std::uint64_t digest = 0;   // platform::ContentDigest of its whole contents
};

// Opens the module file at `path` once and loads that same file, after checking it through the
// opened descriptor: a regular file (no link is followed), of the build `expected` names, of
// its size and digest. A file moved over `path` meanwhile is not what gets loaded. `program`
// names the program in the log lines. Returns the module's handle; throws RemoteModuleError
// (after an error line in the log) when the file is refused or cannot be loaded.
void* loadRemoteModuleFile(const std::string& path, const RemoteModuleRecord& expected, const std::string& program);

// For tests: called with the name of each step of loadRemoteModuleFile ("checked": the file
// passed every check and is about to be loaded), so that a test can act between two steps.
// Empty (the default): nothing is called.
void setRemoteModuleStepHookForTesting(std::function<void(const std::string&)> hook);

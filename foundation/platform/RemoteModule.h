#pragma once
// The remote module: the code of the web program that talks to other machines (the groupware
// client and the sending of alert mail), built as a module of its own, loomway-remote.so,
// that lies beside the program file. It is loaded on first use, with the HTTP, XML, mail and
// TLS libraries beneath it, so a request that talks to neither (the login page) does not pay
// for loading and binding those libraries.
//
// Only the web program itself calls it; tests and the other programs link that code directly.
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

#pragma once
// The remote module: the code of the web program that talks to other machines (the groupware
// client and the sending of alert mail), built as a module of its own, loomway-remote.so,
// that lies beside the program file. It is loaded on first use, with the HTTP, XML, mail and
// TLS libraries beneath it, so a request that talks to neither (the login page) does not pay
// for loading and binding those libraries.
//
// Only the web program itself calls it; tests and the other programs link that code directly.
#include <string>

// The file name of the module, looked for in the directory of the running program file (the
// target of /proc/self/exe: a program started through a link still finds its own module).
extern const char* const kRemoteModuleFileName;

// The address of the module's symbol `name` (an extern "C" entry), loading the module on the
// first call. Throws Norvane::Exception (after an error line in the log) when the module
// cannot be loaded or lacks the symbol.
void* remoteModuleSymbol(const char* name);

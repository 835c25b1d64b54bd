#pragma once
// kestrup, the product's setup program: warns when the product's service is already installed,
// then runs the two installer packages that lie below the program's directory, the second only
// when the first succeeded, and tells the user in message boxes how far it got.
#include <string>
#include <vector>

#include "setup/win32/Win32.h"

namespace kestrup {

using win32::HINSTANCE;

// The product's Win32 service.
extern const char* const kServiceName;         // "loomsync_ovo_srv"
// The packages, relative to the program's directory.
extern const char* const kFirstPackage;        // "msi/kestrup.msi"
extern const char* const kSecondPackage;       // "msi/kestrup2.msi"
// The installer program.
extern const char* const kInstallerProgram;    // "msiexec"
// The caption of every message box.
extern const char* const kCaption;             // "Palomine"
// The size of the program-path buffer and of the parameter buffer, terminator included.
constexpr std::size_t kPathBufferSize = 1024;

// The messages, in Shift-JIS.
const std::string& messageServiceExists();      // A: warning before an update
const std::string& messageFirstInstalled();     // B: the first package is installed
const std::string& messageDoneServiceExisted(); // C: both installed, the service existed
const std::string& messageDoneNewInstall();     // D: both installed, a new installation

// Whether a Win32 service named "loomsync_ovo_srv" (compared with case) is installed. Lists
// every service name and display name to the debugger output until it is found. False when the
// service list cannot be opened or read.
bool IsServiceInstalled();

// The installer's arguments for a package: "/I" and the package's full path, as one argument
// each (the Windows parameter text "/I \"<path>\"").
std::vector<std::string> msiArguments(const std::string& packagePath);

// The full path of a package given relative to the directory of `modulePath`; empty when it
// would not fit the path buffer or the parameter buffer.
std::string packagePath(const std::string& modulePath, const std::string& relativePath);

// Runs the installer for the package `relativePath` below the program's directory and waits for
// it. True only when the installer started, ran to its end and exited with code 0.
bool RunMsiPackage(const char* relativePath, HINSTANCE instance);

// The whole setup run; always answers 0.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, char* commandLine, int showCommand);

}  // namespace kestrup

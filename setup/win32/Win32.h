#pragma once
// The few Windows interfaces the setup program talks to, as a small layer of our own so that
// the program builds and runs on Linux:
//
//   - the Service Control Manager's list of Win32 services: the systemd service units found in
//     the directories of $KESTRUP_SERVICE_DIRS (colon-separated), by default
//     /etc/systemd/system, /run/systemd/system, /lib/systemd/system and
//     /usr/lib/systemd/system. A unit file "NAME.service" is the service NAME; its display name
//     is the Description= of the unit, else NAME. When none of the directories can be opened the
//     manager "cannot be opened" (the counterpart of a user without administrator rights).
//   - message boxes: shown on standard error (the Shift-JIS text converted to UTF-8 for the
//     terminal) and, when $KESTRUP_MESSAGE_LOG names a file, appended to it with the raw text.
//     The boxes of the setup program carry an OK button only, so a box answers IDOK at once and
//     never waits on a terminal.
//   - the debugger output: appended to the file named by $KESTRUP_DEBUG_OUTPUT, else dropped
//     (no debugger attached).
//   - starting the installer and waiting for it: the program named by $KESTRUP_MSIEXEC, else the
//     given name looked up on PATH, started directly with an argument vector (never through a
//     shell, so no path can turn into a command) and awaited to its exit.
//   - the program's own path: /proc/self/exe.
#include <string>
#include <vector>

namespace win32 {

// The program's instance handle; the setup program only passes it along.
using HINSTANCE = void*;

// Message box styles and the answer of an OK box.
constexpr unsigned MB_OK = 0x00000000u;
constexpr unsigned MB_ICONWARNING = 0x00000030u;
constexpr unsigned MB_ICONINFORMATION = 0x00000040u;
constexpr int IDOK = 1;

// One entry of the service list.
struct ServiceEntry {
    std::string serviceName;
    std::string displayName;
};

// The installed Win32 services, ordered by service name, into `services`. False (and an empty
// list) when the service manager cannot be opened or its list cannot be read.
bool enumWin32Services(std::vector<ServiceEntry>& services);

// Writes `text` to the debugger output.
void outputDebugString(const char* text);

// Shows `text` (Shift-JIS) in a message box with `caption` and the style `type`; answers the
// button that closed it.
int messageBox(const std::string& text, const std::string& caption, unsigned type);

// The full path of the running program; empty when it cannot be read.
std::string getModuleFileName();

// The file-name part of `path`: what follows its last path separator, or all of it.
std::string::size_type pathFindFileName(const std::string& path);

// How a run of another program ended.
enum class RunOutcome {
    NotStarted,  // the program could not be found or started
    NoExitCode,  // it started but ended without an exit code (killed by a signal)
    Exited       // it ran to its end; the exit code is set
};

// Starts `file` with `arguments` (argv[1..]) and waits without a time limit for it to end.
RunOutcome runProgramAndWait(const std::string& file, const std::vector<std::string>& arguments, int& exitCode);

}  // namespace win32

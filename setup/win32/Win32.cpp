/*
 * Implements the Win32-named calls of the setup program with POSIX. Services are the unit files
 * found in systemd directories, debug text and message-box records are appended to files named by
 * environment variables, message boxes are written to standard error, the module path comes from
 * /proc/self/exe, and programs are started with posix_spawn and waited for. Every environment
 * variable is read at each call.
 */
#include "setup/win32/Win32.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>

#include "setup/win32/CodePage.h"

// posix_spawn and posix_spawnp receive the current environment through environ.
extern char** environ;

namespace win32 {

namespace {

// The order of these directories matters, because a unit found in an earlier one hides the same
// name in later ones.
constexpr char kDefaultServiceDirs[] = "/etc/systemd/system:/run/systemd/system:/lib/systemd/system:/usr/lib/systemd/system";
constexpr char kUnitSuffix[] = ".service";

// An unset variable and an empty one both give an empty string, and callers treat empty as not
// set.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::vector<std::string> splitPathList(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    // Empty pieces are dropped, so "::a::b:" gives "a" and "b", and an empty text gives nothing.
    while (start <= text.size()) {
        const std::string::size_type end = text.find(':', start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return parts;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Text made only of blanks gives an empty string.
std::string trimmed(const std::string& text) {
    const std::string::size_type first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    const std::string::size_type last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The Description= of the [Unit] section of a unit file; empty when there is none or the file
// cannot be read (a masked unit links to /dev/null).
std::string unitDescription(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    bool inUnitSection = false;
    while (std::getline(in, line)) {
        const std::string text = trimmed(line);
        // Any section header switches the search state. Another section stops the matching, and a
        // later [Unit] resumes it.
        if (!text.empty() && text[0] == '[') {
            inUnitSection = text == "[Unit]";
            continue;
        }
        // Only the exact key "Description=" at the start of the trimmed line matches. "Description
        // =" does not.
        if (inUnitSection && text.compare(0, 12, "Description=") == 0) {
            return trimmed(text.substr(12));
        }
    }
    return std::string();
}

bool isDirectory(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Adds the service units of one directory that are not listed yet. False when the directory
// cannot be read to its end.
bool readServiceDirectory(DIR* dir, const std::string& dirPath, std::map<std::string, std::string>& found) {
    for (;;) {
        // readdir returns null both at the end of the directory and on error, and only errno tells
        // the two apart, so it is cleared before each call.
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            return errno == 0;
        }
        const std::string fileName = entry->d_name;
        // The bare name ".service" is skipped, since removing the suffix would leave an empty unit
        // name.
        if (!endsWith(fileName, kUnitSuffix) || fileName.size() == sizeof(kUnitSuffix) - 1) {
            continue;
        }
        const std::string path = dirPath + "/" + fileName;
        // Some file systems report DT_UNKNOWN, which needs a stat. Symbolic links are kept,
        // because that is how masked units appear.
        if (entry->d_type == DT_DIR || ((entry->d_type == DT_UNKNOWN) && isDirectory(path))) {
            continue;
        }
        // "foo.service" becomes "foo".
        const std::string name = fileName.substr(0, fileName.size() - (sizeof(kUnitSuffix) - 1));
        if (found.count(name) != 0) {
            continue;  // the earlier directory overrides this one, as in systemd
        }
        const std::string description = unitDescription(path);
        // A unit without a description is shown under its own name.
        found.emplace(name, description.empty() ? name : description);
    }
}

void appendToFile(const std::string& path, const std::string& data) {
    // A file that cannot be opened drops the data without any report, and a newly created file is
    // readable only by its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    std::string::size_type done = 0;
    while (done < data.size()) {
        // Short writes continue from where they stopped and EINTR is retried, but any other error
        // abandons the rest of the data.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        done += static_cast<std::string::size_type>(n);
    }
    ::close(fd);
}

const char* iconName(unsigned type) {
    // Only the bits under 0xF0 choose the label, so other flags combined into the type do not
    // change it.
    switch (type & 0xF0u) {
        case MB_ICONWARNING:
            return "warning";
        case MB_ICONINFORMATION:
            return "information";
        default:
            return "none";
    }
}

}  // namespace

bool enumWin32Services(std::vector<ServiceEntry>& services) {
    // The list is cleared first, so a false result leaves it empty.
    services.clear();
    std::string dirList = environment("KESTRUP_SERVICE_DIRS");
    if (dirList.empty()) {
        dirList = kDefaultServiceDirs;
    }

    std::map<std::string, std::string> found;
    bool opened = false;
    for (const std::string& dirPath : splitPathList(dirList)) {
        DIR* dir = ::opendir(dirPath.c_str());
        // A directory that cannot be opened is skipped. Only when none can be opened does the call
        // fail.
        if (dir == nullptr) {
            continue;
        }
        opened = true;
        const bool complete = readServiceDirectory(dir, dirPath, found);
        ::closedir(dir);
        // A read error in any directory discards everything found so far.
        if (!complete) {
            return false;
        }
    }
    if (!opened) {
        return false;
    }
    // The map is sorted by unit name, so services come out alphabetically, not in directory order.
    for (const auto& service : found) {
        services.push_back(ServiceEntry{service.first, service.second});
    }
    return true;
}

void outputDebugString(const char* text) {
    const std::string path = environment("KESTRUP_DEBUG_OUTPUT");
    if (!path.empty() && text != nullptr) {
        appendToFile(path, text);
    }
}

int messageBox(const std::string& text, const std::string& caption, unsigned type) {
    // For the terminal: UTF-8 with plain line feeds.
    std::string shown = ansiToUtf8(text);
    std::string::size_type pos = 0;
    // Erasing the CR of each "\r\n" leaves its LF, and the next search starts at that LF.
    while ((pos = shown.find("\r\n", pos)) != std::string::npos) {
        shown.erase(pos, 1);
    }
    std::cerr << "[" << ansiToUtf8(caption) << "] (" << iconName(type) << ")\n" << shown << "\n" << std::flush;

    // For whoever drives the program: one record per box, the text as the program holds it.
    const std::string logPath = environment("KESTRUP_MESSAGE_LOG");
    if (!logPath.empty()) {
        char header[96];
        // The length counts the bytes of the text as held, before conversion, so a reader can find
        // where a multi-line text ends. The longest header is 11 + 8 + 8 + 20 + 9 = 56 characters,
        // which fits in 96.
        std::snprintf(header, sizeof header, "BOX type=0x%X length=%zu caption=", type, text.size());
        appendToFile(logPath, header + caption + "\n" + text + "\n");
    }
    // No user is asked, so the answer is always IDOK.
    return IDOK;
}

std::string getModuleFileName() {
    std::vector<char> buffer(4096);
    for (;;) {
        // readlink does not add a terminator and truncates without reporting it. A result that
        // fills the whole buffer may be cut short, so the buffer is doubled, from 4096 to 8192
        // bytes, and the call is repeated.
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return std::string();
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string::size_type pathFindFileName(const std::string& path) {
    // "/a/b/setup" gives 5, the index of "setup", and a path without a slash gives 0.
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

RunOutcome runProgramAndWait(const std::string& file, const std::vector<std::string>& arguments, int& exitCode) {
    // argv[0] stays the given file name even when KESTRUP_MSIEXEC chooses another executable.
    std::vector<std::string> argvText;
    argvText.push_back(file);
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argvText) {
        // posix_spawn takes non-const char pointers, so these point into argvText, which must live
        // until the spawn returns.
        argv.push_back(&argument[0]);
    }
    argv.push_back(nullptr);

    const std::string program = environment("KESTRUP_MSIEXEC");
    pid_t pid = -1;
    // posix_spawnp searches PATH for the file name, while the override is used as an exact path.
    const int error = program.empty()
                          ? ::posix_spawnp(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ)
                          : ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0 || pid <= 0) {
        return RunOutcome::NotStarted;
    }

    int status = 0;
    for (;;) {
        // waitpid is repeated when a signal interrupts it, and any other error gives up waiting.
        const pid_t done = ::waitpid(pid, &status, 0);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            return RunOutcome::NoExitCode;
        }
    }
    // A child ended by a signal has no exit code, so exitCode is left untouched.
    if (!WIFEXITED(status)) {
        return RunOutcome::NoExitCode;
    }
    exitCode = WEXITSTATUS(status);
    return RunOutcome::Exited;
}

}  // namespace win32

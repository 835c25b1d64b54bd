/*
 * Finds the directory of the running program. An argv0 that contains a slash is taken as it
 * stands, whether relative or absolute; otherwise the kernel's /proc/self/exe link is read. The
 * result is then cut at its last slash.
 */
#include "foundation/platform/ExecutablePath.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

namespace platform {

std::string getExecutablePath(const std::string& argv0) {
    if (argv0.find('/') != std::string::npos) {
        return argv0;
    }
    // Started through PATH (or with a bare name): ask the kernel where the program lies.
    std::vector<char> buffer(PATH_MAX + 1, '\0');
    // readlink writes no terminating zero and cuts long paths short; a failure gives an empty
    // path, which getParentDirectory turns into an empty string.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return std::string();
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string getParentDirectory(const std::string& programPath) {
    const std::string::size_type slash = programPath.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    // A path right under the root keeps "/": "/prog" gives "/", "bin/prog" gives "bin".
    if (slash == 0) {
        return "/";
    }
    return programPath.substr(0, slash);
}

std::string getBaseDirectory(const std::string& argv0) {
    return getParentDirectory(getExecutablePath(argv0));
}

}  // namespace platform

#pragma once
// Where the running program lies. The program is deployed under the web server as
// loomway.exe; its directory is the base directory of the install tree.
#include <string>

namespace platform {

// The program's own path: `argv0` when it has a directory part (holds a '/'), otherwise the
// target of /proc/self/exe (empty when that cannot be read).
std::string getExecutablePath(const std::string& argv0);

// The directory part of a program path: everything before its last '/', "/" for a program
// in the root directory, empty when the path has no directory part.
std::string getParentDirectory(const std::string& programPath);

// getParentDirectory(getExecutablePath(argv0)).
std::string getBaseDirectory(const std::string& argv0);

}  // namespace platform

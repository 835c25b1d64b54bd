#pragma once
// A fresh directory below the system's temporary directory, removed with everything in it
// when the object goes.
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return _path; }
    // path() joined with a relative name
    std::string operator/(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

// Writes text to a file, creating missing parent directories.
void writeFile(const std::string& path, const std::string& text);
// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace testsupport

/*
 * Gives each test a temporary directory that is removed with its contents, plus helpers that write
 * and read whole files.
 */
#include "tests/support/TempDir.h"

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace testsupport {

TempDir::TempDir() {
    // Each % becomes a random hexadecimal digit; create_directories throws when the directory
    // cannot be made.
    fs::path p = fs::temp_directory_path() / fs::unique_path("palomine-test-%%%%-%%%%-%%%%");
    fs::create_directories(p);
    _path = p.string();
}

TempDir::~TempDir() {
    boost::system::error_code ec;
    // The error_code form keeps the destructor from throwing, and failures are ignored.
    fs::remove_all(_path, ec);
}

void writeFile(const std::string& path, const std::string& text) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    // Truncates an existing file, so the file holds only `text`.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testsupport

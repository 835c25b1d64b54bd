#pragma once
// What the stand-in programs share: reading the command line, the port file, the stop signals
// and reading a request body.
#include <csignal>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace standin_common {

// Walks the command-line options. A problem with them prints "<program>: <problem>" and the
// usage text on standard error and ends the program with status 2.
class CommandLine {
public:
    CommandLine(const char* program, const char* usage, int argc, char** argv);

    // Moves to the next option; false after the last one.
    bool next();
    // The current option.
    const std::string& option() const { return _args[_index]; }
    // The argument after the current option, which becomes the current one.
    std::string value();
    // value() as a whole number from `low` to `high`.
    long number(long low, long high);

    [[noreturn]] void usage(const std::string& problem) const;

private:
    const char* _program;
    const char* _usage;
    std::vector<std::string> _args;
    std::size_t _index;
    bool _started = false;
};

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and so in every thread it starts
// afterwards) and ignores SIGPIPE. Call it before any server thread starts; the returned set is
// what waitForStop waits for.
sigset_t blockStopSignals();

// With a port file: writes it and, when that fails, says so on standard error and returns 1.
// Otherwise, and after the file is written, waits for one of the stop signals and returns 0.
int writePortFileAndWait(const char* program, const std::string& portFile, unsigned short port,
                         const sigset_t& stopSignals);

// Reads the whole request body; false when it is larger than `limit`.
bool readBody(std::istream& in, std::size_t limit, std::string& out);

}  // namespace standin_common

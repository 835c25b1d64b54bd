#include "standin/common/StandinProgram.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

namespace standin_common {

CommandLine::CommandLine(const char* program, const char* usage, int argc, char** argv)
    : _program(program), _usage(usage), _args(argv + 1, argv + argc), _index(0) {}

bool CommandLine::next() {
    // The first call leaves _index at 0, so it lands on argv[1]; each later call steps past the
    // current option, or past the value that value() or number() made current.
    if (_started) ++_index;
    _started = true;
    return _index < _args.size();
}

std::string CommandLine::value() {
    if (_index + 1 >= _args.size()) usage(option() + " needs a value");
    return _args[++_index];
}

long CommandLine::number(long low, long high) {
    // Taken before value(), which moves the index onto the value, so the error names the option
    // and not its argument.
    const std::string option = this->option();
    const std::string text = value();
    try {
        size_t used = 0;
        long v = std::stol(text, &used);
        // All of the text must be used: "12x" stops after 2 of its 3 characters and is refused, as
        // are out-of-range numbers and texts that stol throws on.
        if (used == text.size() && v >= low && v <= high) return v;
    } catch (const std::exception&) {
    }
    usage(option + " needs a number from " + std::to_string(low) + " to " + std::to_string(high));
}

void CommandLine::usage(const std::string& problem) const {
    std::cerr << _program << ": " << problem << "\n" << _usage;
    std::exit(2);
}

namespace {

// Writes the port beside the target and renames it, so that a reader never sees a partial file.
bool writePortFile(const std::string& path, unsigned short port) {
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return false;
    bool ok = std::fprintf(f, "%u\n", static_cast<unsigned>(port)) > 0;
    // fclose is checked as well, because buffered output may only fail when it is flushed on
    // close.
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

sigset_t blockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a closed pipe or connection then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    return stopSignals;
}

int writePortFileAndWait(const char* program, const std::string& portFile, unsigned short port,
                         const sigset_t& stopSignals) {
    if (!portFile.empty() && !writePortFile(portFile, port)) {
        std::cerr << program << ": cannot write " << portFile << std::endl;
        return 1;
    }
    int sig = 0;
    // sigwait picks up these signals only because blockStopSignals blocked them; any one of them
    // ends the wait.
    sigwait(&stopSignals, &sig);
    return 0;
}

bool readBody(std::istream& in, std::size_t limit, std::string& out) {
    char buf[8192];
    // A short last read sets eof, which ends the loop, and gcount still counts its bytes. With
    // limit 10000 and a 12000-byte body, 8192 and then 3808 bytes are appended, and the second
    // check fails; out keeps what was read.
    while (in) {
        in.read(buf, sizeof buf);
        out.append(buf, static_cast<size_t>(in.gcount()));
        if (out.size() > limit) return false;
    }
    return true;
}

}  // namespace standin_common

// One process of the web program's logging: configures the logger from the settings file
// given and writes LINES lines of about 120 bytes at TRACE level, as a request does.
//
//     log_bench SETTINGS_FILE LINES
#include <cstdlib>
#include <string>

#include "foundation/Logger.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    Logger::configure(argv[1], "loomway.exe");
    const long lines = std::strtol(argv[2], nullptr, 10);
    for (long i = 0; i < lines; ++i) {
        Logger::trace("USERSID[1234] CGI::request line " + std::to_string(i) + " " + std::string(70, 'x'));
    }
    return 0;
}

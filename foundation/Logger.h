#pragma once
// The process-wide file logger. Nothing is written until Logger::configure has found a known
// LOG_LEVEL in the settings file. Each line is appended with its own open and close, after a
// size check that rotates the file into numbered copies (file.1, file.2, ...): a file over the
// size is rotated before the next line, so a copy ends with the line that took it past the size.
//
// Never log passwords, tokens, session ids or keys, at any level.
#include <string>

namespace Logger {

enum Level : int {
    LEVEL_TRACE = 1,
    LEVEL_DEBUG = 2,
    LEVEL_INFO = 4,
    LEVEL_WARN = 8,
    LEVEL_ERROR = 16,
    LEVEL_FATAL = 17,  // as a threshold it silences every level function
    LEVEL_NOT_CONFIGURED = 2147483647,
};

// Reads LOG_LEVEL, FILE_PATH, LOTATE_GENERATION, LOTATE_SIZE and LOG_DISPLAY from the settings
// file. Stores the settings directory and process name on every call; the rest is applied only
// while no level has been configured yet. When the file cannot be opened, writes
// "Logger configure file open failed : <path>" to standard error.
void configure(std::string iniPath, std::string processName);

// Level functions: write when the configured threshold is at most the level. Never throw.
// Control bytes of the message are written escaped (CR as \r, LF as \n, others as \xNN), so a
// message is always one line of the log, whatever values it carries.
// `sourceFile` (reduced to the part after its last backslash) and `line` are printed only
// when not empty / not 0.
void trace(std::string message, std::string sourceFile = std::string(), int line = 0);
void debug(std::string message, std::string sourceFile = std::string(), int line = 0);
void info(std::string message, std::string sourceFile = std::string(), int line = 0);
void warn(std::string message, std::string sourceFile = std::string(), int line = 0);
void error(std::string message, std::string sourceFile = std::string(), int line = 0);

// Whether a line of `level` would be written: lets a caller skip making a costly message.
bool enabled(int level);

// The line writer behind the level functions (no threshold check). May throw. The size check,
// the rotation and the append of the line run under one exclusive lock of the log file, so
// that with any number of processes every copy ends between the rotation size and the size
// plus its last line.
void write(int level, std::string message, std::string sourceFile, int line);

// Size check and rotation of the log file on their own (write does both with the line, under
// one lock; this is its road where the file system has no locks).
void rotate();

// The level letter ("T", "D", "I", "W", "E", "F", or "UNKNOWN").
std::string levelLetter(int level);

// Current state, for tests and diagnostics.
struct State {
    int level;
    std::string filePath;
    bool display;
    int rotateGeneration;
    int rotateSize;
    std::string iniDirectory;
    std::string processName;
};
State getState();

// Puts the logger back into its start-up state (not configured). For tests.
void resetForTesting();

}  // namespace Logger

#include "foundation/Logger.h"

#include <boost/filesystem/path.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <utility>

#include "foundation/platform/FileLock.h"
#include "foundation/platform/FileSystem.h"

namespace Logger {

namespace {

constexpr const char kConfigureFailed[] = "Logger configure file open failed : ";
// Stands for a missing value in the settings table; a line carrying it is ignored.
constexpr const char kNullMarker[] = ".*.*NULL.*.*";
constexpr const char kDefaultFilePath[] = "./logger.log";
constexpr int kNoRotationSize = 2147483647;
// The log file is readable by the web server's group only.
constexpr unsigned kLogFileMode = 0640;

State initialState() {
    return State{LEVEL_NOT_CONFIGURED, kDefaultFilePath, false, 0, kNoRotationSize,
                 std::string(), std::string()};
}

// Built on first use, so that code running during static initialisation may log safely.
State& state() {
    static State current = initialState();
    return current;
}

// Trims blanks only (not tabs) from both ends.
std::string trimBlanks(const std::string& text) {
    const std::string::size_type first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::string();
    }
    const std::string::size_type last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// The atoi rule (0 when the text does not begin with a number), kept inside the int range.
int toInt(const std::string& text) {
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

bool levelFromText(const std::string& text, int& level) {
    static const std::map<std::string, int> levels = {
        {"TRACE", LEVEL_TRACE}, {"trace", LEVEL_TRACE}, {"DEBUG", LEVEL_DEBUG},
        {"debug", LEVEL_DEBUG}, {"INFO", LEVEL_INFO},   {"info", LEVEL_INFO},
        {"WARN", LEVEL_WARN},   {"warn", LEVEL_WARN},   {"ERROR", LEVEL_ERROR},
        {"error", LEVEL_ERROR}, {"FATAL", LEVEL_FATAL}, {"fatal", LEVEL_FATAL},
    };
    const auto found = levels.find(text);
    if (found == levels.end()) {
        return false;
    }
    level = found->second;
    return true;
}

void readAndApply(const std::string& iniPath) {
    std::ifstream in(iniPath.c_str());
    if (!in) {
        std::cerr << kConfigureFailed << iniPath << std::endl;
        return;
    }

    // Keys of every section meet in one table; the first occurrence of a key wins.
    std::map<std::string, std::string> table;
    std::string line;
    while (std::getline(in, line)) {
        // The settings file is edited on Windows: drop the CR of a CR LF line end, as
        // reading in text mode does there.
        if (!line.empty() && line[line.size() - 1] == '\r') {
            line.erase(line.size() - 1);
        }
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        const std::string::size_type equals = line.find('=');
        if (equals == std::string::npos) {
            continue;  // also section headers such as [SETTINGS]
        }
        const std::string key = trimBlanks(line.substr(0, equals));
        const std::string value = trimBlanks(line.substr(equals + 1));
        if (key == kNullMarker || value == kNullMarker) {
            continue;
        }
        table.insert(std::make_pair(key, value));
    }
    in.close();

    const auto levelEntry = table.find("LOG_LEVEL");
    if (levelEntry == table.end()) {
        return;
    }
    State& current = state();
    int level = 0;
    if (levelFromText(levelEntry->second, level)) {
        current.level = level;
    }
    const auto filePath = table.find("FILE_PATH");
    if (filePath != table.end()) {
        current.filePath = current.iniDirectory + "/" + filePath->second;
    }
    const auto generation = table.find("LOTATE_GENERATION");
    if (generation != table.end()) {
        current.rotateGeneration = toInt(generation->second);
    }
    const auto size = table.find("LOTATE_SIZE");
    if (size != table.end()) {
        current.rotateSize = toInt(size->second);
    }
    current.display = false;
    const auto display = table.find("LOG_DISPLAY");
    if (display != table.end() && (display->second == "true" || display->second == "TRUE")) {
        current.display = true;
    }
}

std::string localTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S", &local);
    return std::string(buffer, length);
}

std::string sourceFileName(const std::string& sourceFile) {
    const std::string::size_type separator = sourceFile.find_last_of("\\/");
    return separator == std::string::npos ? sourceFile : sourceFile.substr(separator + 1);
}

// The message with its control bytes escaped, so that no logged value can end the line or
// start one of its own: CR as \r, LF as \n, every other byte below 0x20 and DEL as \xNN.
// Other bytes (Shift-JIS and UTF-8 text, the backslash) stay as they are.
std::string escapeControlBytes(const std::string& message) {
    std::string out;
    out.reserve(message.size());
    for (char ch : message) {
        const unsigned char byte = static_cast<unsigned char>(ch);
        if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

void logAt(int level, std::string& message, std::string& sourceFile, int line) {
    if (!enabled(level)) {
        return;
    }
    try {
        write(level, std::move(message), std::move(sourceFile), line);
    } catch (...) {
        // Logging never disturbs the caller.
    }
}

}  // namespace

void configure(std::string iniPath, std::string processName) {
    State& current = state();
    current.iniDirectory = boost::filesystem::path(iniPath).parent_path().string();
    current.processName = processName;
    if (current.level != LEVEL_NOT_CONFIGURED) {
        return;  // configured once per process
    }
    try {
        readAndApply(iniPath);
    } catch (...) {
        // Reading stopped half-way; what was applied so far stays.
    }
}

std::string levelLetter(int level) {
    switch (level) {
        case LEVEL_TRACE: return "T";
        case LEVEL_DEBUG: return "D";
        case LEVEL_INFO: return "I";
        case LEVEL_WARN: return "W";
        case LEVEL_ERROR: return "E";
        case LEVEL_FATAL: return "F";
        default: return "UNKNOWN";
    }
}

namespace {

bool rotates(const State& current) {
    return !(current.rotateSize == kNoRotationSize && current.rotateGeneration == 0);
}

// Removes the oldest copy, moves the numbered copies up by one and renames the log file to
// file.1. Failures are ignored: a copy that is still there is never replaced, and the log file
// then keeps growing until the copies move on.
void shiftCopies(const std::string& file, int generations) {
    platform::removeFile(file + "." + std::to_string(generations));
    for (int i = generations; i >= 2; --i) {
        platform::renameNoReplace(file + "." + std::to_string(i - 1), file + "." + std::to_string(i));
    }
    platform::renameNoReplace(file, file + ".1");
}

// How often one line may find the file it locked over the size and rotate it: after each
// rotation it takes the lock of the new file, which other writers may have filled meanwhile.
// Past this (only with a size near 0 and many writers) the line goes where it is.
constexpr int kRotationsPerLine = 100;

// Appends one line to the log file. The size check, the rotation and the append of the line
// run under one exclusive lock of the file at the path, so no other process appends between
// the check and this line: a file that a line took past the size is rotated before the next
// line, and every copy ends between the size and the size plus its last line. Answers 0, or the
// errno value when the line could not be written.
int appendLine(const std::string& line) {
    const State& current = state();
    const std::string& file = current.filePath;
    if (!rotates(current)) return platform::appendToFile(file, line, kLogFileMode);
    for (int rotations = 0;; ++rotations) {
        const platform::PathLock lock(file, kLogFileMode);
        if (!lock.held()) {
            // A file system without locks (or a file that cannot be opened): rotate and append
            // without them.
            rotate();
            return platform::appendToFile(file, line, kLogFileMode);
        }
        // A file that this line's own rotation made is rotated again only when other writers
        // have filled it past the size meanwhile: never while empty, whatever the size says.
        const long long size = lock.size();
        if (size > current.rotateSize && (rotations == 0 || size > 0) && rotations < kRotationsPerLine) {
            shiftCopies(file, current.rotateGeneration);
            // Renamed: the line goes into the new file at the path, under that file's lock.
            // Still at the path (the rename failed): the file keeps growing.
            if (!lock.isAtPath()) continue;
        }
        return lock.append(line);
    }
}

}  // namespace

void rotate() {
    const State& current = state();
    if (!rotates(current)) {
        return;
    }
    const std::string& file = current.filePath;
    if (platform::touchFile(file, kLogFileMode) != 0) {
        return;
    }
    if (platform::fileSize(file) <= current.rotateSize) {
        return;
    }
    // The size is checked again under an exclusive lock of the log file, so that one crossing
    // makes one rotation (when the file system has locks).
    const platform::PathLock lock(file, kLogFileMode);
    if (platform::fileSize(file) <= current.rotateSize) {
        return;
    }
    shiftCopies(file, current.rotateGeneration);
}

void write(int level, std::string message, std::string sourceFile, int line) {
    if (!sourceFile.empty()) {
        sourceFile = sourceFileName(sourceFile);
    }

    const State& current = state();
    std::string text = localTimeText();
    text += "[" + levelLetter(level) + "]";
    if (!current.processName.empty()) {
        text += "[" + current.processName + "]";
    }
    if (!sourceFile.empty()) {
        text += "\t" + sourceFile;
    }
    if (line != 0) {
        text += "(" + std::to_string(line) + ")";
    }
    text += " - " + escapeControlBytes(message);

    // The file is written as on Windows in text mode: each line ends in CR LF. The line is
    // made before the log file is locked, so the lock is held for the check and the append
    // only.
    if (appendLine(text + "\r\n") != 0) {
        return;  // not writable: the message is lost
    }
    if (current.display) {
        std::cout << text << "\n" << std::endl;
    }
}

void trace(std::string message, std::string sourceFile, int line) {
    logAt(LEVEL_TRACE, message, sourceFile, line);
}

void debug(std::string message, std::string sourceFile, int line) {
    logAt(LEVEL_DEBUG, message, sourceFile, line);
}

void info(std::string message, std::string sourceFile, int line) {
    logAt(LEVEL_INFO, message, sourceFile, line);
}

void warn(std::string message, std::string sourceFile, int line) {
    logAt(LEVEL_WARN, message, sourceFile, line);
}

void error(std::string message, std::string sourceFile, int line) {
    logAt(LEVEL_ERROR, message, sourceFile, line);
}

bool enabled(int level) { return state().level <= level; }

State getState() { return state(); }

void resetForTesting() { state() = initialState(); }

}  // namespace Logger

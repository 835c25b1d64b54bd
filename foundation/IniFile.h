#pragma once
// Reader of the settings file loomsync.ini: INI sections with "KEY=value" lines.
#include <string>

// The value of `key` in `section` of the settings file at `iniPath`; `defaultValue` when the
// file cannot be read or parsed, the key is missing, or its value is empty. `section` empty
// looks up a key that stands before the first section header. The file is read again on every
// call (no cache) and nothing is logged. Never throws (except on running out of memory).
std::string getIniValue(const std::string& key, const std::string& iniPath,
                        const std::string& section, const std::string& defaultValue);

// The same with an empty default.
std::string getIniValue(const std::string& key, const std::string& iniPath,
                        const std::string& section);

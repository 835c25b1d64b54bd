#pragma once
// Small text helpers that the tests share: the Shift-JIS form of a UTF-8 literal (converted
// once, with the program's own converter) and a substring check.
#include <map>
#include <string>

#include "foundation/StringUtil.h"

namespace testsupport {

inline const std::string& sjis(const char* utf8) {
    static std::map<std::string, std::string> cache;
    std::string& slot = cache[utf8];
    if (slot.empty()) slot = utf8ToMs932(utf8);
    return slot;
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace testsupport

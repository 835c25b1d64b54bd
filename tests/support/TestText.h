#pragma once
// Small text helpers that the tests share: the Shift-JIS form of a UTF-8 literal (converted
// once, with the program's own converter), bytes written in hexadecimal and a substring check.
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

// `text` as a log line carries it: CR as \r, LF as \n, other bytes below 0x20 and DEL as
// \xNN (upper-case hex), every other byte unchanged. Written here on its own, not taken from
// the logger.
inline std::string asLogged(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// The bytes that hexadecimal digits (two a byte, either case) write: "5c82" -> "\x5C\x82".
inline std::string fromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace testsupport

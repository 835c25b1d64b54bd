#pragma once
// The ANSI code page of the Japanese system (code page 932, Shift-JIS) and UTF-8, through the
// ICU converter "MS932" (Microsoft's table: 0x5C stays the backslash).
#include <string>

namespace win32 {

// UTF-8 to code page 932. Characters without a mapping become the converter's substitute; when
// the converter cannot be opened the text comes back unchanged.
std::string utf8ToAnsi(const std::string& utf8);

// Code page 932 to UTF-8, with the same fallbacks.
std::string ansiToUtf8(const std::string& ansi);

}  // namespace win32

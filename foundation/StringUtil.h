#pragma once
// Text helpers shared by every part of the program. Texts are byte strings: Shift-JIS
// (code page 932) inside the program, UTF-8 at the edges (groupware, mail).
#include <string>
#include <vector>

// The text without leading and trailing white space (blank, tab, LF, VT, FF, CR).
std::string trim(const std::string& text);

// Cuts `text` at every character of `separators` into `pieces` (replacing its contents);
// adjacent separators give empty pieces. An empty text answers false and leaves `pieces` alone.
bool split(const std::string& text, const std::string& separators,
           std::vector<std::string>& pieces);

// Decimal text of a number ("-5", "0").
std::string intToString(int value);

// printf-style formatting (Boost format: %s, %d, %05d, %1%). A pattern whose directives do not
// match the number of values throws boost::io::format_error.
std::string formatString(const std::string& pattern, int value);
std::string formatString(const std::string& pattern, const std::string& value);
std::string formatString(const std::string& pattern, const std::string& value1, int value2);
std::string formatString(const std::string& pattern, int value1, const std::string& value2);
std::string formatString(const std::string& pattern, int value1, int value2);

// The text escaped as the body of a JSON string, byte by byte: '"' -> \", '\' -> \\, bytes
// below 0x20 -> \u00XX. For UTF-8 text only (apply before converting to code page 932).
std::string escapeJsonQuotes(const std::string& text);

// Shift-JIS text for script strings and JSON values is escaped by web/TextEscape.h, which
// follows the browser's decoder.

// True when `byte` starts a double-byte Shift-JIS character (0x81-0x9F, 0xE0-0xFC).
bool isShiftJisLeadByte(unsigned char byte);
// True when `byte` may follow a lead byte (0x40-0x7E, 0x80-0xFC).
bool isShiftJisTrailByte(unsigned char byte);

// True when `text` holds a control byte: one below 0x20 (NUL, TAB, LF, CR and the other C0
// controls) or DEL (0x7F). No byte of a double-byte Shift-JIS character is one of them (trail
// bytes start at 0x40 and skip 0x7F), so the test is byte-wise.
bool hasControlByte(const std::string& text);

// UTF-8 to code page 932 and back (ICU). Input is taken up to its first NUL byte.
// Undecodable input and characters without a mapping become the converters' substitution
// characters; the functions do not fail.
std::string utf8ToMs932(const std::string& utf8);
std::string ms932ToUtf8(const std::string& ms932);

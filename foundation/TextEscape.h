#pragma once
// The escapers of everything the program writes into its answers, in one place. Every page,
// the page bar and the JSON answers use these; nothing else in the program escapes text for a
// browser.
//
// Texts are Shift-JIS (code page 932). Browsers decode Shift_JIS by the WHATWG Encoding
// Standard: a lead byte followed by a byte that makes no assigned character gives U+FFFD, and
// when that byte is ASCII (a backslash 0x5C, a quote) it is read again on its own. Escaping by
// bytes or by "lead byte + any trail byte" therefore lets a broken pair eat or un-eat a
// backslash and end a string early. Script strings and JSON values are walked the way the
// browser decodes them instead:
//   - an assigned double-byte character stays as its two bytes (also ソ 0x835C, 表 0x955C);
//   - a byte sequence that is no assigned character (a lone lead byte, a lead byte with an
//     invalid or unassigned trail, the bytes 0xA0 and 0xFD-0xFF) becomes the six characters
//     \ufffd, exactly what the browser would have shown; an ASCII byte after a lead byte that
//     makes no character is then escaped on its own, as the browser reads it again;
//   - ASCII bytes are escaped for the string's syntax.
// So no byte of the output can end the string early, and the value reads back in the browser
// as written.
//
//   escapeJsonString("a\"b")                    -> a\"b
//   escapeJsonString("\x82\x5C\"")              -> \ufffd\\\"
//   escapeScriptString("\x81'")                 -> \ufffd\'
//   escapeHtml(escapeScriptString("1');x('"))   -> 1\&#39;);x(\&#39;
//
// HTML-escaped text needs no such care: no trail byte is a quote or an angle bracket.
#include <string>

namespace Norvane {
namespace CGI {

// Where an escaped Shift-JIS string stands.
enum class StringContext {
    JsonValue,    // the body of a JSON string in a JSON answer
    JsonInPage,   // the same inside an HTML page: '<', '>', '&' also as \u003c \u003e \u0026
    ScriptString  // a single-quoted JavaScript string (the page bar's onclick)
};

// The one escaping function for script strings and JSON values (see above).
//   JSON:   '"' -> \"   '\' -> \\   control bytes (below 0x20, 0x7F) -> \u00xx
//   script: '\' -> \\   '\'' -> \'   control bytes -> \xHH
// A control byte's escape names the character that the program's code page gives it (the
// converter of ms932ToUtf8), which is not always the byte's value: 0x1C is DEL (\u007f),
// 0x1A is U+001C, 0x7F is U+001A.
// A script string inside an HTML attribute still needs escapeHtml afterwards.
std::string escapeShiftJisString(const std::string& text, StringContext context);

// Shorthands of escapeShiftJisString.
inline std::string escapeJsonString(const std::string& text, bool inPage = false) {
    return escapeShiftJisString(text, inPage ? StringContext::JsonInPage : StringContext::JsonValue);
}
inline std::string escapeScriptString(const std::string& text) {
    return escapeShiftJisString(text, StringContext::ScriptString);
}

// Text for HTML element content and quoted attributes: & < > " ' as character references;
// every other byte is copied.
std::string escapeHtml(const std::string& text);

// The bytes as they stand in a query or a form body, to be read back by the program's URL
// decoding byte for byte: 0-9 A-Z a-z - . _ ~ stay, every other byte (a zero byte included)
// becomes %HH with upper-case digits. The page's script puts such a text into a request as it
// is, so a Shift-JIS value reaches the program in Shift-JIS, which the script itself cannot
// write (a browser's encodeURIComponent writes UTF-8).
//   percentEncode("\x89\x63\x8B\xC6")  -> %89c%8B%C6   (営業)
//   percentEncode("a b&c")              -> a%20b%26c
std::string percentEncode(const std::string& bytes);

// True when the two bytes are one assigned character for a browser's Shift_JIS decoder:
// `lead` 0x81-0x9F or 0xE0-0xFC, `trail` 0x40-0x7E or 0x80-0xFC, and the pair a character of
// JIS X 0208 with the NEC and IBM extensions of code page 932, or user-defined (0xF040-0xF9FC,
// private use).
bool isAssignedShiftJisPair(unsigned char lead, unsigned char trail);

}  // namespace CGI
}  // namespace Norvane

#include "foundation/TextEscape.h"

#include <cstddef>
#include <cstdio>

#include "foundation/StringUtil.h"

namespace Norvane {
namespace CGI {

namespace {

// The assigned double-byte characters as ranges of Shift-JIS codes (first, last), in the
// order of the decoder's pointer ((lead - 0x81 or 0xC1) * 188 + trail - 0x40 or 0x41), so a
// range runs on over the trail byte 0x7F, which has no pointer. These are the pointers for
// which the WHATWG Shift_JIS decoder gives a code point: the index jis0208 (JIS X 0208, NEC
// row 13, the NEC-selected and the IBM extensions) and the user-defined area 0xF040-0xF9FC,
// which it decodes as private use. Checked pair by pair against Chromium's decoder.
struct CodeRange {
    unsigned short first;
    unsigned short last;
};

const CodeRange kAssigned[] = {
    {0x8140, 0x81AC}, {0x81B8, 0x81BF}, {0x81C8, 0x81CE}, {0x81DA, 0x81E8}, {0x81F0, 0x81F7},
    {0x81FC, 0x81FC}, {0x824F, 0x8258}, {0x8260, 0x8279}, {0x8281, 0x829A}, {0x829F, 0x82F1},
    {0x8340, 0x8396}, {0x839F, 0x83B6}, {0x83BF, 0x83D6}, {0x8440, 0x8460}, {0x8470, 0x8491},
    {0x849F, 0x84BE}, {0x8740, 0x875D}, {0x875F, 0x8775}, {0x877E, 0x879C}, {0x889F, 0x9872},
    {0x989F, 0xEAA4}, {0xED40, 0xEEEC}, {0xEEEF, 0xEEFC}, {0xF040, 0xFC4B},
};

// A single byte that the decoder turns into a character of its own: ASCII, 0x80 (U+0080) and
// the half-width katakana 0xA1-0xDF. 0xA0 and 0xFD-0xFF are errors; lead bytes start a pair.
bool isSingleCharacter(unsigned char byte) { return byte <= 0x80 || (byte >= 0xA1 && byte <= 0xDF); }

const char kReplacement[] = "\\ufffd";

void appendHex(std::string& out, const char* pattern, unsigned char byte) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, pattern, static_cast<unsigned>(byte));
    out += buffer;
}

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The character that the program's code page (the converter of ms932ToUtf8) gives a control
// byte. It is not always the byte's own value: the table swaps three of them (0x1A is U+001C,
// 0x1C is U+007F, 0x7F is U+001A), so DEL from the groupware is the byte 0x1C inside the
// program, which a browser would read as U+001C. An escape names the character, so that the
// browser reads back what the program holds.
unsigned char controlCharacter(unsigned char byte) {
    static const struct Table {
        unsigned char characters[0x80];
        Table() {
            for (unsigned b = 0; b < 0x80; ++b) {
                characters[b] = static_cast<unsigned char>(b);
                if (b == 0 || !isControl(static_cast<unsigned char>(b))) continue;
                const std::string utf8 = ms932ToUtf8(std::string(1, static_cast<char>(b)));
                if (utf8.size() == 1 && isControl(static_cast<unsigned char>(utf8[0]))) {
                    characters[b] = static_cast<unsigned char>(utf8[0]);
                }
            }
        }
    } table;
    return table.characters[byte];
}

// One ASCII byte (or 0x80, or a half-width katakana) for the string's syntax.
void appendSingle(std::string& out, unsigned char byte, StringContext context) {
    if (context == StringContext::ScriptString) {
        if (byte == '\\' || byte == '\'') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (isControl(byte)) {
            appendHex(out, "\\x%02X", controlCharacter(byte));
        } else {
            out += static_cast<char>(byte);
        }
        return;
    }
    if (byte == '"') {
        out += "\\\"";
    } else if (byte == '\\') {
        out += "\\\\";
    } else if (isControl(byte)) {
        appendHex(out, "\\u%04x", controlCharacter(byte));
    } else if (context == StringContext::JsonInPage && (byte == '<' || byte == '>' || byte == '&')) {
        appendHex(out, "\\u%04x", byte);
    } else {
        out += static_cast<char>(byte);
    }
}

}  // namespace

bool isAssignedShiftJisPair(unsigned char lead, unsigned char trail) {
    if (!isShiftJisLeadByte(lead) || !isShiftJisTrailByte(trail)) return false;
    const unsigned code = (static_cast<unsigned>(lead) << 8) | trail;
    for (const CodeRange& range : kAssigned) {
        if (code < range.first) return false;
        if (code <= range.last) return true;
    }
    return false;
}

std::string escapeShiftJisString(const std::string& text, StringContext context) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (isSingleCharacter(byte)) {
            appendSingle(out, byte, context);
            ++i;
        } else if (!isShiftJisLeadByte(byte)) {
            out += kReplacement;  // 0xA0, 0xFD-0xFF
            ++i;
        } else if (i + 1 < size && isAssignedShiftJisPair(byte, static_cast<unsigned char>(text[i + 1]))) {
            out += text[i];
            out += text[i + 1];
            i += 2;
        } else {
            // No character: the browser shows U+FFFD and reads an ASCII byte after the lead
            // byte again on its own; any other byte is taken into the error with the lead.
            out += kReplacement;
            ++i;
            if (i < size && static_cast<unsigned char>(text[i]) >= 0x80) ++i;
        }
    }
    return out;
}

std::string percentEncode(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const unsigned char byte = static_cast<unsigned char>(ch);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out += ch;
        } else {
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0x0F];
        }
    }
    return out;
}

std::string escapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += ch;
        }
    }
    return out;
}

}  // namespace CGI
}  // namespace Norvane

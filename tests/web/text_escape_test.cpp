// The escapers of web/TextEscape.h. Every expected value is written here as bytes, from the
// Shift-JIS code chart and the WHATWG Shift_JIS decoder (what a browser makes of the bytes):
// none comes from the program's own converter.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "web/TextEscape.h"

using Norvane::CGI::escapeHtml;
using Norvane::CGI::escapeJsonString;
using Norvane::CGI::escapeScriptString;
using Norvane::CGI::isAssignedShiftJisPair;
using Norvane::CGI::percentEncode;

namespace {

const std::string kSo = "\x83\x5c";   // ソ
const std::string kHyo = "\x95\x5c";  // 表
const std::string kNou = "\x94\x5c";  // 能
const std::string kJuu = "\x8f\x5c";  // 十
const std::string kFffd = "\\ufffd";

struct PairCase {
    unsigned code;
    bool assigned;
};

// Assigned and unassigned pairs at the edges of the code chart's blocks.
const PairCase kPairs[] = {
    {0x8140, true},  {0x81AC, true},  {0x81AD, false}, {0x81B7, false}, {0x81B8, true},
    {0x81FC, true},  {0x8240, false}, {0x824E, false}, {0x824F, true},  {0x8258, true},
    {0x8259, false}, {0x825C, false}, {0x8260, true},  {0x8280, false}, {0x8281, true},
    {0x82F1, true},  {0x82F2, false}, {0x8340, true},  {0x835C, true},  {0x8396, true},
    {0x8397, false}, {0x83D6, true},  {0x83D7, false}, {0x8460, true},  {0x8461, false},
    {0x84BE, true},  {0x84BF, false}, {0x8540, false}, {0x855C, false}, {0x865C, false},
    {0x8740, true},  {0x875E, false}, {0x877E, true},  {0x8780, true},  {0x879C, true},
    {0x879D, false}, {0x885C, false}, {0x889E, false}, {0x889F, true},  {0x8F5C, true},
    {0x945C, true},  {0x955C, true},  {0x9872, true},  {0x9873, false}, {0x989E, false},
    {0x989F, true},  {0xEAA4, true},  {0xEAA5, false}, {0xEB5C, false}, {0xEC40, false},
    {0xED40, true},  {0xED5C, true},  {0xEEEC, true},  {0xEEED, false}, {0xEEEE, false},
    {0xEEEF, true},  {0xEEFC, true},  {0xEF40, false}, {0xEF5C, false}, {0xF040, true},
    {0xF05C, true},  {0xF9FC, true},  {0xFA40, true},  {0xFA5C, true},  {0xFC4B, true},
    {0xFC4C, false}, {0xFC5C, false}, {0xFCFC, false},
    // Not a pair at all: the first byte is no lead byte, or the second no trail byte.
    {0x8022, false}, {0xA05C, false}, {0xFD5C, false}, {0x813F, false}, {0x817F, false},
    {0x81FD, false},
};

}  // namespace

TEST(ShiftJisPair, AssignedAsTheBrowserDecodes) {
    for (const PairCase& c : kPairs) {
        EXPECT_EQ(isAssignedShiftJisPair(c.code >> 8, c.code & 0xFF), c.assigned) << std::hex << c.code;
    }
}

// One table for both contexts: the cases share the shape "input bytes -> JSON body, script
// string body".
struct EscapeCase {
    const char* name;
    std::string in;
    std::string json;
    std::string script;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class ShiftJisEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ShiftJisEscape, JsonValue) { EXPECT_EQ(escapeJsonString(GetParam().in), GetParam().json); }

TEST_P(ShiftJisEscape, ScriptString) { EXPECT_EQ(escapeScriptString(GetParam().in), GetParam().script); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ShiftJisEscape,
    ::testing::Values(
        EscapeCase{"empty", "", "", ""},
        EscapeCase{"plain", "all", "all", "all"},
        EscapeCase{"ascii specials", "a\"b'c\\d", "a\\\"b'c\\\\d", "a\"b\\'c\\\\d"},
        EscapeCase{"controls", std::string("\t\r\n\x01\x1f", 5), "\\u0009\\u000d\\u000a\\u0001\\u001f",
                   "\\x09\\x0D\\x0A\\x01\\x1F"},
        // Code page 932 as the program converts it (IBM-943) holds DEL (U+007F) as 0x1C, U+001C
        // as 0x1A and U+001A as 0x7F; the escape names the character the program holds, which
        // the browser, reading the byte itself, would not see.
        EscapeCase{"swapped controls", "\x1c\x1a\x7f", "\\u007f\\u001c\\u001a", "\\x7F\\x1C\\x1A"},
        EscapeCase{"nul", std::string("a\0b", 3), "a\\u0000b", "a\\x00b"},
        // Assigned characters whose second byte is 0x5C stay as their two bytes.
        EscapeCase{"trail 5C characters", kSo + kHyo + kNou + kJuu, kSo + kHyo + kNou + kJuu,
                   kSo + kHyo + kNou + kJuu},
        EscapeCase{"trail 5C then backslash", kSo + "\\", kSo + "\\\\", kSo + "\\\\"},
        EscapeCase{"trail 5C then quote", kHyo + "\"'", kHyo + "\\\"'", kHyo + "\"\\'"},
        // A lone lead byte before a quote: U+FFFD, the quote escaped on its own.
        EscapeCase{"lone lead before quote", "\x81\"", kFffd + "\\\"", kFffd + "\""},
        EscapeCase{"lone lead before apostrophe", "\x81');", kFffd + "');", kFffd + "\\');"},
        EscapeCase{"lone lead before control", "\x83\x1f", kFffd + "\\u001f", kFffd + "\\x1F"},
        EscapeCase{"lead byte at the end", "a\x95", "a" + kFffd, "a" + kFffd},
        // Unassigned pairs ending in 0x5C: U+FFFD, and the 0x5C read again as a backslash.
        EscapeCase{"unassigned 825C", "\x82\x5c'", kFffd + "\\\\'", kFffd + "\\\\\\'"},
        EscapeCase{"unassigned 855C", "\x85\x5c\"", kFffd + "\\\\\\\"", kFffd + "\\\\\""},
        EscapeCase{"unassigned EB5C", "\xeb\x5c", kFffd + "\\\\", kFffd + "\\\\"},
        EscapeCase{"unassigned FC5C", "\xfc\x5c", kFffd + "\\\\", kFffd + "\\\\"},
        // A lead byte before a non-ASCII byte that makes no character: one U+FFFD for both.
        EscapeCase{"unassigned 82F2", "\x82\xf2\"", kFffd + "\\\"", kFffd + "\""},
        EscapeCase{"lead then FD", "\x82\xfd'", kFffd + "'", kFffd + "\\'"},
        // 0x7F is no trail byte: U+FFFD, then 0x7F on its own.
        EscapeCase{"lead then 7F", "\x83\x7f", kFffd + "\\u001a", kFffd + "\\x1A"},
        // Bytes that are never a character on their own.
        EscapeCase{"A0 FD FE FF", "\xa0\xfd\xfe\xff", kFffd + kFffd + kFffd + kFffd, kFffd + kFffd + kFffd + kFffd},
        // Single-byte characters: half-width katakana and 0x80 (U+0080).
        EscapeCase{"katakana and 80", "\xb1\x80\\", "\xb1\x80\\\\", "\xb1\x80\\\\"},
        // User-defined and IBM extension characters are assigned.
        EscapeCase{"user defined and IBM", "\xf0\x40\xf9\xfc\xfa\x5c", "\xf0\x40\xf9\xfc\xfa\x5c",
                   "\xf0\x40\xf9\xfc\xfa\x5c"},
        // Ordinary Japanese text: 日本 (93FA 967B).
        EscapeCase{"japanese", "\x93\xfa\x96\x7b", "\x93\xfa\x96\x7b", "\x93\xfa\x96\x7b"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) {
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(ShiftJisEscape, JsonInPageEscapesMarkup) {
    EXPECT_EQ(escapeJsonString("<a>&"), "<a>&");
    EXPECT_EQ(escapeJsonString("</script>&" + kSo, true), "\\u003c/script\\u003e\\u0026" + kSo);
}

// Whatever bytes come in, no output byte is a lead byte that is not followed by its assigned
// trail byte: the browser then decodes the output byte for byte as the escaper meant it.
TEST(ShiftJisEscape, OutputHoldsOnlyWholeCharacters) {
    std::string all;
    for (int a = 0x80; a <= 0xFF; ++a) {
        for (int b : {0x22, 0x27, 0x5C, 0x7F, 0x80, 0xA0, 0xFC, 0xFD, a}) {
            all += static_cast<char>(a);
            all += static_cast<char>(b);
        }
    }
    for (const std::string& out : {escapeJsonString(all), escapeScriptString(all)}) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(out[i]);
            if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
                ASSERT_LT(i + 1, out.size());
                ASSERT_TRUE(isAssignedShiftJisPair(c, static_cast<unsigned char>(out[i + 1])))
                    << std::hex << static_cast<int>(c) << " " << static_cast<int>(static_cast<unsigned char>(out[i + 1]));
                ++i;
            } else {
                ASSERT_TRUE(c < 0x80 || c == 0x80 || (c >= 0xA1 && c <= 0xDF)) << std::hex << static_cast<int>(c);
            }
        }
    }
}

TEST(EscapeHtml, FiveCharactersAsReferences) {
    EXPECT_EQ(escapeHtml("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
    EXPECT_EQ(escapeHtml(kSo + kHyo), kSo + kHyo);
}

// Expected forms from Python: urllib.parse.quote(bytes, safe='') over the cp932 bytes.
TEST(PercentEncode, EveryByteButTheUnreservedOnesAsUpperCaseHex) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"\x89\x63\x8b\xc6", "%89c%8B%C6"},                  // 営業
        {kHyo + kSo + kNou, "%95%5C%83%5C%94%5C"},          // 表ソ能: the 0x5C trail bytes too
        {kJuu, "%8F%5C"},                                    // 十
        {"R&D 1+1=2", "R%26D%201%2B1%3D2"},
        {"!*'()&=+/?#%", "%21%2A%27%28%29%26%3D%2B%2F%3F%23%25"},
        {"AZaz09-._~", "AZaz09-._~"},
        {std::string("a\0b", 3), "a%00b"},                   // a zero byte is encoded, not an end
        {"\xff\x80 \r\n", "%FF%80%20%0D%0A"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, percentEncode(c.in)) << c.out;
}

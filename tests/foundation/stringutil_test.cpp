#include <gtest/gtest.h>

#include <boost/format.hpp>

#include <string>
#include <vector>

#include "foundation/StringUtil.h"

namespace {

// Shift-JIS bytes of characters whose second byte is 0x5C (a backslash as a single byte).
const std::string kSo = "\x83\x5c";     // ソ
const std::string kHyo = "\x95\x5c";    // 表
const std::string kNou = "\x94\x5c";    // 能
const std::string kJuu = "\x8f\x5c";    // 十

TEST(Trim, RemovesSurroundingWhiteSpaceOnly) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"\t  a b\r\n", "a b"},
        {" \t\r\n\v\f ", ""},
        {"abc", "abc"},
        {"  " + kHyo + " ", kHyo},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.in), c.out) << "input [" << c.in << "]";
    }
}

TEST(Split, KeepsEmptyPiecesBetweenSeparators) {
    const struct {
        std::string text, separators;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b", ",", {"a", "b"}},
        {",x", ",", {"", "x"}},
        {"a,,b", ",", {"a", "", "b"}},
        {"a,", ",", {"a", ""}},
        {"abc", ",", {"abc"}},
        {"a,b;c", ",;", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> pieces = {"old"};
        EXPECT_TRUE(split(c.text, c.separators, pieces)) << c.text;
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }
}

TEST(Split, EmptyTextAnswersFalseAndLeavesTheList) {
    std::vector<std::string> pieces = {"keep", "me"};
    EXPECT_FALSE(split("", ",", pieces));
    EXPECT_EQ(pieces, (std::vector<std::string>{"keep", "me"}));
}

TEST(IntToString, DecimalTextWithoutPadding) {
    EXPECT_EQ(intToString(0), "0");
    EXPECT_EQ(intToString(-5), "-5");
    EXPECT_EQ(intToString(2147483647), "2147483647");
    EXPECT_EQ(intToString(-2147483647 - 1), "-2147483648");
}

TEST(FormatString, AllOverloads) {
    EXPECT_EQ(formatString("id=%d", 7), "id=7");
    EXPECT_EQ(formatString("%05d", 42), "00042");
    EXPECT_EQ(formatString("USERSID[%d] ", -1), "USERSID[-1] ");
    EXPECT_EQ(formatString("palomine/%s", std::string("1.02.1")), "palomine/1.02.1");
    EXPECT_EQ(formatString("%s=%d", std::string("n"), 3), "n=3");
    EXPECT_EQ(formatString("%d:%s", 3, std::string("n")), "3:n");
    EXPECT_EQ(formatString("%d/%d", 1, 2), "1/2");
    EXPECT_EQ(formatString("%2%-%1%", 1, 2), "2-1");
    // Shift-JIS bytes pass through a %s unchanged.
    EXPECT_EQ(formatString("[%s]", kSo), "[" + kSo + "]");
}

TEST(FormatString, MismatchedPatternThrows) {
    EXPECT_THROW(formatString("%d %d", 1), boost::io::format_error);
    EXPECT_THROW(formatString("no directive", 1), boost::io::format_error);
}

TEST(EscapeJsonQuotes, EscapesQuoteBackslashAndControlBytes) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"plain text / <b>", "plain text / <b>"},
        {"a\"b\"c\\d", "a\\\"b\\\"c\\\\d"},
        {"\t", "\\u0009"},
        {std::string("x\0y", 3), "x\\u0000y"},
        {"\n\r\x1f", "\\u000a\\u000d\\u001f"},
        {"\x7f", "\x7f"},
        // UTF-8 bytes pass unchanged.
        {"\xe3\x82\xbd", "\xe3\x82\xbd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeJsonQuotes(c.in), c.out);
    }
}

TEST(ShiftJisBytes, LeadAndTrailRanges) {
    EXPECT_FALSE(isShiftJisLeadByte(0x80));
    EXPECT_TRUE(isShiftJisLeadByte(0x81));
    EXPECT_TRUE(isShiftJisLeadByte(0x9f));
    EXPECT_FALSE(isShiftJisLeadByte(0xa0));
    EXPECT_FALSE(isShiftJisLeadByte(0xdf));
    EXPECT_TRUE(isShiftJisLeadByte(0xe0));
    EXPECT_TRUE(isShiftJisLeadByte(0xfc));
    EXPECT_FALSE(isShiftJisLeadByte(0xfd));
    EXPECT_FALSE(isShiftJisTrailByte(0x3f));
    EXPECT_TRUE(isShiftJisTrailByte(0x40));
    EXPECT_TRUE(isShiftJisTrailByte(0x5c));
    EXPECT_TRUE(isShiftJisTrailByte(0x7e));
    EXPECT_FALSE(isShiftJisTrailByte(0x7f));
    EXPECT_TRUE(isShiftJisTrailByte(0x80));
    EXPECT_TRUE(isShiftJisTrailByte(0xfc));
    EXPECT_FALSE(isShiftJisTrailByte(0xfd));
}

TEST(ControlBytes, C0BytesAndDelOnly) {
    for (int byte = 0; byte < 256; ++byte) {
        const bool control = byte < 0x20 || byte == 0x7f;
        EXPECT_EQ(control, hasControlByte("a" + std::string(1, static_cast<char>(byte)) + "b")) << byte;
    }
    EXPECT_FALSE(hasControlByte(""));
    EXPECT_TRUE(hasControlByte(std::string("ab\0", 3)));
    // Double-byte characters: trail bytes 0x5C and 0x7E, and the lead bytes 0x81 to 0x9F.
    EXPECT_FALSE(hasControlByte(kSo + kHyo + kNou + "\x81\x7e\x9f\x40\xfc\xfc"));
}

TEST(CodePage932, ConvertsJapaneseTextBothWays) {
    const struct {
        std::string utf8, sjis;
    } cases[] = {
        {"ソ表能十", kSo + kHyo + kNou + kJuu},
        {"日本", "\x93\xfa\x96\x7b"},
        {"認証に失敗しました", "\x94\x46\x8f\xd8\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd"},
        {"a\\b~", "a\\b~"},  // Microsoft's table: 0x5C is the backslash, 0x7E the tilde
        {"＼～－", "\x81\x5f\x81\x60\x81\x7c"},
        {"①ⅰ纊", "\x87\x40\xfa\x40\xfa\x5c"},  // NEC and IBM extensions
        {"ｱ", "\xb1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToMs932(c.utf8), c.sjis) << c.utf8;
        EXPECT_EQ(ms932ToUtf8(c.sjis), c.utf8) << c.utf8;
        EXPECT_EQ(utf8ToMs932(ms932ToUtf8(c.sjis)), c.sjis) << c.utf8;
    }
}

TEST(CodePage932, NecSelectedDuplicatesReadButWrittenAsIbmExtensions) {
    // 0xED40 (NEC-selected) and 0xFA5C (IBM) are the same character; Microsoft's table
    // writes the IBM code.
    EXPECT_EQ(ms932ToUtf8("\xed\x40"), "纊");
    EXPECT_EQ(utf8ToMs932("纊"), "\xfa\x5c");
}

TEST(CodePage932, EmptyAndEmbeddedNul) {
    EXPECT_EQ(utf8ToMs932(""), "");
    EXPECT_EQ(ms932ToUtf8(""), "");
    EXPECT_EQ(utf8ToMs932(std::string("日\0本", 7)), "\x93\xfa");
    EXPECT_EQ(ms932ToUtf8(std::string("\x93\xfa\0\x96\x7b", 5)), "日");
    EXPECT_EQ(utf8ToMs932(std::string("\0abc", 4)), "");
}

TEST(CodePage932, BadInputIsSubstitutedNotFatal) {
    // Invalid UTF-8: the bad bytes become substitution characters, the rest converts.
    const std::string fromBadUtf8 = utf8ToMs932("a\xff\xfe" "b");
    ASSERT_GE(fromBadUtf8.size(), 3u);
    EXPECT_EQ(fromBadUtf8.front(), 'a');
    EXPECT_EQ(fromBadUtf8.back(), 'b');
    EXPECT_NE(fromBadUtf8, "ab");

    // Invalid Shift-JIS: a lead byte without a trail byte, an unassigned byte.
    const std::string fromBadSjis = ms932ToUtf8("a\x83" "\x22" "\xa0" "b");
    ASSERT_GE(fromBadSjis.size(), 3u);
    EXPECT_EQ(fromBadSjis.front(), 'a');
    EXPECT_EQ(fromBadSjis.back(), 'b');
    EXPECT_NE(fromBadSjis.find('"'), std::string::npos);  // the ASCII byte survives

    // A character outside code page 932 (an emoji) does not stop the conversion.
    const std::string noMapping = utf8ToMs932("x\xf0\x9f\x98\x80y");
    EXPECT_EQ(noMapping.front(), 'x');
    EXPECT_EQ(noMapping.back(), 'y');
}

}  // namespace

/*
 * Tests checkJsonLimits, which returns an empty string for an acceptable JSON text and an error
 * text otherwise. It also checks the two published limits. Depth counts only brackets outside
 * strings, with escapes followed, so sibling containers do not add up.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/JsonLimits.h"

namespace {

// Opens depth levels, with [ at even i and {"k": at odd i, and closes them in reverse. For
// example, depth 3 gives [{"k":[1]}].
std::string nested(int depth, const std::string& inner = "1") {
    std::string text;
    for (int i = 0; i < depth; ++i) text += (i % 2 ? "{\"k\":" : "[");
    text += inner;
    for (int i = depth - 1; i >= 0; --i) text += (i % 2 ? "}" : "]");
    return text;
}

}  // namespace

TEST(JsonLimits, DepthCountsBracketsOutsideStrings) {
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {"", true},
        {"{\"a\":[1,2,{\"b\":3}]}", true},
        {nested(200), true},
        {nested(201), false},
        {nested(100000), false},
        // Siblings do not add up: two arrays of 150 levels side by side are 151 deep.
        {"[" + nested(150) + "," + nested(150) + "]", true},
        // Brackets inside strings, escaped quotes included, are text.
        {"[\"" + std::string(1000, '[') + "\"]", true},
        {"[\"\\\"" + std::string(1000, '{') + "\"]", true},
        {"[\"\\\\\"" + std::string(300, '[') + "]", false},
    };
    // In the last row the escaped backslash leaves the following quote to close the string. The
    // 300 brackets after it therefore count, making 301 levels with the outer one.
    for (const auto& c : cases) {
        EXPECT_EQ(checkJsonLimits(c.text).empty(), c.accepted) << c.text.substr(0, 80);
    }
    EXPECT_EQ("JSON nested deeper than 200 levels", checkJsonLimits(nested(201)));
}

TEST(JsonLimits, SizeIsCheckedFirst) {
    EXPECT_EQ(16u * 1024u * 1024u, kMaxOutsideTextBytes);
    EXPECT_EQ(200, kMaxOutsideNesting);
    // The text is all blanks, so only the size rule can reject it; a text of exactly the limit
    // still passes.
    const std::string big(kMaxOutsideTextBytes + 1, ' ');
    EXPECT_EQ("JSON text larger than 16 MiB", checkJsonLimits(big));
    EXPECT_TRUE(checkJsonLimits(std::string(kMaxOutsideTextBytes, ' ')).empty());
}

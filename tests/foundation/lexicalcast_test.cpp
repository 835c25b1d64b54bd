#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "foundation/LexicalCast.h"

namespace {

struct IntCase {
    const char* text;
    int expected;
};

TEST(LexicalCast, ReadsTheLeadingDecimalNumber) {
    const IntCase cases[] = {
        {"12", 12},
        {"12:", 12},          // stops at the first character that cannot belong to the number
        {"  7", 7},           // leading white space skipped
        {"\t-3 ", -3},
        {"+5", 5},
        {"0012", 12},         // decimal, never octal
        {"0x1A", 0},          // never hexadecimal: reading stops at the x
        {"05T04", 5},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(clx::lexical_cast<int>(std::string(c.text)), c.expected);
    }
}

TEST(LexicalCast, RefusesTextWithoutANumber) {
    const char* const cases[] = {"", " ", "abc", "-", "+", ":12", "x1", "2147483648", "-2147483649",
                                 "99999999999999999999"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        try {
            clx::lexical_cast<int>(std::string(text));
            ADD_FAILURE() << "no exception";
        } catch (const clx::bad_lexical_cast& e) {
            EXPECT_STREQ(e.what(), "bad lexical cast");
            EXPECT_TRUE(e.source_type() == typeid(std::string));
            EXPECT_TRUE(e.target_type() == typeid(int));
        }
    }
    // Callers that catch the standard family see it too.
    EXPECT_THROW(clx::lexical_cast<int>(std::string("no")), std::bad_cast);
}

TEST(LexicalCast, TextToTextKeepsTheWholeText) {
    for (const char* text : {"", "a b", " lead", "x\ty"}) {
        EXPECT_EQ(clx::lexical_cast<std::string>(std::string(text)), text);
    }
}

}  // namespace

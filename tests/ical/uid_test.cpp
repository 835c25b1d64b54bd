// UID generation and the MD5 digest behind it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ical/CICalendarComponentRecur.h"
#include "ical/Md5.h"

namespace {

struct Md5Case {
    std::string input;
    const char* hex;
};

TEST(Md5Test, KnownAnswers)
{
    // MD5 pads with one byte and an 8-byte length into 64-byte blocks: 55 bytes still fit one
    // block (55+1+8=64), while 56 need a second block. The 63, 64, 65 and 128 cases cross further
    // block edges.
    const Md5Case cases[] = {
        // RFC 1321 test suite.
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Lengths around the padding and block boundaries.
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
        {std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70"},
    };
    clx::md5 digest;  // one object reused: every hash starts afresh
    for (const Md5Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.input.size()));
        // Both overloads are checked, the std::string one and the length-plus-pointer one;
        // reinterpret_cast is needed because the string holds char.
        EXPECT_EQ(c.hex, digest.hash(c.input).hex_text());
        EXPECT_EQ(c.hex, clx::md5()
                             .hash(c.input.size(),
                                   reinterpret_cast<const unsigned char*>(c.input.data()))
                             .hex_text());
    }
}

// Two UID properties exist beforehand; setUID with a non-empty value replaces them all with a
// single one.
TEST(UidTest, GivenUidIsKeptAsTheOnlyUidProperty)
{
    iCal::CICalendarVEvent event;
    event.addProperty(iCal::CICalendarProperty("UID", "old-1", iCal::eValueText));
    event.addProperty(iCal::CICalendarProperty("UID", "old-2", iCal::eValueText));
    event.setUID("given@example.com");
    EXPECT_EQ("given@example.com", event.getUID());
    ASSERT_EQ(1u, event.countProperty("UID"));
    std::string text;
    ASSERT_TRUE(event.loadText("UID", text));
    EXPECT_EQ("given@example.com", text);
}

// True when the text is 8-4-4-4-12 lower-case hexadecimal digits, "@" and the domain.
bool hasUidForm(const std::string& uid, const std::string& domain)
{
    // 36 characters of 8-4-4-4-12 plus '@' make 37, so '@' sits at index 36 and the domain starts
    // at index 37.
    if (uid.size() != 37 + domain.size() || uid.substr(37) != domain || uid[36] != '@')
        return false;
    for (std::size_t i = 0; i < 36; ++i) {
        char c = uid[i];
        // Dashes follow from the group lengths: 8, then 8+1+4=13, 18 and 23.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Only lower-case hex digits pass, so an upper-case 'A' fails the check.
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

TEST(UidTest, GeneratedUidHasUuidFormAndDomain)
{
    // Negative checks of the checker itself: one UID has no dashes, the other contains an
    // upper-case digit.
    EXPECT_FALSE(hasUidForm("0123456789abcdef0123456789abcdef0123@ferrowind", "ferrowind"));
    EXPECT_FALSE(hasUidForm("0123456A-89ab-cdef-0123-456789abcdef@ferrowind", "ferrowind"));
    iCal::CICalendarVEvent plain;
    // An empty string asks for a generated UID, which is stored both as the UID and as the UID
    // property.
    plain.setUID("");
    std::string uid = plain.getUID();
    EXPECT_TRUE(hasUidForm(uid, "ferrowind")) << uid;
    std::string property;
    ASSERT_TRUE(plain.loadText("UID", property));
    EXPECT_EQ(uid, property);
    EXPECT_EQ(1u, plain.countProperty("UID"));

    iCal::CICalendarVEvent withDomain;
    // The domain must be set before setUID; without it the generated UID ends in ferrowind.
    withDomain.setUIDDomain("example.org");
    withDomain.setUID("");
    uid = withDomain.getUID();
    EXPECT_TRUE(hasUidForm(uid, "example.org")) << uid;
}

TEST(UidTest, GeneratedUidsDifferWithinOneSecond)
{
    std::set<std::string> seen;
    // The 500 events are made in quick succession, so many share a clock second. insert returns
    // false as .second on any duplicate.
    for (int i = 0; i < 500; ++i) {
        iCal::CICalendarVEvent event;
        event.setUID("");
        EXPECT_TRUE(seen.insert(event.getUID()).second) << event.getUID();
    }
    // The same component asked twice also gets a new UID.
    iCal::CICalendarVEvent event;
    event.setUID("");
    std::string first = event.getUID();
    // Asking again replaces the UID with a fresh one, and the UID property count stays at one.
    event.setUID("");
    EXPECT_NE(first, event.getUID());
    EXPECT_EQ(1u, event.countProperty("UID"));
}

}  // namespace

// The mask of credentials sent to a peer: whatever form the peer repeats them in, the text that
// is logged holds "********" instead. The Base64 forms are written here as `openssl base64`
// gives them (printf '<text>' | openssl base64), the percent-encoded ones as Python's
// urllib.parse.quote and quote_plus give them.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <ctime>
#include <string>

#include "foundation/SecretMask.h"

using Norvane::SecretMask;

namespace {

// "ソ" is E3 82 BD in UTF-8 (U+30BD, decimal 12477).
const std::string kSoUtf8 = "\xE3\x82\xBD";

}  // namespace

TEST(SecretMask, EveryFormOfASentCredentialIsMasked) {
    SecretMask sent;
    sent.addBasicCredentials("bu", "gw-Secret/7");
    const struct {
        const char* name;
        std::string peerText;
        std::string logged;
    } cases[] = {
        {"clear", "wrong password gw-Secret/7!", "wrong password ********!"},
        {"twice", "gw-Secret/7 gw-Secret/7", "******** ********"},
        // printf 'bu:gw-Secret/7' | openssl base64
        {"basic token", "Unauthorized Basic YnU6Z3ctU2VjcmV0Lzc=", "Unauthorized Basic ********"},
        {"basic token without padding", "Basic YnU6Z3ctU2VjcmV0Lzc", "Basic ********"},
        // printf 'gw-Secret/7' | openssl base64
        {"password in Base64", "got Z3ctU2VjcmV0Lzc=", "got ********"},
        // printf 'xy:gw-Secret/7' | openssl base64: the password after 3 bytes
        {"Base64 of another user, aligned", "eHk6Z3ctU2VjcmV0Lzc=", "eHk6********"},
        // printf ':gw-Secret/7' | openssl base64: after 1 byte
        {"Base64, after one byte", "Omd3LVNlY3JldC83", "Om********"},
        // printf '\0mailer\0gw-Secret/7' | openssl base64: after 8 bytes (SMTP PLAIN)
        {"SMTP PLAIN", "535 AG1haWxlcgBndy1TZWNyZXQvNw==", "535 AG1haWxlcgB********w=="},
        // urllib.parse.quote('gw-Secret/7', safe='')
        {"percent-encoded", "pw=gw-Secret%2F7&x=1", "pw=********&x=1"},
        {"percent-encoded, lower case", "gw-Secret%2f7", "********"},
        {"every byte percent-encoded", "%67%77%2D%53%65%63%72%65%74%2F%37", "********"},
        {"character references", "<d>gw-&#83;ecret&#x2F;7</d>", "<d>********</d>"},
        {"other text stays", "gw-Secret/8 Z3ctU2Vj 401 Unauthorized", "gw-Secret/8 Z3ctU2Vj 401 Unauthorized"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.logged, sent.mask(c.peerText)) << c.name;
}

TEST(SecretMask, XmlAndFormEncodedPasswordsWithBlanksAndDoubleByteCharacters) {
    SecretMask sent;
    const std::string password = "p w&<" + kSoUtf8;
    sent.add(password);
    const struct {
        const char* name;
        std::string peerText;
        std::string logged;
    } cases[] = {
        {"clear", "<f>" + password + "</f>", "<f>********</f>"},
        {"as the request body carries it", "<Password>p w&amp;&lt;" + kSoUtf8 + "</Password>",
         "<Password>********</Password>"},
        {"double-byte character as a reference", "p w&amp;&lt;&#x30BD;", "********"},
        {"decimal reference", "p&#32;w&#38;&#60;&#12477;", "********"},
        // urllib.parse.quote_plus('p w&<ソ'.encode('utf-8'))
        {"form-encoded", "q=p+w%26%3C%E3%82%BD", "q=********"},
        {"a part only", "p w&amp;", "p w&amp;"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.logged, sent.mask(c.peerText)) << c.name;
}

TEST(SecretMask, NothingSentNothingMasked) {
    SecretMask sent;
    sent.add("");
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ("Unauthorized Basic YnU6Z3ctU2VjcmV0Lzc=", sent.mask("Unauthorized Basic YnU6Z3ctU2VjcmV0Lzc="));
}

TEST(SecretMask, SeveralSecretsAndALongText) {
    SecretMask sent;
    sent.add("tok-123456");
    sent.addBasicCredentials("bu", "gw-Secret/7");
    sent.add("tok-123456");  // once is enough
    // A long answer that repeats one of them many times is masked in one pass.
    std::string body;
    std::string expected;
    for (int i = 0; i < 50000; ++i) {
        body += "<a>YnU6Z3ctU2VjcmV0Lzc=&amp;tok-123456</a>";
        expected += "<a>********&amp;********</a>";
    }
    EXPECT_EQ(expected, sent.mask(body));
}

TEST(SecretMask, EveryFormTheProgramsConversionsMakeIsMasked) {
    // A password typed in the NEC-selected row (EE EF EE F0 EE F1 is "ⅰⅱⅲ", U+2170 to U+2172)
    // reaches the groupware in UTF-8 and comes back in the code page's other bytes for the same
    // characters: `printf '\xe2\x85\xb0\xe2\x85\xb1\xe2\x85\xb2pass' | iconv -f UTF-8 -t CP932`
    // gives FA 40 FA 41 FA 42 "pass".
    const std::string necSelected = "\xEE\xEF\xEE\xF0\xEE\xF1pass";
    // A password that the logger's escaping of control bytes could write: a peer that sends a
    // TAB where it holds "\x09" has it written as typed.
    const std::string backslashes = "ab\\x09cd\\n";
    // A password that the pages' JSON escaper writes otherwise: '&', '<', '>' as \u0026 \u003c
    // \u003e inside a page, '"' and '\' with a backslash.
    const std::string jsonSpecial = "p&\"s<\\>";
    SecretMask sent;
    sent.add(necSelected);
    sent.add(backslashes);
    sent.add(jsonSpecial);
    const struct {
        const char* name;
        std::string peerText;
        std::string logged;
    } cases[] = {
        {"NEC-selected, as typed", "10005: \xEE\xEF\xEE\xF0\xEE\xF1pass!", "10005: ********!"},
        {"NEC-selected, in UTF-8", "bad \xE2\x85\xB0\xE2\x85\xB1\xE2\x85\xB2pass", "bad ********"},
        {"NEC-selected, converted back", "10005: \xFA\x40\xFA\x41\xFA\x42pass.", "10005: ********."},
        {"NEC-selected, converted back and percent-encoded", "pw=%FA%40%FA%41%FA%42pass", "pw=********"},
        {"control bytes the logger escapes", "got ab\tcd\n", "got ********"},
        {"backslashes as typed", "got ab\\x09cd\\n", "got ********"},
        {"JSON inside a page", "[{\"name\":\"p\\u0026\\\"s\\u003c\\\\\\u003e\"}]", "[{\"name\":\"********\"}]"},
        {"JSON answer", "{\"name\":\"p&\\\"s<\\\\>\"}", "{\"name\":\"********\"}"},
        // Written as the peer sent it, in UTF-8: U+200B (E2 80 8B), U+00AD (C2 AD), U+2060 (E2 81 A0)
        // show nothing between the characters.
        {"split by characters that show nothing", "401 \xEE\xEF\xE2\x80\x8B\xEE\xF0\xEE\xF1pa\xC2\xADs\xE2\x81\xA0s.",
         "401 ********."},
        {"other text stays", "\xFA\x40\xFA\x41 pass ab\\x09 p&s \xE2\x80\x8B", "\xFA\x40\xFA\x41 pass ab\\x09 p&s \xE2\x80\x8B"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.logged, sent.mask(c.peerText)) << c.name;

    // A secret that holds a zero byte is converted whole: no form of it is cut short at the
    // zero byte, which would mask every repetition of the part before it.
    static const char kSecret[] = "Zk\x82\xA0\0tail";          // "Zk" あ NUL "tail"
    static const char kRepeated[] = "got Zk\xE3\x81\x82\0tail.";  // its UTF-8 form
    SecretMask zero;
    zero.add(std::string(kSecret, sizeof kSecret - 1));
    EXPECT_EQ("Zk\xE3\x81\x82 and Zk\x82\xA0 stay", zero.mask("Zk\xE3\x81\x82 and Zk\x82\xA0 stay"));
    EXPECT_EQ(std::string("got ********."), zero.mask(std::string(kRepeated, sizeof kRepeated - 1)));
}

TEST(SecretMask, APeersTextIsMaskedAfterItsConversionToTheCodePage) {
    // The code-page converter drops U+200B and U+00AD: a peer that splits the password with
    // them has it joined only by the conversion.
    Norvane::sentSecrets().clear();
    Norvane::sentSecrets().add("password");
    // "pa" U+200B "ss" U+00AD "word"
    const std::string peerText = "bad: pa\xE2\x80\x8Bss\xC2\xADword";
    const std::string logged = Norvane::maskedShiftJis(peerText);
    Norvane::sentSecrets().clear();
    EXPECT_EQ("bad: ********", logged);
}

TEST(SecretMask, CostGrowsWithTheTextAloneWhateverTheSecret) {
    // Texts made of a secret's own prefix (every position starts a near match) against texts
    // that share nothing with it: each is masked in one pass, so both cost the same per byte.
    SecretMask sent;
    sent.add("aaaaaaaaaaaaaaab");
    sent.add(std::string(200, 'z') + "y");  // a long token
    const std::size_t size = 4 * 1024 * 1024;
    std::string nearMatches;
    while (nearMatches.size() < size) nearMatches += std::string(15, 'a') + std::string(199, 'z');
    std::string other;
    for (std::size_t i = 0; other.size() < size; ++i) other += static_cast<char>('c' + i % 20);
    const auto cpuSeconds = [&sent](const std::string& text) {
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            const std::clock_t start = std::clock();
            const std::string masked = sent.mask(text);
            const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
            EXPECT_EQ(text, masked);
            if (seconds < best) best = seconds;
        }
        return best;
    };
    const double unrelated = cpuSeconds(other);
    const double near = cpuSeconds(nearMatches);
    EXPECT_LT(near, unrelated * 1.5 + 0.01) << "near matches " << near << " s, other text " << unrelated << " s";
}

TEST(LoggableUri, CredentialsInTheAuthorityAreMasked) {
    const struct {
        std::string address;
        std::string logged;
    } cases[] = {
        {"https://alice:Cal-Secret-77@dav.example.com/cal/", "https://********@dav.example.com/cal/"},
        {"http://user@proxy.example:8080", "http://********@proxy.example:8080"},
        {"https://a:b@c@dav.example.com:8443?x=1", "https://********@dav.example.com:8443?x=1"},
        {"alice:Cal-Secret-77@dav.example.com/cal/", "********@dav.example.com/cal/"},
        {"//alice:pw@dav.example.com/", "//********@dav.example.com/"},
        {"https://[::1]:8443/cal/", "https://[::1]:8443/cal/"},
        // A Google calendar id is an address in the path, no credential.
        {"https://apidata.googleusercontent.com/caldav/v2/alice%40example.com/events",
         "https://apidata.googleusercontent.com/caldav/v2/alice%40example.com/events"},
        {"https://apidata.googleusercontent.com/caldav/v2/alice@example.com/events",
         "https://apidata.googleusercontent.com/caldav/v2/alice@example.com/events"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.logged, Norvane::loggableUri(c.address)) << c.address;
}

TEST(SecretMask, EveryCharacterThatShowsNothingIsPassedOverAndNoOther) {
    // Unicode's own list of characters that show nothing (default ignorable code points), as the
    // ICU library's character data gives it; each neighbour of a run that is not in the list
    // still separates the two halves of the secret.
    SecretMask sent;
    sent.add("pw9x");
    const auto utf8 = [](UChar32 codePoint) {
        std::string out;
        char buffer[4];
        int32_t length = 0;
        UBool error = false;
        U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, codePoint, error);
        EXPECT_FALSE(error) << std::hex << codePoint;
        out.assign(buffer, static_cast<std::size_t>(length));
        return out;
    };
    const auto invisible = [](UChar32 codePoint) {
        return u_hasBinaryProperty(codePoint, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
    };
    int passedOver = 0;
    for (UChar32 codePoint = 0x80; codePoint <= 0x10FFFF; ++codePoint) {
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) continue;
        const bool edge = !invisible(codePoint) && (invisible(codePoint - 1) || invisible(codePoint + 1));
        if (!invisible(codePoint) && !edge) continue;
        const std::string text = "pw" + utf8(codePoint) + "9x";
        EXPECT_EQ(invisible(codePoint), sent.mask(text) == SecretMask::kMask) << std::hex << codePoint;
        if (invisible(codePoint)) ++passedOver;
    }
    EXPECT_GT(passedOver, 4000);  // U+E0000 to U+E0FFF alone are 4,096
}

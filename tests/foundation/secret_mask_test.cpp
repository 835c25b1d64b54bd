// The mask of credentials sent to a peer: whatever form the peer repeats them in, the text that
// is logged holds "********" instead. The Base64 forms are written here as `openssl base64`
// gives them (printf '<text>' | openssl base64), the percent-encoded ones as Python's
// urllib.parse.quote and quote_plus give them.
#include <gtest/gtest.h>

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

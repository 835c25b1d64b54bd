// The stored cipher forms are shared with the synchronisation service and the authorisation
// relay, so they are checked against known answers made by an independent implementation:
//
//   printf '%s' PLAIN | openssl enc -aes-128-ctr -nopad -K HEX16 -iv HEX16 | xxd -p
//
// where HEX16 is the hex of the first 16 bytes of the key text (OpenSSL 3.0; its counter is
// the whole 16-byte block, big-endian).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "foundation/Cipher.h"
#include "foundation/Exception.h"
#include "tests/support/TestText.h"

using testsupport::fromHex;

namespace {

// A 20-character key text, as PASSWORD_CIPHER_KEY holds.
const std::string kKey20 = "Kz8#pL2qW9vX4mN7bR1t";

struct Vector {
    const char* name;
    std::string key;
    std::string plain;
    std::string cipherHex;
};

const Vector kVectors[] = {
    {"short", kKey20, "password", "4f9bb1c428eaff03"},
    {"key prefix only", kKey20.substr(0, 16), "password", "4f9bb1c428eaff03"},
    {"longer than one block", kKey20, "The quick brown fox jumps over the lazy dog.",
     "6b92a7972ef0e40436cffe426a80a1e128425f861d03a536abfb03cc81ac68a2989dc5be3f32eead65a8c589"},
    // The counter carries from the low eight bytes into the high ones, and wraps at 2^128.
    {"carry across 64 bits", std::string("ABCDEFGH") + std::string(8, '\xff'), "0123456789abcdefXYZ",
     "07126d5cd7d39ba27aa27d1d4af9543dec1443"},
    {"wrap of the whole block", std::string(16, '\xff'), "0123456789abcdefXYZ",
     "8c8e134f86b5f9078a6811307a5edc1ff9af7f"},
    {"16-character key", "0123456789abcdef", "https://example.jp/cgi?page=cs",
     "1a060af86de6d22e65df79050965d04b9bbde4731a23a1e157c22b6b7f7d"},
    {"32-character key", "0123456789abcdefGHIJKLMNOPQRSTUV", "smtp-secret", "011f0af833af986272c26c"},
    {"zero byte in the plain text", kKey20, std::string("a\0b", 3), "5efaa0"},
    {"zero byte in the cipher text", kKey20, "pass_word", "4f9bb1c400f2e21539"},
};

TEST(Cipher, MatchesIndependentKnownAnswers) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.name);
        const std::string cipher = fromHex(v.cipherHex);
        EXPECT_EQ(encryptString(v.key, v.plain, false), cipher);
        EXPECT_EQ(decryptString(v.key, cipher, false), v.plain);
        // The escaped form is the same bytes with each zero byte written as "\0".
        EXPECT_EQ(encryptString(v.key, v.plain, true), escapeNul(cipher));
        EXPECT_EQ(decryptString(v.key, escapeNul(cipher), true), v.plain);
    }
}

TEST(Cipher, EscapedFormsAreBinarySafe) {
    // Cipher 4f9bb1c4 00 f2e21539: the zero byte becomes backslash and digit zero.
    const std::string stored = encryptString(kKey20, "pass_word", true);
    EXPECT_EQ(stored, fromHex("4f9bb1c4") + "\\0" + fromHex("f2e21539"));
    EXPECT_EQ(stored.find('\0'), std::string::npos);
    EXPECT_EQ(decryptString(kKey20, stored, true), "pass_word");
    EXPECT_EQ(encryptStringVerified(kKey20, "pass_word", true), stored);

    // Cipher 5c 82bbcd 00 e4ef04: a backslash not followed by the digit zero stays as it is.
    const std::string withBackslash = encryptString(kKey20, "cxyz_abc", true);
    EXPECT_EQ(withBackslash, fromHex("5c82bbcd") + "\\0" + fromHex("e4ef04"));
    EXPECT_EQ(decryptString(kKey20, withBackslash, true), "cxyz_abc");

    // The unescaped form keeps the zero byte inside the text.
    const std::string raw = encryptString(kKey20, "pass_word", false);
    ASSERT_EQ(raw.size(), 9u);
    EXPECT_EQ(raw[4], '\0');
}

TEST(Cipher, BackslashZeroInTheCipherTextIsRefusedForStorage) {
    // Cipher 5283b2d62cf6fa082f8bad 5c30: the escaped form cannot carry it and reads back as
    // one zero byte, so the plain text comes back wrong.
    const std::string cipher = fromHex("5283b2d62cf6fa082f8bad5c30");
    EXPECT_EQ(encryptString(kKey20, "mypassword1l5", true), cipher);
    EXPECT_FALSE(isEscapeSafe(cipher));
    EXPECT_EQ(decryptString(kKey20, cipher, true), "mypassword10");

    try {
        encryptStringVerified(kKey20, "mypassword1l5", true);
        ADD_FAILURE() << "no exception";
    } catch (const Norvane::Exception& e) {
        EXPECT_FALSE(e._message.empty());
    }
    // Without the escape the same text is stored and read back fine.
    EXPECT_EQ(encryptStringVerified(kKey20, "mypassword1l5", false), cipher);
}

TEST(Cipher, VerifiedStorageNeverKeepsAValueThatReadsBackWrong) {
    std::mt19937 random(20140520);
    std::uniform_int_distribution<int> printable(0x21, 0x7e);
    std::uniform_int_distribution<int> length(1, 24);
    int refused = 0;
    for (int i = 0; i < 10000; ++i) {
        std::string password;
        for (int n = length(random); n > 0; --n) password += static_cast<char>(printable(random));
        const std::string cipher = encryptString(kKey20, password, false);
        try {
            const std::string stored = encryptStringVerified(kKey20, password, true);
            EXPECT_EQ(decryptString(kKey20, stored, true), password);
            EXPECT_TRUE(isEscapeSafe(cipher));
        } catch (const Norvane::Exception&) {
            ++refused;
            EXPECT_FALSE(isEscapeSafe(cipher)) << password;
        }
    }
    EXPECT_LT(refused, 50);  // about one in 6000 of such passwords
}

TEST(Cipher, EveryCallStartsFromTheSameCounter) {
    const std::string a = encryptString(kKey20, "password-one", false);
    const std::string b = encryptString(kKey20, "password-two", false);
    EXPECT_EQ(a.substr(0, 9), b.substr(0, 9));
    EXPECT_NE(a.substr(9), b.substr(9));
}

TEST(Cipher, EmptyTextsStayEmpty) {
    for (bool escape : {false, true}) {
        EXPECT_EQ(encryptString(kKey20, "", escape), "");
        EXPECT_EQ(decryptString(kKey20, "", escape), "");
        // Nothing is enciphered, so no key is needed.
        EXPECT_EQ(encryptString("", "", escape), "");
        EXPECT_EQ(decryptString("", "", escape), "");
    }
}

TEST(Cipher, ShortKeyTextIsRefused) {
    for (const std::string& key : {std::string(), std::string("short"), kKey20.substr(0, 15)}) {
        SCOPED_TRACE(key.size());
        for (bool escape : {false, true}) {
            EXPECT_THROW(encryptString(key, "password", escape), Norvane::Exception);
            EXPECT_THROW(decryptString(key, "password", escape), Norvane::Exception);
            EXPECT_THROW(encryptStringVerified(key, "password", escape), Norvane::Exception);
        }
    }
    // Zero bytes inside a 16-byte key text are key bytes like any other.
    const std::string zeros(16, '\0');
    EXPECT_EQ(decryptString(zeros, encryptString(zeros, "x", false), false), "x");
    EXPECT_NE(encryptString(zeros, "x", false), encryptString(std::string(16, '\x01'), "x", false));
}

struct EscapeCase {
    std::string stored;
    std::string bytes;
};

TEST(Cipher, UnescapeNulTable) {
    const EscapeCase cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"\\0", std::string(1, '\0')},
        {"a\\", "a\\"},                             // a backslash at the end stays
        {"\\x", "\\x"},                             // followed by anything else: stays
        {"\\\\0", std::string("\\\0", 2)},          // backslash, then the escaped zero
        {"\\0\\0", std::string(2, '\0')},
        {"0\\", "0\\"},
        {"\\00", std::string("\0" "0", 2)},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(unescapeNul(c.stored), c.bytes);
    }
}

TEST(Cipher, EscapeNulTable) {
    const EscapeCase cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"\\0", std::string(1, '\0')},
        {"\\0\\0", std::string(2, '\0')},
        {"a\\0b", std::string("a\0b", 3)},
        {"\\", "\\"},                               // a backslash is written as it is
        {"\\0\\", std::string("\0\\", 2)},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(escapeNul(c.bytes), c.stored);
    }
}

}  // namespace

/*
 * Builds a new AES counter-mode keystream from the first 16 key bytes on each call and applies it,
 * so enciphering and deciphering share one routine. encryptString and decryptString differ only in
 * the order of the optional escaping: escaping comes after enciphering, and unescaping comes
 * before deciphering. encryptStringVerified runs both directions to catch a stored form that would
 * not read back. The two user messages are converted to Shift-JIS once, on first use.
 */
#include "foundation/Cipher.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include "foundation/Exception.h"
#include "foundation/StringUtil.h"

namespace {

const std::string& shortKeyMessage() {
    static const std::string message =
        utf8ToMs932("暗号化キーが設定されていないか、16バイトより短いため使用できません。");
    return message;
}

const std::string& notStorableMessage() {
    static const std::string message = utf8ToMs932(
        "このパスワードは暗号化して保存できません。別のパスワードを設定してください。");
    return message;
}

void requireKey(const std::string& keyText) {
    // Checked before any byte is processed. A 20-byte key text passes and only its first 16 bytes
    // are used; an empty key text throws the user message.
    if (keyText.size() < kCipherKeyLength) throw Norvane::Exception(shortKeyMessage());
}

// The counter-mode keystream applied to `input`; enciphering and deciphering are the same.
std::string applyKeystream(const std::string& keyText, const std::string& input) {
    requireKey(keyText);
    const CryptoPP::byte* key = reinterpret_cast<const CryptoPP::byte*>(keyText.data());
    CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption cipher;
    // A new cipher object per call restarts the keystream, which lets one function serve both
    // directions.
    cipher.SetKeyWithIV(key, kCipherKeyLength, key, kCipherKeyLength);
    std::string output(input.size(), '\0');
    cipher.ProcessData(reinterpret_cast<CryptoPP::byte*>(&output[0]),
                       reinterpret_cast<const CryptoPP::byte*>(input.data()), input.size());
    return output;
}

}  // namespace

std::string escapeNul(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\0') {
            out += '\\';
            out += '0';
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescapeNul(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '0') {
            out += '\0';
            // Skips the digit so it is not copied as well. For example, backslash, '0', '0' gives
            // a zero byte followed by '0'.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool isEscapeSafe(const std::string& cipherText) {
    return cipherText.find("\\0") == std::string::npos;
}

std::string encryptString(const std::string& keyText, const std::string& plain, bool escape) {
    // Empty input returns before requireKey, so an empty text never throws, even without a key.
    if (plain.empty()) return std::string();
    std::string cipherText = applyKeystream(keyText, plain);
    return escape ? escapeNul(cipherText) : cipherText;
}

std::string decryptString(const std::string& keyText, const std::string& stored, bool escape) {
    if (stored.empty()) return std::string();
    return applyKeystream(keyText, escape ? unescapeNul(stored) : stored);
}

std::string encryptStringVerified(const std::string& keyText, const std::string& plain,
                                  bool escape) {
    std::string stored = encryptString(keyText, plain, escape);
    // With escape false the round trip always matches; only an escaped cipher text holding
    // backslash and digit zero throws here.
    if (decryptString(keyText, stored, escape) != plain) {
        throw Norvane::Exception(notStorableMessage());
    }
    return stored;
}

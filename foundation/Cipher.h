#pragma once
// The string cipher of stored passwords and of the state and token exchanged with the
// authorisation relay. The stored forms are shared with the synchronisation service and the
// relay and must not change:
//
//   cipher form   AES-128 in counter mode (NIST SP 800-38A): the first 16 bytes of the key
//                 text are both the key and the initial counter block, the counter being the
//                 whole block read as a big-endian number; every call starts again from it.
//                 As many output bytes as input bytes: no padding, prefix or tag.
//   escaped form  the cipher form with every zero byte written as backslash and digit zero
//                 (used for the two stored passwords, so that the stored text holds no zero
//                 byte). A cipher text holding a backslash followed by the digit zero cannot
//                 be carried: reading it back turns that pair into a zero byte.
//
// All texts are byte strings and may hold zero bytes.
#include <cstddef>
#include <string>

// Bytes of the key text that are used; a shorter key text is refused.
constexpr std::size_t kCipherKeyLength = 16;

// The stored form of `plain`. Empty plain text gives an empty result.
// Throws Norvane::Exception when a non-empty text is to be enciphered with a key text shorter
// than 16 bytes (a missing key setting).
std::string encryptString(const std::string& keyText, const std::string& plain, bool escape);

// The plain text of a stored form written with the same key text and escape flag. Empty
// stored text gives an empty result. A wrong key or flag gives meaningless bytes, not an
// error. Throws Norvane::Exception for a key text shorter than 16 bytes, as encryptString.
std::string decryptString(const std::string& keyText, const std::string& stored, bool escape);

// encryptString for a value that is to be stored: also checks that the stored form reads back
// to `plain` and throws Norvane::Exception with a message for the user when it does not (an
// escaped cipher text holding backslash and digit zero). Callers that store passwords in the
// escaped form use this one, so no value is stored that would read back wrong.
std::string encryptStringVerified(const std::string& keyText, const std::string& plain,
                                  bool escape);

// True when the escaped form of a cipher text reads back to the same bytes, that is when the
// cipher text holds no backslash followed by the digit zero.
bool isEscapeSafe(const std::string& cipherText);

// Every zero byte written as backslash and digit zero; other bytes as they are.
std::string escapeNul(const std::string& text);

// Left to right: backslash followed by digit zero becomes one zero byte; every other byte,
// a lone backslash included, stays as it is.
std::string unescapeNul(const std::string& text);

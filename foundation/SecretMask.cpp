#include "foundation/SecretMask.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <algorithm>
#include <cstring>

namespace Norvane {

namespace {

// An inner part of a Base64 form shorter than this is not masked: four characters occur by
// chance once in 16 million positions, three already once in a quarter million.
constexpr std::size_t kMinEncodedPart = 4;
// The longest character reference read: "&#x10FFFF;" and "&#1114111;".
constexpr std::size_t kMaxReferenceLength = 10;

std::string base64(const std::string& bytes) {
    std::string out;
    CryptoPP::StringSource source(bytes, true,
                                  new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false /* no line breaks */));
    return out;
}

void addUnique(std::vector<std::string>& list, const std::string& text) {
    if (text.empty() || std::find(list.begin(), list.end(), text) != list.end()) return;
    list.push_back(text);
    std::stable_sort(list.begin(), list.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string utf8Of(unsigned long codePoint) {
    std::string out;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

// The bytes that the character reference at `at` ("&amp;", "&#38;", "&#x26;") stands for, and
// its length; false when there is none.
bool readReference(const std::string& text, std::size_t at, std::string& bytes, std::size_t& length) {
    static const struct {
        const char* name;
        char byte;
    } named[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& entity : named) {
        const std::size_t size = std::strlen(entity.name);
        if (text.compare(at, size, entity.name) == 0) {
            bytes.assign(1, entity.byte);
            length = size;
            return true;
        }
    }
    if (text.compare(at, 2, "&#") != 0) return false;
    std::size_t p = at + 2;
    const bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
    if (hex) ++p;
    unsigned long value = 0;
    const std::size_t digitsStart = p;
    while (p < text.size() && p - at < kMaxReferenceLength) {
        const int digit = hex ? hexValue(text[p]) : (text[p] >= '0' && text[p] <= '9' ? text[p] - '0' : -1);
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
        ++p;
    }
    if (p == digitsStart || p >= text.size() || text[p] != ';' || value > 0x10FFFF) return false;
    bytes = utf8Of(value);
    length = p + 1 - at;
    return true;
}

// Whether the byte at `at` of `text`, or the encoding that starts there, is `first`: a cheap
// look before a whole match is tried.
bool mayStart(const std::string& text, std::size_t at, char first) {
    const char c = text[at];
    if (c == first || (c == '+' && first == ' ')) return true;
    if (c == '%') {
        return at + 2 < text.size() && hexValue(text[at + 1]) >= 0 && hexValue(text[at + 2]) >= 0 &&
               static_cast<char>(hexValue(text[at + 1]) * 16 + hexValue(text[at + 2])) == first;
    }
    std::string bytes;
    std::size_t length = 0;
    return c == '&' && readReference(text, at, bytes, length) && bytes[0] == first;
}

// The end of the longest match of `secret` at `at` of `text`, each of its bytes written as it
// is, percent-encoded, '+' for a blank, or within a character reference; npos when none.
std::size_t matchEnd(const std::string& text, std::size_t at, const std::string& secret) {
    // ends[j]: the positions of `text` up to which secret[0, j) has been matched.
    std::vector<std::vector<std::size_t>> ends(secret.size() + 1);
    ends[0].push_back(at);
    for (std::size_t j = 0; j < secret.size(); ++j) {
        std::vector<std::size_t>& here = ends[j];
        std::sort(here.begin(), here.end());
        here.erase(std::unique(here.begin(), here.end()), here.end());
        const char byte = secret[j];
        for (const std::size_t p : here) {
            if (p >= text.size()) continue;
            const char c = text[p];
            if (c == byte) ends[j + 1].push_back(p + 1);
            if (c == '+' && byte == ' ') ends[j + 1].push_back(p + 1);
            if (c == '%' && p + 2 < text.size()) {
                const int high = hexValue(text[p + 1]);
                const int low = hexValue(text[p + 2]);
                if (high >= 0 && low >= 0 && static_cast<char>(high * 16 + low) == byte) ends[j + 1].push_back(p + 3);
            }
            std::string bytes;
            std::size_t length = 0;
            if (c == '&' && readReference(text, p, bytes, length) && secret.compare(j, bytes.size(), bytes) == 0) {
                ends[j + bytes.size()].push_back(p + length);
            }
        }
    }
    const std::vector<std::size_t>& full = ends[secret.size()];
    if (full.empty()) return std::string::npos;
    return *std::max_element(full.begin(), full.end());
}

}  // namespace

const char* const SecretMask::kMask = "********";

void SecretMask::add(const std::string& secret) {
    if (secret.empty() || std::find(_secrets.begin(), _secrets.end(), secret) != _secrets.end()) return;
    addUnique(_secrets, secret);
    addEncoded(base64(secret));
    // At each alignment (the secret after 0, 1 or 2 other bytes of a longer text), the
    // characters whose six bits all come from the secret: bit 8k to 8(k + n) of the input.
    const std::size_t bits = secret.size() * 8;
    for (std::size_t shift = 0; shift < 3; ++shift) {
        const std::string encoded = base64(std::string(shift, '\0') + secret + std::string(2, '\0'));
        const std::size_t first = (shift * 8 + 5) / 6;
        const std::size_t last = (shift * 8 + bits) / 6;  // one past the last whole character
        if (last > first && last - first >= kMinEncodedPart) addEncoded(encoded.substr(first, last - first));
    }
}

void SecretMask::addEncodedText(const std::string& text) {
    if (text.empty()) return;
    const std::string encoded = base64(text);
    addEncoded(encoded);
    addEncoded(encoded.substr(0, encoded.find('=')));
}

void SecretMask::addBasicCredentials(const std::string& user, const std::string& password) {
    add(password);
    addEncodedText(user + ":" + password);
}

void SecretMask::addEncoded(const std::string& encoded) { addUnique(_encoded, encoded); }

std::string SecretMask::mask(const std::string& text) const {
    if (empty()) return text;
    std::string out = text;
    for (const std::string& encoded : _encoded) {
        std::string masked;
        std::size_t from = 0;
        for (std::size_t at = out.find(encoded); at != std::string::npos; at = out.find(encoded, from)) {
            masked.append(out, from, at - from).append(kMask);
            from = at + encoded.size();
        }
        if (from == 0) continue;
        masked.append(out, from, std::string::npos);
        out.swap(masked);
    }
    for (const std::string& secret : _secrets) {
        // Where a match may start: the secret's first byte, or an encoding of some byte.
        bool starts[256] = {};
        starts[static_cast<unsigned char>(secret[0])] = true;
        starts[static_cast<unsigned char>('%')] = true;
        starts[static_cast<unsigned char>('&')] = true;
        if (secret[0] == ' ') starts[static_cast<unsigned char>('+')] = true;
        std::string masked;
        std::size_t from = 0;
        for (std::size_t at = 0; at < out.size();) {
            if (!starts[static_cast<unsigned char>(out[at])] || !mayStart(out, at, secret[0])) {
                ++at;
                continue;
            }
            const std::size_t end = matchEnd(out, at, secret);
            if (end == std::string::npos) {
                ++at;
                continue;
            }
            masked.append(out, from, at - from).append(kMask);
            from = at = end;
        }
        if (from == 0) continue;
        masked.append(out, from, std::string::npos);
        out.swap(masked);
    }
    return out;
}

SecretMask& sentSecrets() {
    static SecretMask secrets;
    return secrets;
}

}  // namespace Norvane

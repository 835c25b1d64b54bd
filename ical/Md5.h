#pragma once
// The MD5 message digest (RFC 1321) of a byte string.
#include <cstddef>
#include <cstdint>
#include <string>

namespace clx {

class md5 {
public:
    md5();
    virtual ~md5();

    // Resets the state, digests the bytes and finishes; the digest is then available.
    md5& hash(std::size_t length, const unsigned char* bytes);
    md5& hash(const std::string& text);

    // The 16 digest bytes.
    const unsigned char* digest() const { return _digest; }
    // The digest as 32 lower-case hexadecimal digits.
    std::string hex_text() const;

private:
    void reset();
    void update(const unsigned char* bytes, std::size_t length);
    void finish();
    void transform(const unsigned char block[64]);

    unsigned char _digest[16];
    uint32_t _state[4];
    uint32_t _count[2];  // message length in bytes: low and high half
    unsigned char _buffer[64];
};

}  // namespace clx

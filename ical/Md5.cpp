/*
 * Computes an MD5 digest. reset loads the four starting words and zeroes the byte count. update
 * gathers bytes into 64-byte blocks and passes each full block to transform, which folds it into
 * _state. finish feeds the padding and the bit length through update and then writes _state into
 * _digest. hash runs these three in order, so each call starts over, and hex_text only reads
 * _digest.
 */
#include "ical/Md5.h"

#include <cstring>

namespace clx {

namespace {

// n comes from kShift and is always between 4 and 23, so neither shift is by 0 or 32, which would
// be undefined for a 32-bit value.
inline uint32_t rotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// F takes y where x has a 1 bit and z elsewhere. G does the same with z as the selector, choosing
// between x and y.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Per-round shift amounts and the sine-derived constants of RFC 1321.
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

}  // namespace

// Because of this reset, digest() before any hash gives 16 zero bytes.
md5::md5() { reset(); }

md5::~md5() = default;

void md5::reset()
{
    std::memset(_digest, 0, sizeof(_digest));
    _state[0] = 0x67452301;
    _state[1] = 0xefcdab89;
    _state[2] = 0x98badcfe;
    _state[3] = 0x10325476;
    _count[0] = 0;
    _count[1] = 0;
    std::memset(_buffer, 0, sizeof(_buffer));
}

md5& md5::hash(std::size_t length, const unsigned char* bytes)
{
    reset();
    update(bytes, length);
    finish();
    return *this;
}

md5& md5::hash(const std::string& text)
{
    return hash(text.size(), reinterpret_cast<const unsigned char*>(text.data()));
}

void md5::update(const unsigned char* bytes, std::size_t length)
{
    // Full blocks are transformed at once, so the total count mod 64 is the number of bytes
    // waiting in _buffer.
    std::size_t used = _count[0] % 64;
    // The count is kept as two 32-bit halves. Adding through 64 bits carries into the high half:
    // low 0xFFFFFFF0 plus 0x20 gives high 1 and low 0x10.
    uint64_t total = (static_cast<uint64_t>(_count[1]) << 32 | _count[0]) + length;
    _count[0] = static_cast<uint32_t>(total);
    _count[1] = static_cast<uint32_t>(total >> 32);
    std::size_t offset = 0;
    // The partly filled buffer is topped up first. With 60 bytes waiting and 10 new ones, 4
    // complete the block, and the other 6 go to the front of _buffer.
    if (used > 0) {
        std::size_t take = 64 - used;
        if (take > length)
            take = length;
        std::memcpy(_buffer + used, bytes, take);
        offset = take;
        used += take;
        if (used < 64)
            return;
        transform(_buffer);
    }
    // Whole blocks are read straight from the caller's bytes without being copied.
    for (; offset + 64 <= length; offset += 64)
        transform(bytes + offset);
    if (offset < length)
        std::memcpy(_buffer, bytes + offset, length - offset);
}

void md5::finish()
{
    // The bit length is captured before the two update calls below raise _count.
    uint64_t bits = (static_cast<uint64_t>(_count[1]) << 32 | _count[0]) * 8;
    unsigned char lengthBytes[8];
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    std::size_t used = _count[0] % 64;
    // Padding ends 8 bytes short of a block boundary, leaving room for the length. 55 waiting
    // bytes get 1 padding byte, 56 get 64, and 0 get 56, so pad is never overrun.
    std::size_t padding = used < 56 ? 56 - used : 120 - used;
    unsigned char pad[64] = {0x80};
    update(pad, padding);
    update(lengthBytes, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            _digest[i * 4 + j] = static_cast<unsigned char>(_state[i] >> (8 * j));
}

void md5::transform(const unsigned char block[64])
{
    uint32_t m[16];
    // Message words, like the length and the digest, are little-endian.
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
               static_cast<uint32_t>(block[i * 4 + 2]) << 16 |
               static_cast<uint32_t>(block[i * 4 + 3]) << 24;
    uint32_t a = _state[0], b = _state[1], c = _state[2], d = _state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = F(b, c, d);
            g = i;
        } else if (i < 32) {
            f = G(b, c, d);
            // This round reads words in a stride of 5. At i = 16, g = 81 % 16 = 1.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = H(b, c, d);
            g = (3 * i + 5) % 16;
        } else {
            f = I(b, c, d);
            g = (7 * i) % 16;
        }
        // The four working words rotate by one position each step.
        uint32_t next = b + rotateLeft(a + f + kSine[i] + m[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added to the running state, not stored in place of it.
    _state[0] += a;
    _state[1] += b;
    _state[2] += c;
    _state[3] += d;
}

std::string md5::hex_text() const
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    // The high nibble is written first, so byte 0x3a becomes "3a".
    for (unsigned char byte : _digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

}  // namespace clx

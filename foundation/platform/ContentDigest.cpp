/*
 * Computes a streaming 64-bit digest. update() feeds whole 32-byte stripes into four lanes and
 * keeps up to 31 trailing bytes in _pending. value() folds the lanes together, or starts from a
 * constant when under 32 bytes were added in all. It then adds the length, mixes in the pending
 * bytes in steps of 8, 4 and 1, and ends with shift-and-multiply rounds. digestOfFile drives one
 * instance over a file with pread.
 */
#include "foundation/platform/ContentDigest.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace platform {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

// bits must lie between 1 and 63, since a shift by 64 is undefined; every call here passes a
// constant in that range.
inline std::uint64_t rotateLeft(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// The digest reads the stream as little-endian words, as the hosts this program runs on hold
// them: one load each.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the digest reads words in the host's order");

template <typename Word>
inline std::uint64_t readWord(const unsigned char* p) {
    Word v;
    // memcpy reads a word at any alignment without breaking aliasing rules.
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint64_t round(std::uint64_t lane, std::uint64_t word) {
    return rotateLeft(lane + word * kPrime2, 31) * kPrime1;
}

inline std::uint64_t mergeLane(std::uint64_t h, std::uint64_t lane) {
    h ^= round(0, lane);
    return h * kPrime1 + kPrime4;
}

// One 32-byte stripe into the four lanes.
inline void stripe(std::uint64_t* lanes, const unsigned char* p) {
    lanes[0] = round(lanes[0], readWord<std::uint64_t>(p));
    lanes[1] = round(lanes[1], readWord<std::uint64_t>(p + 8));
    lanes[2] = round(lanes[2], readWord<std::uint64_t>(p + 16));
    lanes[3] = round(lanes[3], readWord<std::uint64_t>(p + 24));
}

}  // namespace

// The fourth lane's 0 - kPrime1 wraps modulo 2^64, as unsigned arithmetic does.
ContentDigest::ContentDigest() : _lanes{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1} {}

void ContentDigest::update(const void* data, std::size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    _total += size;
    if (_pendingSize > 0) {
        // First complete the partial stripe. For example, with 20 bytes pending and 50 arriving,
        // 12 are taken to finish the stripe and 38 remain; of those, 32 form one more stripe and 6
        // become pending.
        const std::size_t take = size < 32 - _pendingSize ? size : 32 - _pendingSize;
        std::memcpy(_pending + _pendingSize, p, take);
        _pendingSize += take;
        p += take;
        size -= take;
        // Too few bytes to finish the stripe: all of them are now pending.
        if (_pendingSize < 32) return;
        stripe(_lanes, _pending);
        _pendingSize = 0;
    }
    // The four lanes are independent: the processor works on them side by side.
    std::uint64_t lanes[4] = {_lanes[0], _lanes[1], _lanes[2], _lanes[3]};
    for (; size >= 32; p += 32, size -= 32) stripe(lanes, p);
    std::memcpy(_lanes, lanes, sizeof lanes);
    // size is 0 to 31 here; these bytes wait for the next update or for value().
    std::memcpy(_pending, p, size);
    _pendingSize = size;
}

std::uint64_t ContentDigest::value() const {
    std::uint64_t h;
    // _total counts every byte added, so below 32 no stripe was processed and the lanes still hold
    // their starting values.
    if (_total >= 32) {
        h = rotateLeft(_lanes[0], 1) + rotateLeft(_lanes[1], 7) + rotateLeft(_lanes[2], 12) + rotateLeft(_lanes[3], 18);
        for (std::uint64_t lane : _lanes) h = mergeLane(h, lane);
    } else {
        h = kPrime5;
    }
    h += _total;
    const unsigned char* p = _pending;
    std::size_t left = _pendingSize;
    for (; left >= 8; p += 8, left -= 8) h = rotateLeft(h ^ round(0, readWord<std::uint64_t>(p)), 27) * kPrime1 + kPrime4;
    if (left >= 4) {
        h = rotateLeft(h ^ (readWord<std::uint32_t>(p) * kPrime1), 23) * kPrime2 + kPrime3;
        p += 4;
        left -= 4;
    }
    for (; left > 0; ++p, --left) h = rotateLeft(h ^ (*p * kPrime5), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

int digestOfFile(int fd, std::uint64_t size, std::uint64_t& digest) {
    constexpr std::size_t kBlock = 256 * 1024;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlock]);
    ContentDigest sum;
    std::uint64_t done = 0;
    while (done < size) {
        // Never asks for more than the block or what is left of size, so bytes past size are never
        // hashed.
        const std::size_t want = size - done < kBlock ? static_cast<std::size_t>(size - done) : kBlock;
        const ssize_t n = ::pread(fd, buffer.get(), want, static_cast<off_t>(done));
        // An interrupted read is tried again at the same offset.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // End of file before size bytes: digest is left untouched.
        if (n == 0) return -1;
        sum.update(buffer.get(), static_cast<std::size_t>(n));
        // A short read just advances done, and the loop asks for the rest. A size of 0 skips the
        // loop and gives the digest of an empty stream.
        done += static_cast<std::uint64_t>(n);
    }
    digest = sum.value();
    return 0;
}

}  // namespace platform

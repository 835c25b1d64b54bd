#pragma once
// A fast 64-bit digest of a byte stream: XXH64 with seed 0. It tells a whole copy of a file
// from a cut, zero-filled or otherwise damaged one; it is no protection against a deliberate
// replacement (anyone can make a file with a given value).
#include <cstddef>
#include <cstdint>

namespace platform {

class ContentDigest {
public:
    ContentDigest();
    // Adds the next `size` bytes of the stream.
    void update(const void* data, std::size_t size);
    // The digest of all bytes added so far (the stream may go on after this).
    std::uint64_t value() const;

private:
    std::uint64_t _lanes[4];
    std::uint64_t _total = 0;           // bytes added
    unsigned char _pending[32];         // the start of a 32-byte stripe not yet complete
    std::size_t _pendingSize = 0;
};

// The digest of the first `size` bytes of the file open as `fd`, read from its start in large
// blocks with pread. Answers 0 with `digest` set, -1 when the file ends before `size` bytes
// (it was cut while it was read), otherwise the errno of the failed read. The one reading that
// the build's record of the remote module and the program's check of it share.
int digestOfFile(int fd, std::uint64_t size, std::uint64_t& digest);

}  // namespace platform

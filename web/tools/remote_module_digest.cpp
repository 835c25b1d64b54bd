// remote-module-digest FILE
// Prints the size and the digest (platform::ContentDigest) of FILE as two 16-digit lower-case
// hex numbers, "SIZE DIGEST": what the web program records of the remote module it is built
// with, and checks again before it loads the module (foundation/platform/RemoteModule.cpp).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/platform/ContentDigest.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: remote-module-digest FILE\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    static unsigned char buffer[1 << 18];
    platform::ContentDigest digest;
    std::uint64_t size = 0;
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        digest.update(buffer, n);
        size += n;
    }
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        std::fprintf(stderr, "%s: read error\n", argv[1]);
        return 1;
    }
    std::printf("%016llx %016llx\n", static_cast<unsigned long long>(size), static_cast<unsigned long long>(digest.value()));
    return 0;
}

// remote-module-digest FILE
// Prints the size and the digest (platform::ContentDigest) of FILE as two 16-digit lower-case
// hex numbers, "SIZE DIGEST": what the web program records of the remote module it is built
// with, and checks again before it loads the module (foundation/platform/RemoteModule.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    std::uint64_t digest = 0;
    const int error = platform::digestOfFile(fd, size, digest);
    ::close(fd);
    if (error != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error == -1 ? "became shorter while it was read" : std::strerror(error));
        return 1;
    }
    std::printf("%016llx %016llx\n", static_cast<unsigned long long>(size), static_cast<unsigned long long>(digest));
    return 0;
}

// bench-web-digest FILE [PASSES]
// What the web program's check of its remote module costs beyond reading the file: each pass
// opens FILE, reads it whole in 256 KiB blocks with pread (as the program does, from the page
// cache after the first pass), once without and once with the digest
// (platform::ContentDigest). Prints the file size and the median time of a pass of each kind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/platform/ContentDigest.h"

namespace {

constexpr std::size_t kBlock = 256 * 1024;

// One pass: milliseconds; `digest` gets the digest when `withDigest`.
double pass(const char* file, bool withDigest, std::uint64_t& digest) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        std::perror(file);
        std::exit(1);
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) std::exit(1);
    static unsigned char buffer[kBlock];
    platform::ContentDigest sum;
    for (off_t done = 0; done < status.st_size;) {
        const ssize_t n = ::pread(fd, buffer, kBlock, done);
        if (n <= 0) std::exit(1);
        if (withDigest) sum.update(buffer, static_cast<std::size_t>(n));
        done += n;
    }
    ::close(fd);
    digest = sum.value();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-web-digest FILE [PASSES]\n");
        return 2;
    }
    const int passes = argc > 2 ? std::atoi(argv[2]) : 200;
    struct stat status;
    if (::stat(argv[1], &status) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::uint64_t digest = 0;
    pass(argv[1], true, digest);  // into the page cache
    std::vector<double> readOnly, withDigest;
    for (int i = 0; i < passes; ++i) {
        readOnly.push_back(pass(argv[1], false, digest));
        withDigest.push_back(pass(argv[1], true, digest));
    }
    const double mib = static_cast<double>(status.st_size) / (1024.0 * 1024.0);
    const double r = median(readOnly), d = median(withDigest);
    std::printf("%s: %lld bytes (%.2f MiB), digest %016llx\n", argv[1], static_cast<long long>(status.st_size), mib,
                static_cast<unsigned long long>(digest));
    std::printf("read only:         %.3f ms a pass (%.0f MiB/s)\n", r, mib / (r / 1000.0));
    std::printf("read and digest:   %.3f ms a pass (%.0f MiB/s)\n", d, mib / (d / 1000.0));
    std::printf("the digest alone:  %.3f ms (%.0f MiB/s)\n", d - r, d > r ? mib / ((d - r) / 1000.0) : 0.0);
    return 0;
}

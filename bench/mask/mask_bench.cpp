// The mask of one large text on its own: SecretMask::mask over 16,000,000 bytes of the
// password's own prefix ("aaaaaaaaaaaaaaa" for the password "aaaaaaaaaaaaaaab") and of text
// that shares nothing with it, alternately; prints the median of each. Built against the
// foundation library of any build (the interface is the same before and after), so two builds
// can be compared with the same program:
//   bench-mask [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/SecretMask.h"

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    Norvane::SecretMask sent;
    sent.add("aaaaaaaaaaaaaaab");
    const std::size_t size = 16000000;
    std::string near;
    while (near.size() < size) near += "aaaaaaaaaaaaaaa";
    near.resize(size);
    std::string other;
    for (std::size_t i = 0; other.size() < size; ++i) other += static_cast<char>('c' + i % 23);
    std::vector<double> times[2];
    for (int round = 0; round <= rounds; ++round) {
        for (int which = 0; which < 2; ++which) {
            const auto start = std::chrono::steady_clock::now();
            const std::string masked = sent.mask(which == 0 ? near : other);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (masked.size() != size) return 1;
            if (round > 0) times[which].push_back(ms);  // the first round warms up
        }
    }
    for (int which = 0; which < 2; ++which) {
        std::sort(times[which].begin(), times[which].end());
        std::printf("%-32s median %9.1f ms  (min %.1f, max %.1f, %d rounds)\n",
                    which == 0 ? "near matches (password's prefix)" : "other text", times[which][times[which].size() / 2],
                    times[which].front(), times[which].back(), rounds);
    }
    return 0;
}

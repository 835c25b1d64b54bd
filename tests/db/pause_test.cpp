// The pause that stands in for Win32 Sleep, and its replacement in tests.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "foundation/platform/Pause.h"

using Norvane::Platform::ScopedPauseFunction;
using Norvane::Platform::Sleep;

TEST(Pause, ReplacementsNestAndRestore) {
    std::vector<unsigned long> outer;
    std::vector<unsigned long> inner;
    {
        ScopedPauseFunction first([&](unsigned long ms) { outer.push_back(ms); });
        Sleep(1000);
        {
            ScopedPauseFunction second([&](unsigned long ms) { inner.push_back(ms); });
            Sleep(5);
        }
        Sleep(7);
    }
    EXPECT_EQ((std::vector<unsigned long>{1000, 7}), outer);
    EXPECT_EQ(std::vector<unsigned long>{5}, inner);

    // Without a replacement the pause really waits.
    const auto started = std::chrono::steady_clock::now();
    Sleep(30);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(30));
}

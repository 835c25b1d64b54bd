#include <gtest/gtest.h>
#include "tests/support/TempDir.h"

TEST(TempDir, CreatesAndRemoves) {
    std::string kept;
    {
        testsupport::TempDir dir;
        kept = dir.path();
        testsupport::writeFile(dir / "a/b.txt", "x");
        EXPECT_EQ(testsupport::readFile(dir / "a/b.txt"), "x");
    }
    EXPECT_TRUE(testsupport::readFile(kept + "/a/b.txt").empty());
}

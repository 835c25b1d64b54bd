// The one process-wide service manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/Path.h"
#include "foundation/service/ServiceManager.h"
#include "tests/support/TempDir.h"

namespace {

using Norvane::Service::ServiceManager;

TEST(ServiceManagerDeathTest, ExistsBeforeMainAndPathsResolveAgainstItsRootPath) {
    // Run in a freshly started copy of this program, so no other test has touched the
    // manager or the path resolver yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int failures = 0;
            {
                testsupport::TempDir dir;
                ServiceManager& manager = Norvane::Service::serviceManager;
                failures += &manager != &ServiceManager::instance();
                failures += !manager.getRootPath().empty() || !manager.getProcessName().empty();
                manager.rootPath = dir.path();
                manager.processName = "loomway.exe";
                failures += getPath(PathType::INI_FILE) != dir / "loomsync/bin/loomsync.ini";
                failures += manager.getProcessName() != "loomway.exe";
            }
            std::exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

#pragma once
// A temporary install tree for the service tests: the service manager's base directory points
// at a fresh temporary directory, and paths resolve against it.
#include <string>

#include "foundation/Path.h"
#include "foundation/service/ServiceManager.h"
#include "tests/support/TempDir.h"

namespace servicetest {

class ServiceRoot {
public:
    ServiceRoot() {
        Norvane::Service::ServiceManager::instance().rootPath = _dir.path();
        // Another test of the same program may have put its own source in place.
        setRootPathSource([]() { return Norvane::Service::ServiceManager::instance().getRootPath(); });
    }
    ~ServiceRoot() { Norvane::Service::ServiceManager::instance().rootPath.clear(); }
    ServiceRoot(const ServiceRoot&) = delete;
    ServiceRoot& operator=(const ServiceRoot&) = delete;

    const std::string& root() const { return _dir.path(); }
    // A path below the product directory loomsync/.
    std::string product(const std::string& relative) const { return _dir / ("loomsync/" + relative); }
    void writeIni(const std::string& text) const { testsupport::writeFile(product("bin/loomsync.ini"), text); }

private:
    testsupport::TempDir _dir;
};

}  // namespace servicetest

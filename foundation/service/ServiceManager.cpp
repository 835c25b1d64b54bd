#include "foundation/service/ServiceManager.h"

#include "foundation/Path.h"

namespace Norvane {
namespace Service {

ServiceManager::ServiceManager()
    : rootPath(), processName(), userService(), logService(), systemService(), sessionService() {
    // Paths resolve against the root path that the entry point stores here.
    setRootPathSource([this]() { return rootPath; });
}

ServiceManager::~ServiceManager() {
    // The resolver outlives this object; it must not call into it afterwards.
    setRootPathSource(std::function<std::string()>());
}

ServiceManager& ServiceManager::instance() {
    static ServiceManager manager;
    return manager;
}

ServiceManager& serviceManager = ServiceManager::instance();

}  // namespace Service
}  // namespace Norvane

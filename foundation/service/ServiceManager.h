#pragma once
// The one process-wide service object: the base directory, the process name and one object
// of each service. Everything reaches stored data through it:
//
//     Norvane::Service::serviceManager.userService.getUsers(id);
//
// The object is built on first use by ServiceManager::instance(), which the global reference
// `serviceManager` calls during static initialisation, so it exists before main runs and is
// destroyed at exit after everything that was built later. Code that runs during static
// initialisation itself must call ServiceManager::instance() rather than use the reference,
// which may not be bound yet at that moment.
//
// The entry point writes rootPath and processName before anything resolves a path; the path
// resolver (foundation/Path.h) reads the base directory from rootPath.
#include <string>

#include "foundation/service/LogService.h"
#include "foundation/service/SessionService.h"
#include "foundation/service/SystemService.h"
#include "foundation/service/UserService.h"

namespace Norvane {
namespace Service {

class ServiceManager {
public:
    // The one object of the process.
    static ServiceManager& instance();

    virtual ~ServiceManager();
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    // Copies of the two texts.
    std::string getRootPath() const { return rootPath; }
    std::string getProcessName() const { return processName; }

    // The base directory: the directory that holds the web program.
    std::string rootPath;
    // The name written into history rows ("loomway.exe").
    std::string processName;
    UserService userService;
    LogService logService;
    SystemService systemService;
    SessionService sessionService;

private:
    ServiceManager();
};

// The process-wide service manager (the object of ServiceManager::instance()).
extern ServiceManager& serviceManager;

}  // namespace Service
}  // namespace Norvane

#include "foundation/platform/RemoteModule.h"

#include <dlfcn.h>

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/platform/ExecutablePath.h"

const char* const kRemoteModuleFileName = "loomway-remote.so";

namespace {

[[noreturn]] void refuse(const std::string& what) {
    Logger::error("remote module: " + what);
    throw Norvane::Exception("remote module: " + what);
}

}  // namespace

void* remoteModuleSymbol(const char* name) {
    // Loaded once and kept until the process ends: objects made by its code live until then.
    static void* handle = nullptr;
    if (handle == nullptr) {
        const std::string directory = platform::getParentDirectory(platform::getExecutablePath(""));
        if (directory.empty()) refuse("the program's own path cannot be read");
        const std::string path = directory + "/" + kRemoteModuleFileName;
        // Lazy binding: a function of the libraries beneath it is bound when first called.
        handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = ::dlerror();
            refuse(error != nullptr ? std::string(error) : "cannot load " + path);
        }
    }
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) refuse(std::string("no entry ") + name);
    return symbol;
}

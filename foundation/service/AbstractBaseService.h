#pragma once
// The base of the services. Each service owns one process-local mutex that orders its work
// inside this process (other processes are kept apart by SQLite's file locks and the per-user
// lock directories). Operations that must not interleave take it with a ScopedLock:
//
//     AbstractBaseService::ScopedLock lock(getMutex());
#include "foundation/platform/Mutex.h"

namespace Norvane {
namespace Service {

class AbstractBaseService {
public:
    typedef clx::basic_mutex<-1> Mutex;
    typedef clx::unique_lock<Mutex> ScopedLock;

    // Creates the mutex (not owned); throws clx::system_error when it cannot be made.
    AbstractBaseService();
    virtual ~AbstractBaseService();
    AbstractBaseService(const AbstractBaseService&) = delete;
    AbstractBaseService& operator=(const AbstractBaseService&) = delete;

    // The service's mutex, for callers that use a service's DAO directly and must keep the
    // service from changing it under them (the history pages around their counts).
    Mutex& getMutex() { return _mutex; }

protected:
    Mutex _mutex;
};

}  // namespace Service
}  // namespace Norvane

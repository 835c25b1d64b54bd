/*
 * Builds the recursive pthread mutex and its error type. pthread functions answer their error code
 * instead of setting errno, so each failing call throws a system_error carrying the code it
 * answered.
 */
#include "foundation/platform/Mutex.h"

#include <cstring>

namespace clx {

namespace {

// The returned pointer is read rather than the buffer, because the GNU form may answer a static
// string and leave the buffer untouched.
std::string errorText(int code) {
    char buffer[256];
    // GNU strerror_r answers a pointer that may or may not be the buffer.
    const char* text = strerror_r(code, buffer, sizeof(buffer));
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

system_error::system_error(const std::string& what_arg, int code)
    : std::runtime_error(what_arg), _code(code), _message(what_arg + ": " + errorText(code)) {}

system_error::system_error(const system_error& other)
    : std::runtime_error(other), _code(other._code), _message(other._message) {}

system_error& system_error::operator=(const system_error& other) {
    std::runtime_error::operator=(other);
    _code = other._code;
    _message = other._message;
    return *this;
}

system_error::~system_error() noexcept = default;

const char* system_error::message() const noexcept { return _message.c_str(); }

basic_mutex<-1>::basic_mutex() {
    pthread_mutexattr_t attributes;
    int result = pthread_mutexattr_init(&attributes);
    if (result != 0) throw system_error("CreateMutex", result);
    result = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    // A failed settype skips the init, and the attributes are destroyed on both paths before any
    // throw.
    if (result == 0) result = pthread_mutex_init(&_handle, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (result != 0) throw system_error("CreateMutex", result);
}

basic_mutex<-1>::~basic_mutex() { pthread_mutex_destroy(&_handle); }

void basic_mutex<-1>::lock() {
    const int result = pthread_mutex_lock(&_handle);
    if (result != 0) throw system_error("WaitForSingleObject", result);
}

void basic_mutex<-1>::unlock() noexcept {
    // A recursive mutex refuses (EPERM) an unlock by a thread that does not own it.
    pthread_mutex_unlock(&_handle);
}

}  // namespace clx

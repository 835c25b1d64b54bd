#pragma once
// The process-local mutex that every service owns, and its scoped lock.
//
// It stands in for an unnamed Win32 mutex, which its owner may take again while holding it;
// so this is a recursive mutex: the owning thread may lock it any number of times and must
// release it as often, while other threads wait. Waits have no time limit.
#include <pthread.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace clx {

// A failure of the operating system: the plain text given at construction and the errno
// value. what() answers the plain text; message() adds ": " and strerror of the code.
class system_error : public std::runtime_error {
public:
    explicit system_error(const std::string& what_arg, int code = errno);
    system_error(const system_error& other);
    system_error& operator=(const system_error& other);
    ~system_error() noexcept override;

    int code() const noexcept { return _code; }
    // "<text>: <strerror(code)>"
    virtual const char* message() const noexcept;

private:
    int _code;
    std::string _message;
};

template <int Timeout>
class basic_mutex;

// The mutex with a wait without time limit (the only kind the program uses).
template <>
class basic_mutex<-1> {
public:
    // Throws clx::system_error "CreateMutex" when the mutex cannot be made.
    basic_mutex();
    basic_mutex(const basic_mutex&) = delete;
    basic_mutex& operator=(const basic_mutex&) = delete;
    virtual ~basic_mutex();

    // Waits until this thread owns the mutex (again, if it owns it already).
    // Throws clx::system_error "WaitForSingleObject" when the wait fails, so no caller ever
    // goes on believing it holds the mutex when it does not.
    void lock();
    // Gives up one level of ownership; a thread that does not own the mutex changes nothing.
    void unlock() noexcept;

    pthread_mutex_t* native_handle() noexcept { return &_handle; }

private:
    pthread_mutex_t _handle;
};

// Holds a mutex from construction to destruction. The destructor always releases: a lock
// object exists only when its wait succeeded.
template <class Mutex>
class unique_lock {
public:
    typedef Mutex mutex_type;

    explicit unique_lock(Mutex& m) : _mutex(&m) { _mutex->lock(); }
    unique_lock(const unique_lock&) = delete;
    unique_lock& operator=(const unique_lock&) = delete;
    virtual ~unique_lock() { _mutex->unlock(); }

    Mutex* mutex() const noexcept { return _mutex; }

private:
    Mutex* _mutex;
};

}  // namespace clx

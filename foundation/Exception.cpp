/*
 * Implements the exception family. what() answers the class name from getName instead of the
 * message, and getTypeName names the dynamic type through the ABI demangler.
 */
#include "foundation/Exception.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace Norvane {

Exception::Exception(const std::string& message) : std::exception(), _message(message), _code(0) {}

Exception::Exception(const Exception& other)
    : std::exception(), _message(other._message), _code(other._code) {}

Exception::~Exception() noexcept = default;

const char* Exception::what() const noexcept { return getName(); }

const char* Exception::getName() const noexcept { return "Exception"; }

std::string Exception::getTypeName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    // The demangler allocates its buffer with malloc, hence the free with std::free; if demangling
    // fails, the mangled name is returned.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return (status == 0 && demangled) ? std::string(demangled.get()) : std::string(mangled);
}

NorvaneException::NorvaneException(const std::string& message) : Exception(message) {}

const char* NorvaneException::getName() const noexcept { return "NorvaneException"; }

}  // namespace Norvane

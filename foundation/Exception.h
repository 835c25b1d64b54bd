#pragma once
// The program's exception family for failures that a user is to see. The message is the
// Shift-JIS text that a page shows; handlers read `_message` directly.
#include <exception>
#include <string>

namespace Norvane {

class Exception : public std::exception {
public:
    explicit Exception(const std::string& message);
    Exception(const Exception& other);
    Exception& operator=(const Exception& other) = default;
    virtual ~Exception() noexcept;

    // The class name text, not the message.
    const char* what() const noexcept override;
    virtual const char* getName() const noexcept;
    // The demangled name of the dynamic type, e.g. "Norvane::NorvaneException".
    std::string getTypeName() const;

    std::string _message;
    int _code;
};

class NorvaneException : public Exception {
public:
    explicit NorvaneException(const std::string& message);
    const char* getName() const noexcept override;
};

}  // namespace Norvane

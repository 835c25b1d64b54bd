#pragma once
// Text-to-value conversion through a decimal string stream.
//
//   clx::lexical_cast<int>("12:")   -> 12   (leading blanks skipped, reading stops at the
//                                            first character that cannot belong to the number)
//   clx::lexical_cast<int>("x")     -> throws clx::bad_lexical_cast
//   clx::lexical_cast<std::string>(text) -> the whole text, unchanged
//
// A number that does not fit the target type is refused as well (the stream sets its fail
// bit), so no conversion ever yields an undefined value.
#include <ios>
#include <sstream>
#include <string>
#include <typeinfo>

namespace clx {

// The failure of lexical_cast: names the source and target types.
class bad_lexical_cast : public std::bad_cast {
public:
    bad_lexical_cast() noexcept : _source(&typeid(void)), _target(&typeid(void)) {}
    bad_lexical_cast(const std::type_info& source, const std::type_info& target) noexcept
        : _source(&source), _target(&target) {}

    const std::type_info& source_type() const noexcept { return *_source; }
    const std::type_info& target_type() const noexcept { return *_target; }
    const char* what() const noexcept override { return "bad lexical cast"; }

private:
    const std::type_info* _source;
    const std::type_info* _target;
};

// A string stream fixed to decimal, the carrier of every conversion.
template <class Type>
class cast_stream {
public:
    template <class Source>
    explicit cast_stream(const Source& source) {
        _stream.setf(std::ios::dec, std::ios::basefield);
        _stream << source;
    }

    // Reads one value; false when none could be read.
    bool operator>>(Type& value) {
        _stream >> value;
        return !_stream.fail();
    }

private:
    std::stringstream _stream;
};

// Text to text keeps the whole text (a stream read would stop at the first blank).
template <>
class cast_stream<std::string> {
public:
    template <class Source>
    explicit cast_stream(const Source& source) {
        _stream.setf(std::ios::dec, std::ios::basefield);
        _stream << source;
    }

    bool operator>>(std::string& value) {
        value = _stream.str();
        return true;
    }

private:
    std::stringstream _stream;
};

template <class Type, class Source>
Type lexical_cast(const Source& source) {
    cast_stream<Type> stream(source);
    Type value{};
    if (!(stream >> value)) {
        throw bad_lexical_cast(typeid(Source), typeid(Type));
    }
    return value;
}

}  // namespace clx

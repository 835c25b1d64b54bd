#include "foundation/StringUtil.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstring>
#include <memory>

std::string trim(const std::string& text) {
    if (text.empty()) {
        return text;
    }
    return boost::algorithm::trim_copy(text);
}

bool split(const std::string& text, const std::string& separators,
           std::vector<std::string>& pieces) {
    if (text.empty()) {
        return false;
    }
    std::vector<std::string> result;
    boost::algorithm::split(result, text, boost::algorithm::is_any_of(separators),
                            boost::algorithm::token_compress_off);
    pieces.swap(result);
    return true;
}

std::string intToString(int value) {
    try {
        return boost::lexical_cast<std::string>(value);
    } catch (const boost::bad_lexical_cast&) {
        return std::string();
    }
}

std::string formatString(const std::string& pattern, int value) {
    return (boost::format(pattern) % value).str();
}

std::string formatString(const std::string& pattern, const std::string& value) {
    return (boost::format(pattern) % value).str();
}

std::string formatString(const std::string& pattern, const std::string& value1, int value2) {
    return (boost::format(pattern) % value1 % value2).str();
}

std::string formatString(const std::string& pattern, int value1, const std::string& value2) {
    return (boost::format(pattern) % value1 % value2).str();
}

std::string formatString(const std::string& pattern, int value1, int value2) {
    return (boost::format(pattern) % value1 % value2).str();
}

namespace {

// Escapes one byte for a JSON string body.
void appendJsonEscapedByte(std::string& out, unsigned char byte) {
    if (byte == '"') {
        out += "\\\"";
    } else if (byte == '\\') {
        out += "\\\\";
    } else if (byte < 0x20) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(byte));
        out += buffer;
    } else {
        out += static_cast<char>(byte);
    }
}

}  // namespace

std::string escapeJsonQuotes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char byte : text) {
        appendJsonEscapedByte(out, byte);
    }
    return out;
}

bool isShiftJisLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool isShiftJisTrailByte(unsigned char byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

bool hasControlByte(const std::string& text) {
    for (char ch : text) {
        const unsigned char byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

namespace {

// ICU's "MS932" is an alias of ibm-943_P15A-2003, the table of Microsoft's code page 932:
// 0x5C <-> U+005C (backslash, not the yen sign), 0x7E <-> U+007E, 0x815F <-> U+FF3C,
// 0x8160 <-> U+FF5E, 0x817C <-> U+FF0D, and the NEC/IBM extensions (0x87xx, 0xEDxx, 0xFAxx).
// The plain "Shift_JIS" alias of some ICU builds and ibm-943_P130-1999 map 0x5C to the yen
// sign instead, which would break every path and escape that holds a backslash.
constexpr const char kMs932Converter[] = "MS932";
constexpr const char kUtf8Converter[] = "utf8";

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr openConverter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name, &status));
    if (U_FAILURE(status)) {
        return ConverterPtr();
    }
    return converter;
}

// Decodes `input` (taken up to its first NUL byte) with converter `from` and encodes the
// result with converter `to`. Unmappable input becomes the converters' substitution
// characters; a converter that cannot be opened gives an empty text.
std::string convert(const std::string& input, const char* from, const char* to) {
    if (input.empty()) {
        return std::string();
    }
    const char* source = input.c_str();
    const int32_t sourceLength = static_cast<int32_t>(std::strlen(source));
    if (sourceLength == 0) {
        return std::string();
    }

    ConverterPtr decoder = openConverter(from);
    ConverterPtr encoder = openConverter(to);
    if (!decoder || !encoder) {
        return std::string();
    }

    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString unicode(source, sourceLength, decoder.get(), status);
    if (U_FAILURE(status)) {
        return std::string();
    }

    // Measure first, then fill a buffer of that length plus one.
    status = U_ZERO_ERROR;
    const int32_t length = unicode.extract(nullptr, 0, encoder.get(), status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        return std::string();
    }
    if (length <= 0) {
        return std::string();
    }
    std::string output(static_cast<std::size_t>(length) + 1, '\0');
    status = U_ZERO_ERROR;
    ucnv_reset(encoder.get());
    const int32_t written = unicode.extract(&output[0], length + 1, encoder.get(), status);
    if (U_FAILURE(status)) {
        return std::string();
    }
    output.resize(static_cast<std::size_t>(written < length ? written : length));
    return output;
}

}  // namespace

std::string utf8ToMs932(const std::string& utf8) {
    return convert(utf8, kUtf8Converter, kMs932Converter);
}

std::string ms932ToUtf8(const std::string& ms932) {
    return convert(ms932, kMs932Converter, kUtf8Converter);
}

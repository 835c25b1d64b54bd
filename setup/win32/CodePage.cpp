#include "setup/win32/CodePage.h"

#include <unicode/ucnv.h>

#include <vector>

namespace win32 {

namespace {

std::string convert(const std::string& input, const char* to, const char* from) {
    if (input.empty()) {
        return input;
    }
    // Shift-JIS takes at most two bytes and UTF-8 at most three for one UTF-16 unit of the
    // other side, so four bytes per input byte (and the terminator) always suffice.
    std::vector<char> output(input.size() * 4 + 1);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = ucnv_convert(to, from, output.data(), static_cast<int32_t>(output.size()),
                                         input.data(), static_cast<int32_t>(input.size()), &status);
    if (U_FAILURE(status) || written < 0) {
        return input;
    }
    return std::string(output.data(), static_cast<std::size_t>(written));
}

}  // namespace

std::string utf8ToAnsi(const std::string& utf8) {
    return convert(utf8, "MS932", "utf8");
}

std::string ansiToUtf8(const std::string& ansi) {
    return convert(ansi, "utf8", "MS932");
}

}  // namespace win32

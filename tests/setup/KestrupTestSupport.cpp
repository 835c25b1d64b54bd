/*
 * Supplies helpers for the setup program's tests. cp932 converts UTF-8 to CP932 in a single iconv
 * call and throws if any input is left unconverted. ScopedEnv saves a variable's prior value when
 * it is built and restores it, or removes the variable, when it is destroyed. parseMessageLog
 * splits a log into records, each a one-line header followed by a length-counted text and a
 * newline. The first malformed record is reported as a test failure.
 */
#include "tests/setup/KestrupTestSupport.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace kestruptest {

std::string cp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("iconv cannot convert to CP932");
    }
    // A copy is needed because iconv advances a non-const input pointer.
    std::string input = utf8;
    // CP932 needs one or two bytes per character where UTF-8 needs one to four, so this buffer has
    // room for the output. For example, "あ" is 3 bytes in, the buffer is 22 bytes, and 2 bytes
    // come out.
    std::string output(utf8.size() * 2 + 16, '\0');
    char* in = &input[0];
    std::size_t inLeft = input.size();
    char* out = &output[0];
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    // Input left over after the call counts as a failure too.
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) {
        throw std::runtime_error("iconv failed");
    }
    // Drops the unused tail; in the example above outLeft is 20, so 2 bytes remain.
    output.resize(output.size() - outLeft);
    return output;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value, bool unset) : _name(name) {
    // The prior value is saved before the change so that the destructor can restore it.
    if (const char* old = std::getenv(name)) {
        _had = true;
        _old = old;
    }
    if (unset) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value.c_str(), 1);
    }
}

ScopedEnv::~ScopedEnv() {
    if (_had) {
        ::setenv(_name.c_str(), _old.c_str(), 1);
    } else {
        ::unsetenv(_name.c_str());
    }
}

std::vector<MessageBoxRecord> parseMessageLog(const std::string& log) {
    std::vector<MessageBoxRecord> records;
    std::string::size_type pos = 0;
    while (pos < log.size()) {
        const std::string::size_type lineEnd = log.find('\n', pos);
        if (lineEnd == std::string::npos) {
            ADD_FAILURE() << "unterminated record header";
            break;
        }
        const std::string header = log.substr(pos, lineEnd - pos);
        unsigned type = 0;
        std::size_t length = 0;
        int captionAt = -1;
        // %n is not counted in sscanf's return value, so 2 means both numbers were read. captionAt
        // stays -1 unless the text up to "caption=" matched.
        if (std::sscanf(header.c_str(), "BOX type=0x%X length=%zu caption=%n", &type, &length, &captionAt) != 2 ||
            captionAt < 0) {
            ADD_FAILURE() << "bad record header: " << header;
            break;
        }
        MessageBoxRecord record;
        record.type = type;
        record.caption = header.substr(static_cast<std::size_t>(captionAt));
        pos = lineEnd + 1;
        // The text is taken by its length, so it may contain newlines; the byte after it must be
        // the terminating newline.
        if (pos + length + 1 > log.size() || log[pos + length] != '\n') {
            ADD_FAILURE() << "bad record text";
            break;
        }
        record.text = log.substr(pos, length);
        pos += length + 1;
        records.push_back(record);
    }
    return records;
}

}  // namespace kestruptest

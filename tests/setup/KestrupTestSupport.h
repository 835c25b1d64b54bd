#pragma once
// Helpers for the setup program's tests: Shift-JIS bytes made with glibc's iconv (a converter
// independent of the program's), a scoped environment variable, and the message-box records
// that the program writes to $KESTRUP_MESSAGE_LOG.
#include <string>
#include <vector>

namespace kestruptest {

// UTF-8 to code page 932 through iconv.
std::string cp932(const std::string& utf8);

// Sets (or with `unset` removes) an environment variable and restores it when it goes.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value, bool unset = false);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string _name;
    bool _had = false;
    std::string _old;
};

struct MessageBoxRecord {
    unsigned type = 0;
    std::string caption;
    std::string text;
};

// Parses the records of a message log; a malformed log fails the calling test.
std::vector<MessageBoxRecord> parseMessageLog(const std::string& log);

}  // namespace kestruptest

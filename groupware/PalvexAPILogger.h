#pragma once
// Brackets one groupware operation in the log: a start line when made, an end line with the
// elapsed milliseconds when destroyed (also when the operation leaves by an exception), and
// the operation's own lines in between. Every line begins with "USERSID[<users id>] ".
#include <chrono>
#include <string>

#include "groupware/VeltUser.h"

namespace Norvane {
namespace API {

class PalvexAPILogger {
public:
    // Writes the debug line prefix + startText.
    PalvexAPILogger(const Entity::VeltUser& account, const std::string& startText, const std::string& endText);
    // Writes the debug line prefix + endText + " (%f msec)".
    ~PalvexAPILogger();
    PalvexAPILogger(const PalvexAPILogger&) = delete;
    PalvexAPILogger& operator=(const PalvexAPILogger&) = delete;

    void debug(const std::string& text) const;
    void warn(const std::string& text) const;
    // Writes the error line prefix + text; with `raise`, then throws Norvane::Exception with
    // the same text as its message.
    void error(const std::string& text, bool raise) const;

    const std::string& prefix() const { return _prefix; }

private:
    std::string _prefix;
    std::string _endText;
    std::chrono::steady_clock::time_point _startTime;
};

}  // namespace API
}  // namespace Norvane

/*
 * Writes the bracketing lines of one groupware operation, each prefixed with the account's users
 * id, such as "USERSID[42] ". The start time comes from the steady clock, so wall-clock changes do
 * not alter the elapsed time in the destructor's line.
 */
#include "groupware/PalvexAPILogger.h"

#include <cstdio>

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/StringUtil.h"

namespace Norvane {
namespace API {

PalvexAPILogger::PalvexAPILogger(const Entity::VeltUser& account, const std::string& startText,
                                 const std::string& endText)
    : _prefix(formatString("USERSID[%d] ", account._usersId)),
      _endText(endText),
      _startTime(std::chrono::steady_clock::now()) {
    Logger::debug(_prefix + startText);
}

PalvexAPILogger::~PalvexAPILogger() {
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - _startTime;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " (%f msec)", elapsed.count());
    Logger::debug(_prefix + _endText + buffer);
}

void PalvexAPILogger::debug(const std::string& text) const { Logger::debug(_prefix + text); }

void PalvexAPILogger::warn(const std::string& text) const { Logger::warn(_prefix + text); }

void PalvexAPILogger::error(const std::string& text, bool raise) const {
    Logger::error(_prefix + text);
    // The line is logged before the throw, so a raised error also appears in the log.
    if (raise) throw Norvane::Exception(_prefix + text);
}

}  // namespace API
}  // namespace Norvane

/*
 * Builds the calendar target row object and converts between a Google CalDAV address held in
 * calendar_url and the bare calendar id.
 */
#include "foundation/db/User.h"

#include <boost/regex.hpp>

#include "foundation/Constants.h"
#include "foundation/StringUtil.h"

namespace Norvane {
namespace DB {

User::User()
    : _id(0),
      _status(0),
      _usersId(0),
      _calendarUrl(),
      _calendarAuthType(0),
      _versionNo(0),
      _calendarId(),
      _calendarPassword() {}

User::~User() {}

std::string User::getGoogleCalendarId() const {
    // The old address form first, then version 2; the whole address must match.
    static const boost::regex patterns[] = {boost::regex(Const::GOOGLE_CALDAV_URL_PATTERN),
                                            boost::regex(Const::GOOGLE_CALDAV_V2_URL_PATTERN)};
    for (const boost::regex& pattern : patterns) {
        boost::smatch match;
        // regex_match needs the whole address to fit the pattern, and the first capture group is
        // taken as the id, so both patterns must capture the id first.
        if (boost::regex_match(_calendarUrl, match, pattern)) {
            return match[1].str();
        }
    }
    return std::string();
}

std::string User::getGoogleCalendarUrl() const {
    const std::string id = getGoogleCalendarId();
    if (id.empty()) {
        return std::string();
    }
    // An address in the old form comes back in the version 2 form, because only the version 2
    // template is used here.
    return formatString(Const::GOOGLE_CALDAV_V2_URL_TEMPLATE, id);
}

void User::setGoogleCalendarId(const std::string& id) {
    _calendarUrl = formatString(Const::GOOGLE_CALDAV_V2_URL_TEMPLATE, id);
}

}  // namespace DB
}  // namespace Norvane

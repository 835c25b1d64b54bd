/*
 * Holds a user's settings row, whose one JSON-stored setting is the time zone, and converts it to
 * and from a JSON object with the time zone under a single key.
 */
#include "foundation/db/UserSettings.h"

#include <picojson.h>

#include <algorithm>

#include "foundation/Constants.h"
#include "foundation/Logger.h"
#include "foundation/StringUtil.h"

namespace Norvane {
namespace DB {

UserSettings::UserSettings() : _id(0), _usersId(0), _timezone(Const::DEFAULT_TIMEZONE) {}

UserSettings::~UserSettings() {}

void UserSettings::setTimezone(const std::string& zone) {
    const std::vector<std::string>& zones = Const::timezoneList();
    // A zone that is not in the list falls back to the default, so this setter never stores an
    // unlisted zone.
    if (std::find(zones.begin(), zones.end(), zone) != zones.end()) {
        _timezone = zone;
    } else {
        _timezone = Const::DEFAULT_TIMEZONE;
    }
}

std::string UserSettings::toJson() const {
    picojson::object object;
    object[Const::USER_SETTINGS_KEY_TIMEZONE] = picojson::value(_timezone);
    return picojson::value(object).serialize();
}

void UserSettings::fromJson(const std::string& json) {
    picojson::value value;
    const std::string error = picojson::parse(value, json);
    // A text that does not parse leaves the time zone unchanged and only logs a warning.
    if (!error.empty()) {
        Logger::warn(formatString("json parse error: %s", error));
        return;
    }
    // get<>() checks the type and throws std::runtime_error for a value of another kind.
    const picojson::object& object = value.get<picojson::object>();
    const picojson::object::const_iterator found = object.find(Const::USER_SETTINGS_KEY_TIMEZONE);
    if (found != object.end()) {
        // Unlike setTimezone(), this takes the stored value as it is, without checking it against
        // the list.
        _timezone = found->second.get<std::string>();
    }
}

std::string UserSettings::getTimezoneLabel(const std::string& zone) {
    if (zone == Const::TIMEZONE_BANGKOK) {
        return Const::countryNameThailand();
    }
    if (zone == Const::TIMEZONE_KUCHING || zone == Const::TIMEZONE_KUALA_LUMPUR) {
        return Const::countryNameMalaysia();
    }
    // Any zone not named above, including an unknown one, is labelled with Japan.
    return Const::countryNameJapan();
}

std::vector<std::string> UserSettings::getTimezoneList() { return Const::timezoneList(); }

}  // namespace DB
}  // namespace Norvane

/*
 * Reads one user out of a BaseGetUsersById answer. parseReturns picks the user element that
 * matches the asked id and keeps its name. It then sets the administrator mark through
 * isAdministrator, which checks the login name against the ADMINISTRATORS setting of the ini file.
 */
#include "groupware/PalvexAPIUserInfoResponse.h"

#include <Poco/DOM/Element.h>

#include <vector>

#include "foundation/Constants.h"
#include "foundation/IniFile.h"
#include "foundation/Path.h"
#include "foundation/StringUtil.h"

namespace Norvane {
namespace API {

PalvexAPIUserInfoResponse::PalvexAPIUserInfoResponse(const std::string& askedId) : _askedId(askedId) {}
PalvexAPIUserInfoResponse::~PalvexAPIUserInfoResponse() = default;

bool PalvexAPIUserInfoResponse::parseReturns(Poco::XML::Node& soapBody) {
    Poco::XML::Element* returns = elementAt(soapBody, "base:BaseGetUsersByIdResponse/returns");
    if (returns == nullptr) return false;
    Poco::XML::Element* user = nullptr;
    for (Poco::XML::Element* element : childElements(*returns)) {
        if (element->nodeName() != "user") continue;
        // With an empty asked id the first user element wins; elements of other names are skipped
        // before any key is compared.
        if (_askedId.empty() || attribute(*element, "key") == _askedId) {
            user = element;
            break;
        }
    }
    // On false, _name and _administrator keep whatever values they had before the call.
    if (user == nullptr) return false;
    _name = attribute(*user, "name");
    _administrator = isAdministrator(*user) ? "1" : "0";
    return true;
}

bool PalvexAPIUserInfoResponse::isAdministrator(const Poco::XML::Element& user) {
    const std::string setting =
        getIniValue("ADMINISTRATORS", getPath(PathType::INI_FILE), Norvane::Const::SECTION_SETTINGS);
    if (setting.empty()) return false;
    std::vector<std::string> entries;
    split(setting, ",", entries);
    const std::string loginName = utf8ToMs932(attribute(user, "login_name"));
    // For example, if the setting splits into "alice" and "bob", the login name "bob" returns true
    // and "Bob" returns false.
    for (const std::string& entry : entries) {
        // Runs of commas count as one separator: empty pieces name nobody.
        if (!entry.empty() && entry == loginName) return true;
    }
    return false;
}

}  // namespace API
}  // namespace Norvane

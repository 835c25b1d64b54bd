/*
 * Reads either answer of the users count request. A user versions list is tried first, and
 * otherwise the first organization with its members; each id is appended to _ids and counted.
 */
#include "groupware/PalvexAPIUsersCountResponse.h"

#include <Poco/DOM/Element.h>

namespace Norvane {
namespace API {

PalvexAPIUsersCountResponse::PalvexAPIUsersCountResponse() : _count(0) {}
PalvexAPIUsersCountResponse::~PalvexAPIUsersCountResponse() = default;

bool PalvexAPIUsersCountResponse::parseReturns(Poco::XML::Node& soapBody) {
    // _count is counted from 0 at each call.
    _count = 0;
    if (Poco::XML::Element* versions = elementAt(soapBody, "base:BaseGetUserVersionsResponse/returns")) {
        // Every child element of returns is taken, whatever its name.
        for (Poco::XML::Element* item : childElements(*versions)) {
            _ids.push_back(attribute(*item, "id"));
            ++_count;
        }
        return true;
    }
    Poco::XML::Element* organization =
        elementAt(soapBody, "base:BaseGetOrganizationsByIdResponse/returns/organization");
    if (organization == nullptr) return false;
    // An organization without a members child still succeeds, with a count of 0.
    if (Poco::XML::Element* members = elementAt(*organization, "members")) {
        for (Poco::XML::Element* member : childElements(*members)) {
            _ids.push_back(attribute(*member, "id"));
            ++_count;
        }
    }
    return true;
}

}  // namespace API
}  // namespace Norvane

#include "groupware/PalvexAPIUsersInfoResponse.h"

#include <Poco/DOM/Element.h>

namespace Norvane {
namespace API {

PalvexAPIUsersInfoResponse::PalvexAPIUsersInfoResponse() : _count(0) {}
PalvexAPIUsersInfoResponse::~PalvexAPIUsersInfoResponse() = default;

bool PalvexAPIUsersInfoResponse::parseReturns(Poco::XML::Node& soapBody) {
    Poco::XML::Element* returns = elementAt(soapBody, "base:BaseGetUsersByIdResponse/returns");
    if (returns == nullptr) return false;
    for (Poco::XML::Element* element : childElements(*returns)) {
        Entity::VeltUser user;
        user._id = attribute(*element, "key");
        user._name = attribute(*element, "name");
        user._inOrganization = elementAt(*element, "organization") != nullptr;
        _users.push_back(user);
        ++_count;
    }
    return true;
}

}  // namespace API
}  // namespace Norvane

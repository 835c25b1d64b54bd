/*
 * Turns a BaseGetUsersById answer into VeltUser values, one for each child element of returns.
 * They are appended to _users, and _count rises by the same number.
 */
#include "groupware/PalvexAPIUsersInfoResponse.h"

#include <Poco/DOM/Element.h>

#include <utility>
#include <vector>

namespace Norvane {
namespace API {

PalvexAPIUsersInfoResponse::PalvexAPIUsersInfoResponse() : _count(0) {}
PalvexAPIUsersInfoResponse::~PalvexAPIUsersInfoResponse() = default;

bool PalvexAPIUsersInfoResponse::parseReturns(Poco::XML::Node& soapBody) {
    Poco::XML::Element* returns = elementAt(soapBody, "base:BaseGetUsersByIdResponse/returns");
    if (returns == nullptr) return false;
    const std::vector<Poco::XML::Element*> elements = childElements(*returns);
    // One allocation for the whole list: an administrator's import reads every groupware user.
    _users.reserve(_users.size() + elements.size());
    // Children are not filtered by name. Each user keeps the element's key as _id and its name,
    // and _inOrganization is set when the element has an organization child. Entries are appended,
    // so a second parse adds to the earlier ones.
    for (Poco::XML::Element* element : elements) {
        Entity::VeltUser user;
        user._id = attribute(*element, "key");
        user._name = attribute(*element, "name");
        user._inOrganization = elementAt(*element, "organization") != nullptr;
        _users.push_back(std::move(user));
        ++_count;
    }
    return true;
}

}  // namespace API
}  // namespace Norvane

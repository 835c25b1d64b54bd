/*
 * Turns each child element of the answer's "returns" into a VeltGroup, taking id and name from its
 * "key" and "name" attributes. A missing "returns" makes the parse fail with nothing added.
 */
#include "groupware/PalvexAPIGroupsInfoResponse.h"

#include <Poco/DOM/Element.h>

#include "foundation/StringUtil.h"

namespace Norvane {
namespace API {

PalvexAPIGroupsInfoResponse::PalvexAPIGroupsInfoResponse() : _count(0) {}
PalvexAPIGroupsInfoResponse::~PalvexAPIGroupsInfoResponse() = default;

bool PalvexAPIGroupsInfoResponse::parseReturns(Poco::XML::Node& soapBody) {
    Poco::XML::Element* returns = elementAt(soapBody, "base:BaseGetOrganizationsByIdResponse/returns");
    if (returns == nullptr) return false;
    for (Poco::XML::Element* element : childElements(*returns)) {
        Entity::VeltGroup group;
        group._id = attribute(*element, "key");
        group._name = attribute(*element, "name");
        // Counts only "user" elements directly inside "members" children, summed over every
        // "members" child. A group with two such users and one "user" elsewhere gets "2".
        int members = 0;
        for (Poco::XML::Element* child : childElements(*element)) {
            if (child->nodeName() != "members") continue;
            for (Poco::XML::Element* member : childElements(*child)) {
                if (member->nodeName() == "user") ++members;
            }
        }
        group._memberCount = intToString(members);
        _groups.push_back(group);
        ++_count;
    }
    return true;
}

}  // namespace API
}  // namespace Norvane

/*
 * Asks the base service for the users of a group. countsAllUsers decides both the action and
 * whether an organization_id parameter is written, so the two choices always agree.
 */
#include "groupware/PalvexAPIUsersCountRequest.h"

#include "groupware/PalvexAPIConstants.h"

namespace Norvane {
namespace API {

PalvexAPIUsersCountRequest::PalvexAPIUsersCountRequest(const Entity::VeltUser& user, const std::string& groupId)
    : PalvexAPIBaseRequest(user), _groupId(groupId) {}
PalvexAPIUsersCountRequest::~PalvexAPIUsersCountRequest() = default;

bool PalvexAPIUsersCountRequest::countsAllUsers() const {
    // For example, "" or GROUP_ALL gives ACTION_USER_VERSIONS with no parameter, while "12" gives
    // ACTION_ORGANIZATIONS_BY_ID with organization_id "12".
    return _groupId.empty() || _groupId == Const::GROUP_ALL || _groupId == Const::GROUP_NONE;
}

int PalvexAPIUsersCountRequest::getService() const { return Const::SERVICE_BASE; }

std::string PalvexAPIUsersCountRequest::getAction() const {
    return countsAllUsers() ? Const::ACTION_USER_VERSIONS : Const::ACTION_ORGANIZATIONS_BY_ID;
}

void PalvexAPIUsersCountRequest::setParameters(Poco::XML::Document& document, Poco::XML::Element& parameters) const {
    if (!countsAllUsers()) appendParameter(document, parameters, "organization_id", _groupId);
}

}  // namespace API
}  // namespace Norvane

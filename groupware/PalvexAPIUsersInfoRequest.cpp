/*
 * Asks the base service for several users at once: ACTION_USERS_BY_ID with one user_id parameter
 * for each id in the list given to the constructor.
 */
#include "groupware/PalvexAPIUsersInfoRequest.h"

#include "groupware/PalvexAPIConstants.h"

namespace Norvane {
namespace API {

PalvexAPIUsersInfoRequest::PalvexAPIUsersInfoRequest(const Entity::VeltUser& user,
                                                     const std::vector<std::string>& userIds)
    : PalvexAPIBaseRequest(user), _userIds(userIds) {}
PalvexAPIUsersInfoRequest::~PalvexAPIUsersInfoRequest() = default;

int PalvexAPIUsersInfoRequest::getService() const { return Const::SERVICE_BASE; }

std::string PalvexAPIUsersInfoRequest::getAction() const { return Const::ACTION_USERS_BY_ID; }

void PalvexAPIUsersInfoRequest::setParameters(Poco::XML::Document& document, Poco::XML::Element& parameters) const {
    // Parameters follow the list's order, duplicates included; an empty list writes none.
    for (const std::string& id : _userIds) appendParameter(document, parameters, "user_id", id);
}

}  // namespace API
}  // namespace Norvane

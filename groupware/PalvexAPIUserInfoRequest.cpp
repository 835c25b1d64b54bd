/*
 * Asks the base service for one user's details: the action ACTION_USERS_BY_ID with a single
 * user_id parameter holding the id given to the constructor.
 */
#include "groupware/PalvexAPIUserInfoRequest.h"

#include "groupware/PalvexAPIConstants.h"

namespace Norvane {
namespace API {

PalvexAPIUserInfoRequest::PalvexAPIUserInfoRequest(const Entity::VeltUser& user, const std::string& userId)
    : PalvexAPIBaseRequest(user), _userId(userId) {}
PalvexAPIUserInfoRequest::~PalvexAPIUserInfoRequest() = default;

int PalvexAPIUserInfoRequest::getService() const { return Const::SERVICE_BASE; }

std::string PalvexAPIUserInfoRequest::getAction() const { return Const::ACTION_USERS_BY_ID; }

void PalvexAPIUserInfoRequest::setParameters(Poco::XML::Document& document, Poco::XML::Element& parameters) const {
    appendParameter(document, parameters, "user_id", _userId);
}

}  // namespace API
}  // namespace Norvane

/*
 * Fills in the authentication request: the base service, the login-name lookup action, and one
 * parameter holding the account's login name passed through ms932ToUtf8. build() places that
 * parameter under the body's parameters element.
 */
#include "groupware/PalvexAPIAuthRequest.h"

#include "foundation/StringUtil.h"
#include "groupware/PalvexAPIConstants.h"

namespace Norvane {
namespace API {

PalvexAPIAuthRequest::PalvexAPIAuthRequest(const Entity::VeltUser& user) : PalvexAPIBaseRequest(user) {}
PalvexAPIAuthRequest::~PalvexAPIAuthRequest() = default;

int PalvexAPIAuthRequest::getService() const { return Const::SERVICE_BASE; }

std::string PalvexAPIAuthRequest::getAction() const { return Const::ACTION_USERS_BY_LOGIN_NAME; }

void PalvexAPIAuthRequest::setParameters(Poco::XML::Document& document, Poco::XML::Element& parameters) const {
    appendParameter(document, parameters, "login_name", ms932ToUtf8(_user._loginName));
}

}  // namespace API
}  // namespace Norvane

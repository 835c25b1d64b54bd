/*
 * Takes the user's key from the login-name answer. parse() calls this only for a body without a
 * fault, and a missing user element returns false, which parse() records as a parse failure.
 */
#include "groupware/PalvexAPIAuthResponse.h"

#include <Poco/DOM/Element.h>

namespace Norvane {
namespace API {

PalvexAPIAuthResponse::PalvexAPIAuthResponse() = default;
PalvexAPIAuthResponse::~PalvexAPIAuthResponse() = default;

bool PalvexAPIAuthResponse::parseReturns(Poco::XML::Node& soapBody) {
    Poco::XML::Element* user = elementAt(soapBody, "base:BaseGetUsersByLoginNameResponse/returns/user");
    if (user == nullptr) return false;
    _key = attribute(*user, "key");
    return true;
}

}  // namespace API
}  // namespace Norvane

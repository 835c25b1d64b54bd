#pragma once
// Answer of the authentication: the account's groupware user id.
#include "groupware/PalvexAPIBaseResponse.h"

namespace Norvane {
namespace API {

class PalvexAPIAuthResponse : public PalvexAPIBaseResponse {
public:
    PalvexAPIAuthResponse();
    ~PalvexAPIAuthResponse() override;
    // "base:BaseGetUsersByLoginNameResponse/returns/user": `key`.
    bool parseReturns(Poco::XML::Node& soapBody) override;

    std::string _key;
};

}  // namespace API
}  // namespace Norvane

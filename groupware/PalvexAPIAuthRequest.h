#pragma once
// Authentication: "BaseGetUsersByLoginName" for the account's own login name. The groupware's
// acceptance of the user name token is the proof that login name and password are valid.
#include "groupware/PalvexAPIBaseRequest.h"

namespace Norvane {
namespace API {

class PalvexAPIAuthRequest : public PalvexAPIBaseRequest {
public:
    explicit PalvexAPIAuthRequest(const Entity::VeltUser& user);
    ~PalvexAPIAuthRequest() override;

    int getService() const override;
    std::string getAction() const override;
    // One `login_name` element: the account's login name in UTF-8.
    void setParameters(Poco::XML::Document& document, Poco::XML::Element& parameters) const override;
};

}  // namespace API
}  // namespace Norvane

#pragma once
// One user's details: "BaseGetUsersById" with one `user_id`.
#include "groupware/PalvexAPIBaseRequest.h"

namespace Norvane {
namespace API {

class PalvexAPIUserInfoRequest : public PalvexAPIBaseRequest {
public:
    PalvexAPIUserInfoRequest(const Entity::VeltUser& user, const std::string& userId);
    ~PalvexAPIUserInfoRequest() override;

    int getService() const override;
    std::string getAction() const override;
    void setParameters(Poco::XML::Document& document, Poco::XML::Element& parameters) const override;

    std::string _userId;
};

}  // namespace API
}  // namespace Norvane

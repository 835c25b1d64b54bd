#pragma once
// Several users: "BaseGetUsersById" with one `user_id` per id, in list order.
#include <vector>

#include "groupware/PalvexAPIBaseRequest.h"

namespace Norvane {
namespace API {

class PalvexAPIUsersInfoRequest : public PalvexAPIBaseRequest {
public:
    PalvexAPIUsersInfoRequest(const Entity::VeltUser& user, const std::vector<std::string>& userIds);
    ~PalvexAPIUsersInfoRequest() override;

    int getService() const override;
    std::string getAction() const override;
    void setParameters(Poco::XML::Document& document, Poco::XML::Element& parameters) const override;

    std::vector<std::string> _userIds;
};

}  // namespace API
}  // namespace Norvane

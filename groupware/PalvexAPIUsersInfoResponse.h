#pragma once
// Answer of a users list: one VeltUser per child of "returns", in document order.
#include <vector>

#include "groupware/PalvexAPIBaseResponse.h"
#include "groupware/VeltUser.h"

namespace Norvane {
namespace API {

class PalvexAPIUsersInfoResponse : public PalvexAPIBaseResponse {
public:
    PalvexAPIUsersInfoResponse();
    ~PalvexAPIUsersInfoResponse() override;
    bool parseReturns(Poco::XML::Node& soapBody) override;

    std::vector<Entity::VeltUser> _users;
    int _count;
};

}  // namespace API
}  // namespace Norvane

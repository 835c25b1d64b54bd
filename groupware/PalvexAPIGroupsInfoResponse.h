#pragma once
// Answer of an organizations list: one VeltGroup per child of "returns", with its member count.
#include <vector>

#include "groupware/PalvexAPIBaseResponse.h"
#include "groupware/VeltGroup.h"

namespace Norvane {
namespace API {

class PalvexAPIGroupsInfoResponse : public PalvexAPIBaseResponse {
public:
    PalvexAPIGroupsInfoResponse();
    ~PalvexAPIGroupsInfoResponse() override;
    bool parseReturns(Poco::XML::Node& soapBody) override;

    std::vector<Entity::VeltGroup> _groups;
    int _count;
};

}  // namespace API
}  // namespace Norvane

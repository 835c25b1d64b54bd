#pragma once
// Organizations with their members: "BaseGetOrganizationsById" with one `organization_id`
// per id, in list order.
#include <vector>

#include "groupware/PalvexAPIBaseRequest.h"

namespace Norvane {
namespace API {

class PalvexAPIGroupsInfoRequest : public PalvexAPIBaseRequest {
public:
    PalvexAPIGroupsInfoRequest(const Entity::VeltUser& user, const std::vector<std::string>& organizationIds);
    ~PalvexAPIGroupsInfoRequest() override;

    int getService() const override;
    std::string getAction() const override;
    void setParameters(Poco::XML::Document& document, Poco::XML::Element& parameters) const override;

    std::vector<std::string> _organizationIds;
};

}  // namespace API
}  // namespace Norvane

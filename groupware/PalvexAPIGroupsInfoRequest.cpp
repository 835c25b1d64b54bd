/*
 * Asks the base service for organizations by id, sending each id as its own organization_id
 * parameter in list order. An empty list sends the action with no parameters. The ids are copied
 * at construction, and setParameters only reads them.
 */
#include "groupware/PalvexAPIGroupsInfoRequest.h"

#include "groupware/PalvexAPIConstants.h"

namespace Norvane {
namespace API {

PalvexAPIGroupsInfoRequest::PalvexAPIGroupsInfoRequest(const Entity::VeltUser& user,
                                                       const std::vector<std::string>& organizationIds)
    : PalvexAPIBaseRequest(user), _organizationIds(organizationIds) {}
PalvexAPIGroupsInfoRequest::~PalvexAPIGroupsInfoRequest() = default;

int PalvexAPIGroupsInfoRequest::getService() const { return Const::SERVICE_BASE; }

std::string PalvexAPIGroupsInfoRequest::getAction() const { return Const::ACTION_ORGANIZATIONS_BY_ID; }

void PalvexAPIGroupsInfoRequest::setParameters(Poco::XML::Document& document, Poco::XML::Element& parameters) const {
    for (const std::string& id : _organizationIds) appendParameter(document, parameters, "organization_id", id);
}

}  // namespace API
}  // namespace Norvane

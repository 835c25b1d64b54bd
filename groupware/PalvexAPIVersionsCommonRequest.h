#pragma once
// A versions list ("BaseGetUserVersions", "BaseGetOrganizationVersions"): a given service and
// action with an empty `parameters` element.
#include "groupware/PalvexAPIBaseRequest.h"

namespace Norvane {
namespace API {

class PalvexAPIVersionsCommonRequest : public PalvexAPIBaseRequest {
public:
    PalvexAPIVersionsCommonRequest(const Entity::VeltUser& user, int service, const std::string& action);
    ~PalvexAPIVersionsCommonRequest() override;

    int getService() const override;
    std::string getAction() const override;
    void setParameters(Poco::XML::Document& document, Poco::XML::Element& parameters) const override;

    int _service;
    std::string _action;
};

}  // namespace API
}  // namespace Norvane

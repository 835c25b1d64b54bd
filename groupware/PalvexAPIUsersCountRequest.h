#pragma once
// The users of a group: for the group ids "", "all" and "0" every user's version
// ("BaseGetUserVersions", no parameters); for any other id the organization with its members
// ("BaseGetOrganizationsById" with one `organization_id`).
#include "groupware/PalvexAPIBaseRequest.h"

namespace Norvane {
namespace API {

class PalvexAPIUsersCountRequest : public PalvexAPIBaseRequest {
public:
    PalvexAPIUsersCountRequest(const Entity::VeltUser& user, const std::string& groupId);
    ~PalvexAPIUsersCountRequest() override;

    int getService() const override;
    std::string getAction() const override;
    void setParameters(Poco::XML::Document& document, Poco::XML::Element& parameters) const override;

    // Whether the group id asks for all users ("", "all" or "0").
    bool countsAllUsers() const;

    std::string _groupId;
};

}  // namespace API
}  // namespace Norvane

#pragma once
// Answer of a users count: the ids of every user (user versions) or of the members of the
// first organization (organizations by id), and their number.
#include <vector>

#include "groupware/PalvexAPIBaseResponse.h"

namespace Norvane {
namespace API {

class PalvexAPIUsersCountResponse : public PalvexAPIBaseResponse {
public:
    PalvexAPIUsersCountResponse();
    ~PalvexAPIUsersCountResponse() override;
    bool parseReturns(Poco::XML::Node& soapBody) override;

    int _count;
    std::vector<std::string> _ids;
};

}  // namespace API
}  // namespace Norvane

#pragma once
// Answer of one user's details: name and whether the user is an administrator of this system.
#include "groupware/PalvexAPIBaseResponse.h"

namespace Norvane {
namespace API {

class PalvexAPIUserInfoResponse : public PalvexAPIBaseResponse {
public:
    PalvexAPIUserInfoResponse();
    ~PalvexAPIUserInfoResponse() override;
    // The first "base:BaseGetUsersByIdResponse/returns/user": `name`, and the administrator mark.
    bool parseReturns(Poco::XML::Node& soapBody) override;

    // True when the element's `login_name` (converted to Shift-JIS) is one of the
    // comma-separated names of the setting ADMINISTRATORS (section SETTINGS), exactly and
    // case-sensitively; entries are not trimmed. The setting is read at every call.
    static bool isAdministrator(const Poco::XML::Element& user);

    std::string _name;           // UTF-8
    std::string _administrator;  // "1" or "0"
};

}  // namespace API
}  // namespace Norvane

#pragma once
// Answer of one user's details: name and whether the user is an administrator of this system.
#include "groupware/PalvexAPIBaseResponse.h"

namespace Norvane {
namespace API {

class PalvexAPIUserInfoResponse : public PalvexAPIBaseResponse {
public:
    // `askedId`: the user id that was asked for; empty takes the first user of the answer.
    explicit PalvexAPIUserInfoResponse(const std::string& askedId = std::string());
    ~PalvexAPIUserInfoResponse() override;
    // The first "base:BaseGetUsersByIdResponse/returns/user" whose `key` is the asked id (any
    // other user that the answer lists is not the one asked about): `name`, and the
    // administrator mark. False when there is none.
    bool parseReturns(Poco::XML::Node& soapBody) override;

    // True when the element's `login_name` (converted to Shift-JIS) is one of the
    // comma-separated names of the setting ADMINISTRATORS (section SETTINGS), exactly and
    // case-sensitively; entries are not trimmed. The setting is read at every call.
    static bool isAdministrator(const Poco::XML::Element& user);

    std::string _name;           // UTF-8
    std::string _administrator;  // "1" or "0"

private:
    std::string _askedId;
};

}  // namespace API
}  // namespace Norvane

#pragma once
// A user's OAuth tokens (table "auth" in P/data/users/(id)/auth), stored unchanged for the
// synchronisation service.
#include <string>

#include "foundation/db/AbstractBaseEntity.h"

namespace Norvane {
namespace DB {

class Auth : public AbstractBaseEntity {
public:
    Auth();
    ~Auth() override;

    int getId() const { return _id; }
    void setId(int id) { _id = id; }
    int getUsersId() const { return _usersId; }
    void setUsersId(int usersId) { _usersId = usersId; }
    const std::string& getAccessToken() const { return _accessToken; }
    void setAccessToken(const std::string& token) { _accessToken = token; }
    // The token lifetime as the authorisation relay gave it.
    const std::string& getExpiresIn() const { return _expiresIn; }
    void setExpiresIn(const std::string& expiresIn) { _expiresIn = expiresIn; }
    const std::string& getRefreshToken() const { return _refreshToken; }
    void setRefreshToken(const std::string& token) { _refreshToken = token; }
    const std::string& getTokenType() const { return _tokenType; }
    void setTokenType(const std::string& type) { _tokenType = type; }

private:
    int _id;
    int _usersId;
    std::string _accessToken;
    std::string _expiresIn;
    std::string _refreshToken;
    std::string _tokenType;
};

}  // namespace DB
}  // namespace Norvane

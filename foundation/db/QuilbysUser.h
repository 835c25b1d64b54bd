/*
 * Holds one groupware account row in memory behind plain getters and setters, with no checks or
 * conversions of its own. QuilbysUserDAO fills it by column position when reading and binds it
 * back when writing. It deciphers the password on read and enciphers it on write, so getPassword()
 * gives the plain text once the object has been loaded.
 */
#pragma once
// A user's groupware account (table "palvex_user" in P/data/users/(id)/palvex_user). The
// password is plain in the row object and enciphered in the file (QuilbysUserDAO).
#include <string>

#include "foundation/db/AbstractBaseEntity.h"

namespace Norvane {
namespace DB {

class QuilbysUser : public AbstractBaseEntity {
public:
    // Values of authority.
    static constexpr int AUTHORITY_USER = 1;
    // The constructor leaves authority at 0, which is neither of these codes, until a caller sets
    // it or the DAO reads it.
    static constexpr int AUTHORITY_ADMINISTRATOR = 2;

    QuilbysUser();
    ~QuilbysUser() override;

    int getId() const { return _id; }
    void setId(int id) { _id = id; }
    int getUsersId() const { return _usersId; }
    void setUsersId(int usersId) { _usersId = usersId; }
    int getPvUserId() const { return _pvUserId; }
    void setPvUserId(int pvUserId) { _pvUserId = pvUserId; }
    const std::string& getLoginId() const { return _loginId; }
    void setLoginId(const std::string& loginId) { _loginId = loginId; }
    const std::string& getPassword() const { return _password; }
    void setPassword(const std::string& password) { _password = password; }
    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    const std::string& getMailAddress() const { return _mailAddress; }
    void setMailAddress(const std::string& mailAddress) { _mailAddress = mailAddress; }
    const std::string& getRssId() const { return _rssId; }
    void setRssId(const std::string& rssId) { _rssId = rssId; }
    const std::string& getStoken() const { return _stoken; }
    void setStoken(const std::string& stoken) { _stoken = stoken; }
    int getAuthority() const { return _authority; }
    void setAuthority(int authority) { _authority = authority; }

private:
    // The table's row key: it stays 0 until read from the file, and update() uses it in its WHERE
    // clause.
    int _id;
    int _usersId;
    int _pvUserId;
    std::string _loginId;
    std::string _password;
    std::string _name;
    std::string _mailAddress;
    std::string _rssId;
    std::string _stoken;
    int _authority;
};

}  // namespace DB
}  // namespace Norvane

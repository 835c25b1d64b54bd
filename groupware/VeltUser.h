#pragma once
// A groupware user as the groupware gives it, and at the same time the account that every
// groupware request is made as: each request carries a copy of it. A value type.
#include <string>
#include <vector>

namespace Norvane {
namespace Entity {

class VeltUser {
public:
    VeltUser();
    VeltUser(const VeltUser&) = default;
    VeltUser& operator=(const VeltUser&) = default;
    virtual ~VeltUser();

    // Whether the user's row in the local users table has `status`. Answers false (after an
    // error line) when there is no row. A users id below 1 makes the user service throw
    // Norvane::DB::SelectException "ID IS NULL".
    bool hasStatus(int status) const;

    // Sets the status of the user's users row, read and written in one transaction. When the
    // row's current status is one of `unlessStatus`, nothing is written and the answer is true.
    // Answers false (after an error line) when there is no row; a users id below 1 throws as
    // hasStatus does.
    bool updateStatus(int status, const std::vector<int>& unlessStatus = std::vector<int>()) const;

    std::string _id;           // groupware user id
    int _usersId;              // id of the local users row; -1 when the account has none
    std::string _password;     // groupware password (Shift-JIS)
    std::string _loginName;    // groupware login name (Shift-JIS)
    std::string _rssId;        // further groupware data of the stored groupware-user record
    std::string _stoken;       // further groupware data of the stored groupware-user record
    std::string _name;         // display name, UTF-8 as the groupware gives it
    std::string _administrator;  // "1" administrator of this system, "0" not, empty unknown
    bool _inOrganization;      // listed in at least one organization
};

}  // namespace Entity
}  // namespace Norvane

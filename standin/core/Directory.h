#pragma once
// The stand-in groupware's users and organizations, read from a JSON data file.
//
// Data file form (UTF-8):
//   {
//     "administrators": ["sato"],                 // login names the demo lists in ADMINISTRATORS
//     "organizations": [
//       {"id": "1", "name": "本社", "parent": ""},
//       {"id": "2", "name": "営業部", "parent": "1", "members": ["3"]}
//     ],
//     "users": [
//       {"id": "1", "login_name": "sato", "password": "sato-pass", "name": "佐藤 一郎",
//        "email": "sato@example.test", "organizations": ["1"]}
//     ]
//   }
// A user's membership may be written on the user ("organizations") or on the organization
// ("members"), or both; the two are merged. Optional "version" texts default to "1".
#include <map>
#include <string>
#include <vector>

namespace standin {

struct User {
    std::string id;
    std::string loginName;
    std::string password;
    std::string name;
    std::string email;
    std::string version = "1";
    std::vector<std::string> organizations;  // organization ids, in data-file order
};

struct Organization {
    std::string id;
    std::string name;
    std::string parent;  // empty for a top organization
    std::string version = "1";
    std::vector<std::string> members;   // user ids, in user order
    std::vector<std::string> children;  // organization ids, in organization order
};

class Directory {
public:
    // Reads and checks a data file; throws std::runtime_error with a readable message.
    static Directory load(const std::string& path);
    static Directory fromJson(const std::string& text);

    // Appends n generated users ("genuser1" / "genpass1" / "利用者 1", ...) spread over the
    // existing organizations; every fifth user belongs to no organization.
    void generateUsers(int n);

    const std::vector<User>& users() const { return _users; }
    const std::vector<Organization>& organizations() const { return _organizations; }
    const std::vector<std::string>& administrators() const { return _administrators; }

    const User* findUserById(const std::string& id) const;
    const User* findUserByLogin(const std::string& loginName) const;
    const Organization* findOrganization(const std::string& id) const;

    // Changes a user's password; false when the login name is unknown.
    bool setPassword(const std::string& loginName, const std::string& password);

private:
    void link();  // checks ids and references, fills members and children

    std::vector<User> _users;
    std::vector<Organization> _organizations;
    std::vector<std::string> _administrators;
    std::map<std::string, size_t> _userById;
    std::map<std::string, size_t> _userByLogin;
    std::map<std::string, size_t> _organizationById;
};

}  // namespace standin

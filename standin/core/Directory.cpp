/*
 * Builds a Directory from the JSON data file. fromJson checks the type of each member while
 * copying organizations and users into vectors, then merges the memberships written on
 * organizations into the users. link() then checks ids and references, builds the id and
 * login-name indexes, and fills each organization's members and children. Every problem is thrown
 * as std::runtime_error, prefixed "data file: " by fail and prefixed with the file path by load.
 * The find and setPassword methods rely on those indexes, so generateUsers runs link() again after
 * it appends users.
 */
#include "standin/core/Directory.h"

#include <picojson.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace standin {

namespace {

// All parse and check errors go through here, so callers of load see one prefix ahead of the
// detail.
[[noreturn]] void fail(const std::string& text) { throw std::runtime_error("data file: " + text); }

// A member as text: strings as they are, whole numbers in decimal (ids may be written either way).
std::string textOf(const picojson::value& v, const std::string& where, bool required) {
    // Whole numbers are accepted because their exact decimal can be recovered: 12 (or 12.0) gives
    // "12", while 1.5, -3 and values from 1e15 up are refused, which keeps the cast to long long
    // exact.
    if (v.is<std::string>()) return v.get<std::string>();
    if (v.is<double>()) {
        double d = v.get<double>();
        if (d >= 0 && d < 1e15 && d == static_cast<double>(static_cast<long long>(d)))
            return std::to_string(static_cast<long long>(d));
        fail(where + " must be a whole number or a text");
    }
    // A JSON null counts as absent only for optional members, and it gives an empty text;
    // booleans, lists and objects are refused in every case.
    if (v.is<picojson::null>() && !required) return std::string();
    fail(where + (required ? " is missing or not a text" : " must be a text"));
}

std::string member(const picojson::object& o, const std::string& key, const std::string& where,
                   bool required, const std::string& fallback = std::string()) {
    auto it = o.find(key);
    if (it == o.end()) {
        if (required) fail(where + "." + key + " is missing");
        // The fallback applies only when the key is absent: "version": null reaches textOf and
        // yields an empty version rather than "1".
        return fallback;
    }
    return textOf(it->second, where + "." + key, required);
}

std::vector<std::string> textList(const picojson::object& o, const std::string& key,
                                  const std::string& where) {
    std::vector<std::string> out;
    auto it = o.find(key);
    // An absent or null list is empty. Every entry must be a text or a whole number, and errors
    // name it like users[2].organizations[0].
    if (it == o.end() || it->second.is<picojson::null>()) return out;
    if (!it->second.is<picojson::array>()) fail(where + "." + key + " must be a list");
    const auto& arr = it->second.get<picojson::array>();
    for (size_t i = 0; i < arr.size(); ++i)
        out.push_back(textOf(arr[i], where + "." + key + "[" + std::to_string(i) + "]", true));
    return out;
}

const picojson::array& arrayMember(const picojson::object& o, const std::string& key) {
    // A static empty array lets an absent or null member be returned by reference, like a present
    // one.
    static const picojson::array empty;
    auto it = o.find(key);
    if (it == o.end() || it->second.is<picojson::null>()) return empty;
    if (!it->second.is<picojson::array>()) fail(key + " must be a list");
    return it->second.get<picojson::array>();
}

void addUnique(std::vector<std::string>& list, const std::string& value) {
    // A linear search that keeps first-seen order, so a membership listed both on the user and on
    // the organization is recorded once.
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

Directory Directory::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read data file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return fromJson(text.str());
    } catch (const std::runtime_error& e) {
        // Rethrows with the path in front, e.g. "x.json: data file: users[0].id is missing".
        throw std::runtime_error(path + ": " + e.what());
    }
}

Directory Directory::fromJson(const std::string& text) {
    picojson::value root;
    std::string err = picojson::parse(root, text);
    if (!err.empty()) fail("not valid JSON: " + err);
    if (!root.is<picojson::object>()) fail("the top level must be an object");
    const auto& top = root.get<picojson::object>();

    Directory d;
    // Administrators are only copied; link() does not check that these login names exist.
    d._administrators = textList(top, "administrators", "");

    // Memberships written on organizations, kept aside until users are known.
    std::vector<std::pair<std::string, std::vector<std::string>>> orgMembers;
    // Organizations are read first. Their member lists are only recorded here, because the users
    // are not parsed yet.
    const auto& orgs = arrayMember(top, "organizations");
    for (size_t i = 0; i < orgs.size(); ++i) {
        std::string where = "organizations[" + std::to_string(i) + "]";
        if (!orgs[i].is<picojson::object>()) fail(where + " must be an object");
        const auto& o = orgs[i].get<picojson::object>();
        Organization org;
        org.id = member(o, "id", where, true);
        org.name = member(o, "name", where, true);
        org.parent = member(o, "parent", where, false);
        org.version = member(o, "version", where, false, "1");
        orgMembers.emplace_back(org.id, textList(o, "members", where));
        d._organizations.push_back(org);
    }

    const auto& users = arrayMember(top, "users");
    for (size_t i = 0; i < users.size(); ++i) {
        std::string where = "users[" + std::to_string(i) + "]";
        if (!users[i].is<picojson::object>()) fail(where + " must be an object");
        const auto& o = users[i].get<picojson::object>();
        User u;
        // id, login_name, password and name are required. email defaults to empty and version to
        // "1" when absent.
        u.id = member(o, "id", where, true);
        u.loginName = member(o, "login_name", where, true);
        u.password = member(o, "password", where, true);
        u.name = member(o, "name", where, true);
        u.email = member(o, "email", where, false);
        u.version = member(o, "version", where, false, "1");
        u.organizations = textList(o, "organizations", where);
        d._users.push_back(u);
    }

    // Merge memberships listed on organizations into the users.
    for (const auto& om : orgMembers) {
        // Each user id listed on an organization must match a user's id exactly. The first user
        // with that id receives the membership; duplicate user ids are refused later, by link().
        for (const auto& userId : om.second) {
            auto it = std::find_if(d._users.begin(), d._users.end(),
                                   [&](const User& u) { return u.id == userId; });
            if (it == d._users.end())
                fail("organization " + om.first + " lists unknown member " + userId);
            addUnique(it->organizations, om.first);
        }
    }
    // link() runs last, so that its checks see the merged memberships.
    d.link();
    return d;
}

void Directory::link() {
    // The maps are cleared so that link() can run again after generateUsers appends users.
    _userById.clear();
    _userByLogin.clear();
    _organizationById.clear();
    for (size_t i = 0; i < _organizations.size(); ++i) {
        Organization& o = _organizations[i];
        if (o.id.empty()) fail("an organization has an empty id");
        if (!_organizationById.emplace(o.id, i).second) fail("organization id " + o.id + " appears twice");
        // members and children are derived data. They are rebuilt here from the parents and the
        // user memberships, never taken from the file.
        o.members.clear();
        o.children.clear();
    }
    for (const auto& o : _organizations) {
        if (o.parent.empty()) continue;
        auto it = _organizationById.find(o.parent);
        if (it == _organizationById.end())
            fail("organization " + o.id + " has unknown parent " + o.parent);
        _organizations[it->second].children.push_back(o.id);
    }
    // Every organization must reach a top organization without a cycle.
    for (const auto& o : _organizations) {
        // Walks up the parent chain, recording each organization it leaves; leaving one a second
        // time means a cycle. With A→B and B→A it leaves A, then B, then fails on A. An
        // organization that is its own parent fails on the second step. The [] lookup below adds
        // no entry, because every parent was found above.
        std::set<std::string> seen;
        const Organization* cur = &o;
        while (!cur->parent.empty()) {
            if (!seen.insert(cur->id).second) fail("organization " + o.id + " is in a parent cycle");
            cur = &_organizations[_organizationById[cur->parent]];
        }
    }
    for (size_t i = 0; i < _users.size(); ++i) {
        const User& u = _users[i];
        if (u.id.empty()) fail("a user has an empty id");
        if (u.loginName.empty()) fail("user " + u.id + " has an empty login name");
        // Both indexes must be unique: a second user with the same id or the same login name
        // throws, even if everything else differs.
        if (!_userById.emplace(u.id, i).second) fail("user id " + u.id + " appears twice");
        if (!_userByLogin.emplace(u.loginName, i).second)
            fail("login name " + u.loginName + " appears twice");
        for (const auto& orgId : u.organizations) {
            auto it = _organizationById.find(orgId);
            if (it == _organizationById.end())
                fail("user " + u.id + " belongs to unknown organization " + orgId);
            // Members follow user order, and addUnique drops an organization that the same user
            // lists twice.
            addUnique(_organizations[it->second].members, u.id);
        }
    }
}

void Directory::generateUsers(int n) {
    // Zero or a negative n changes nothing, not even the indexes.
    if (n <= 0) return;
    long long nextId = 1;
    for (const auto& u : _users) {
        try {
            // stoll reads leading digits, so "12a" counts as 12; ids with no leading number throw
            // and are skipped. With ids "1", "7" and "x", nextId becomes 8, and three generated
            // users get ids 8, 9 and 10.
            nextId = std::max(nextId, std::stoll(u.id) + 1);
        } catch (const std::exception&) {
            // ids need not be numbers; generated ids just stay above the numeric ones
        }
    }
    for (int i = 1; i <= n; ++i) {
        User u;
        u.id = std::to_string(nextId + i - 1);
        // Login names restart at genuser1 on every call, so a second call repeats the first call's
        // names and link() throws.
        u.loginName = "genuser" + std::to_string(i);
        u.password = "genpass" + std::to_string(i);
        u.name = "利用者 " + std::to_string(i);
        u.email = u.loginName + "@example.test";
        // Every fifth user gets no organization; the others go round the organizations starting at
        // index 1. With three organizations, users 1 to 4 get indexes 1, 2, 0 and 1, and user 5
        // gets none.
        if (!_organizations.empty() && i % 5 != 0)
            u.organizations.push_back(_organizations[static_cast<size_t>(i) % _organizations.size()].id);
        _users.push_back(u);
    }
    link();
}

const User* Directory::findUserById(const std::string& id) const {
    auto it = _userById.find(id);
    // The returned pointer points into _users, so it stays valid only until the user list changes,
    // as it does in generateUsers.
    return it == _userById.end() ? nullptr : &_users[it->second];
}

const User* Directory::findUserByLogin(const std::string& loginName) const {
    auto it = _userByLogin.find(loginName);
    return it == _userByLogin.end() ? nullptr : &_users[it->second];
}

const Organization* Directory::findOrganization(const std::string& id) const {
    auto it = _organizationById.find(id);
    return it == _organizationById.end() ? nullptr : &_organizations[it->second];
}

bool Directory::setPassword(const std::string& loginName, const std::string& password) {
    // Looks up by login name, not by id; the next login check that reads this Directory sees the
    // new password.
    auto it = _userByLogin.find(loginName);
    if (it == _userByLogin.end()) return false;
    _users[it->second].password = password;
    return true;
}

}  // namespace standin

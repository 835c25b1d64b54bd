#pragma once
// Login and session of the web program.
//
// A user logs in with the groupware login name and password, which the groupware must accept.
// The login stores the account (login name, enciphered password, name, administrator mark:
// authority 2 for an administrator, 1 otherwise) in the user's groupware-user record, gives
// the user's one session row a new random session id and leaves the front controller with a
// current user and a current session; the front controller then writes the session cookie.
// Every later request finds the session by the cookie `sync_session` and authenticates the
// stored account against the groupware again, so a password changed in the groupware ends
// the session at the next request.
//
// Only users that have a row in the users table can log in. Rows come into being through
// importGroupwareUsers, which every administrator's login runs over the groupware's whole
// user list (and the administrator's user list page), with status 0 (switched off).
//
// Log lines never carry a password or a session id.
#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

#include "foundation/db/QuilbysUser.h"
#include "foundation/db/Users.h"
#include "groupware/VeltUser.h"

class CGI;

namespace Norvane {
namespace CGI {

class CgiAPIClient;
class Request;

namespace Model {

// A local user as the list pages show it: one users row, read when the object is built.
class User {
public:
    // Reads the users row with this id (an empty row, id 0, when there is none). An id below
    // 1 throws Norvane::DB::SelectException.
    explicit User(int usersId);
    // Holds a row that was just read.
    explicit User(const boost::shared_ptr<Norvane::DB::Users>& users);
    virtual ~User();

    const boost::shared_ptr<Norvane::DB::Users>& getUsers() const { return _users; }
    int getId() const { return _users->getId(); }
    int getStatus() const { return _users->getStatus(); }
    int getVelUserId() const { return _users->getVelUserId(); }

private:
    boost::shared_ptr<Norvane::DB::Users> _users;
};

typedef boost::shared_ptr<boost::ptr_vector<User>> UserList;

// One User for every users row with status 10 or more (`activeOnly`) or with any status,
// in table order.
UserList listUsers(bool activeOnly);

}  // namespace Model
}  // namespace CGI
}  // namespace Norvane

class LoginUser {
public:
    // Authenticates the account with the groupware, runs the administrator's import when the
    // groupware marks the user as an administrator, stores the account in the user's
    // groupware-user record and gives the user's session row a new session id. Sets the
    // current user and the current session of `cgi`. Throws Norvane::Exception:
    //   "認証に失敗しました。"               the groupware refuses the account
    //   "システムエラー : %s"                the groupware user id is not a number
    //   "管理者の認証が完了していません。"   the user has no users row
    // and lets the groupware's and the data layer's failures through. Nothing is stored
    // before the groupware accepted the account.
    static void login(const std::string& loginId, ::CGI& cgi, const std::string& password);

    // Sets the current session and the current user (password deciphered) of `cgi` from the
    // cookie `sync_session` of `request`. Throws Norvane::Exception
    // "認証に失敗しました。オプションメニュー経由で再度遷移してください。" when there is no
    // cookie, no session with its id, or no groupware-user record of the session's user.
    static void loadSession(const Norvane::CGI::Request& request, ::CGI& cgi);

    // loadSession, then the stored account is authenticated against the groupware. False on
    // any failure of any kind; never throws.
    static bool isAuthenticated(const Norvane::CGI::Request& request, ::CGI& cgi);

    // The groupware-user record of the local user with this groupware user id (an empty
    // record carrying the users id and the groupware user id when the user has none yet).
    // Throws Norvane::Exception "管理者の認証が完了していません。" when there is no users row.
    static boost::shared_ptr<Norvane::DB::QuilbysUser> findLocalUser(int pvUserId);

    // The current user's stored login name and deciphered password; empty texts when `cgi`
    // has no current user.
    static std::string getLoginId(const ::CGI& cgi);
    static std::string getPassword(const ::CGI& cgi);

    // The administrator's import: every groupware user (read through `client`, which acts as
    // the administrator) gets a users row when missing; local users with status 10 or more
    // that the groupware no longer lists drop to status 0.
    static void refreshUsers(const boost::shared_ptr<Norvane::CGI::CgiAPIClient>& client);

    // Drops the current session of `cgi` (logout; the row itself is removed by the caller).
    static void clearSession(::CGI& cgi);
};

// Brings groupware users into the local store, in the order given: a user without a users
// row gets one with status 0 (exactly once, even with concurrent imports), the empty
// calendar, calendar-link and groupware-user databases and a calendar target row with status
// 10. Existing rows keep their status, and their users' files are not touched. Each user's
// users row, with its name (Shift-JIS) filled in, is appended to `list`. A groupware user id
// that is not a number throws Norvane::Exception (after the users before it were imported).
//
// All new users rows are written in one transaction, and the new users' files together with
// a few flushes of the disk (Norvane::Service::UserService::importUsers).
void importGroupwareUsers(boost::ptr_vector<Norvane::DB::Users>& list,
                          const std::vector<Norvane::Entity::VeltUser>& users);

// The same import one operation at a time: for each user, a transaction that finds or
// inserts the users row, then each of the new user's files opened (and so created) on its
// own, each write synced. Kept to compare against: the tests check that the bulk import leaves
// the same rows and files, and the benchmark times both.
void importGroupwareUsersOneByOne(boost::ptr_vector<Norvane::DB::Users>& list,
                                  const std::vector<Norvane::Entity::VeltUser>& users);

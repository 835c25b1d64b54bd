#pragma once
// The login road as the front controller sees it: whether the request carries a valid
// session, logging in with a login name and password, loading the session from the cookie,
// and dropping the session at logout. The front controller calls only these four operations,
// so the login implementation (LoginUser) plugs in here and tests can put a scripted one in.
#include <boost/shared_ptr.hpp>
#include <string>

class CGI;

namespace Norvane {
namespace CGI {

class Authenticator {
public:
    virtual ~Authenticator();

    // Loads the session from the request's cookie into the front controller and checks the
    // stored account against the groupware. False on any failure; never throws.
    virtual bool isAuthenticated(::CGI& cgi) = 0;
    // Authenticates the account, stores it and gives the front controller a current user and
    // a current session with a new session id. Throws on failure.
    virtual void login(const std::string& loginId, ::CGI& cgi, const std::string& password) = 0;
    // Sets the front controller's current session and current user from the request's
    // cookie. Throws Norvane::Exception when there is no valid session.
    virtual void loadSession(::CGI& cgi) = 0;
    // Drops the front controller's current session (logout).
    virtual void clearSession(::CGI& cgi) = 0;
};

// The authenticator the program runs with.
boost::shared_ptr<Authenticator> createAuthenticator();

}  // namespace CGI
}  // namespace Norvane

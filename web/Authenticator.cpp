/*
 * Supplies the Authenticator the program runs with: a hidden subclass that passes each of its four
 * operations to the matching LoginUser function. Where LoginUser needs the request, it takes it
 * from the CGI object.
 */
#include "web/Authenticator.h"

#include "web/CGI.h"
#include "web/LoginUser.h"

namespace Norvane {
namespace CGI {

Authenticator::~Authenticator() {}

namespace {

// The program's login: the groupware decides, LoginUser keeps account and session.
class GroupwareAuthenticator : public Authenticator {
public:
    bool isAuthenticated(::CGI& cgi) override { return LoginUser::isAuthenticated(cgi.getRequest(), cgi); }

    void login(const std::string& loginId, ::CGI& cgi, const std::string& password) override {
        LoginUser::login(loginId, cgi, password);
    }

    void loadSession(::CGI& cgi) override { LoginUser::loadSession(cgi.getRequest(), cgi); }

    void clearSession(::CGI& cgi) override { LoginUser::clearSession(cgi); }
};

}  // namespace

boost::shared_ptr<Authenticator> createAuthenticator() {
    // Each call makes a new instance, and the shared pointer owns it; the class holds no state of
    // its own.
    return boost::shared_ptr<Authenticator>(new GroupwareAuthenticator());
}

}  // namespace CGI
}  // namespace Norvane

#include "web/Authenticator.h"

#include "foundation/Exception.h"
#include "foundation/StringUtil.h"
#include "web/CGI.h"

namespace Norvane {
namespace CGI {

Authenticator::~Authenticator() {}

namespace {

// Until the groupware login is in place no account can log in and no session is valid:
// every request goes the road of a request without a session.
class NoLoginAuthenticator : public Authenticator {
public:
    bool isAuthenticated(::CGI& /*cgi*/) override { return false; }

    void login(const std::string& /*loginId*/, ::CGI& /*cgi*/, const std::string& /*password*/) override {
        static const std::string message = utf8ToMs932("認証に失敗しました。");
        throw Norvane::Exception(message);
    }

    void loadSession(::CGI& /*cgi*/) override {
        static const std::string message =
            utf8ToMs932("認証に失敗しました。オプションメニュー経由で再度遷移してください。");
        throw Norvane::Exception(message);
    }

    void clearSession(::CGI& cgi) override { cgi.setCurrentSession(boost::shared_ptr<DB::Session>()); }
};

}  // namespace

boost::shared_ptr<Authenticator> createAuthenticator() {
    return boost::shared_ptr<Authenticator>(new NoLoginAuthenticator());
}

}  // namespace CGI
}  // namespace Norvane

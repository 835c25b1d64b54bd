// The session after a login, through the built program against the stand-in groupware: every
// request finds the session by its cookie and authenticates the stored account again; a
// password changed in the groupware ends it; logout deletes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/web/LoginTestSupport.h"

using logintest::GroupwareSite;
using logintest::contains;
using logintest::sjis;
using testsupport::CgiAnswer;
using testsupport::CgiRequest;

namespace {

std::vector<std::string> actions(const std::vector<testsupport::StandinRequest>& requests) {
    std::vector<std::string> out;
    for (const testsupport::StandinRequest& r : requests) out.push_back(r.header("action"));
    return out;
}

}  // namespace

TEST(Session, EveryRequestAuthenticatesTheStoredAccountAgain) {
    GroupwareSite site;
    const std::string admin = site.loginOk("sato", "sato-pass");
    const std::string session = site.loginOk("suzuki", "suzuki-pass");

    site.gw.clearRequests();
    site.newLog();
    CgiAnswer a = site.get("page=cs", session);
    const std::string log = site.newLog();
    EXPECT_FALSE(logintest::isLoginPage(a));
    EXPECT_TRUE(logintest::setCookies(a).empty()) << "a session request sets no cookie";
    EXPECT_TRUE(contains(log, "palvex: authenticated."));
    EXPECT_EQ("cs", GroupwareSite::dispatchedPage(log));
    // The session check authenticates with the stored login name and deciphered password.
    const std::vector<testsupport::StandinRequest> requests = site.gw.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ("BaseGetUsersByLoginName", requests[0].header("action"));
    EXPECT_TRUE(contains(requests[0].body, "suzuki"));
    EXPECT_TRUE(contains(requests[0].body, "suzuki-pass"));
    EXPECT_FALSE(contains(log, "suzuki-pass"));
    EXPECT_FALSE(contains(log, session));

    // An empty page code goes to the user's own page; an administrator gets the menu.
    site.get("", session);
    EXPECT_EQ("cs", GroupwareSite::dispatchedPage(site.newLog()));
    site.get("", admin);
    EXPECT_EQ("am", GroupwareSite::dispatchedPage(site.newLog()));
}

TEST(Session, ChangedGroupwarePasswordEndsTheSession) {
    GroupwareSite site;
    site.loginOk("sato", "sato-pass");
    const std::string session = site.loginOk("tanaka", "tanaka-pass");
    ASSERT_FALSE(logintest::isLoginPage(site.get("page=cs", session)));

    site.gw.setPassword("tanaka", "changed-pass");
    site.newLog();
    CgiAnswer a = site.get("page=cs", session);
    EXPECT_TRUE(logintest::isLoginPage(a));
    EXPECT_EQ("", logintest::messageOf(a));
    const std::string log = site.newLog();
    EXPECT_TRUE(contains(log, "palvex: not authenticated."));
    EXPECT_EQ("", GroupwareSite::dispatchedPage(log));
    // The groupware's refusal of an account without a users id changes no status and sends
    // no notice.
    EXPECT_EQ("0", storagetest::value(site.usersDb(), "SELECT status FROM users WHERE vel_user_id = 3"));
    EXPECT_TRUE(site.gw.messages().empty());

    // The old password no longer logs in; the new one does and stores it.
    a = site.postLogin("tanaka", "tanaka-pass");
    EXPECT_EQ(sjis("認証に失敗しました"), logintest::messageOf(a));
    const std::string renewed = site.loginOk("tanaka", "changed-pass");
    EXPECT_FALSE(logintest::isLoginPage(site.get("page=cs", renewed)));
    EXPECT_EQ("changed-pass", site.decipher(storagetest::value(site.userFile(site.usersIdOf(3), "palvex_user"),
                                                                "SELECT password FROM palvex_user")));
}

TEST(Session, RequestsWithoutAUsableSessionGetTheLoginPage) {
    GroupwareSite site;
    const std::string admin = site.loginOk("sato", "sato-pass");
    const std::string suzuki = site.loginOk("suzuki", "suzuki-pass");
    // suzuki's stored account disappears: the session finds no groupware-user record.
    site.exec(site.userFile(site.usersIdOf(2), "palvex_user"), "DELETE FROM palvex_user");

    struct Case {
        const char* name;
        CgiRequest request;
        const char* logged;
    } cases[] = {
        {"no cookie", CgiRequest::get("page=cs"), "User don't have session cookie."},
        {"other cookie only", CgiRequest::get("page=cs").cookie("theme=dark"), "User don't have session cookie."},
        {"empty session id", CgiRequest::get("page=cs").cookie("sync_session="), "User have invalid session cookie."},
        {"unknown session id", CgiRequest::get("page=cs").cookie("sync_session=2b7c1a4e-0000-4000-8000-000000000000"),
         "User have invalid session cookie."},
        {"quoted SQL", CgiRequest::get("page=cs").cookie("sync_session=' OR '1'='1"),
         "User have invalid session cookie."},
        {"no stored account", CgiRequest::get("page=cs").cookie("sync_session=" + suzuki), "No palvex cache."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site.newLog();
        CgiAnswer a = site.cgi.run(c.request);
        const std::string log = site.newLog();
        EXPECT_EQ(0, a.exitCode);
        EXPECT_TRUE(logintest::isLoginPage(a));
        EXPECT_EQ("", logintest::messageOf(a));
        EXPECT_TRUE(contains(log, c.logged));
        EXPECT_TRUE(contains(log, "palvex: not authenticated."));
    }
    // The administrator's session is untouched by all of that.
    EXPECT_FALSE(logintest::isLoginPage(site.get("page=cs", admin)));
}

TEST(Session, LoginWithAnotherPageCodeNeedsTheCookieItJustGot) {
    GroupwareSite site;
    site.loginOk("sato", "sato-pass");
    // A POST with uid and pass but page "cs" and no cookie logs in, then finds no session in
    // the request: the cookie is set and the error page asks to come again.
    CgiAnswer a = site.cgi.run(CgiRequest::post("page=cs&uid=suzuki&pass=suzuki-pass"));
    EXPECT_EQ(1u, logintest::setCookies(a).size());
    EXPECT_EQ(sjis("認証に失敗しました。オプションメニュー経由で再度遷移してください。"), logintest::messageOf(a));
    EXPECT_FALSE(logintest::isLoginPage(site.get("page=cs", logintest::lastSessionId(a))));
}

TEST(Session, LogoutDeletesTheSession) {
    GroupwareSite site;
    const std::string admin = site.loginOk("sato", "sato-pass");
    const std::string session = site.loginOk("suzuki", "suzuki-pass");
    ASSERT_EQ(2u, site.sessionRows().size());

    CgiAnswer a = site.get("page=logout", session);
    EXPECT_TRUE(logintest::isLoginPage(a));
    EXPECT_EQ("", logintest::messageOf(a));
    EXPECT_TRUE(logintest::setCookies(a).empty());
    EXPECT_EQ((std::vector<std::string>{std::to_string(site.usersIdOf(1)) + "|" + admin}), site.sessionRows());

    // The old cookie is dead; logging out again is harmless; the other user is still in.
    EXPECT_TRUE(logintest::isLoginPage(site.get("page=cs", session)));
    EXPECT_TRUE(logintest::isLoginPage(site.get("page=logout", session)));
    EXPECT_FALSE(logintest::isLoginPage(site.get("page=cs", admin)));
    // The next login makes a new session row.
    const std::string again = site.loginOk("suzuki", "suzuki-pass");
    EXPECT_NE(session, again);
    EXPECT_EQ(2u, site.sessionRows().size());
}

TEST(Session, GroupwareTroubleDuringTheCheckIsNotAuthenticated) {
    GroupwareSite site;
    site.loginOk("sato", "sato-pass");
    const std::string session = site.loginOk("suzuki", "suzuki-pass");
    struct Case {
        const char* name;
        void (*script)(testsupport::StandinServer&);
    } cases[] = {
        {"fault 19108", [](testsupport::StandinServer& gw) { gw.queueFault("19108"); }},
        {"HTTP 500", [](testsupport::StandinServer& gw) { gw.queueHttpStatus(500); }},
        {"connection closed", [](testsupport::StandinServer& gw) { gw.queueClose(); }},
        {"malformed answer", [](testsupport::StandinServer& gw) { gw.queueMalformed(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site.gw.reset();
        c.script(site.gw);
        CgiAnswer a = site.get("page=cs", session);
        EXPECT_EQ(0, a.exitCode);
        EXPECT_TRUE(logintest::isLoginPage(a));
        // Only the session check reached the groupware.
        EXPECT_EQ((std::vector<std::string>{"BaseGetUsersByLoginName"}), actions(site.gw.requests()));
        // The session survives a passing trouble.
        EXPECT_FALSE(logintest::isLoginPage(site.get("page=cs", session)));
    }
    EXPECT_EQ("0", storagetest::value(site.usersDb(), "SELECT status FROM users WHERE vel_user_id = 2"));
}

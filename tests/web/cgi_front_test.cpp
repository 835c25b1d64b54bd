// The front controller in one process: the login road, the dispatch with the administrator
// rule, logout, the error page after failures and the session cookie. The login is a scripted
// one (accounts in a table) over the real session store of a laid-out install tree; the pages
// are small stand-ins that say which page ran.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/StringUtil.h"
#include "foundation/service/ServiceManager.h"
#include "tests/support/CgiRunner.h"
#include "web/CGI.h"
#include "web/Controller.h"
#include "web/PageController.h"
#include "tests/support/TestText.h"

using Norvane::CGI::PageController;
using Norvane::CGI::PageEntry;

namespace {

using testsupport::sjis;

using testsupport::contains;

// The session service lives in the ServiceManager singleton, so rows saved during one serve call
// are found by later calls and by the test's own checks.
Norvane::Service::SessionService& sessions() {
    return Norvane::Service::ServiceManager::instance().sessionService;
}

// ---- scripted login over the real session store ----

struct Account {
    std::string password;
    // Key of the session row, and of the reverse lookup in loadSession.
    int usersId;
    // Copied into the user object, where the dispatch reads it for the administrator rule.
    int authority;
};

// Implements the Authenticator calls of the front controller over a fixed account table, with
// counters the tests read. The fixture keeps one instance, so the counters persist across serve
// calls.
class ScriptedLogin : public Norvane::CGI::Authenticator {
public:
    std::map<std::string, Account> accounts = {
        {"admin", {"apass", 1, Norvane::DB::QuilbysUser::AUTHORITY_ADMINISTRATOR}},
        {"taro", {"tpass", 2, Norvane::DB::QuilbysUser::AUTHORITY_USER}},
    };
    // Counts every call to login, refused ones included, because it is raised before the password
    // check.
    int logins = 0;
    // Every session id generated, in order; the form-login test compares them with the Set-Cookie
    // lines.
    std::vector<std::string> issuedSessionIds;

    // An exception of any type from loadSession means not authenticated.
    bool isAuthenticated(::CGI& cgi) override {
        try {
            loadSession(cgi);
            return true;
        } catch (...) {
            return false;
        }
    }

    // Sets the user first, then the session. findByUsersId answers a row with id 0 when none is
    // stored, so the row is saved once and read back to get its stored id. A new session id is
    // generated and saved on every call, which replaces the id of an earlier login on the same
    // row.
    void login(const std::string& loginId, ::CGI& cgi, const std::string& password) override {
        ++logins;
        auto it = accounts.find(loginId);
        if (it == accounts.end() || it->second.password != password) {
            throw Norvane::Exception(sjis("認証に失敗しました。"));
        }
        cgi.setCurrentUser(userOf(loginId, it->second));
        boost::shared_ptr<Norvane::DB::Session> session = sessions().findByUsersId(it->second.usersId);
        if (session->getId() == 0) {
            sessions().save(*session);
            session = sessions().findByUsersId(it->second.usersId);
        }
        session->generateSessionId();
        sessions().save(*session);
        issuedSessionIds.push_back(session->getSessionId());
        cgi.setCurrentSession(session);
    }

    // Needs the sync_session cookie, a stored row for its value (id 0 means none) and an account
    // whose usersId matches that row; if any step fails it throws the same message.
    void loadSession(::CGI& cgi) override {
        const std::string& failed = sjis("認証に失敗しました。オプションメニュー経由で再度遷移してください。");
        if (!cgi.getRequest().hasCookie("sync_session")) throw Norvane::Exception(failed);
        boost::shared_ptr<Norvane::DB::Session> session =
            sessions().findBySessionId(cgi.getRequest().cookieParam("sync_session"));
        if (session->getId() == 0) throw Norvane::Exception(failed);
        for (const auto& kv : accounts) {
            if (kv.second.usersId == session->getUsersId()) {
                cgi.setCurrentSession(session);
                cgi.setCurrentUser(userOf(kv.first, kv.second));
                return;
            }
        }
        throw Norvane::Exception(failed);
    }

    // Only drops the current session pointer; the stored row is not touched here.
    void clearSession(::CGI& cgi) override { cgi.setCurrentSession(boost::shared_ptr<Norvane::DB::Session>()); }

private:
    // Builds a new user object on each call from the table entry.
    static boost::shared_ptr<Norvane::DB::QuilbysUser> userOf(const std::string& loginId, const Account& a) {
        boost::shared_ptr<Norvane::DB::QuilbysUser> user(new Norvane::DB::QuilbysUser());
        user->setUsersId(a.usersId);
        user->setLoginId(loginId);
        user->setAuthority(a.authority);
        return user;
    }
};

// ---- stand-in pages ----

enum class Behaviour { Show, ThrowOwn, ThrowOther, Json };

// A page whose behaviour and administrator flag are template arguments, so each table entry gets
// its own type and carries no runtime state beyond its code.
template <Behaviour B, bool AdminOnly>
class StandInPage : public PageController {
public:
    // _adminOnly is the base class field the dispatch checks for the administrator rule.
    explicit StandInPage(const char* code) : _code(code) { _adminOnly = AdminOnly; }
    // Show and Json do nothing here. ThrowOwn raises the program's own exception, whose message
    // the error page shows. ThrowOther raises a standard exception, which the error page replaces
    // with a general system-error text.
    void execute() override {
        if (B == Behaviour::ThrowOwn) throw Norvane::Exception(sjis("ページの処理に失敗しました。"));
        if (B == Behaviour::ThrowOther) throw std::runtime_error("database is gone");
    }
    // HTML pages answer "page:" plus their code, which the tests compare with the body; the answer
    // the tests see ends in one more line feed.
    void output() override {
        if (B == Behaviour::Json) {
            _header = Norvane::CGI::jsonContentType();
            _body = Norvane::CGI::createJsonResult("");
            return;
        }
        _header = "Content-Type: text/html; charset=Shift_JIS";
        _body = std::string("page:") + _code;
    }

private:
    // Points at a string literal from the table, so it stays valid as long as the program runs.
    const char* _code;
};

template <Behaviour B, bool AdminOnly>
boost::shared_ptr<PageController> make(const char* code) {
    return boost::shared_ptr<PageController>(new StandInPage<B, AdminOnly>(code));
}

// Built once as a function-local static. setPageTable keeps its address, so the table must outlive
// every CGI object. Only am and aul are administrator-only.
const std::vector<PageEntry>& standInTable() {
    static const std::vector<PageEntry> table = {
        {"am", [] { return make<Behaviour::Show, true>("am"); }},
        {"aul", [] { return make<Behaviour::Show, true>("aul"); }},
        {"cs", [] { return make<Behaviour::Show, false>("cs"); }},
        {"uhl", [] { return make<Behaviour::Show, false>("uhl"); }},
        {"boom", [] { return make<Behaviour::ThrowOwn, false>("boom"); }},
        {"crash", [] { return make<Behaviour::ThrowOther, false>("crash"); }},
        {"json", [] { return make<Behaviour::Json, false>("json"); }},
    };
    return table;
}

// ---- fixture ----

class FrontControllerTest : public ::testing::Test {
protected:
    // Logger state is process-wide, so it is reset before and after each test.
    void SetUp() override { Logger::resetForTesting(); }
    // Restores the ServiceManager fields captured when the fixture was built, because serve runs
    // initialize on the shared singleton.
    void TearDown() override {
        Logger::resetForTesting();
        Norvane::Service::ServiceManager::instance().rootPath = savedRoot;
        Norvane::Service::ServiceManager::instance().processName = savedName;
    }

    // Serves one request in this process and answers the split answer.
    testsupport::CgiAnswer serve(const testsupport::CgiRequest& request) {
        // The reader below takes bytes from this copy and advances position, so each request body
        // is read once.
        std::string body = request.body;
        std::size_t position = 0;
        ::CGI cgi;
        cgi.setAuthenticator(login);
        cgi.setPageTable(&standInTable());
        // The environment lookup answers nullptr for an unset name, as getenv does; the cases that
        // unset REQUEST_METHOD or CONTENT_LENGTH rely on this.
        const std::map<std::string, std::string> env = request.env;
        // Passes the laid-out tree's program path as argv[0], so settings and templates come from
        // that tree.
        cgi.initialize(
            tree.programPath(),
            [&env](const char* name) -> const char* {
                auto it = env.find(name);
                return it == env.end() ? nullptr : it->second.c_str();
            },
            [&](char* buffer, std::size_t size) -> std::size_t {
                // Copies at most size bytes from position and answers 0 once the body is used up:
                // a 10-byte body read with an 8-byte buffer gives 8, then 2, then 0.
                std::size_t n = std::min(size, body.size() - position);
                std::copy(body.data() + position, body.data() + position + n, buffer);
                position += n;
                return n;
            });
        cgi.serve();
        testsupport::CgiAnswer answer;
        // responseText is the text the process would write; splitCgiOutput fills headers, body and
        // hasEmptyLine from it.
        answer.output = cgi.responseText();
        testsupport::splitCgiOutput(answer.output, answer);
        return answer;
    }

    // Logs in through the form and answers the session id of the cookie that stays.
    std::string sessionOf(const std::string& loginId, const std::string& password) {
        // A form login sets two cookies, and only the last one names a stored session.
        testsupport::CgiAnswer a = serve(testsupport::CgiRequest::post("page=login&uid=" + loginId + "&pass=" + password));
        std::vector<std::string> cookies = a.headerValues("Set-Cookie");
        if (cookies.empty()) return std::string();
        const std::string& last = cookies.back();
        // Cuts the value between the "sync_session=" prefix and the first ';', so
        // "sync_session=ab; Path=/" gives "ab". An empty string means no cookie was set.
        return last.substr(std::string("sync_session=").size(), last.find(';') - std::string("sync_session=").size());
    }

    static void expectLoginPage(const testsupport::CgiAnswer& a, const std::string& message) {
        // header() answers the value without the header name.
        EXPECT_EQ("text/html; charset=Shift_JIS", a.header("Content-Type"));
        EXPECT_TRUE(contains(a.body, "name=\"page\" value=\"login\"")) << a.body.substr(0, 200);
        // An empty message requires an empty alert box.
        EXPECT_TRUE(contains(a.body, "role=\"alert\">" + message + "</div>"));
        EXPECT_FALSE(contains(a.body, "value=\"logout\"")) << "the login page has no logout button";
    }

    static void expectErrorPage(const testsupport::CgiAnswer& a, const std::string& message) {
        EXPECT_EQ(1u, a.headerValues("Content-Type").size());
        EXPECT_EQ("text/html; charset=Shift_JIS", a.header("Content-Type"));
        EXPECT_TRUE(contains(a.body, "<h2>" + sjis("エラー") + "</h2>")) << a.body.substr(0, 200);
        // The body is converted to UTF-8 only to make a failure readable.
        EXPECT_TRUE(contains(a.body, "role=\"alert\">" + message + "</div>")) << ms932ToUtf8(a.body);
    }

    // Captured when the fixture is built, before any request has touched the singleton.
    std::string savedRoot = Norvane::Service::ServiceManager::instance().rootPath;
    std::string savedName = Norvane::Service::ServiceManager::instance().processName;
    // Lays out one install tree per test with log level ERROR; its session store is the one that
    // sessions() reaches.
    testsupport::CgiRunner tree{[] {
        testsupport::CgiRunnerOptions o;
        o.program = LOOMWAY_PROGRAM;
        o.layoutProgram = LOOMSYNC_LAYOUT_PROGRAM;
        o.logLevel = "ERROR";
        return o;
    }()};
    // One authenticator serves the whole test, so its counters add up over every serve call.
    boost::shared_ptr<ScriptedLogin> login{new ScriptedLogin()};
};

}  // namespace

// Calls decideController with the fixed table, so no request and no login are involved. Codes must
// match exactly: case and a trailing space matter, and an empty code is unknown.
TEST(PageDispatch, PageTableAndAdministratorRule) {
    struct Case {
        const char* code;
        bool administrator;
        const char* page;   // expected page, or nullptr for an error
        const char* error;  // expected message (UTF-8)
    } cases[] = {
        {"am", true, "am", nullptr},
        {"aul", true, "aul", nullptr},
        {"cs", true, "cs", nullptr},
        {"cs", false, "cs", nullptr},
        {"uhl", false, "uhl", nullptr},
        {"am", false, nullptr, "管理者でなければ表示できません。"},
        {"aul", false, nullptr, "管理者でなければ表示できません。"},
        {"AM", true, nullptr, "表示できるコンテンツがありません。"},
        {"cs ", false, nullptr, "表示できるコンテンツがありません。"},
        {"nothing", true, nullptr, "表示できるコンテンツがありません。"},
        {"", true, nullptr, "表示できるコンテンツがありません。"},
    };
    for (const Case& c : cases) {
        ::CGI cgi;
        boost::shared_ptr<Norvane::DB::QuilbysUser> user(new Norvane::DB::QuilbysUser());
        // This test uses 2 for an administrator and 1 for any other user.
        user->setAuthority(c.administrator ? 2 : 1);
        cgi.setCurrentUser(user);
        try {
            boost::shared_ptr<PageController> page =
                Norvane::CGI::Controller::decideController(c.code, cgi, standInTable());
            // Reaching this line means a page was returned, so the case must not expect an error.
            ASSERT_TRUE(c.page != nullptr) << c.code << ": expected an error";
            // The body is filled only by output, not by decideController.
            page->output();
            EXPECT_EQ(std::string("page:") + c.page, page->getBody());
        } catch (const Norvane::Exception& e) {
            ASSERT_TRUE(c.error != nullptr) << c.code << ": unexpected error";
            // _message holds Shift_JIS bytes, so the UTF-8 expectation is converted first.
            EXPECT_EQ(sjis(c.error), e._message) << c.code;
        }
    }
}

// Checks only the codes absent from the program's own table and skips the listed ones, so the test
// holds whichever of these codes the table has.
TEST(PageDispatch, CodesOfPagesNotYetInTheProgramAreUnknown) {
    ::CGI cgi;
    for (const char* code : {"am", "aul", "ahl", "aam", "acs", "auhl", "cs", "uhl"}) {
        bool listed = false;
        for (const PageEntry& e : Norvane::CGI::pageTable()) listed = listed || std::string(e.code) == code;
        if (listed) continue;
        try {
            // This overload uses the program's own table.
            Norvane::CGI::Controller::decideController(code, cgi);
            ADD_FAILURE() << code;
        } catch (const Norvane::Exception& e) {
            EXPECT_EQ(sjis("表示できるコンテンツがありません。"), e._message);
        }
    }
}

TEST(SessionCookie, Attributes) {
    EXPECT_EQ("Set-Cookie: sync_session=abc; Path=/; HttpOnly; SameSite=Lax", ::CGI::sessionCookieHeader("abc", false));
    // The second argument adds Secure after the same attributes.
    EXPECT_EQ("Set-Cookie: sync_session=abc; Path=/; HttpOnly; SameSite=Lax; Secure",
              ::CGI::sessionCookieHeader("abc", true));
}

TEST_F(FrontControllerTest, WithoutSessionEveryNonPostGetsTheLoginPage) {
    // Covers a plain GET, a GET for a page, a GET carrying credentials, a cookie that names no
    // session, PUT and no method. Each gets the login page with an empty alert box and no cookie.
    for (auto request : {testsupport::CgiRequest::get(), testsupport::CgiRequest::get("page=cs"),
                         testsupport::CgiRequest::get("page=login&uid=taro&pass=tpass"),
                         testsupport::CgiRequest::get("page=cs").cookie("sync_session=not-a-session"),
                         testsupport::CgiRequest::get().set("REQUEST_METHOD", "PUT"),
                         testsupport::CgiRequest::get().unset("REQUEST_METHOD")}) {
        testsupport::CgiAnswer a = serve(request);
        expectLoginPage(a, "");
        EXPECT_TRUE(a.headerValues("Set-Cookie").empty());
    }
    // Without a session, a GET with uid and pass never calls login.
    EXPECT_EQ(0, login->logins) << "a GET is never logged in without a session";
}

// One form login calls login twice, so two ids are issued for the same row and two cookies are
// sent in order. The first id finds no row any more, because the second generation replaced it;
// only the last cookie is usable.
TEST_F(FrontControllerTest, FormLoginRunsTwiceAndTheLastCookieNamesTheStoredSession) {
    struct Case {
        const char* uid;
        const char* pass;
        const char* page;
    } cases[] = {{"taro", "tpass", "page:cs"}, {"admin", "apass", "page:am"}};
    for (const Case& c : cases) {
        // login is shared by both cases, so its counters are cleared first.
        login->logins = 0;
        login->issuedSessionIds.clear();
        testsupport::CgiAnswer a =
            serve(testsupport::CgiRequest::post(std::string("page=login&uid=") + c.uid + "&pass=" + c.pass));
        // Strips the trailing line feed: the user lands on cs and the administrator on am.
        EXPECT_EQ(c.page, a.body.substr(0, a.body.size() - 1)) << c.uid;
        EXPECT_EQ(2, login->logins);
        ASSERT_EQ(2u, login->issuedSessionIds.size());
        std::vector<std::string> cookies = a.headerValues("Set-Cookie");
        ASSERT_EQ(2u, cookies.size());
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ("sync_session=" + login->issuedSessionIds[i] + "; Path=/; HttpOnly; SameSite=Lax", cookies[i]);
        }
        EXPECT_EQ(0, sessions().findBySessionId(login->issuedSessionIds[0])->getId());
        EXPECT_NE(0, sessions().findBySessionId(login->issuedSessionIds[1])->getId());
        // Cookies first, then the one content type, an empty line, the body and a line feed.
        ASSERT_EQ(3u, a.headers.size());
        EXPECT_EQ("Content-Type: text/html; charset=Shift_JIS", a.headers[2]);
        EXPECT_EQ(std::string(c.page) + "\n", a.body);
    }
}

TEST_F(FrontControllerTest, CookieIsSecureOverHttps) {
    testsupport::CgiAnswer a =
        serve(testsupport::CgiRequest::post("page=login&uid=taro&pass=tpass").set("HTTPS", "on"));
    std::vector<std::string> cookies = a.headerValues("Set-Cookie");
    ASSERT_EQ(2u, cookies.size());
    for (const std::string& cookie : cookies) {
        // Taking the text from the first ';' checks the attributes whatever the session id is.
        EXPECT_EQ("; Path=/; HttpOnly; SameSite=Lax; Secure", cookie.substr(cookie.find(';')));
    }
}

TEST_F(FrontControllerTest, FailedFormLoginGetsTheLoginPageWithTheMessage) {
    // Also covers a missing password, a missing account and an empty body; each is refused with
    // the message and no cookie.
    for (const char* body : {"page=login&uid=taro&pass=wrong", "page=login&uid=nobody&pass=x", "page=login&uid=taro",
                             "page=login", ""}) {
        testsupport::CgiAnswer a = serve(testsupport::CgiRequest::post(body));
        expectLoginPage(a, sjis("認証に失敗しました"));
        EXPECT_TRUE(a.headerValues("Set-Cookie").empty()) << body;
    }
}

TEST_F(FrontControllerTest, PostLoginToAnotherPageWithoutCookieKeepsTheCookieOnTheErrorPage) {
    // The page asked for is cs, not login, yet the credentials are used: one cookie is set and
    // stays in the answer, even though the page that follows fails with the session message.
    testsupport::CgiAnswer a = serve(testsupport::CgiRequest::post("page=cs&uid=taro&pass=tpass"));
    ASSERT_EQ(1u, a.headerValues("Set-Cookie").size());
    EXPECT_EQ(0u, a.headers[0].find("Set-Cookie: sync_session="));
    expectErrorPage(a, sjis("認証に失敗しました。オプションメニュー経由で再度遷移してください。"));
}

TEST_F(FrontControllerTest, SessionDispatch) {
    // Two separate sessions, one per account; both stay valid because each account has its own
    // row.
    const std::string user = "sync_session=" + sessionOf("taro", "tpass");
    const std::string admin = "sync_session=" + sessionOf("admin", "apass");
    // No page or an empty page leads each role to its start page, cs for a user and am for an
    // administrator. PUT counts as no page. For POST the page comes only from the body, so a page
    // in the query is ignored.
    struct Case {
        const char* name;
        testsupport::CgiRequest request;
        const char* page;   // expected page body, or nullptr
        const char* error;  // expected error message (UTF-8)
    } cases[] = {
        {"user, no page", testsupport::CgiRequest::get().cookie(user), "page:cs", nullptr},
        {"admin, no page", testsupport::CgiRequest::get().cookie(admin), "page:am", nullptr},
        {"admin, empty page", testsupport::CgiRequest::get("page=").cookie(admin), "page:am", nullptr},
        {"user, PUT", testsupport::CgiRequest::get("page=uhl").set("REQUEST_METHOD", "PUT").cookie(user), "page:cs",
         nullptr},
        {"user, open page", testsupport::CgiRequest::get("page=uhl").cookie(user), "page:uhl", nullptr},
        {"user, POST page", testsupport::CgiRequest::post("page=uhl").cookie(user), "page:uhl", nullptr},
        {"user, query ignored for POST", testsupport::CgiRequest::post("", "page=uhl").cookie(user), "page:cs",
         nullptr},
        {"admin page for user", testsupport::CgiRequest::get("page=am").cookie(user), nullptr,
         "管理者でなければ表示できません。"},
        {"unknown page", testsupport::CgiRequest::get("page=AM").cookie(admin), nullptr,
         "表示できるコンテンツがありません。"},
        {"login without account", testsupport::CgiRequest::get("page=login").cookie(user), nullptr,
         "ログイン情報が不足しています。"},
        {"login with half an account", testsupport::CgiRequest::get("page=login&uid=taro").cookie(user), nullptr,
         "ログイン情報が不足しています。"},
        {"page's own failure", testsupport::CgiRequest::get("page=boom").cookie(user), nullptr,
         "ページの処理に失敗しました。"},
        {"other failure", testsupport::CgiRequest::get("page=crash").cookie(user), nullptr,
         "システムエラーが発生しました。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CgiAnswer a = serve(c.request);
        EXPECT_TRUE(a.hasEmptyLine);
        if (c.page) {
            EXPECT_EQ(std::string(c.page) + "\n", a.body);
        } else {
            expectErrorPage(a, sjis(c.error));
            EXPECT_TRUE(contains(a.body, "value=\"logout\"")) << "the error page has the logout button";
        }
        // With a valid session, no case sets a new cookie.
        EXPECT_TRUE(a.headerValues("Set-Cookie").empty());
    }
}

TEST_F(FrontControllerTest, OptionMenuLinkLogsInOnlyWithASession) {
    const std::string user = "sync_session=" + sessionOf("taro", "tpass");
    // With a valid session, a GET login that carries another account's credentials logs in as that
    // account: the administrator's start page am follows, and one new cookie is sent.
    testsupport::CgiAnswer a = serve(testsupport::CgiRequest::get("page=login&uid=admin&pass=apass").cookie(user));
    EXPECT_EQ("page:am\n", a.body);
    ASSERT_EQ(1u, a.headerValues("Set-Cookie").size());
}

TEST_F(FrontControllerTest, JsonAnswer) {
    const std::string user = "sync_session=" + sessionOf("taro", "tpass");
    testsupport::CgiAnswer a = serve(testsupport::CgiRequest::get("page=json").cookie(user));
    // JSON answers carry only their own content type; createJsonResult with an empty argument
    // gives the success object, followed by the line feed.
    EXPECT_EQ(std::vector<std::string>{"Content-Type: application/json; charset=Shift-JIS"}, a.headers);
    EXPECT_EQ("{\"status\":\"success\"}\n", a.body);
}

TEST_F(FrontControllerTest, LogoutRemovesTheSessionRow) {
    const std::string id = sessionOf("taro", "tpass");
    ASSERT_NE(0, sessions().findBySessionId(id)->getId());
    // Logout goes through POST with the session's cookie.
    testsupport::CgiAnswer a = serve(testsupport::CgiRequest::post("page=logout").cookie("sync_session=" + id));
    expectLoginPage(a, "");
    EXPECT_TRUE(a.headerValues("Set-Cookie").empty());
    // After logout the stored row is gone.
    EXPECT_EQ(0, sessions().findBySessionId(id)->getId());
    // The old cookie finds nothing any more.
    expectLoginPage(serve(testsupport::CgiRequest::get("page=cs").cookie("sync_session=" + id)), "");
}

TEST_F(FrontControllerTest, RefusedBodyGetsTheErrorPageWithoutLogin) {
    testsupport::CgiRequest request = testsupport::CgiRequest::post("page=login&uid=taro&pass=tpass");
    // A CONTENT_LENGTH of 999 exceeds the body, which is refused before any login.
    request.set("CONTENT_LENGTH", "999");
    testsupport::CgiAnswer a = serve(request);
    expectErrorPage(a, sjis("リクエストの内容が正しくありません。"));
    // login is never called for a refused body.
    EXPECT_EQ(0, login->logins);
}

// The groupware adapter and the import of groupware users, in this process, against the
// stand-in groupware and a laid-out install tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Path.h"
#include "foundation/service/ServiceManager.h"
#include "tests/web/LoginTestSupport.h"
#include "web/CGI.h"
#include "web/CgiAPIClient.h"
#include "web/LoginUser.h"

using logintest::contains;
using logintest::sjis;
using Norvane::CGI::CgiAPIClient;
using Norvane::Entity::VeltUser;

namespace {

std::vector<std::string> actions(const std::vector<testsupport::StandinRequest>& requests) {
    std::vector<std::string> out;
    for (const testsupport::StandinRequest& r : requests) out.push_back(r.header("action"));
    return out;
}

// The message of the program's exception that `f` throws; "(nothing thrown)" or
// "(other exception)" otherwise.
template <class F>
std::string thrownMessage(F f) {
    try {
        f();
    } catch (const Norvane::Exception& e) {
        return e._message;
    } catch (...) {
        return "(other exception)";
    }
    return "(nothing thrown)";
}

// The stand-in groupware and an install tree that names it, with this process's services
// pointed at the tree.
class AdapterTest : public ::testing::Test {
protected:
    AdapterTest() : site() {
        Norvane::Service::ServiceManager::instance().rootPath = site.cgi.appDir();
        setRootPathSource([]() { return Norvane::Service::ServiceManager::instance().getRootPath(); });
    }
    ~AdapterTest() override { Norvane::Service::ServiceManager::instance().rootPath.clear(); }

    boost::shared_ptr<CgiAPIClient> adapterAs(const std::string& loginId, const std::string& password) {
        boost::shared_ptr<CgiAPIClient> api = Norvane::CGI::createCgiAPIClient();
        api->setAccount(loginId, password);
        return api;
    }

    logintest::GroupwareSite site;
};

}  // namespace

TEST_F(AdapterTest, AuthenticateAcceptsOnlyWhatTheGroupwareAccepts) {
    const std::string refused = sjis("認証に失敗しました。");
    struct Case {
        const char* loginId;
        const char* password;
        const char* id;  // groupware user id on success, nullptr when refused
    } cases[] = {
        {"sato", "sato-pass", "1"},       {"takahashi", "takahashi-pass", "4"}, {"sato", "suzuki-pass", nullptr},
        {"sato", "", nullptr},            {"nobody", "x", nullptr},              {"", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.loginId) + "/" + c.password);
        boost::shared_ptr<CgiAPIClient> api = adapterAs(c.loginId, c.password);
        if (c.id != nullptr) {
            VeltUser& account = api->authenticate();
            EXPECT_EQ(c.id, account._id);
            EXPECT_EQ(c.loginId, account._loginName);
        } else {
            EXPECT_EQ(refused, thrownMessage([&] { api->authenticate(); }));
        }
    }
    // An adapter whose account was never set sends an empty login name and is refused.
    site.gw.clearRequests();
    boost::shared_ptr<CgiAPIClient> blank = Norvane::CGI::createCgiAPIClient();
    EXPECT_EQ(refused, thrownMessage([&] { blank->authenticate(); }));
    EXPECT_EQ((std::vector<std::string>{"BaseGetUsersByLoginName"}), actions(site.gw.requests()));
}

TEST_F(AdapterTest, TroubleOnTheWayIsARefusedAccount) {
    const std::string refused = sjis("認証に失敗しました。");
    site.gw.queueClose();
    EXPECT_EQ(refused, thrownMessage([&] { adapterAs("sato", "sato-pass")->authenticate(); }));
    site.gw.queueHttpStatus(503);
    // An HTTP status other than 200 is the client's own exception and passes through.
    EXPECT_NE("(nothing thrown)", thrownMessage([&] { adapterAs("sato", "sato-pass")->authenticate(); }));
    // Nothing is cached: the next adapter asks again and gets in.
    EXPECT_EQ("1", adapterAs("sato", "sato-pass")->authenticate()._id);
}

TEST_F(AdapterTest, OperationsRunAsTheAccountAndPassResultsThrough) {
    boost::shared_ptr<CgiAPIClient> api = adapterAs("suzuki", "suzuki-pass");
    site.gw.clearRequests();

    const std::vector<VeltUser> all = api->getAllUsers();
    ASSERT_EQ(5u, all.size());
    EXPECT_EQ("1", all[0]._id);
    EXPECT_EQ("5", all[4]._id);
    EXPECT_EQ("佐藤 一郎", all[0]._name);
    EXPECT_EQ(5, api->getUsersCount("all"));
    EXPECT_EQ(2u, api->getUsers("all", 0, 2).size());
    EXPECT_EQ(1, api->getUsersCount("0"));  // guest is in no organization
    EXPECT_EQ(3u, api->getGroups().size());
    EXPECT_EQ("1", api->getUserInfo(1)._administrator);
    EXPECT_EQ("0", api->getUserInfo(2)._administrator);
    EXPECT_EQ("鈴木 花子", api->getUserInfo(2)._name);
    // Every request carried suzuki's account.
    for (const testsupport::StandinRequest& r : site.gw.requests()) {
        EXPECT_TRUE(contains(r.body, "suzuki-pass")) << r.header("action");
    }

    // Switching the account switches what the requests carry.
    api->setAccount("tanaka", "tanaka-pass");
    site.gw.clearRequests();
    api->getGroups();
    ASSERT_FALSE(site.gw.requests().empty());
    for (const testsupport::StandinRequest& r : site.gw.requests()) {
        EXPECT_TRUE(contains(r.body, "tanaka-pass")) << r.header("action");
    }

    // Failures of the reading operations pass through as the program's exception; a count
    // that fails on the way answers 0.
    site.gw.queueHttpStatus(500, -1);
    EXPECT_NE("(other exception)", thrownMessage([&] { api->getAllUsers(); }));
    EXPECT_NE("(nothing thrown)", thrownMessage([&] { api->getAllUsers(); }));
    EXPECT_NE("(nothing thrown)", thrownMessage([&] { api->getGroups(); }));
    EXPECT_NE("(nothing thrown)", thrownMessage([&] { api->getUserInfo(1); }));
    site.gw.reset();
    site.gw.queueClose();
    EXPECT_EQ(0, api->getUsersCount("all"));
    EXPECT_EQ(5, api->getUsersCount("all"));
}

TEST_F(AdapterTest, AccountFromTheFrontControllersCurrentUser) {
    CGI cgi;
    boost::shared_ptr<CgiAPIClient> api = Norvane::CGI::createCgiAPIClient();
    // No current user: empty account, refused.
    api->setAccountFromCgi(cgi);
    EXPECT_EQ(sjis("認証に失敗しました。"), thrownMessage([&] { api->authenticate(); }));

    boost::shared_ptr<Norvane::DB::QuilbysUser> user(new Norvane::DB::QuilbysUser());
    user->setLoginId("tanaka");
    user->setPassword("tanaka-pass");
    cgi.setCurrentUser(user);
    EXPECT_EQ("tanaka", LoginUser::getLoginId(cgi));
    EXPECT_EQ("tanaka-pass", LoginUser::getPassword(cgi));
    api->setAccountFromCgi(cgi);
    EXPECT_EQ("3", api->authenticate()._id);
}

TEST_F(AdapterTest, UnusableGroupwareAddressIsTheProgramsOwnError) {
    site.setHostUri("ftp://127.0.0.1:21");
    EXPECT_NE("(nothing thrown)", thrownMessage([] { Norvane::CGI::createCgiAPIClient(); }));
    EXPECT_NE("(other exception)", thrownMessage([] { Norvane::CGI::createCgiAPIClient(); }));
}

TEST_F(AdapterTest, ImportBringsEachGroupwareUserInOnce) {
    auto user = [](const char* id, const char* name) {
        VeltUser u;
        u._id = id;
        u._name = name;
        return u;
    };
    boost::ptr_vector<Norvane::DB::Users> list;
    importGroupwareUsers(list, {user("7", "表ソ能"), user("8", "b"), user("7", "again"), user("007", "zeros")});
    ASSERT_EQ(4u, list.size());
    EXPECT_EQ(sjis("表ソ能"), list[0].getName());
    EXPECT_EQ(list[0].getId(), list[2].getId());
    EXPECT_EQ(list[0].getId(), list[3].getId());
    EXPECT_NE(list[0].getId(), list[1].getId());
    EXPECT_EQ((std::vector<std::string>{"7|0", "8|0"}), site.usersRows());

    // An existing row keeps its status and gets no new databases.
    site.exec(site.usersDb(), "UPDATE users SET status = 20 WHERE vel_user_id = 8");
    list.clear();
    importGroupwareUsers(list, {user("8", "b")});
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(20, list[0].getStatus());

    // Ids that are not positive decimal numbers stop the import with the program's error; the
    // users before them are in.
    const char* bad[] = {"", "x", "12a", "-3", "0", "+5", " 5", "99999999999"};
    for (const char* id : bad) {
        SCOPED_TRACE(id);
        list.clear();
        EXPECT_EQ(0u, std::string(thrownMessage([&] { importGroupwareUsers(list, {user("9", "c"), user(id, "d")}); }))
                          .find(sjis("システムエラー : ")));
        EXPECT_EQ(1u, list.size());
    }
    EXPECT_EQ((std::vector<std::string>{"7|0", "8|20", "9|0"}), site.usersRows());

    // listUsers: active only (10 and more) or every row, in table order.
    Norvane::CGI::Model::UserList active = Norvane::CGI::Model::listUsers(true);
    ASSERT_EQ(1u, active->size());
    EXPECT_EQ(8, (*active)[0].getVelUserId());
    EXPECT_EQ(3u, Norvane::CGI::Model::listUsers(false)->size());
    EXPECT_EQ(20, Norvane::CGI::Model::User((*active)[0].getId()).getStatus());
}

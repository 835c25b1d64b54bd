// The groupware client against the stand-in groupware over loopback: the operations, their
// failures, the fault that marks a refused password, the pause, and what reaches the log.
#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>
#include <memory>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/db/DBException.h"
#include "foundation/platform/Pause.h"
#include "foundation/service/ServiceManager.h"
#include "groupware/PalvexAPIClient.h"
#include "groupware/PalvexAPIVersionsCommonRequest.h"
#include "groupware/PalvexAPIVersionsCommonResponse.h"
#include "tests/groupware/GroupwareFixture.h"
#include "tests/support/StandinServer.h"
#include "tests/support/TestText.h"

using Norvane::API::PalvexAPIClient;
using Norvane::Entity::VeltGroup;
using Norvane::Entity::VeltUser;
using groupwaretest::sjis;
using testsupport::StandinServer;

namespace {

using testsupport::contains;

// Builds an account with only login, password and local users id set. The default id of -1 is the
// same value a default-constructed VeltUser carries, which means the account has no local users
// row.
VeltUser account(const std::string& login, const std::string& password, int usersId = -1) {
    VeltUser user;
    user._loginName = login;
    user._password = password;
    user._usersId = usersId;
    return user;
}

// Reduces the recorded requests to their "action" header values, in the order they arrived. Tests
// can then compare the SOAP actions that one call produced against an expected list.
std::vector<std::string> actions(const std::vector<testsupport::StandinRequest>& requests) {
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.header("action"));
    return out;
}

// One server is shared by the whole suite: it is created before the first test and deleted after
// the last. Each test resets it and rewrites the settings, so no queued answer, recorded request
// or setting carries over from an earlier test.
class GroupwareClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gw = new StandinServer(); }
    static void TearDownTestSuite() {
        delete gw;
        gw = nullptr;
    }

    void SetUp() override {
        // Clears failures, delays and recorded requests that the previous test queued on the
        // shared server.
        gw->reset();
        settings = {{"HOST_URI", gw->baseUrl()}, {"ADMINISTRATORS", "sato"}};
        tree.writeSettings(settings);
    }

    // Applies extra settings and makes a client.
    std::unique_ptr<PalvexAPIClient> client(const std::map<std::string, std::string>& extra = {}) {
        // Extra entries override the base settings that share their key. For example, {"HOST_URI",
        // deadUrl} replaces the server's URL. The merged map is written to the tree before the new
        // client is constructed.
        std::map<std::string, std::string> all = settings;
        for (const auto& e : extra) all[e.first] = e.second;
        tree.writeSettings(all);
        return std::unique_ptr<PalvexAPIClient>(new PalvexAPIClient());
    }

    // Registers a local users row for the given groupware user id and status, and returns the
    // row's generated id. Tests put that id in _usersId so that status changes can be read back
    // through statusOf.
    int addUsersRow(int velUserId, int status) {
        return Norvane::Service::ServiceManager::instance().userService.registerUsers(velUserId, status)->getId();
    }
    int statusOf(int usersId) {
        return Norvane::Service::ServiceManager::instance().userService.getUsers(usersId)->getStatus();
    }

    // Static, so one listening server lives across the suite. The settings and the install tree
    // are rebuilt for each test.
    static StandinServer* gw;
    std::map<std::string, std::string> settings;
    groupwaretest::InstallTree tree;
};

StandinServer* GroupwareClient::gw = nullptr;

}  // namespace

TEST_F(GroupwareClient, AuthenticateAcceptsTheAccount) {
    auto c = client();
    VeltUser sato = account("sato", "sato-pass", 4);
    // The groupware answer gives the account its _id of "1". The log prefix USERSID[4] comes from
    // the local users id passed to account().
    EXPECT_TRUE(c->authenticate(sato));
    EXPECT_EQ("1", sato._id);

    const auto requests = gw->requests();
    // Authentication is a single BaseGetUsersByLoginName exchange on the PApiBase page.
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("/scripts/pvtev/tev.exe?page=PApiBase", requests[0].uri);
    EXPECT_EQ("BaseGetUsersByLoginName", requests[0].header("action"));
    EXPECT_TRUE(contains(requests[0].body, "<Password>sato-pass</Password>"));

    const std::string log = tree.logText();
    EXPECT_TRUE(contains(log, sjis("USERSID[4] ▼ユーザ認証API問い合せ開始")));
    EXPECT_TRUE(contains(log, sjis("USERSID[4] ユーザ認証API問い合わせが成功")));
    EXPECT_TRUE(contains(log, sjis("USERSID[4] ▲ユーザ認証API問い合せ終了 (")));
    EXPECT_TRUE(contains(log, " msec)"));
    EXPECT_TRUE(contains(log, "USERSID[4] status: 200 reason: OK"));
    // The logged request body carries the masked Password element, and the raw password appears
    // nowhere in the log.
    EXPECT_TRUE(contains(log, "<Password>********</Password>"));
    EXPECT_FALSE(contains(log, "sato-pass"));
}

TEST_F(GroupwareClient, RefusedPasswordMarksTheUser) {
    struct Case {
        int status;
        int expected;
    } cases[] = {{20, 21}, {15, 21}, {21, 21}, {0, 0}};
    int vel = 500;
    for (const Case& k : cases) {
        auto c = client();
        // ++vel gives groupware ids 501, 502 and so on, so each case registers a fresh users row.
        const int usersId = addUsersRow(++vel, k.status);
        VeltUser suzuki = account("suzuki", "wrong", usersId);
        EXPECT_FALSE(c->authenticate(suzuki)) << k.status;
        EXPECT_EQ(k.expected, statusOf(usersId)) << k.status;
        // A refused authentication leaves _id empty.
        EXPECT_TRUE(suzuki._id.empty());
        const std::string log = tree.logText();
        // The failure text holds a line feed, so it is compared in its logged form through
        // asLogged. It carries the 19108 fault code after the usersId prefix.
        EXPECT_TRUE(contains(log, formatString("USERSID[%d] ", usersId) +
                                      testsupport::asLogged(sjis("ユーザ認証API問い合わせが失敗\n19108: "))))
            << k.status;
        EXPECT_FALSE(contains(log, "wrong"));
    }
}

// With usersId -1, the refusal's status lookup is rejected by the user service. The
// SelectException propagates out of authenticate instead of the call answering false.
TEST_F(GroupwareClient, RefusedAccountWithoutLocalIdIsRefusedByTheUserService) {
    auto c = client();
    VeltUser stranger = account("nobody", "x");  // the web adapter's accounts carry no users id
    try {
        c->authenticate(stranger);
        FAIL() << "no exception";
    } catch (const Norvane::DB::SelectException& e) {
        EXPECT_EQ("ID IS NULL", e.getMessage());
    }
    // The operation still wrote its end line.
    EXPECT_TRUE(contains(tree.logText(), sjis("USERSID[-1] ▲ユーザ認証API問い合せ終了")));
}

TEST_F(GroupwareClient, StatusOtherThan200Raises) {
    auto c = client();
    const int usersId = addUsersRow(900, 20);
    VeltUser sato = account("sato", "sato-pass", usersId);
    // An HTTP 500 whose answer carries fault code 19108. The later calls in this test succeed, so
    // the queued failure affects only this exchange.
    gw->queueHttpStatus(500, 1, "", "19108");
    try {
        c->authenticate(sato);
        FAIL() << "no exception";
    } catch (const Norvane::Exception& e) {
        // A status other than 200 raises Norvane::Exception with the usersId-prefixed message.
        // authenticate does not return false here.
        EXPECT_EQ(formatString(sjis("USERSID[%d] APIアクセス時にエラーレスポンスが返却されました。"), usersId), e._message);
    }
    // The fault in the error answer is not read: the status stays.
    EXPECT_EQ(20, statusOf(usersId));
    EXPECT_TRUE(contains(tree.logText(), formatString(sjis("USERSID[%d] アクセスできません status: 500, reason: "), usersId)));
    // The refused-password failure line is absent, because the fault code in the 500 answer is
    // never parsed.
    EXPECT_FALSE(contains(tree.logText(), sjis("ユーザ認証API問い合わせが失敗")));

    // The client stays usable on the same session.
    EXPECT_TRUE(c->authenticate(sato));
    // An organization id the server does not know yields a failed answer, which the count reports
    // as 0.
    EXPECT_EQ(0, c->getUsersCount(sato, "99"));  // unknown organization: a failed answer
    EXPECT_EQ(5, c->getUsersCount(sato, "all"));
}

TEST_F(GroupwareClient, LibraryFailuresByOperation) {
    // Each kind of failure, for each operation: authenticate answers false, the count 0, the
    // reading operations raise the program's exception with the logged text.
    const std::vector<std::string> kinds = {"malformed", "close", "fault"};
    for (const std::string& kind : kinds) {
        auto c = client();
        VeltUser sato = account("sato", "sato-pass", 3);
        // arm resets the server before queueing, so each call meets exactly one fresh failure and
        // nothing left over from the previous call.
        auto arm = [&] {
            gw->reset();
            if (kind == "malformed") gw->queueMalformed(1);
            if (kind == "close") gw->queueClose(1);
            if (kind == "fault") gw->queueFault("10005", 1, "", "bad parameters");
        };
        // "fault" is a failed answer (the failure text without a code), the rest library failures.
        const std::string suffix = kind == "fault" ? sjis("問い合わせが失敗\n10005: bad parameters") : sjis("問い合わせが失敗\n");

        arm();
        // authenticate turns every kind into false, and getUsersCount turns every kind into 0.
        EXPECT_FALSE(c->authenticate(sato)) << kind;
        arm();
        EXPECT_EQ(0, c->getUsersCount(sato, "all")) << kind;

        struct Raising {
            const char* name;
            std::string failure;
            std::function<void()> call;
        } raising[] = {
            {"getAllUsers", sjis("ユーザ一覧情報取得API"), [&] { c->getAllUsers(sato); }},
            {"getUserInfo", sjis("ユーザ情報取得API"), [&] { c->getUserInfo(sato, 1); }},
            {"getGroups", sjis("組織情報取得API"), [&] { c->getGroups(sato); }},
            {"getUsers", sjis("ユーザ一覧情報取得API"), [&] {
                 gw->reset();
                 ASSERT_EQ(5, c->getUsersCount(sato, "all"));
                 arm();
                 c->getUsers(sato, "all", 0, 10);
             }},
        };
        for (Raising& r : raising) {
            arm();
            try {
                r.call();
                ADD_FAILURE() << kind << " " << r.name << ": no exception";
            } catch (const Norvane::Exception& e) {
                // Only the prefix is checked, because a library failure may append its own text
                // after the line feed.
                EXPECT_TRUE(boost::starts_with(e._message, "USERSID[3] " + r.failure + suffix))
                    << kind << " " << r.name << ": " << e._message;
                // The exception message is also written to the log, in its escaped one-line form.
                EXPECT_TRUE(contains(tree.logText(), testsupport::asLogged(e._message))) << kind << " " << r.name;
            }
        }
    }
}

TEST_F(GroupwareClient, UnreachableGroupwareIsAFailedAuthentication) {
    // A port that nobody listens on: take a free port from a stand-in that has gone.
    std::string deadUrl;
    {
        // The server is destroyed at the end of this block, so its port is left with no listener.
        StandinServer gone;
        deadUrl = gone.baseUrl();
    }
    auto c = client({{"HOST_URI", deadUrl}});
    VeltUser sato = account("sato", "sato-pass", 2);
    // A connection failure is handled the same way as the library failures above: authenticate
    // answers false, the count answers 0 and getGroups throws.
    EXPECT_FALSE(c->authenticate(sato));
    EXPECT_EQ(0, c->getUsersCount(sato, ""));
    EXPECT_THROW(c->getGroups(sato), Norvane::Exception);
    EXPECT_TRUE(contains(tree.logText(), testsupport::asLogged(sjis("USERSID[2] ユーザ認証API問い合わせが失敗\n"))));
}

TEST_F(GroupwareClient, TimeoutIsAFailedAuthentication) {
    auto c = client({{"API_TIMEOUT", "1"}});
    VeltUser sato = account("sato", "sato-pass", 2);
    // The queued delay outlasts the API_TIMEOUT of "1", so the exchange fails and authenticate
    // answers false.
    gw->queueDelay(2500, 1);
    EXPECT_FALSE(c->authenticate(sato));
    EXPECT_TRUE(contains(tree.logText(), testsupport::asLogged(sjis("ユーザ認証API問い合わせが失敗\n"))));
}

TEST_F(GroupwareClient, CountsByGroup) {
    auto c = client();
    VeltUser sato = account("sato", "sato-pass", 1);
    struct Case {
        std::string groupId;
        int count;
        std::vector<std::string> ids;
        std::vector<std::string> actions;
    } cases[] = {
        {"all", 5, {"1", "2", "3", "4", "5"}, {"BaseGetUserVersions"}},
        {"", 5, {"1", "2", "3", "4", "5"}, {"BaseGetUserVersions"}},
        {"0", 1, {"5"}, {"BaseGetUserVersions", "BaseGetUsersById"}},
        {"2", 2, {"2", "3"}, {"BaseGetOrganizationsById"}},
        {"3", 2, {"3", "4"}, {"BaseGetOrganizationsById"}},
    };
    for (const Case& k : cases) {
        // Only this call's requests are compared.
        gw->clearRequests();
        EXPECT_EQ(k.count, c->getUsersCount(sato, k.groupId)) << k.groupId;
        // The cached group id is the argument exactly as given, including "".
        EXPECT_EQ(k.groupId, c->getCachedGroupId());
        EXPECT_EQ(k.ids, c->getCachedUserIds()) << k.groupId;
        EXPECT_EQ(k.actions, actions(gw->requests())) << k.groupId;
    }
    // The success line reports the last count, which is 2 for group "3".
    EXPECT_TRUE(contains(tree.logText(), sjis("USERSID[1] ユーザ件数取得API問い合わせが成功 件数：2")));
}

TEST_F(GroupwareClient, PagesFollowTheCount) {
    testsupport::StandinOptions options;
    // The server's five base users plus 20 generated ones give 25.
    options.generateUsers = 20;  // 25 users in all
    StandinServer big(options);
    auto c = client({{"HOST_URI", big.baseUrl()}});
    VeltUser sato = account("sato", "sato-pass", 1);

    ASSERT_EQ(25, c->getUsersCount(sato, "all"));
    const std::vector<std::string> ids = c->getCachedUserIds();
    big.clearRequests();
    // Offset 20 with room for 10 against 25 cached ids returns the last 5.
    std::vector<VeltUser> page = c->getUsers(sato, "all", 20, 10);
    ASSERT_EQ(5u, page.size());
    // Page entry i is cached id 20+i, so the page follows the order of the cached ids.
    for (std::size_t i = 0; i < page.size(); ++i) EXPECT_EQ(ids[20 + i], page[i]._id);
    auto requests = big.requests();
    ASSERT_EQ(1u, requests.size());  // no recount right after the count
    EXPECT_EQ("BaseGetUsersById", requests[0].header("action"));

    // The next page request follows another exchange: it recounts first.
    big.clearRequests();
    // The previous getUsers made an exchange, so this page starts with a recount.
    EXPECT_EQ(10u, c->getUsers(sato, "all", 0, 10).size());
    EXPECT_EQ((std::vector<std::string>{"BaseGetUserVersions", "BaseGetUsersById"}), actions(big.requests()));

    // Past the end, a negative offset or no room: nothing is asked for the page. Only the
    // first of them recounts: an empty page makes no exchange, so the count still serves.
    const std::vector<std::string> recount = {"BaseGetUserVersions"};
    for (auto range : {std::make_pair(30, 10), std::make_pair(-1, 10), std::make_pair(0, 0)}) {
        big.clearRequests();
        EXPECT_TRUE(c->getUsers(sato, "all", range.first, range.second).empty());
        // Offset 30 is past 25: it recounts but asks for no page. The later offset -1 and size 0
        // then reuse that count and send nothing.
        EXPECT_EQ(range.first == 30 ? recount : std::vector<std::string>(), actions(big.requests()));
    }

    // A fresh client asked for a page of the empty group id counts first.
    auto fresh = client({{"HOST_URI", big.baseUrl()}});
    big.clearRequests();
    // A fresh client has no cached count, so even a page for "" counts first.
    EXPECT_EQ(3u, fresh->getUsers(sato, "", 0, 3).size());
    EXPECT_EQ((std::vector<std::string>{"BaseGetUserVersions", "BaseGetUsersById"}), actions(big.requests()));
}

TEST_F(GroupwareClient, ReadsUsersDetailsAndOrganizations) {
    auto c = client();
    VeltUser sato = account("sato", "sato-pass", 1);

    const std::vector<VeltUser> all = c->getAllUsers(sato);
    ASSERT_EQ(5u, all.size());
    EXPECT_EQ("1", all[0]._id);
    EXPECT_EQ("佐藤 一郎", all[0]._name);
    // User 1 belongs to an organization and user 5 does not, which matches group "0" holding only
    // user 5.
    EXPECT_TRUE(all[0]._inOrganization);
    EXPECT_EQ("5", all[4]._id);
    EXPECT_FALSE(all[4]._inOrganization);

    VeltUser admin = c->getUserInfo(sato, 1);
    EXPECT_EQ("佐藤 一郎", admin._name);
    EXPECT_EQ("1", admin._administrator);
    // getUserInfo fills name and administrator flag, but leaves _id empty and _usersId at -1.
    EXPECT_TRUE(admin._id.empty());
    EXPECT_EQ(-1, admin._usersId);
    VeltUser other = c->getUserInfo(sato, 4);
    EXPECT_EQ("高橋 表ソ能", other._name);
    EXPECT_EQ("0", other._administrator);
    try {
        c->getUserInfo(sato, 99);
        FAIL() << "no exception";
    } catch (const Norvane::Exception& e) {
        // An unknown user id fails as an unreadable answer. The message carries the caller's
        // USERSID[1], not the asked-for id.
        EXPECT_EQ(sjis("USERSID[1] ユーザ情報取得API問い合わせが失敗\nレスポンスXMLの解析に失敗しました"), e._message);
    }

    const std::vector<VeltGroup> groups = c->getGroups(sato);
    ASSERT_EQ(3u, groups.size());
    // Each row is id, name and member count, all compared as strings.
    const char* expected[][3] = {{"1", "本社", "1"}, {"2", "営業部", "2"}, {"3", "開発部", "2"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(expected[i][0], groups[i]._id);
        EXPECT_EQ(expected[i][1], groups[i]._name);
        EXPECT_EQ(expected[i][2], groups[i]._memberCount);
        // getGroups returns a flat list with no parent or child links filled in.
        EXPECT_TRUE(groups[i]._parent.empty() && groups[i]._children.empty());
    }
}

TEST_F(GroupwareClient, PauseOnlyForTheCallsThatAskForIt) {
    struct Case {
        const char* value;
        int wait;
    } cases[] = {{"5000", 3000}, {"2999", 2999}, {"250", 250}, {"-5", -5}, {"12ab", 0}, {"", 0}, {" 7", 7}};
    for (const Case& k : cases) {
        std::vector<unsigned long> pauses;
        // Replaces the real pause for this iteration, so every requested wait is recorded instead
        // of slept.
        Norvane::Platform::ScopedPauseFunction record([&](unsigned long ms) { pauses.push_back(ms); });
        auto c = client({{"API_WAIT", k.value}});
        EXPECT_EQ(k.wait, c->getApiWait()) << k.value;
        VeltUser sato = account("sato", "sato-pass", 1);
        c->getUsersCount(sato, "all");
        c->getGroups(sato);
        c->getAllUsers(sato);
        // Counting, groups and the full user list never pause, whatever the setting.
        EXPECT_TRUE(pauses.empty()) << k.value;
        ASSERT_TRUE(c->authenticate(sato));
        c->getUserInfo(sato, 2);
        // Two entries, one from authenticate and one from getUserInfo. A wait of 0 or below
        // records no pause.
        const std::vector<unsigned long> expected =
            k.wait > 0 ? std::vector<unsigned long>{static_cast<unsigned long>(k.wait), static_cast<unsigned long>(k.wait)}
                       : std::vector<unsigned long>{};
        EXPECT_EQ(expected, pauses) << k.value;
    }
}

TEST_F(GroupwareClient, BasicAuthentication) {
    testsupport::StandinOptions options;
    options.basicAuth = "gwuser:gw-secret";
    StandinServer guarded(options);
    VeltUser sato = account("sato", "sato-pass", 1);

    auto without = client({{"HOST_URI", guarded.baseUrl()}});
    // Without credentials the server answers 401, a status other than 200, so authenticate raises
    // instead of answering false.
    EXPECT_THROW(without->authenticate(sato), Norvane::Exception);  // 401

    auto with = client({{"HOST_URI", guarded.baseUrl()}, {"BASIC_AUTH_USER", "gwuser"}, {"BASIC_AUTH_PASSWORD", "gw-secret"}});
    EXPECT_TRUE(with->authenticate(sato));
    EXPECT_EQ(5, with->getUsersCount(sato, "all"));
    // The basic password configured for the client never reaches the log.
    EXPECT_FALSE(contains(tree.logText(), "gw-secret"));
}

TEST_F(GroupwareClient, NoSecretInTheLog) {
    // A password with XML specials and double-byte characters, basic and proxy credentials:
    // none of them appears in the log at TRACE level in any form.
    const std::string password = sjis("p&<w>ソ表\"'");
    // The server checks the UTF-8 form, while the account holds the same password in Shift-JIS.
    gw->setPassword("tanaka", ms932ToUtf8(password));
    auto c = client({{"BASIC_AUTH_USER", "u"}, {"BASIC_AUTH_PASSWORD", "basic-secret"},
                     {"VEL_PROXY_HOST", ""}, {"VEL_PROXY_USER", "pu"}, {"VEL_PROXY_PASSWORD", "proxy-secret"}});
    VeltUser tanaka = account(sjis("tanaka"), password, 3);
    EXPECT_TRUE(c->authenticate(tanaka));
    c->getUsersCount(tanaka, "0");
    c->getUserInfo(tanaka, 3);
    tanaka._password = "wrong-secret";
    // A fresh users row gives the refused password a row whose status can be marked.
    tanaka._usersId = addUsersRow(3, 20);
    EXPECT_FALSE(c->authenticate(tanaka));

    const std::string log = tree.logText();
    // Proves that logged bodies are present, so the absence checks below are not passing on an
    // empty log.
    ASSERT_TRUE(contains(log, "<Password>********</Password>"));
    // The password is checked in its Shift-JIS form, its UTF-8 form and an XML-escaped prefix,
    // alongside every other configured secret and the listed encoded string.
    for (const std::string& secret : {password, ms932ToUtf8(password), std::string("p&amp;&lt;w&gt;"),
                                      std::string("basic-secret"), std::string("proxy-secret"),
                                      std::string("wrong-secret"), std::string("dTtuKPGsJg1aIJUpRFT=")}) {
        EXPECT_FALSE(contains(log, secret)) << secret;
    }
}

TEST_F(GroupwareClient, LoggedAnswerHasLineFeedsOnly) {
    auto c = client();
    VeltUser sato = account("sato", "sato-pass", 1);
    ASSERT_TRUE(c->authenticate(sato));  // parsed from the CR LF answer as received
    const std::string log = tree.logText();
    // Locates the logged answer body, which starts at its XML declaration.
    const std::size_t start = log.find("USERSID[1] responseBody : <?xml");
    ASSERT_NE(std::string::npos, start);
    const std::size_t lineEnd = log.find("\r\n", start);
    const std::size_t envelopeEnd = log.find("</soap:Envelope>", start);
    ASSERT_NE(std::string::npos, envelopeEnd);
    // If no CR LF follows, lineEnd is npos and the check still holds. A CR LF found before the
    // envelope end means the body was split.
    EXPECT_GT(lineEnd, envelopeEnd);  // no CR LF inside the logged body
    // The body's CR LF pairs became LF, which the log line carries escaped.
    EXPECT_NE(std::string::npos, log.find("?>\\n<soap:Envelope", start));
}

TEST_F(GroupwareClient, RefusedMessageRequestStartsNoNotice) {
    // A refusal on the message service (the notice's own request) marks the account but
    // starts no further notice; any other refusal starts one.
    struct Case {
        int service;
        bool noticeTried;
    } cases[] = {{5, false}, {0, true}};
    int vel = 700;
    for (const Case& k : cases) {
        auto c = client();
        const int usersId = addUsersRow(++vel, 20);
        VeltUser admin = account("sato", "sato-pass", usersId);
        // Fault 19108 is the one that marks the account, as in the refused-password test.
        gw->queueFault("19108");
        Norvane::API::PalvexAPIVersionsCommonRequest request(admin, k.service, "MessageCreateThreads");
        Norvane::API::PalvexAPIVersionsCommonResponse response("x", "id");
        c->invoke(request, response, false);
        EXPECT_EQ("19108", response._faultCode);
        EXPECT_EQ("ng", response._result);
        // The status becomes 21 whichever service refused.
        EXPECT_EQ(21, statusOf(usersId)) << k.service;
        // The notice failure line appears only when a notice was attempted, which here is only for
        // the base service.
        EXPECT_EQ(k.noticeTried,
                  contains(tree.logText(), formatString(sjis("USERSID[%d] 通知処理が失敗しました"), usersId)))
            << k.service;
    }
}

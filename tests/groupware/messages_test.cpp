// Message threads and the refused-password notice: the thread's XML, the request that carries
// it, its creation in the stand-in groupware, the choice of the administrator's account that
// the notice is sent as, and the notice itself (alert mail and groupware message).
#include <gtest/gtest.h>

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeList.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/db/QuilbysUser.h"
#include "foundation/service/ServiceManager.h"
#include "groupware/PalvexAPIClient.h"
#include "groupware/PalvexAPIMessageEntryRequest.h"
#include "groupware/PalvexMessage.h"
#include "tests/groupware/GroupwareFixture.h"
#include "tests/support/SmtpServer.h"
#include "tests/support/StandinServer.h"
#include "tests/support/TestText.h"

using Norvane::API::PalvexAPIClient;
using Norvane::API::PalvexAPIMessageEntryRequest;
using Norvane::Entity::PalvexMessage;
using Norvane::Entity::VeltUser;
using groupwaretest::sjis;

namespace {

using testsupport::contains;

// Checks message threads sent to the groupware and the notice that follows when the groupware
// refuses a stored password. xmlOf renders a PalvexMessage as thread XML so that tests can compare
// exact text. The Messages fixture shares one test server across the suite and resets it for each
// test. It names sato in ADMINISTRATORS and points alert mail at a local SMTP server. storeUser
// makes users rows, and optionally stored groupware accounts, for findAdministrator to choose
// from. A refused authenticate sets the user's status to 21, sends an alert mail when alerts are
// enabled, and creates a message sent as the chosen administrator and addressed to the refused
// user.
std::string xmlOf(const PalvexMessage& message) {
    Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
    Poco::AutoPtr<Poco::XML::Element> thread = message.toElement(*document);
    document->appendChild(thread);
    std::ostringstream out;
    Poco::XML::DOMWriter().writeNode(out, document);
    return out.str();
}

// Only id and name are set; an addressee writes them as user_id and name.
VeltUser groupwareUser(const std::string& id, const std::string& name) {
    VeltUser user;
    user._id = id;
    user._name = name;
    return user;
}

Norvane::Service::UserService& userService() { return Norvane::Service::ServiceManager::instance().userService; }

// The users row must exist, because the result is dereferenced without a check.
int usersStatus(int usersId) { return userService().getUsers(usersId)->getStatus(); }

TEST(PalvexMessageXml, NewMessageWithoutAddressees) {
    // A default message has id and version -1, every flag false, an empty subject, a content
    // element with empty bodies, and no addressee elements.
    PalvexMessage message;
    // (The XML writer puts attributes in name order; XML gives their order no meaning.)
    EXPECT_EQ(
        "<thread confirm=\"false\" id=\"-1\" is_draft=\"false\" snapshot=\"false\" subject=\"\" version=\"-1\">"
        "<content body=\"\" html_body=\"\"/></thread>",
        xmlOf(message));
}

TEST(PalvexMessageXml, AddresseesInOrderAndEscapedValues) {
    PalvexMessage message;
    // The <, & and quote characters must come out as entities in the attribute.
    message.subject = "a<b & \"c\"";
    message.confirm = true;
    message.isDraft = true;
    message.addAddressee(groupwareUser("2", "鈴木 花子"));
    // An addressee with empty id and name is still written. Addressees keep the order of
    // addAddressee, so index 1 below is this one.
    message.addAddressee(groupwareUser("", ""));
    message.getAddressees()[1]->confirmed = true;
    // The newline is written as &#xA;, because a raw newline in an attribute would be read back as
    // a space.
    message.getContent()->body = "line1\nline2";
    message.getContent()->htmlBody = "<p>x</p>";
    EXPECT_EQ(
        "<thread confirm=\"true\" id=\"-1\" is_draft=\"true\" snapshot=\"false\" "
        "subject=\"a&lt;b &amp; &quot;c&quot;\" version=\"-1\">"
        "<addressee confirmed=\"false\" deleted=\"false\" name=\"鈴木 花子\" user_id=\"2\"/>"
        "<addressee confirmed=\"true\" deleted=\"false\" name=\"\" user_id=\"\"/>"
        "<content body=\"line1&#xA;line2\" html_body=\"&lt;p&gt;x&lt;/p&gt;\"/></thread>",
        xmlOf(message));
}

// A fresh install tree with the stand-in groupware and an SMTP server for alerts.
class Messages : public ::testing::Test {
protected:
    // One server for the whole suite; SetUp resets it so queued faults and recorded messages do
    // not carry into the next test.
    static void SetUpTestSuite() { gw = new testsupport::StandinServer(); }
    static void TearDownTestSuite() {
        delete gw;
        gw = nullptr;
    }

    void SetUp() override {
        gw->reset();
        tree.writeSettings({{"HOST_URI", gw->baseUrl()},
                            {"ADMINISTRATORS", "sato"},
                            {"PASSWORD_CIPHER_KEY", "0123456789abcdef0123"}});
        auto& system = Norvane::Service::ServiceManager::instance().systemService;
        // Alerts are on by default here; MessageIsSentAlsoWithAlertMailOff turns them off after
        // SetUp.
        system.setValue("MAIL.ALERT_ENABLE", "TRUE");
        system.setValue("MAIL.ALERT_FROM", "palomine@example.com");
        system.setValue("MAIL.ALERT_TO", "admin@example.com");
        system.setValue("MAIL.SMTP_HOST", smtp.host());
        system.setValue("MAIL.SMTP_PORT", std::to_string(smtp.port()));
    }

    // A users row with `status` and, when `authority` is not 0, a stored groupware account.
    int storeUser(int velUserId, int status, const std::string& login, const std::string& password, int authority) {
        // This id is the number that log lines show as USERSID[n].
        const int usersId = userService().registerUsers(velUserId, status)->getId();
        if (authority != 0) {
            Norvane::DB::QuilbysUser row;
            row.setUsersId(usersId);
            row.setPvUserId(velUserId);
            row.setLoginId(login);
            row.setPassword(password);
            // The rss id is "rss-" plus the login, which AdministratorChoice checks.
            row.setRssId("rss-" + login);
            row.setAuthority(authority);
            userService().saveQuilbysUser(row);
        }
        return usersId;
    }

    // suzuki (groupware user 2) with a stored password that the groupware refuses.
    VeltUser refusedSuzuki(int usersId) {
        VeltUser suzuki = groupwareUser("2", "鈴木 花子");
        suzuki._loginName = "suzuki";
        // "wrong" is the password that the groupware refuses for suzuki, which starts the notice
        // path.
        suzuki._password = "wrong";
        suzuki._usersId = usersId;
        return suzuki;
    }

    static testsupport::StandinServer* gw;
    testsupport::SmtpServer smtp;
    groupwaretest::InstallTree tree;
};

testsupport::StandinServer* Messages::gw = nullptr;

TEST_F(Messages, RequestCarriesOneThreadInCreateThread) {
    auto message = std::make_shared<PalvexMessage>();
    message->addAddressee(groupwareUser("2", "x"));
    VeltUser sender;
    sender._loginName = "sato";
    PalvexAPIMessageEntryRequest request(sender, message);
    // build fills the action, the URI and _body, which are read below.
    request.build();
    EXPECT_EQ("MessageCreateThreads", request.get("action"));
    EXPECT_TRUE(contains(request.getURI(), "/tev.exe?page=PApiMessage")) << request.getURI();

    Poco::XML::DOMParser parser;
    // The body must nest MessageCreateThreads > parameters > create_thread > thread, with exactly
    // one create_thread and one thread.
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(request._body);
    Poco::AutoPtr<Poco::XML::NodeList> creates = document->getElementsByTagName("create_thread");
    ASSERT_EQ(1u, creates->length());
    Poco::XML::Node* create = creates->item(0);
    EXPECT_EQ("parameters", create->parentNode()->nodeName());
    EXPECT_EQ("MessageCreateThreads", create->parentNode()->parentNode()->nodeName());
    Poco::AutoPtr<Poco::XML::NodeList> threads = document->getElementsByTagName("thread");
    ASSERT_EQ(1u, threads->length());
    EXPECT_EQ(create, threads->item(0)->parentNode());
}

TEST_F(Messages, CreateMessageWritesTheThreadAsTheAccount) {
    PalvexAPIClient client;
    VeltUser sato;
    sato._loginName = "sato";
    sato._password = "sato-pass";
    auto message = std::make_shared<PalvexMessage>();
    message->subject = "件名";
    message->getContent()->body = "本文";
    message->addAddressee(groupwareUser("2", "鈴木 花子"));
    ASSERT_TRUE(client.createMessage(sato, message)) << tree.logText();

    // The server records each created thread with its sender's login name and its attributes as
    // maps.
    const std::vector<testsupport::StandinMessage> made = gw->messages();
    ASSERT_EQ(1u, made.size());
    EXPECT_EQ("sato", made[0].senderLoginName);
    EXPECT_EQ("件名", made[0].thread.at("subject"));
    EXPECT_EQ("本文", made[0].content.at("body"));
    ASSERT_EQ(1u, made[0].addressees.size());
    EXPECT_EQ("2", made[0].addressees[0].at("user_id"));
    EXPECT_TRUE(contains(tree.logText(), sjis("伝言登録API問い合わせが成功")));
}

TEST_F(Messages, CreateMessageFailuresAnswerFalse) {
    PalvexAPIClient client;
    VeltUser sato;
    sato._loginName = "sato";
    sato._password = "sato-pass";
    auto message = std::make_shared<PalvexMessage>();
    message->addAddressee(groupwareUser("2", "x"));

    // The next answer is a fault; the log writes its code and message after the failure line.
    gw->queueFault("10001", 1, "", "bad");
    EXPECT_FALSE(client.createMessage(sato, message));
    EXPECT_TRUE(contains(tree.logText(), testsupport::asLogged(sjis("伝言登録API問い合わせが失敗\n10001: bad")))) << tree.logText();

    // A malformed answer also gives false, not an exception.
    gw->queueMalformed();
    EXPECT_FALSE(client.createMessage(sato, message));

    // An addressee that the groupware does not know is refused by it.
    auto unknown = std::make_shared<PalvexMessage>();
    unknown->addAddressee(groupwareUser("999", "x"));
    EXPECT_FALSE(client.createMessage(sato, unknown));
    // None of the three attempts created a thread, yet each one still logged the end of its
    // exchange.
    EXPECT_TRUE(gw->messages().empty());
    EXPECT_TRUE(contains(tree.logText(), sjis("▲伝言登録API問い合わせ終了")));
}

TEST_F(Messages, AdministratorChoice) {
    // Each row: groupware user id, status, authority (0: no stored account).
    struct Row {
        int status;
        int authority;
    };
    // Rows are stored in order. In every case the refused user is row 0, which has authority 1 in
    // all but the last case.
    struct Case {
        const char* what;
        std::vector<Row> rows;
        int refusedIndex;  // the refused user's row
        int chosenIndex;   // -1: nobody
    } cases[] = {
        {"highest status wins", {{20, 1}, {20, 2}, {21, 2}}, 0, 2},
        {"lower id between equals", {{20, 1}, {20, 2}, {20, 2}}, 0, 1},
        {"status 11, 0 and missing account never", {{20, 1}, {11, 2}, {0, 2}, {20, 0}}, 0, -1},
        {"other users are not administrators", {{20, 1}, {25, 1}, {12, 2}}, 0, 2},
        {"the refused user is never chosen", {{20, 2}}, 0, -1},
    };
    // The counter rises before each row, so groupware ids stay unique across cases: 101–103 for
    // the first case, 104–106 for the second, and so on. Logins and passwords are "user<id>" and
    // "pass<id>", so the chosen account's expected values follow from chosen->_id.
    int velUserId = 100;
    for (const Case& c : cases) {
        std::vector<int> ids;
        for (const Row& row : c.rows) {
            ++velUserId;
            ids.push_back(storeUser(velUserId, row.status, "user" + std::to_string(velUserId),
                                    "pass" + std::to_string(velUserId), row.authority));
        }
        PalvexAPIClient client;
        // Returns null when no row qualifies. In the first case row 103 (status 21, authority 2)
        // beats row 102 (status 20). In the fourth case row 110 has authority 1 and is skipped, so
        // row 111 with status 12 is chosen.
        std::shared_ptr<VeltUser> chosen = client.findAdministrator(ids[c.refusedIndex]);
        if (c.chosenIndex < 0) {
            EXPECT_FALSE(chosen) << c.what;
        } else {
            ASSERT_TRUE(chosen) << c.what;
            EXPECT_EQ(ids[c.chosenIndex], chosen->_usersId) << c.what;
            // _id holds the groupware user id as a string, so it must equal the row's velUserId.
            EXPECT_EQ(userService().getUsers(ids[c.chosenIndex])->getVelUserId(), std::stoi(chosen->_id)) << c.what;
            EXPECT_EQ("pass" + chosen->_id, chosen->_password) << c.what;
            EXPECT_EQ("user" + chosen->_id, chosen->_loginName) << c.what;
            EXPECT_EQ("rss-user" + chosen->_id, chosen->_rssId) << c.what;
            EXPECT_EQ("1", chosen->_administrator) << c.what;
            // The name is not stored with the account, so it comes back empty.
            EXPECT_EQ("", chosen->_name) << c.what;
        }
        // The next case starts from an empty users table: switch this case's rows off for good.
        for (int id : ids) {
            userService().updateUsers(id, [](Norvane::DB::Users& row) {
                row.setStatus(-1);
                return true;
            });
        }
    }
}

TEST_F(Messages, RefusedPasswordSendsMailAndMessageFromTheAdministrator) {
    // sato is stored with authority 2 and suzuki with authority 1, so only sato can send the
    // notice.
    const int satoId = storeUser(1, 20, "sato", "sato-pass", 2);
    const int suzukiId = storeUser(2, 20, "suzuki", "old", 1);
    PalvexAPIClient client;
    VeltUser suzuki = refusedSuzuki(suzukiId);
    EXPECT_FALSE(client.authenticate(suzuki));

    // Status 21 marks the refused account.
    EXPECT_EQ(21, usersStatus(suzukiId));
    EXPECT_EQ(1u, smtp.messages().size());
    const std::vector<testsupport::StandinMessage> made = gw->messages();
    ASSERT_EQ(1u, made.size()) << tree.logText();
    EXPECT_EQ("sato", made[0].senderLoginName);
    EXPECT_EQ("Palomine 設定画面にアクセスしてください", made[0].thread.at("subject"));
    EXPECT_EQ("Palomine の同期処理で問題が発生しています。\n"
              "この問題は Palvex Office のアカウントのパスワードの有効期限切れ、またはパスワードの変更か"
              "ログインIDの変更により起きた可能性があります。\n"
              "Palomine 設定画面にアクセスして、カレンダー同期設定の同期状態を「同期」に更新してください。",
              made[0].content.at("body"));
    EXPECT_EQ("", made[0].content.at("html_body"));
    ASSERT_EQ(1u, made[0].addressees.size());
    EXPECT_EQ("2", made[0].addressees[0].at("user_id"));
    EXPECT_EQ("鈴木 花子", made[0].addressees[0].at("name"));
    // The message exchange is logged as the administrator's.
    EXPECT_TRUE(contains(tree.logText(), "USERSID[" + std::to_string(satoId) + "] " + sjis("▼伝言登録API")));
    // The notice went through, so no notice-failure line is logged.
    EXPECT_FALSE(contains(tree.logText(), sjis("通知処理が失敗しました")));
}

TEST_F(Messages, WithoutAdministratorOnlyTheMailGoesOut) {
    const int suzukiId = storeUser(2, 20, "suzuki", "old", 2);  // the only administrator
    PalvexAPIClient client;
    VeltUser suzuki = refusedSuzuki(suzukiId);
    // suzuki is the only account with authority 2 and is excluded as the refused user, so no
    // message can be sent; both log lines carry suzuki's users id.
    EXPECT_FALSE(client.authenticate(suzuki));
    EXPECT_EQ(1u, smtp.messages().size());
    EXPECT_TRUE(gw->messages().empty());
    const std::string id = std::to_string(suzukiId);
    EXPECT_TRUE(contains(tree.logText(), "USERSID[" + id + "] " + sjis("有効な管理者アカウントの取得が失敗しました")));
    EXPECT_TRUE(contains(tree.logText(), "USERSID[" + id + "] " + sjis("通知処理が失敗しました")));
}

TEST_F(Messages, MessageIsSentAlsoWithAlertMailOff) {
    Norvane::Service::ServiceManager::instance().systemService.setValue("MAIL.ALERT_ENABLE", "FALSE");
    storeUser(1, 20, "sato", "sato-pass", 2);
    const int suzukiId = storeUser(2, 20, "suzuki", "old", 1);
    PalvexAPIClient client;
    // Called directly, the notice returns true because the message was created, even with no mail
    // sent.
    EXPECT_TRUE(client.notifySyncProblem(refusedSuzuki(suzukiId)));
    EXPECT_TRUE(smtp.messages().empty());
    EXPECT_EQ(1u, gw->messages().size());
}

TEST_F(Messages, AccountWithoutUsersIdGetsNoNotice) {
    storeUser(1, 20, "sato", "sato-pass", 2);
    PalvexAPIClient client;
    // A users id of -1 stops the notice before any mail or message.
    EXPECT_FALSE(client.notifySyncProblem(refusedSuzuki(-1)));
    EXPECT_TRUE(smtp.messages().empty());
    EXPECT_TRUE(gw->messages().empty());
    EXPECT_TRUE(contains(tree.logText(), sjis("USERSID[-1] ユーザ情報初期化前のため通知を送信できません")));
}

TEST_F(Messages, RefusedAdministratorAccountSendsNoSecondNotice) {
    // sato's stored password is refused as well, so both accounts reach status 21; only the single
    // mail goes out, and no message is created.
    const int satoId = storeUser(1, 20, "sato", "expired", 2);
    const int suzukiId = storeUser(2, 20, "suzuki", "old", 1);
    PalvexAPIClient client;
    VeltUser suzuki = refusedSuzuki(suzukiId);
    EXPECT_FALSE(client.authenticate(suzuki));
    EXPECT_EQ(21, usersStatus(suzukiId));
    EXPECT_EQ(21, usersStatus(satoId));
    EXPECT_EQ(1u, smtp.messages().size());
    EXPECT_TRUE(gw->messages().empty());
}

}  // namespace

// The alert mail of the refused-password notice: a refused stored password of a user who is
// synchronising sends one alert mail naming the user; users already marked or switched off
// get none.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/service/ServiceManager.h"
#include "groupware/PalvexAPIClient.h"
#include "tests/groupware/GroupwareFixture.h"
#include "tests/support/SmtpServer.h"
#include "tests/support/StandinServer.h"

using Norvane::API::PalvexAPIClient;
using Norvane::Entity::VeltUser;

namespace {

// Joins the base64 payloads of every "=?UTF-8?b?" encoded word in the header. The 10-character
// marker and the closing "?=" are skipped, and text outside encoded words is dropped. A subject
// split over several encoded words therefore comes back as one string.
std::string decodedSubject(const std::string& header) {
    std::string subject;
    std::string::size_type at = 0;
    while ((at = header.find("=?UTF-8?b?", at)) != std::string::npos) {
        const std::string::size_type end = header.find("?=", at + 10);
        subject += testsupport::base64Decode(header.substr(at + 10, end - at - 10));
        at = end + 2;
    }
    return subject;
}

// The body arrives as base64 wrapped over several lines, so CR and LF are removed before decoding.
std::string decodedBody(const testsupport::SmtpMessage& m) {
    std::string compact;
    for (char ch : m.body()) {
        if (ch != '\r' && ch != '\n') compact += ch;
    }
    return testsupport::base64Decode(compact);
}

class RefusedNotice : public ::testing::Test {
protected:
    void SetUp() override {
        tree.writeSettings({{"HOST_URI", gw.baseUrl()}, {"ADMINISTRATORS", "sato"}});
        auto& system = Norvane::Service::ServiceManager::instance().systemService;
        system.setValue("MAIL.ALERT_ENABLE", "TRUE");
        system.setValue("MAIL.ALERT_FROM", "palomine@example.com");
        system.setValue("MAIL.ALERT_TO", "admin@example.com");
        system.setValue("MAIL.SMTP_HOST", smtp.host());
        system.setValue("MAIL.SMTP_PORT", std::to_string(smtp.port()));
    }

    // Authenticates suzuki with a wrong password as the users row of `status`.
    void refuse(int velUserId, int status, int& usersId) {
        // A fresh users row is registered for velUserId with the given status. Its id is handed
        // back through usersId, so the test can compare it with the id printed in the mail body.
        usersId = Norvane::Service::ServiceManager::instance().userService.registerUsers(velUserId, status)->getId();
        VeltUser suzuki;
        suzuki._loginName = "suzuki";
        suzuki._password = "wrong";
        suzuki._usersId = usersId;
        suzuki._name = "鈴木 一郎";
        PalvexAPIClient client;
        EXPECT_FALSE(client.authenticate(suzuki));
    }

    testsupport::StandinServer gw;
    testsupport::SmtpServer smtp;
    groupwaretest::InstallTree tree;
};

TEST_F(RefusedNotice, SynchronisingUserGetsOneAlertMailNamingThem) {
    int usersId = 0;
    // Status 20 is the case expected to send exactly one mail, to the single ALERT_TO address.
    refuse(801, 20, usersId);
    const std::vector<testsupport::SmtpMessage> messages = smtp.messages();
    ASSERT_EQ(1u, messages.size()) << tree.logText();
    EXPECT_EQ(std::vector<std::string>{"admin@example.com"}, messages[0].rcptTo);
    EXPECT_EQ("Palomine の同期処理で問題が発生しています", decodedSubject(messages[0].header("Subject")));
    EXPECT_EQ("以下のユーザーの同期処理で問題が発生しています。\r\nログファイルを参照して詳細を確認してください。"
              "\r\n\r\n対象ユーザー: [" + std::to_string(usersId) + "] 鈴木 一郎",
              decodedBody(messages[0]));
}

TEST_F(RefusedNotice, MarkedOrSwitchedOffUsersGetNoMail) {
    int usersId = 0;
    // Each refusal gets its own users row (802 with status 21, 803 with status 0). Both calls
    // together must leave the SMTP server without any message.
    refuse(802, 21, usersId);
    refuse(803, 0, usersId);
    EXPECT_TRUE(smtp.messages().empty());
}

}  // namespace

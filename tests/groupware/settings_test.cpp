// The client's settings: the groupware address, the proxy, the number settings, and the
// settings that cannot be used (the program's own exception, never a crash).
#include <gtest/gtest.h>

#include <memory>

#include "foundation/Exception.h"
#include "groupware/PalvexAPIClient.h"
#include "groupware/VeltLocalSession.h"
#include "tests/groupware/GroupwareFixture.h"

using Norvane::API::PalvexAPIClient;
using groupwaretest::sjis;

namespace {

class ClientSettings : public ::testing::Test {
protected:
    groupwaretest::InstallTree tree;
};

const std::string kBadAddress = sjis(
    "グループウェアの接続先 (loomsync.ini [SETTINGS]HOST_URI) の設定が正しくありません。"
    "http または https の URL を設定してください。");

}  // namespace

TEST_F(ClientSettings, GroupwareAddress) {
    struct Case {
        const char* hostUri;
        const char* host;
        int port;
        bool secure;
    } cases[] = {
        {"", "localhost", 80, false},
        {"http://gw.example:8081", "gw.example", 8081, false},
        {"https://gw.example", "gw.example", 443, true},
        {"HTTP://gw.example/scripts", "gw.example", 80, false},
        {"https://[::1]:8443", "::1", 8443, true},
    };
    for (const Case& c : cases) {
        tree.writeSettings({{"HOST_URI", c.hostUri}});
        PalvexAPIClient client;
        ASSERT_NE(nullptr, client.getSession()) << c.hostUri;
        EXPECT_EQ(c.host, client.getSession()->getHost()) << c.hostUri;
        EXPECT_EQ(c.port, client.getSession()->getPort()) << c.hostUri;
        EXPECT_EQ(c.secure, client.getSession()->secure()) << c.hostUri;
        EXPECT_TRUE(client.getSession()->getKeepAlive());
    }
}

TEST_F(ClientSettings, UnusableAddressIsTheProgramsException) {
    const char* cases[] = {"ftp://gw.example", "localhost:8080", "http://", "http://[::1", "gw.example",
                           "ftp://admin:addr-secret@gw.example"};
    for (const char* hostUri : cases) {
        tree.writeSettings({{"HOST_URI", hostUri}});
        try {
            PalvexAPIClient client;
            ADD_FAILURE() << hostUri << ": no exception";
        } catch (const Norvane::Exception& e) {
            EXPECT_EQ(kBadAddress, e._message) << hostUri;
        }
        const std::string log = tree.logText();
        EXPECT_NE(std::string::npos, log.find("loomsync.ini [SETTINGS]HOST_URI is invalid.: ")) << hostUri;
        EXPECT_EQ(std::string::npos, log.find("addr-secret"));
    }
}

TEST_F(ClientSettings, AccessMethod) {
    // Only exactly "local" selects running the groupware's program (a local session).
    tree.writeSettings({{"ACCESS_METHOD", "Local"}, {"HOST_URI", "http://gw.example"}});
    PalvexAPIClient client;
    EXPECT_EQ("gw.example", client.getSession()->getHost());
    EXPECT_EQ(nullptr, dynamic_cast<Norvane::API::VeltLocalSession*>(client.getSession()));
    tree.writeSettings({{"ACCESS_METHOD", "local"}, {"HOST_URI", "ftp://ignored"}});
    PalvexAPIClient local;
    EXPECT_NE(nullptr, dynamic_cast<Norvane::API::VeltLocalSession*>(local.getSession()));
}

TEST_F(ClientSettings, Proxy) {
    struct Case {
        std::map<std::string, std::string> settings;
        const char* sessionHost;  // the proxy on the session ("" none)
        int sessionPort;          // (compared only when there is one)
        const char* rememberedHost;
        int rememberedPort;
    } cases[] = {
        {{}, "", 0, "", 8080},
        {{{"VEL_PROXY_HOST", "proxy.example"}}, "proxy.example", 8080, "proxy.example", 8080},
        {{{"VEL_PROXY_HOST", "proxy.example"}, {"VEL_PROXY_PORT", "3128"}}, "proxy.example", 3128, "proxy.example", 3128},
        {{{"VEL_PROXY_HOST", "proxy.example"}, {"VEL_PROXY_PORT", "31a"}}, "proxy.example", 8080, "proxy.example", 8080},
        {{{"VEL_PROXY_HOST", "proxy.example"}, {"VEL_PROXY_PORT", "-1"}}, "", 0, "proxy.example", -1},
        {{{"VEL_PROXY_URI", "http://uri.example:3129"}, {"VEL_PROXY_HOST", "proxy.example"}, {"VEL_PROXY_PORT", "3128"}},
         "uri.example", 3129, "uri.example", 3129},
        {{{"VEL_PROXY_URI", "http://uri.example"}}, "uri.example", 80, "uri.example", 80},
    };
    for (const Case& c : cases) {
        auto settings = c.settings;
        settings["HOST_URI"] = "http://gw.example";
        tree.writeSettings(settings);
        PalvexAPIClient client;
        EXPECT_EQ(c.sessionHost, client.getSession()->getProxyHost());
        if (*c.sessionHost != '\0') {
            EXPECT_EQ(c.sessionPort, client.getSession()->getProxyPort());
        }
        EXPECT_EQ(c.rememberedHost, client.getProxyHost());
        EXPECT_EQ(c.rememberedPort, client.getProxyPort());
    }
}

TEST_F(ClientSettings, ProxyCredentialsOnlyWithAProxy) {
    tree.writeSettings({{"VEL_PROXY_HOST", "proxy.example"}, {"VEL_PROXY_USER", "pu"}, {"VEL_PROXY_PASSWORD", "pp"}});
    PalvexAPIClient withProxy;
    EXPECT_EQ("pu", withProxy.getSession()->getProxyUsername());
    EXPECT_EQ("pp", withProxy.getSession()->getProxyPassword());

    tree.writeSettings({{"VEL_PROXY_USER", "pu"}, {"VEL_PROXY_PASSWORD", "pp"}});
    PalvexAPIClient withoutProxy;
    EXPECT_EQ("", withoutProxy.getSession()->getProxyUsername());
    EXPECT_EQ("pu", withoutProxy.getProxyUser());
}

TEST_F(ClientSettings, UnusableProxyIsTheProgramsException) {
    const std::map<std::string, std::string> cases[] = {
        {{"VEL_PROXY_URI", "proxy.example:3128"}},  // no scheme: no host
        {{"VEL_PROXY_URI", "http://[bad"}},
        {{"VEL_PROXY_HOST", "proxy.example"}, {"VEL_PROXY_PORT", "70000"}},
    };
    for (const auto& settings : cases) {
        tree.writeSettings(settings);
        try {
            PalvexAPIClient client;
            ADD_FAILURE() << "no exception";
        } catch (const Norvane::Exception& e) {
            EXPECT_NE(std::string::npos, e._message.find("VEL_PROXY"));
        }
    }
}

TEST_F(ClientSettings, NumberSettings) {
    tree.writeSettings({{"A", "42"}, {"B", " -7"}, {"C", "+5"}, {"D", "12ab"}, {"E", ""}, {"F", "99999999999"},
                        {"G", "0x10"}});
    const std::string ini = tree.iniPath();
    struct Case {
        const char* key;
        int intValue;   // getIniIntValue with default 11
        int portValue;  // getIniPortValue
    } cases[] = {
        {"A", 42, 42},       {"B", -7, -7},    {"C", 5, 5},        {"D", 11, 8080},
        {"E", 11, 8080},     {"F", 11, 8080},    {"G", 11, 8080},    {"MISSING", 11, 8080},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.intValue, PalvexAPIClient::getIniIntValue("SETTINGS", c.key, ini, 11)) << c.key;
        EXPECT_EQ(c.portValue, PalvexAPIClient::getIniPortValue("SETTINGS", c.key, ini)) << c.key;
    }
    EXPECT_EQ(8080, PalvexAPIClient::getIniPortValue("SETTINGS", "A", tree.root() + "/no-such.ini"));

    tree.writeSettings({{"API_TIMEOUT", "5"}, {"API_LOOP_NUM", "x"}});
    PalvexAPIClient client;
    EXPECT_EQ(5, client.getSession()->getTimeout().totalSeconds());
    EXPECT_EQ(200, client.getApiLoopNum());
    tree.writeSettings({});
    PalvexAPIClient defaults;
    EXPECT_EQ(60, defaults.getSession()->getTimeout().totalSeconds());
}

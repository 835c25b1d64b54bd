// The groupware client against peers that are not the stand-in groupware: a small Python
// server (tests/groupware/hostile_peer.py) that nests its answer 170,000 levels deep, sends
// 17 MiB, drips its answer one byte every half second, or records what a proxy receives; and
// local programs that never end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "groupware/PalvexAPIAuthResponse.h"
#include "groupware/PalvexAPIClient.h"
#include "tests/groupware/GroupwareFixture.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/StandinServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestText.h"

using Norvane::API::PalvexAPIClient;
using Norvane::Entity::VeltUser;
using groupwaretest::sjis;
using testsupport::contains;

namespace {

VeltUser account(int usersId) {
    VeltUser user;
    user._loginName = "sato";
    user._password = "sato-pass";
    user._usersId = usersId;
    return user;
}

// The Python peer in one of its modes, on a free loopback port.
class HostilePeer {
public:
    // `upstream` ("host:port"): where the tunnel modes connect, whatever CONNECT names.
    explicit HostilePeer(const std::string& mode, const std::string& upstream = std::string())
        : _server("hostile-peer " + mode) {
        _record = _server.workDir() + "/requests.txt";
        _server.start({"/usr/bin/python3", std::string(PALOMINE_SOURCE_DIR) + "/tests/groupware/hostile_peer.py",
                       "--mode", mode, "--port", "0", "--port-file", _server.portFile(), "--record", _record,
                       "--upstream", upstream});
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_server.port()); }
    int port() const { return _server.port(); }
    // The header blocks of the requests received so far, in order.
    std::vector<std::string> requests() const {
        std::vector<std::string> blocks;
        const std::string text = testsupport::readFile(_record);
        std::string::size_type start = 0;
        for (std::string::size_type end; (end = text.find("\r\n----\n", start)) != std::string::npos;
             start = end + 7) {
            blocks.push_back(text.substr(start, end - start));
        }
        return blocks;
    }

private:
    testsupport::ServerProcess _server;
    std::string _record;
};

// The header lines of a block whose name is `name` (case-insensitive), as "Name: value".
std::vector<std::string> headerLines(const std::string& block, const std::string& name) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start <= block.size()) {
        std::string::size_type end = block.find("\r\n", start);
        if (end == std::string::npos) end = block.size();
        const std::string line = block.substr(start, end - start);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            lines.push_back(line);
        }
        start = end + 2;
    }
    return lines;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `exchange` and checks that it ended at a limit of 2 s on the whole exchange: not
// before it, and not long after.
void expectEndsAtTheLimit(const std::function<void()>& exchange) {
    const auto start = std::chrono::steady_clock::now();
    exchange();
    const double took = secondsSince(start);
    EXPECT_GE(took, 1.8);
    EXPECT_LT(took, 4.5);
}

class HostileGroupware : public ::testing::Test {
protected:
    // A client of the settings, with the log at `level`.
    std::unique_ptr<PalvexAPIClient> client(const std::map<std::string, std::string>& settings,
                                            const std::string& level = "TRACE") {
        tree.writeSettings(settings, level);
        return std::unique_ptr<PalvexAPIClient>(new PalvexAPIClient());
    }

    groupwaretest::InstallTree tree;
};

}  // namespace

TEST_F(HostileGroupware, DeeplyNestedHugeOrCostlyAnswersAreRefused) {
    struct Case {
        const char* mode;
        const char* message;
    } cases[] = {
        {"nest", "グループウェアの応答の入れ子が深すぎるため読み込めません (上限 200 階層)。"},
        {"big", "グループウェアの応答が大きすぎるため読み込めません (上限 16 MiB)。"},
        {"dtd", "グループウェアの応答に文書型宣言 (DOCTYPE) が含まれているため読み込めません。"},
        {"many", "グループウェアの応答の要素が多すぎるため読み込めません (上限 100 万個)。"},
        {"longattr", "グループウェアの応答に長すぎる値が含まれているため読み込めません (上限 1 MiB)。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        HostilePeer peer(c.mode);
        auto gw = client({{"HOST_URI", peer.url()}});
        VeltUser sato = account(3);
        // The program's own exception, which the pages and the front controller show.
        try {
            gw->authenticate(sato);
            ADD_FAILURE() << "no exception";
        } catch (const Norvane::Exception& e) {
            EXPECT_EQ(sjis(c.message), e._message);
        }
        EXPECT_THROW(gw->getAllUsers(sato), Norvane::Exception);
        EXPECT_TRUE(contains(tree.logText(), "USERSID[3] " + sjis(c.message))) << tree.logText();
    }
}

TEST_F(HostileGroupware, AnswerNestedJustWithinTheLimitIsRead) {
    // 200 levels in all: envelope, body, answer element and returns make 4 of them.
    std::string filler;
    for (int i = 0; i < 196; ++i) filler += "<x>";
    for (int i = 0; i < 196; ++i) filler += "</x>";
    const std::string within =
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><a><b>" + filler +
        "</b></a></soap:Body></soap:Envelope>";
    Norvane::API::PalvexAPIAuthResponse read;
    EXPECT_NO_THROW(read.parse(within));
    Norvane::API::PalvexAPIAuthResponse tooDeep;
    EXPECT_THROW(tooDeep.parse("<r>" + within + "</r>"), Norvane::Exception);
}

TEST_F(HostileGroupware, ADrippingPeerIsCutOffAtTheLimitOfTheWholeExchange) {
    HostilePeer peer("drip");
    auto gw = client({{"HOST_URI", peer.url()}, {"API_TIMEOUT", "2"}});
    EXPECT_EQ(2, gw->getExchangeSeconds());
    VeltUser sato = account(4);

    expectEndsAtTheLimit([&] { EXPECT_FALSE(gw->authenticate(sato)); });
    EXPECT_TRUE(contains(tree.logText(), testsupport::asLogged(sjis("USERSID[4] ユーザ認証API問い合わせが失敗\n")))) << tree.logText();
    EXPECT_TRUE(contains(tree.logText(), "within 2 seconds")) << tree.logText();

    // The next exchange gets its own limit, on a new connection.
    expectEndsAtTheLimit([&] { EXPECT_THROW(gw->getGroups(sato), Norvane::Exception); });
}

TEST_F(HostileGroupware, APeerThatDripsItsTlsHandshakeIsCutOffAtTheLimit) {
    HostilePeer peer("tlsdrip");
    auto gw = client({{"HOST_URI", "https://127.0.0.1:" + std::to_string(peer.port())}, {"API_TIMEOUT", "2"}});
    VeltUser sato = account(8);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(gw->authenticate(sato));
    const double took = secondsSince(start);
    EXPECT_GE(took, 1.8);
    EXPECT_LT(took, 4.5);
    EXPECT_TRUE(contains(tree.logText(), "within 2 seconds")) << tree.logText();
}

namespace {

// HTTPS to the TLS stand-in groupware (its certificate names localhost, 127.0.0.1 and ::1)
// through a proxy on 127.0.0.1.
class HttpsThroughProxy : public HostileGroupware {
protected:
    HttpsThroughProxy()
        : certs(testsupport::makeTestCertificates(certDir.path(), "localhost",
                                                  {"DNS:localhost", "IP:127.0.0.1", "IP:::1"})),
          gw(standinOptions()) {}
    testsupport::StandinOptions standinOptions() const {
        testsupport::StandinOptions o;
        o.certFile = certs.serverCertFile;
        o.keyFile = certs.serverKeyFile;
        return o;
    }
    std::unique_ptr<PalvexAPIClient> clientThrough(const HostilePeer& proxy, const std::string& hostUri,
                                                   const std::string& proxyUser = std::string()) {
        return client({{"HOST_URI", hostUri},
                       {"HTTPS_CA_FILE", certs.caCertFile},
                       {"API_TIMEOUT", "2"},
                       {"VEL_PROXY_HOST", "localhost"},
                       {"VEL_PROXY_PORT", std::to_string(proxy.port())},
                       {"VEL_PROXY_USER", proxyUser},
                       {"VEL_PROXY_PASSWORD", "proxy:pass"}});
    }

    testsupport::TempDir certDir;
    testsupport::TestCertificates certs;
    testsupport::StandinServer gw;
};

}  // namespace

TEST_F(HttpsThroughProxy, TheTunnelCarriesTheExchangeAndNamesTheGroupware) {
    HostilePeer proxy("tunnel");
    auto gw1 = clientThrough(proxy, "https://localhost:" + std::to_string(gw.port()), "proxy-user");
    VeltUser sato = account(10);
    EXPECT_TRUE(gw1->authenticate(sato)) << tree.logText();
    EXPECT_EQ("1", sato._id);
    EXPECT_EQ(1u, gw.requests().size());
    const std::vector<std::string> connects = proxy.requests();
    ASSERT_EQ(1u, connects.size());
    // The proxy is asked for the groupware by name (it resolves it), with the credentials:
    // "proxy-user:proxy:pass" in Base64 (printf 'proxy-user:proxy:pass' | base64).
    EXPECT_EQ(0u, connects[0].find("CONNECT localhost:" + std::to_string(gw.port()) + " HTTP/1.1\r\n")) << connects[0];
    EXPECT_EQ(std::vector<std::string>{"Proxy-Authorization: Basic cHJveHktdXNlcjpwcm94eTpwYXNz"},
              headerLines(connects[0], "Proxy-Authorization"));
    // The groupware's name in the Host line, not the address connected to.
    EXPECT_EQ("localhost:" + std::to_string(gw.port()), gw.requests()[0].header("Host"));
}

// RFC 9112 2.2 lets a recipient take a bare LF for a line end; proxies that send one are
// read like any other, up to the empty line and not a byte further.
TEST_F(HttpsThroughProxy, AProxyThatEndsItsLinesWithLineFeedsAloneCarriesTheExchange) {
    for (const char* mode : {"tunnellf", "tunnelmixed"}) {
        SCOPED_TRACE(mode);
        HostilePeer proxy(mode);
        auto gw1 = clientThrough(proxy, "https://localhost:" + std::to_string(gw.port()), "proxy-user");
        VeltUser sato = account(14);
        EXPECT_TRUE(gw1->authenticate(sato)) << tree.logText();
        EXPECT_EQ("1", sato._id);
        EXPECT_FALSE(gw1->getGroups(sato).empty());
        EXPECT_EQ(0u, proxy.requests()[0].find("CONNECT localhost:")) << proxy.requests()[0];
    }
}

// An IPv6 groupware address goes into the CONNECT target in brackets (RFC 9112 3.2.3, the
// IP-literal of RFC 3986), as in the Host lines. The proxy tunnels to the stand-in on
// 127.0.0.1; the certificate names ::1.
TEST_F(HttpsThroughProxy, AnIpv6GroupwareIsNamedInBracketsInTheConnectTarget) {
    HostilePeer proxy("tunnel", "127.0.0.1:" + std::to_string(gw.port()));
    const std::string authority = "[::1]:" + std::to_string(gw.port());
    auto gw1 = clientThrough(proxy, "https://" + authority);
    VeltUser sato = account(15);
    EXPECT_TRUE(gw1->authenticate(sato)) << tree.logText();
    const std::vector<std::string> connects = proxy.requests();
    ASSERT_EQ(1u, connects.size());
    EXPECT_EQ(0u, connects[0].find("CONNECT " + authority + " HTTP/1.1\r\n")) << connects[0];
    EXPECT_EQ(std::vector<std::string>{"Host: " + authority}, headerLines(connects[0], "Host")) << connects[0];
    ASSERT_EQ(1u, gw.requests().size());
    EXPECT_EQ(authority, gw.requests()[0].header("Host"));
}

TEST_F(HttpsThroughProxy, ProxiesThatDripOrSayNothingAreCutOffAtTheLimit) {
    // A TLS server behind a working proxy that drips its handshake.
    HostilePeer tlsDrip("tlsdrip");
    struct Case {
        const char* name;
        const char* mode;
        std::string hostUri;
    } cases[] = {
        {"proxy drips its 200 in front of the groupware", "tunneldrip",
         "https://localhost:" + std::to_string(gw.port())},
        {"proxy accepts and stays silent", "silent", "https://localhost:" + std::to_string(gw.port())},
        {"handshake dripped through the tunnel", "tunnel", "https://127.0.0.1:" + std::to_string(tlsDrip.port())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostilePeer proxy(c.mode);
        auto gw1 = clientThrough(proxy, c.hostUri);
        VeltUser sato = account(11);
        expectEndsAtTheLimit([&] { EXPECT_FALSE(gw1->authenticate(sato)); });
        EXPECT_TRUE(contains(tree.logText(), "within 2 seconds")) << tree.logText();
        // The next exchange gets its own limit, on a new connection.
        expectEndsAtTheLimit([&] { EXPECT_THROW(gw1->getGroups(sato), Norvane::Exception); });
    }
    EXPECT_TRUE(gw.requests().empty());
}

TEST_F(HostileGroupware, ASettingWithoutLimitStillBoundsTheExchange) {
    for (const char* value : {"0", "-1"}) {
        auto gw = client({{"HOST_URI", "http://127.0.0.1:1"}, {"API_TIMEOUT", value}});
        EXPECT_EQ(300, gw->getExchangeSeconds()) << value;
    }
}

// Through an HTTP proxy the request names the groupware in absolute form (an IPv6 address in
// brackets, RFC 3986 IP-literal), with the proxy credentials only when a proxy user is set.
TEST_F(HostileGroupware, ProxyCredentialsGoOnTheWireOnlyWithAProxyUser) {
    // "proxy-user:proxy:pass" in Base64 (printf 'proxy-user:proxy:pass' | base64).
    const std::string credentials = "Proxy-Authorization: Basic cHJveHktdXNlcjpwcm94eTpwYXNz";
    struct Case {
        const char* name;
        bool byUri;
        const char* user;
        std::vector<std::string> expected;
        std::string authority = "groupware.example:8123";  // of HOST_URI
    } cases[] = {
        {"host and port, no user", false, "", {}},
        {"uri, no user", true, "", {}},
        {"host and port, user", false, "proxy-user", {credentials}},
        {"uri, user", true, "proxy-user", {credentials}},
        {"IPv6 groupware", false, "proxy-user", {credentials}, "[::1]:8123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostilePeer proxy("record");
        std::map<std::string, std::string> settings = {{"HOST_URI", "http://" + c.authority},
                                                       {"VEL_PROXY_USER", c.user},
                                                       {"VEL_PROXY_PASSWORD", "proxy:pass"}};
        if (c.byUri) {
            settings["VEL_PROXY_URI"] = proxy.url();
        } else {
            settings["VEL_PROXY_HOST"] = "127.0.0.1";
            settings["VEL_PROXY_PORT"] = std::to_string(proxy.port());
        }
        auto gw = client(settings);
        VeltUser sato = account(5);
        EXPECT_FALSE(gw->authenticate(sato));  // the proxy answers a fault
        const std::vector<std::string> requests = proxy.requests();
        ASSERT_EQ(1u, requests.size());
        // The request went through the proxy to the groupware's address.
        const std::string requestLine = "POST http://" + c.authority + "/scripts/pvtev/tev.exe?page=PApiBase HTTP/1.1";
        EXPECT_EQ(0u, requests[0].find(requestLine + "\r\n")) << requests[0];
        EXPECT_EQ(std::vector<std::string>{"Host: " + c.authority}, headerLines(requests[0], "Host")) << requests[0];
        EXPECT_EQ(c.expected, headerLines(requests[0], "Proxy-Authorization")) << requests[0];
    }
}

namespace {

// The credentials of the tests below, each in the forms in which the peers repeat them: as
// set, percent-encoded as Python's urllib.parse.quote (quote_plus for the account's password)
// gives it, in the XML of the request body, and in Base64 as `openssl base64` gives it (the
// padding left off, so that a cut form counts as well).
//   basic:    bu / gw-Basic/Pw7     printf 'bu:gw-Basic/Pw7' | openssl base64
//   proxy:    pu / px&Pass/9        printf 'pu:px&Pass/9' | openssl base64
//   account:  Acct Pw&7/x           printf 'Acct Pw&7/x' | openssl base64
const char* const kEchoedSecretForms[] = {
    "gw-Basic/Pw7", "gw-Basic%2FPw7", "YnU6Z3ctQmFzaWMvUHc3", "Z3ctQmFzaWMvUHc3",
    "px&Pass/9",    "px%26Pass%2F9",  "cHU6cHgmUGFzcy85",     "cHgmUGFzcy85",
    "Acct Pw&7/x",  "Acct Pw&amp;7/x", "Acct+Pw%267%2Fx",     "QWNjdCBQdyY3L3g",
};

std::vector<std::string> echoedSecretsIn(const std::string& text) {
    std::vector<std::string> found;
    for (const char* form : kEchoedSecretForms) {
        if (contains(text, form)) found.push_back(form);
    }
    return found;
}

}  // namespace

// A groupware, or a proxy in front of it, that repeats the credentials it got in its reason
// phrase, its refusal of CONNECT or its fault: the log and the program's exceptions hold the
// status and "********", never a credential in any form.
TEST_F(HostileGroupware, CredentialsThatAPeerRepeatsNeverReachTheLog) {
    const std::map<std::string, std::string> basic = {{"BASIC_AUTH_USER", "bu"},
                                                      {"BASIC_AUTH_PASSWORD", "gw-Basic/Pw7"}};
    const std::map<std::string, std::string> proxyUser = {{"VEL_PROXY_USER", "pu"},
                                                          {"VEL_PROXY_PASSWORD", "px&Pass/9"}};
    struct Case {
        const char* name;
        const char* mode;
        const char* hostUri;  // empty: the peer itself
        bool throughProxy;    // the peer is the proxy
        const char* expectedLine;
    } cases[] = {
        {"groupware, 401 reason", "echo401", "", false, "status: 401, reason: Unauthorized Basic ********"},
        {"groupware, fault", "echofault", "", false, "10005: Basic ********"},
        {"HTTP proxy, 401 reason", "echo401", "http://groupware.example:8123", true,
         "status: 401, reason: Unauthorized Basic ********"},
        {"HTTPS proxy, 407 to CONNECT", "refuse407", "https://localhost:8443", true,
         "Cannot establish proxy connection: 407 Refused Basic ********"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostilePeer peer(c.mode);
        std::map<std::string, std::string> settings = basic;
        settings["HOST_URI"] = *c.hostUri ? std::string(c.hostUri) : peer.url();
        settings["API_TIMEOUT"] = "5";
        if (c.throughProxy) {
            settings.insert(proxyUser.begin(), proxyUser.end());
            settings["VEL_PROXY_HOST"] = "127.0.0.1";
            settings["VEL_PROXY_PORT"] = std::to_string(peer.port());
        }
        const std::size_t logStart = tree.logText().size();
        auto gw = client(settings);
        VeltUser account;
        account._loginName = "acct";
        account._password = "Acct Pw&7/x";
        account._usersId = 13;
        std::vector<std::string> messages;
        try {
            EXPECT_FALSE(gw->authenticate(account));
        } catch (const Norvane::Exception& e) {
            messages.push_back(e._message);
        }
        try {
            gw->getGroups(account);
            ADD_FAILURE() << "no exception";
        } catch (const Norvane::Exception& e) {
            messages.push_back(e._message);
        }
        const std::string log = tree.logText().substr(logStart);
        EXPECT_TRUE(contains(log, c.expectedLine)) << log;
        EXPECT_EQ(std::vector<std::string>(), echoedSecretsIn(log)) << log;
        for (const std::string& message : messages) {
            EXPECT_EQ(std::vector<std::string>(), echoedSecretsIn(message)) << message;
        }
    }
}

TEST_F(HostileGroupware, ARequestTextXmlCannotCarryIsRefusedAndNothingIsSent) {
    HostilePeer peer("record");
    auto gw = client({{"HOST_URI", peer.url()}});
    VeltUser sato = account(12);
    // Shift-JIS where UTF-8 belongs, and a control character that XML 1.0 has no form for.
    for (const std::string& groupId : {std::string("\x82\xA0"), std::string("a\x01")}) {
        try {
            gw->getUsersCount(sato, groupId);
            ADD_FAILURE() << "no exception";
        } catch (const Norvane::Exception& e) {
            EXPECT_EQ(sjis("グループウェアへの要求に送信できない文字 (UTF-8 でない文字または制御文字) が含まれているため送信しません。"),
                      e._message);
        }
    }
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_TRUE(contains(tree.logText(), "USERSID[12] " + sjis("グループウェアへの要求に送信できない文字"))) << tree.logText();
}

namespace {

class HostileLocalProgram : public HostileGroupware {
protected:
    // The programs record their process id, then become another program (same process).
    void writeProgram(const std::string& script) {
        const std::string path = tree.root() + "/tev.exe";
        testsupport::writeFile(path, "#!/bin/sh\n" + script);
        ASSERT_EQ(0, chmod(path.c_str(), 0700));
    }
    pid_t programPid() const { return std::stoi(testsupport::readFile(tree.root() + "/tev.exe.pid")); }
    // Whether the process is gone for good: neither running nor left as a zombie.
    static bool gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }
};

// The start of a program that reads its request body into $body, the content of its Password
// element (as XML text) into $pw, and repeats the body on its error output.
const char kReadPassword[] =
    "body=$(cat)\n"
    "pw=$(printf '%s' \"$body\" | sed -n 's:.*<Password>\\(.*\\)</Password>.*:\\1:p')\n"
    "printf 'got %s\\n' \"$body\" >&2\n";

}  // namespace

TEST_F(HostileLocalProgram, AProgramThatNeverAnswersIsKilledAndReapedAtTheLimit) {
    writeProgram("echo $$ > \"$0.pid\"\nexec sleep 60\n");
    auto gw = client({{"ACCESS_METHOD", "local"}, {"API_TIMEOUT", "2"}});
    VeltUser sato = account(6);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(gw->authenticate(sato));
    const double took = secondsSince(start);
    EXPECT_GE(took, 1.8);
    EXPECT_LT(took, 4.5);
    EXPECT_TRUE(gone(programPid()));
    EXPECT_TRUE(contains(tree.logText(), "killed")) << tree.logText();
    EXPECT_TRUE(contains(tree.logText(), testsupport::asLogged(sjis("USERSID[6] ユーザ認証API問い合わせが失敗\n")))) << tree.logText();
}

TEST_F(HostileLocalProgram, AProgramThatAnswersButDoesNotEndIsKilledAndReapedAtTheLimit) {
    const std::string answer =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:base=\"http://wsdl.palvex.jp/base/2008\"><soap:Body>"
        "<base:BaseGetUsersByLoginNameResponse><returns><user key=\"7\"/></returns>"
        "</base:BaseGetUsersByLoginNameResponse></soap:Body></soap:Envelope>";
    testsupport::writeFile(tree.root() + "/answer.txt", "Content-Type: application/soap+xml\r\n\r\n" + answer);
    // Answers in full, closes its output and error, then lingers.
    writeProgram("echo $$ > \"$0.pid\"\ncat answer.txt\nexec >&- 2>&- sleep 60\n");
    auto gw = client({{"ACCESS_METHOD", "local"}, {"API_TIMEOUT", "2"}});
    VeltUser sato = account(7);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(gw->authenticate(sato)) << tree.logText();
    EXPECT_EQ("7", sato._id);
    const double took = secondsSince(start);
    EXPECT_LT(took, 4.5);
    EXPECT_TRUE(gone(programPid()));
}

TEST_F(HostileLocalProgram, OutputPast16MiBIsRefusedAndTheProgramKilled) {
    writeProgram("echo $$ > \"$0.pid\"\nprintf 'Content-Type: text/xml\\r\\n\\r\\n'\nexec cat /dev/zero\n");
    auto gw = client({{"ACCESS_METHOD", "local"}, {"API_TIMEOUT", "20"}});
    VeltUser sato = account(9);
    try {
        gw->authenticate(sato);
        ADD_FAILURE() << "no exception";
    } catch (const Norvane::Exception& e) {
        EXPECT_EQ(sjis("グループウェアの応答が大きすぎるため読み込めません (上限 16 MiB)。"), e._message);
    }
    EXPECT_TRUE(gone(programPid()));
}

// A local program that repeats the password of the request body in its status line, its
// answer and its error output: the log holds "********" in its place.
TEST_F(HostileLocalProgram, APasswordTheProgramRepeatsNeverReachesTheLog) {
    const struct {
        const char* name;
        std::string answer;
        const char* expectedLine;
    } cases[] = {
        {"status line",
         "printf 'Status: 401 Unauthorized %s\\r\\nContent-Type: text/xml\\r\\n\\r\\n%s' \"$pw\" \"$body\"\n",
         "status: 401, reason: Unauthorized ********"},
        {"fault",
         "printf 'Content-Type: application/soap+xml\\r\\n\\r\\n<soap:Envelope "
         "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault><soap:Code><soap:Value>"
         "soap:Sender</soap:Value></soap:Code><soap:Detail><code>10005</code><diagnosis>bad %s</diagnosis>"
         "</soap:Detail></soap:Fault></soap:Body></soap:Envelope>' \"$pw\"\n",
         "10005: bad ********"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeProgram(kReadPassword + c.answer);
        const std::size_t logStart = tree.logText().size();
        auto gw = client({{"ACCESS_METHOD", "local"}, {"API_TIMEOUT", "10"}});
        VeltUser account;
        account._loginName = "acct";
        account._password = "Acct Pw&7/x";
        account._usersId = 17;
        try {
            EXPECT_FALSE(gw->authenticate(account));
        } catch (const Norvane::Exception& e) {
            EXPECT_EQ(std::vector<std::string>(), echoedSecretsIn(e._message)) << e._message;
        }
        const std::string log = tree.logText().substr(logStart);
        EXPECT_TRUE(contains(log, c.expectedLine)) << log;
        EXPECT_TRUE(contains(log, "error message: got ")) << log;
        EXPECT_EQ(std::vector<std::string>(), echoedSecretsIn(log)) << log;
    }
}

// A password that a peer repeats in a form which the conversion to the log's code page turns
// back into the password: split by characters that the conversion drops (U+200B zero width
// space, U+00AD soft hyphen), or written in the characters that a password typed in the
// NEC-selected row becomes (it comes back as the IBM-extension bytes). The peer's text is
// masked as it is written, after the conversion, so the log holds "********" and none of the
// password's forms. The forms are written out here, from Python:
//   typed:  '鍵Ac&t/9x'.encode('cp932')                         8C AE "Ac&t/9x"
//   UTF-8:  '鍵Ac&t/9x'.encode('utf-8')                         E9 8D B5 "Ac&t/9x"
//   split:  '鍵A\u200bc&\u00adt/9x'.encode('utf-8')            E9 8D B5 "A" E2 80 8B "c&" C2 AD "t/9x"
//   in the answer's XML, converted (the answer's trace line):
//           xml.sax.saxutils.escape('鍵Ac&t/9x').encode('cp932') 8C AE "Ac&amp;t/9x"
//   the program's:  'Lp\u200b-S\u00adplit/42'.encode('utf-8')  "Lp" E2 80 8B "-S" C2 AD "plit/42"
//   NEC-selected typed (U+2170..U+2172 "pass"):                 EE EF EE F0 EE F1 "pass"
//     UTF-8:   'ⅰⅱⅲpass'.encode('utf-8')                        E2 85 B0 E2 85 B1 E2 85 B2 "pass"
//     back:    printf '\xe2\x85\xb0\xe2\x85\xb1\xe2\x85\xb2pass' | iconv -f UTF-8 -t CP932
//                                                               FA 40 FA 41 FA 42 "pass"
//     urllib.parse.quote_plus(...utf-8) and base64.b64encode(...utf-8) as the peer repeats them
TEST_F(HostileLocalProgram, PasswordsThatTheCodePageWouldJoinOrChangeNeverReachTheLog) {
    const std::vector<std::string> split = {"\x8C\xAE" "Ac&t/9x", "\xE9\x8D\xB5" "Ac&t/9x",
                                            "\xE9\x8D\xB5" "A\xE2\x80\x8B" "c&\xC2\xAD" "t/9x",
                                            "\x8C\xAE" "Ac&amp;t/9x"};
    const std::vector<std::string> nec = {"\xEE\xEF\xEE\xF0\xEE\xF1" "pass",
                                          "\xE2\x85\xB0\xE2\x85\xB1\xE2\x85\xB2" "pass",
                                          "\xFA\x40\xFA\x41\xFA\x42" "pass",
                                          "%E2%85%B0%E2%85%B1%E2%85%B2pass", "4oWw4oWx4oWycGFzcw"};
    struct Case {
        const char* name;
        std::string password;  // the account's, in Shift-JIS
        const char* mode;      // of the peer; nullptr: the local program below
        std::string program;
        const char* level;
        const char* line;      // a text of the log line that repeats the peer's text
        const char* expected;  // in that line
        std::vector<std::string> forms;  // none of which may be in the log
    } cases[] = {
        {"fault split by U+200B and U+00AD, installed level", "\x8C\xAE" "Ac&t/9x", "splitfault", "", "INFO",
         "10005: ", "10005: ********", split},
        {"fault split by U+200B and U+00AD, answer traced", "\x8C\xAE" "Ac&t/9x", "splitfault", "", "TRACE",
         "10005: ", "10005: ********", split},
        // The reason phrase is logged as the peer sent it, in UTF-8: the split password would
        // show whole wherever the log is read as UTF-8.
        {"401 reason split by U+200B and U+00AD", "\x8C\xAE" "Ac&t/9x", "split401", "", "INFO", "status: 401",
         "reason: Unauthorized ********", split},
        // The program writes "bad password: Lp<U+200B>-S<U+00AD>plit/42" (of the password it
        // read) to its error output.
        {"local program's error output split by U+200B and U+00AD", "Lp-Split/42", nullptr,
         std::string(kReadPassword) +
             "rest=${pw#??}; first=${pw%\"$rest\"}; tail=${rest#??}; second=${rest%\"$tail\"}\n"
             "printf 'bad password: %s\\342\\200\\213%s\\302\\255%s\\n' \"$first\" \"$second\" \"$tail\" >&2\n"
             "printf 'Status: 401 Unauthorized\\r\\nContent-Type: text/xml\\r\\n\\r\\n'\n",
         "INFO", "error message: ", "\\nbad password: ********\\n",
         {"Lp-Split/42", "Lp\xE2\x80\x8B-S\xC2\xADplit/42"}},
        {"NEC-selected password repeated in a fault", "\xEE\xEF\xEE\xF0\xEE\xF1" "pass", "echofault", "", "INFO",
         "10005: ", "10005: ******** ******** ******** ********", nec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Norvane::sentSecrets().clear();  // each row stands for a process of its own
        std::unique_ptr<HostilePeer> peer;
        std::map<std::string, std::string> settings = {{"API_TIMEOUT", "10"}};
        if (c.mode) {
            peer.reset(new HostilePeer(c.mode));
            settings["HOST_URI"] = peer->url();
        } else {
            writeProgram(c.program);
            settings["ACCESS_METHOD"] = "local";
        }
        const std::size_t logStart = tree.logText().size();
        auto gw = client(settings, c.level);
        VeltUser account;
        account._loginName = "acct";
        account._password = c.password;
        account._usersId = 19;
        try {
            EXPECT_FALSE(gw->authenticate(account));
        } catch (const Norvane::Exception& e) {
            for (const std::string& form : c.forms) EXPECT_FALSE(contains(e._message, form)) << form;
        }
        const std::string log = tree.logText().substr(logStart);
        const std::size_t at = log.find(c.line);
        ASSERT_NE(std::string::npos, at) << log;
        const std::size_t lineStart = log.rfind('\n', at) + 1;  // npos + 1: the first line
        EXPECT_TRUE(contains(log.substr(lineStart, log.find('\n', at) - lineStart), c.expected)) << log;
        for (const std::string& form : c.forms) EXPECT_FALSE(contains(log, form)) << form << " in\n" << log;
    }
}

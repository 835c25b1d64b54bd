// loomway behind the real web server: lighttpd with the project's configuration
// (deploy/lighttpd.conf.in) on a free loopback port, serving a laid-out install tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/StringUtil.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/Lighttpd.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestText.h"

namespace {

using testsupport::Lighttpd;

// SetUp checks that this program is executable and skips each test when it is not, so a machine
// without lighttpd reports skips rather than failures.
const char* const kLighttpd = Lighttpd::kProgram;

const char kAppPath[] = "/scripts/qovo";

using testsupport::contains;

// One response, copied out of the Poco session so that tests can compare it after the connection
// is gone.
struct Fetched {
    int status = 0;
    // Only one value per name survives here, so repeated Set-Cookie lines are gathered separately
    // in cookies.
    std::map<std::string, std::string> headers;  // by name as sent
    std::string contentType;
    std::vector<std::string> cookies;
    // A CGI "Status:" line is meant for the server; finding it in the answer would mean lighttpd
    // passed it through instead of turning it into the status line.
    bool hasStatusHeader = false;
    std::string body;
};

// Opens a new connection for each call, sends either a plain request or a url-encoded form body,
// and reads the body until the stream ends; each network wait is bounded by 20 seconds.
Fetched fetch(int port, const std::string& method, const std::string& uri, const std::string& form = std::string()) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    session.setTimeout(Poco::Timespan(20, 0));
    Poco::Net::HTTPRequest request(method, uri, Poco::Net::HTTPMessage::HTTP_1_1);
    if (method == Poco::Net::HTTPRequest::HTTP_POST) {
        request.setContentType("application/x-www-form-urlencoded");
        // The length is set from the form so the server knows where the body ends and hands the
        // whole of it to the program.
        request.setContentLength(static_cast<std::streamsize>(form.size()));
        session.sendRequest(request) << form;
    } else {
        session.sendRequest(request);
    }
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    Fetched f;
    f.status = response.getStatus();
    f.contentType = response.get("Content-Type", "");
    f.hasStatusHeader = response.has("Status");
    for (const auto& header : response) f.headers[header.first] = header.second;
    // The walk starts at the Set-Cookie entry that find returns and stops at the first entry with
    // another name.
    for (auto it = response.find("Set-Cookie"); it != response.end() && it->first == "Set-Cookie"; ++it) {
        f.cookies.push_back(it->second);
    }
    std::ostringstream body;
    Poco::StreamCopier::copyStream(in, body);
    f.body = body.str();
    return f;
}

class LighttpdTest : public ::testing::Test {
protected:
    // The order matters: the skip comes first, the install tree must be laid out before the
    // document root can be derived, and only then is the server started on it.
    void SetUp() override {
        if (access(kLighttpd, X_OK) != 0) GTEST_SKIP() << "lighttpd is not installed";
        testsupport::CgiRunnerOptions o;
        o.program = LOOMWAY_PROGRAM;
        o.layoutProgram = LOOMSYNC_LAYOUT_PROGRAM;
        tree.reset(new testsupport::CgiRunner(o));
        // The runner lays the program out at <docroot>/scripts/qovo, where the groupware's
        // option menu expects it.
        const std::string app = tree->appDir();
        // The runner's app directory ends in kAppPath, so cutting that many characters off gives
        // the document root: "/tmp/t/scripts/qovo" minus the 13 characters of "/scripts/qovo"
        // leaves "/tmp/t".
        docroot = app.substr(0, app.size() - std::string(kAppPath).size());
        server.reset(new Lighttpd(docroot));
    }

    std::unique_ptr<testsupport::CgiRunner> tree;
    std::string docroot;
    std::unique_ptr<Lighttpd> server;
};

}  // namespace

TEST_F(LighttpdTest, ServesTheLoginPageInShiftJis) {
    Fetched f = fetch(server->port(), "GET", std::string(kAppPath) + "/loomway.exe");
    EXPECT_EQ(200, f.status);
    EXPECT_EQ("text/html; charset=Shift_JIS", f.contentType);
    EXPECT_FALSE(f.hasStatusHeader);
    EXPECT_TRUE(f.cookies.empty());
    EXPECT_TRUE(contains(f.body, "<title>" + utf8ToMs932("カレンダー同期") + "</title>"));
    EXPECT_TRUE(contains(f.body, utf8ToMs932("Palvex Office のログイン名とパスワードを入力してください。")));
    EXPECT_TRUE(contains(f.body, "name=\"page\" value=\"login\""));
    EXPECT_EQ(std::string::npos, f.body.find("\xE3\x83")) << "no UTF-8 left in the page";

    // A failed login over POST shows that the form body reaches the program through the server and
    // that its answer comes back intact.
    Fetched failed = fetch(server->port(), "POST", std::string(kAppPath) + "/loomway.exe", "page=login&uid=a&pass=b");
    EXPECT_EQ(200, failed.status);
    EXPECT_TRUE(contains(failed.body, "role=\"alert\">" + utf8ToMs932("認証に失敗しました") + "</div>"));
}

TEST_F(LighttpdTest, RefusesEveryUrlBelowTheInstallTree) {
    // The files exist: the refusal is the server's, not a missing file.
    ASSERT_FALSE(testsupport::readFile(tree->settingsPath()).empty());
    // Plain paths, directories, a percent-encoded letter, dot segments and encoded slashes all
    // name the install tree; any spelling may be answered 403 or 404.
    for (const char* path : {"/loomsync/bin/loomsync.ini", "/loomsync/bin/", "/loomsync/", "/loomsync",
                             "/loomsync/page/loomway_l.tpl", "/loomsync/data/", "/%6coomsync/bin/loomsync.ini",
                             "/./loomsync/bin/loomsync.ini", "/x/../loomsync/bin/loomsync.ini",
                             "/loomsync%2fbin%2floomsync.ini"}) {
        Fetched f = fetch(server->port(), "GET", std::string(kAppPath) + path);
        EXPECT_TRUE(f.status == 403 || f.status == 404) << path << " -> " << f.status;
        EXPECT_FALSE(contains(f.body, "CIPHER_KEY")) << path;
    }
    // The plain spelling must be a 403, which shows that the configuration refuses it rather than
    // the file simply not being found.
    Fetched f = fetch(server->port(), "GET", std::string(kAppPath) + "/loomsync/bin/loomsync.ini");
    EXPECT_EQ(403, f.status);
}

TEST_F(LighttpdTest, RefusesTheProgramsRemoteModule) {
    // Deployed, the remote module lies beside loomway.exe: it is the program's code, not a page.
    const std::string program = LOOMWAY_PROGRAM;
    // The module is taken from the directory of the built program, e.g. "/b/loomway.exe" gives
    // "/b/loomway-remote.so".
    const std::string module = program.substr(0, program.rfind('/')) + "/loomway-remote.so";
    // The link puts the module where it would lie when deployed, inside the served application
    // directory.
    ASSERT_EQ(0, symlink(module.c_str(), (tree->appDir() + "/loomway-remote.so").c_str()));
    for (const char* path : {"/loomway-remote.so", "/loomway-remote.%73o", "/LOOMWAY-REMOTE.SO"}) {
        Fetched f = fetch(server->port(), "GET", std::string(kAppPath) + path);
        EXPECT_TRUE(f.status == 403 || f.status == 404) << path << " -> " << f.status;
        // Shared objects begin with the ELF magic bytes, so their absence shows that the module's
        // content was not sent.
        EXPECT_FALSE(contains(f.body, "ELF")) << path;
    }
    EXPECT_EQ(403, fetch(server->port(), "GET", std::string(kAppPath) + "/loomway-remote.so").status);
}

// The program's answers carry the four security headers of the shipped configuration, and the
// access log leaves the query out: the groupware's option-menu link carries a password in it.
TEST_F(LighttpdTest, SecurityHeadersAndAnAccessLogWithoutQueries) {
    // The query carries a password that the program must receive but the access log must not hold.
    const std::string uri = std::string(kAppPath) + "/loomway.exe?page=cs&uid=taro&pass=SECRET-PASS-1";
    Fetched f = fetch(server->port(), "GET", uri);
    EXPECT_EQ(200, f.status);
    const std::map<std::string, std::string> expected = {
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy", "frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
    };
    for (const auto& header : expected) {
        auto found = f.headers.find(header.first);
        ASSERT_NE(f.headers.end(), found) << header.first << " missing";
        EXPECT_EQ(header.second, found->second) << header.first;
    }
    Fetched posted = fetch(server->port(), "POST", std::string(kAppPath) + "/loomway.exe?x=SECRET-PASS-2",
                           "page=login&uid=a&pass=b");
    // operator[] yields an empty string for a missing header, so a missing header fails this check
    // instead of crashing.
    EXPECT_EQ("DENY", posted.headers["X-Frame-Options"]);

    // lighttpd writes its access log in batches: wait for both requests to show.
    const std::string logFile = server->workDir() + "/access.log";
    std::string log;
    // The loop polls at most 200 times 50 ms, ten seconds in all; it waits for the POST line
    // because that request was sent last.
    for (int i = 0; i < 200; ++i) {
        log = testsupport::readFile(logFile);
        if (contains(log, "POST /scripts/qovo/loomway.exe")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(contains(log, "\"GET /scripts/qovo/loomway.exe HTTP/1.1\" 200")) << log;
    EXPECT_TRUE(contains(log, "\"POST /scripts/qovo/loomway.exe HTTP/1.1\" 200")) << log;
    EXPECT_FALSE(contains(log, "SECRET-PASS")) << log;
    // No "?" anywhere in the log means neither request's query was written.
    EXPECT_FALSE(contains(log, "?")) << log;
}

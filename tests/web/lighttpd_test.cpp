// loomway behind the real web server: lighttpd with the project's configuration
// (deploy/lighttpd.conf.in) on a free loopback port, serving a laid-out install tree.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/StringUtil.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/TempDir.h"

namespace {

const char kLighttpd[] = "/usr/sbin/lighttpd";
const char kAppPath[] = "/scripts/qovo";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t length = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        close(fd);
        return 0;
    }
    close(fd);
    return ntohs(addr.sin_port);
}

bool accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::string::size_type at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// lighttpd in the foreground with the project's configuration, stopped when the object goes.
class Lighttpd {
public:
    explicit Lighttpd(const std::string& docroot) {
        const std::string templateText = testsupport::readFile(std::string(PALOMINE_SOURCE_DIR) + "/deploy/lighttpd.conf.in");
        if (templateText.empty()) throw std::runtime_error("deploy/lighttpd.conf.in is missing");
        for (int attempt = 0; attempt < 5 && _pid <= 0; ++attempt) {
            _port = freePort();
            std::string conf = replaceAll(templateText, "@DOCROOT@", docroot);
            conf = replaceAll(conf, "@PORT@", std::to_string(_port));
            conf = replaceAll(conf, "@LOGDIR@", _work.path());
            conf = replaceAll(conf, "@TMPDIR@", _work.path());
            conf = replaceAll(conf, "@TZ@", "Asia/Tokyo");
            const std::string confPath = _work / "lighttpd.conf";
            testsupport::writeFile(confPath, conf);
            pid_t pid = fork();
            if (pid == 0) {
                freopen((_work / "stderr.log").c_str(), "w", stderr);
                execl(kLighttpd, kLighttpd, "-D", "-f", confPath.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) break;  // ended: port taken, try again
                if (accepts(_port)) {
                    _pid = pid;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (_pid <= 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        if (_pid <= 0) {
            throw std::runtime_error("lighttpd did not start: " + testsupport::readFile(_work / "stderr.log"));
        }
    }
    ~Lighttpd() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }
    int port() const { return _port; }

private:
    testsupport::TempDir _work;
    int _port = 0;
    pid_t _pid = -1;
};

struct Fetched {
    int status = 0;
    std::string contentType;
    std::vector<std::string> cookies;
    bool hasStatusHeader = false;
    std::string body;
};

Fetched fetch(int port, const std::string& method, const std::string& uri, const std::string& form = std::string()) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    session.setTimeout(Poco::Timespan(20, 0));
    Poco::Net::HTTPRequest request(method, uri, Poco::Net::HTTPMessage::HTTP_1_1);
    if (method == Poco::Net::HTTPRequest::HTTP_POST) {
        request.setContentType("application/x-www-form-urlencoded");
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
    void SetUp() override {
        if (access(kLighttpd, X_OK) != 0) GTEST_SKIP() << "lighttpd is not installed";
        testsupport::CgiRunnerOptions o;
        o.program = LOOMWAY_PROGRAM;
        o.layoutProgram = LOOMSYNC_LAYOUT_PROGRAM;
        tree.reset(new testsupport::CgiRunner(o));
        // The runner lays the program out at <docroot>/scripts/qovo, where the groupware's
        // option menu expects it.
        const std::string app = tree->appDir();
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

    Fetched failed = fetch(server->port(), "POST", std::string(kAppPath) + "/loomway.exe", "page=login&uid=a&pass=b");
    EXPECT_EQ(200, failed.status);
    EXPECT_TRUE(contains(failed.body, "role=\"alert\">" + utf8ToMs932("認証に失敗しました") + "</div>"));
}

TEST_F(LighttpdTest, RefusesEveryUrlBelowTheInstallTree) {
    // The files exist: the refusal is the server's, not a missing file.
    ASSERT_FALSE(testsupport::readFile(tree->settingsPath()).empty());
    for (const char* path : {"/loomsync/bin/loomsync.ini", "/loomsync/bin/", "/loomsync/", "/loomsync",
                             "/loomsync/page/loomway_l.tpl", "/loomsync/data/", "/%6coomsync/bin/loomsync.ini",
                             "/./loomsync/bin/loomsync.ini", "/x/../loomsync/bin/loomsync.ini",
                             "/loomsync%2fbin%2floomsync.ini"}) {
        Fetched f = fetch(server->port(), "GET", std::string(kAppPath) + path);
        EXPECT_TRUE(f.status == 403 || f.status == 404) << path << " -> " << f.status;
        EXPECT_FALSE(contains(f.body, "CIPHER_KEY")) << path;
    }
    Fetched f = fetch(server->port(), "GET", std::string(kAppPath) + "/loomsync/bin/loomsync.ini");
    EXPECT_EQ(403, f.status);
}

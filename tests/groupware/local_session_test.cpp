// The local mode: the groupware's CGI program run from the program's base directory with the
// request on its standard input, its CGI output turned into the answer. The programs here are
// small shell scripts written into the test's install tree.
#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/StreamCopier.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "foundation/Exception.h"
#include "groupware/PalvexAPIClient.h"
#include "groupware/VeltLocalSession.h"
#include "tests/groupware/GroupwareFixture.h"

using Norvane::API::PalvexAPIClient;
using Norvane::API::VeltLocalSession;
using Norvane::Entity::VeltUser;
using groupwaretest::sjis;

namespace {

// Tests the local access mode, in which VeltLocalSession runs the program tev.exe from the install
// tree. It feeds the request body to the program's standard input, passes the method, length,
// query, cookies and content type as CGI environment variables, and parses the program's output
// into status, content type and body. The fixture switches ACCESS_METHOD to local and writes a
// shell script as tev.exe for each test. The recording variant saves its input, environment and
// working directory next to itself, so tests can read them back. kAuthAnswer is a user lookup
// answer whose user key is 7.
const char kAuthAnswer[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:base=\"http://wsdl.palvex.jp/base/2008\"><soap:Body>"
    "<base:BaseGetUsersByLoginNameResponse><returns><user key=\"7\"/></returns>"
    "</base:BaseGetUsersByLoginNameResponse></soap:Body></soap:Envelope>";

class LocalSession : public ::testing::Test {
protected:
    // Written before each test body, so every client or session created in the test reads the
    // local mode.
    void SetUp() override { tree.writeSettings({{"ACCESS_METHOD", "local"}}); }

    // Writes the program "tev.exe" of the install tree as a shell script.
    void writeProgram(const std::string& script) {
        const std::string path = tree.root() + "/tev.exe";
        testsupport::writeFile(path, "#!/bin/sh\n" + script);
        // Without the execute bit the program cannot run; ProgramThatCannotRunLeavesNoStatus
        // covers that case.
        ASSERT_EQ(0, chmod(path.c_str(), 0700));
    }

    // Writes a program that records its input and CGI variables and prints `output`.
    void writeRecordingProgram(const std::string& output) {
        // The script reads answer.txt by a relative path, so it depends on being run from the tree
        // root; the pwd record checks this.
        testsupport::writeFile(tree.root() + "/answer.txt", output);
        // "$0" is the script's own path, so the records land in tev.exe.in, tev.exe.env and
        // tev.exe.pwd. The env record joins the five variables with "|", so an unset variable
        // shows as an empty field.
        writeProgram(
            "cat > \"$0.in\"\n"
            "printf '%s|%s|%s|%s|%s' \"$REQUEST_METHOD\" \"$CONTENT_LENGTH\" \"$QUERY_STRING\" "
            "\"$HTTP_COOKIE\" \"$CONTENT_TYPE\" > \"$0.env\"\n"
            "pwd > \"$0.pwd\"\n"
            "cat answer.txt\n");
    }

    // One exchange through a session: a POST of `body` to `uri`.
    std::string exchange(VeltLocalSession& session, const std::string& uri, const std::string& body,
                         Poco::Net::HTTPResponse& response) {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, uri);
        // The body goes into the stream that sendRequest returns; receiveResponse is then asked
        // for the program's answer.
        session.sendRequest(request) << body;
        std::string received;
        Poco::StreamCopier::copyToString(session.receiveResponse(response), received);
        return received;
    }

    groupwaretest::InstallTree tree;
};

TEST_F(LocalSession, ClientAuthenticatesThroughTheProgram) {
    // The CGI header block has no Status line and ends at the empty CRLF line; kAuthAnswer follows
    // as the body.
    writeRecordingProgram(std::string("Content-Type: application/soap+xml; charset=utf-8\r\n\r\n") + kAuthAnswer);
    ::unsetenv("HTTP_COOKIE");
    ::setenv("REQUEST_METHOD", "GET", 1);

    PalvexAPIClient client;
    VeltUser account;
    account._loginName = sjis("鈴木");
    account._password = "secret";
    ASSERT_TRUE(client.authenticate(account)) << tree.logText();
    EXPECT_EQ("7", account._id);

    const std::string input = testsupport::readFile(tree.root() + "/tev.exe.in");
    // The login name is set through sjis(), yet it reaches the program as UTF-8 text inside the
    // body.
    EXPECT_NE(std::string::npos, input.find("<login_name>鈴木</login_name>")) << input;
    // CONTENT_LENGTH counts the bytes of the UTF-8 body, the query goes to QUERY_STRING.
    EXPECT_EQ("POST|" + std::to_string(input.size()) + "|page=PApiBase||application/soap+xml",
              testsupport::readFile(tree.root() + "/tev.exe.env"));
    // The program runs in its own directory; the web program's own variables are untouched.
    EXPECT_EQ(tree.root() + "\n", testsupport::readFile(tree.root() + "/tev.exe.pwd"));
    // The CGI variables are set only for the child: the test's HTTP_COOKIE stays unset and
    // REQUEST_METHOD stays "GET", although the program saw POST.
    EXPECT_EQ(nullptr, std::getenv("HTTP_COOKIE"));
    EXPECT_STREQ("GET", std::getenv("REQUEST_METHOD"));
    ::unsetenv("REQUEST_METHOD");
}

TEST_F(LocalSession, ErrorStatusFromTheProgramRaises) {
    // A Status line with 500 makes authenticate throw rather than return false, and the status and
    // reason are logged.
    writeRecordingProgram(std::string("Status: 500 Internal Server Error\r\nContent-Type: text/xml\r\n\r\n") +
                          kAuthAnswer);
    PalvexAPIClient client;
    VeltUser account;
    account._loginName = "sato";
    EXPECT_THROW(client.authenticate(account), Norvane::Exception);
    EXPECT_NE(std::string::npos, tree.logText().find("status: 500 reason: Internal Server Error")) << tree.logText();
}

TEST_F(LocalSession, MissingProgramIsLoggedAndAuthenticationFails) {
    // No program is written here, so tev.exe is missing; the client returns false after logging
    // the error.
    PalvexAPIClient client;
    VeltUser account;
    account._loginName = "sato";
    EXPECT_FALSE(client.authenticate(account));
    EXPECT_NE(std::string::npos, tree.logText().find("error: File not found")) << tree.logText();
}

TEST_F(LocalSession, RecordsMethodUriAndCookies) {
    writeRecordingProgram("Content-Type: text/plain\r\n\r\nok");
    // The session is used on its own, without a client, so its recorded fields can be read
    // directly.
    VeltLocalSession session;
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/scripts/pvtev/tev.exe?page=PApiMessage");
    Poco::Net::NameValueCollection cookies;
    cookies.add("a", "1");
    cookies.add("b", "2");
    request.setCookies(cookies);
    session.sendRequest(request) << "x";
    Poco::Net::HTTPResponse response;
    session.receiveResponse(response);
    EXPECT_EQ("POST", session.getMethod());
    // Each cookie is written as name=value followed by "; ", so two cookies give "a=1; b=2; " with
    // the trailing separator, and HTTP_COOKIE gets the same string.
    EXPECT_EQ("a=1; b=2; ", session.getCookie());
    // CONTENT_LENGTH is 1, the length of "x". CONTENT_TYPE is empty because the request sets none.
    EXPECT_EQ("POST|1|page=PApiMessage|a=1; b=2; |", testsupport::readFile(tree.root() + "/tev.exe.env"));
}

TEST_F(LocalSession, OutputIsSplitIntoStatusContentTypeAndBody) {
    struct Case {
        const char* output;
        const char* status;
        const char* reason;
        const char* contentType;
        const char* body;
    } cases[] = {
        {"Content-Type: text/xml\r\n\r\n<a/>", "200", "", "text/xml", "<a/>"},
        {"Status: 500 Internal Server Error\r\nContent-Type: text/xml\r\n\r\nfault", "500",
         "Internal Server Error", "text/xml", "fault"},
        {"Content-Type: text/xml\r\nStatus: 404 Not Found\r\n\r\n", "404", "Not Found", "text/xml", ""},
        // Bare LF line ends: the output is split, but the header lines are not read.
        {"Status: 500 Bad\nContent-Type: text/xml\n\n<a/>", "200", "", "", "<a/>"},
        // The header block ends at the first empty line; the body keeps its own empty lines.
        {"Content-Type: text/xml\r\n\r\n<a>\r\n\r\n</a>\r\n", "200", "", "text/xml", "<a>\r\n\r\n</a>\r\n"},
        {"Status: 50x Odd\r\n\r\nbody", "200", "", "", "body"},
    };
    // Every case uses a new session. Without a valid Status line the status is "200" with an empty
    // reason. A Status line after Content-Type counts too. A non-numeric code such as "50x" leaves
    // "200" and drops the reason.
    for (const Case& c : cases) {
        VeltLocalSession session;
        session.parseCgiOutput(c.output);
        EXPECT_EQ(c.status, session.getStatus()) << c.output;
        EXPECT_EQ(c.reason, session.getReason()) << c.output;
        EXPECT_EQ(c.contentType, session.getContentType()) << c.output;
        EXPECT_EQ(c.body, session.getBody()) << c.output;
    }
}

TEST_F(LocalSession, OutputWithoutEmptyLineRaisesAndKeepsTheFields) {
    VeltLocalSession session;
    // A valid parse first sets status 201 and body "first". Each output below has no empty line
    // and throws, and the checks after the catch show that the failed parse left those fields as
    // they were.
    session.parseCgiOutput("Status: 201 Made\r\n\r\nfirst");
    // The first and third outputs have no line end at all; the second has one line end but no
    // empty line.
    for (const char* output : {"", "Content-Type: text/xml\r\n<a/>", "no line end at all"}) {
        try {
            session.parseCgiOutput(output);
            ADD_FAILURE() << output;
        } catch (const Norvane::NorvaneException& e) {
            EXPECT_EQ(sjis("Palvex Office からレスポンスを正常に取得できませんでした。"), e._message);
        }
        EXPECT_EQ("201", session.getStatus());
        EXPECT_EQ("first", session.getBody());
    }
}

TEST_F(LocalSession, ProgramNameIsTheLastPartOfTheUri) {
    // The name is everything after the last "/", query included. A URI without "/" throws, and so
    // does one ending in "/", whose name would be empty.
    EXPECT_EQ("tev.exe?page=PApiBase", VeltLocalSession::getCgiFileName("/scripts/pvtev/tev.exe?page=PApiBase"));
    EXPECT_EQ("tev.exe", VeltLocalSession::getCgiFileName("/tev.exe"));
    for (const char* uri : {"tev.exe", "", "/scripts/"}) {
        try {
            VeltLocalSession::getCgiFileName(uri);
            ADD_FAILURE() << uri;
        } catch (const Norvane::NorvaneException& e) {
            EXPECT_EQ(sjis("アクセス先のCGI名を正常に取得できませんでした。"), e._message) << uri;
        }
    }
}

TEST_F(LocalSession, LargeStreamsInBothDirectionsDoNotStall) {
    // The program fills its error pipe before it reads its input, and answers a large body.
    writeProgram(
        "head -c 300000 /dev/zero | tr '\\0' e >&2\n"
        "printf 'Content-Type: text/plain\\r\\n\\r\\n'\n"
        "cat\n");
    VeltLocalSession session;
    const std::string body(500000, 'b');
    Poco::Net::HTTPResponse response;
    EXPECT_EQ(body, exchange(session, "/x/tev.exe", body, response));
    EXPECT_EQ(Poco::Net::HTTPResponse::HTTP_OK, response.getStatus());
    EXPECT_EQ("text/plain", response.getContentType());
    // The program's stderr is logged after "error message: ".
    EXPECT_NE(std::string::npos, tree.logText().find("error message: eeee"));
}

TEST_F(LocalSession, ProgramThatIgnoresItsInputDoesNotBreakTheExchange) {
    // The program exits without reading its 1 << 20 = 1048576 bytes of input, yet its "early"
    // answer must still come back.
    writeProgram("printf 'Content-Type: text/plain\\r\\n\\r\\nearly'\n");
    VeltLocalSession session;
    Poco::Net::HTTPResponse response;
    EXPECT_EQ("early", exchange(session, "/x/tev.exe", std::string(1 << 20, 'b'), response));
}

TEST_F(LocalSession, ProgramThatCannotRunLeavesNoStatus) {
    // The file exists but is not executable. The same "File not found" line is logged as for a
    // missing program, but the exchange throws Poco::SyntaxException instead of returning.
    testsupport::writeFile(tree.root() + "/tev.exe", "not executable");
    VeltLocalSession session;
    Poco::Net::HTTPResponse response;
    EXPECT_THROW(exchange(session, "/x/tev.exe", "b", response), Poco::SyntaxException);
    EXPECT_NE(std::string::npos, tree.logText().find("error: File not found")) << tree.logText();
}

}  // namespace

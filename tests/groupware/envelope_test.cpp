// The SOAP request as it goes on the wire (URL, header lines, envelope) and the reading of an
// answer: fault, concrete answer, parse failure.
#include <gtest/gtest.h>

#include "foundation/Exception.h"

#include <Poco/Exception.h>

#include <boost/regex.hpp>
#include <ctime>
#include <stdexcept>

#include "foundation/TimeUtil.h"
#include "groupware/PalvexAPIAuthRequest.h"
#include "groupware/PalvexAPIAuthResponse.h"
#include "groupware/PalvexAPIConstants.h"
#include "groupware/PalvexAPIVersionsCommonRequest.h"
#include "tests/groupware/GroupwareFixture.h"

using Norvane::API::PalvexAPIAuthRequest;
using Norvane::API::PalvexAPIAuthResponse;
using Norvane::API::PalvexAPIBaseRequest;
using Norvane::API::PalvexAPIVersionsCommonRequest;
using Norvane::Entity::VeltUser;
using groupwaretest::sjis;

namespace {

// Every envelope test uses local users id 3, so that prefix is the same in all of them.
VeltUser account(const std::string& login, const std::string& password) {
    VeltUser user;
    user._loginName = login;
    user._password = password;
    user._usersId = 3;
    return user;
}

// Parses a timestamp of the form YYYY-MM-DDTHH:MM:SSZ as UTC through timegm. It returns -1 when
// the text does not match, so a bad or empty stamp fails the comparisons. Text after the Z is not
// checked here; the 20-character size checks cover that.
std::time_t parseUtc(const std::string& text) {
    struct tm tm = {};
    if (strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm) == nullptr) return -1;
    return timegm(&tm);
}

// The body with the two timestamps replaced by CREATED and EXPIRES; the originals in `created`
// and `expires`.
std::string withoutTimestamps(const std::string& body, std::string& created, std::string& expires) {
    boost::smatch m;
    // Whatever whitespace lies between the two elements is captured as $2 and put back, so the
    // layout stays part of the byte-for-byte comparison.
    static const boost::regex re("<Created>([^<]*)</Created>(\\s*)<Expires>([^<]*)</Expires>");
    // Without a match the body comes back unchanged and created and expires stay empty, which
    // makes parseUtc answer -1.
    if (!boost::regex_search(body, m, re)) return body;
    created = m[1];
    expires = m[3];
    return boost::regex_replace(body, re, "<Created>CREATED</Created>$2<Expires>EXPIRES</Expires>");
}

class Envelope : public ::testing::Test {
protected:
    // Empty settings leave every option at its default. The default base path gives
    // /scripts/pvtev.
    void SetUp() override { tree.writeSettings({}); }
    groupwaretest::InstallTree tree;
};

}  // namespace

TEST_F(Envelope, AuthenticationRequestByteForByte) {
    PalvexAPIAuthRequest request(account("sato", "sato-pass"));
    // The clock is read before and after build, which brackets the moment Created was taken.
    const std::time_t before = std::time(nullptr);
    request.build();
    const std::time_t after = std::time(nullptr);

    std::string created, expires;
    const std::string body = withoutTimestamps(request.getBody(), created, expires);
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        "\t<soap:Header>\n"
        "\t\t<Security soap:mustUnderstand=\"1\" xmlns=\"http://schemas.xmlsoap.org/ws/2002/12/secext\">\n"
        "\t\t\t<UsernameToken>\n"
        "\t\t\t\t<Username>sato</Username>\n"
        "\t\t\t\t<Password>sato-pass</Password>\n"
        "\t\t\t</UsernameToken>\n"
        "\t\t</Security>\n"
        "\t\t<Timestamp soap:mustUnderstand=\"1\" xmlns=\"http://schemas.xmlsoap.org/ws/2002/07/utility\">\n"
        "\t\t\t<Created>CREATED</Created>\n"
        "\t\t\t<Expires>EXPIRES</Expires>\n"
        "\t\t</Timestamp>\n"
        "\t\t<Action soap:mustUnderstand=\"1\" xmlns=\"http://schemas.xmlsoap.org/ws/2003/03/addressing\">"
        "BaseGetUsersByLoginName</Action>\n"
        "\t</soap:Header>\n"
        "\t<soap:Body>\n"
        "\t\t<BaseGetUsersByLoginName xmlns=\"http://wsdl.palvex.jp/base/2008\">\n"
        "\t\t\t<parameters xmlns=\"\">\n"
        "\t\t\t\t<login_name>sato</login_name>\n"
        "\t\t\t</parameters>\n"
        "\t\t</BaseGetUsersByLoginName>\n"
        "\t</soap:Body>\n"
        "</soap:Envelope>\n",
        body);

    // Created is now in UTC; Expires exactly one day later, in the same form.
    const std::time_t createdAt = parseUtc(created);
    EXPECT_GE(createdAt, before);
    EXPECT_LE(createdAt, after);
    EXPECT_EQ(20u, created.size());
    // Expires is Created plus 86400 seconds, both exactly 20 characters in the Z form.
    EXPECT_EQ(createdAt + 86400, parseUtc(expires));
    EXPECT_EQ(20u, expires.size());

    EXPECT_EQ("POST", request.getMethod());
    EXPECT_EQ("/scripts/pvtev/tev.exe?page=PApiBase", request.getURI());
    EXPECT_EQ(Poco::Net::HTTPMessage::HTTP_1_1, request.getVersion());
    const std::pair<const char*, const char*> headers[] = {
        {"Cache-Control", "no-cache"}, {"Content-Type", "application/soap+xml"}, {"Pragma", "no-cache"},
        {"User-Agent", "palomine/1.02.1"}, {"action", "BaseGetUsersByLoginName"}, {"charset", "utf-8"}};
    // Header values are compared exactly, including the lowercase "action" and "charset" lines.
    for (const auto& h : headers) EXPECT_EQ(h.second, request.get(h.first)) << h.first;
    EXPECT_TRUE(request.getKeepAlive());
    // Content-Length equals the byte size of the built body.
    EXPECT_EQ(static_cast<std::streamsize>(request.getBody().size()), request.getContentLength());
}

TEST_F(Envelope, TextsAreSentInUtf8AndEscaped) {
    // Login name and password are held in Shift-JIS and sent in UTF-8; XML specials escaped.
    PalvexAPIAuthRequest request(account(sjis("表ソ能"), sjis("p&w<十>\"")));
    request.build();
    const std::string& body = request.getBody();
    EXPECT_NE(std::string::npos, body.find("<Username>表ソ能</Username>"));
    EXPECT_NE(std::string::npos, body.find("<Password>p&amp;w&lt;十&gt;&quot;</Password>"));
    EXPECT_NE(std::string::npos, body.find("<login_name>表ソ能</login_name>"));
}

TEST_F(Envelope, EmptyParametersElement) {
    PalvexAPIVersionsCommonRequest request(account("a", "b"), 0, "BaseGetUserVersions");
    request.build();
    // A request with no parameters writes a self-closing parameters element.
    EXPECT_NE(std::string::npos, request.getBody().find("\t\t<BaseGetUserVersions xmlns=\"http://wsdl.palvex.jp/base/2008\">\n"
                                                        "\t\t\t<parameters xmlns=\"\"/>\n"
                                                        "\t\t</BaseGetUserVersions>\n"));
}

TEST_F(Envelope, BasePathAndServicePage) {
    struct Case {
        const char* basePath;  // nullptr: no BASE_PATH line
        int service;
        const char* uri;
        const char* nameSpace;
    } cases[] = {
        {nullptr, 0, "/scripts/pvtev/tev.exe?page=PApiBase", "http://wsdl.palvex.jp/base/2008"},
        {"", 1, "/scripts/pvtev/tev.exe?page=PApiSchedule", "http://wsdl.palvex.jp/schedule/2008"},
        {"/gw/", 5, "/gw//tev.exe?page=PApiMessage", "http://wsdl.palvex.jp/message/2008"},
        {"/cgi-bin/pv", 11, "/cgi-bin/pv/tev.exe?page=PApiUtil", "http://wsdl.palvex.jp/util_api/2008"},
        {"/x", 9, "/x/tev.exe?page=PApiToDo", "http://wsdl.palvex.jp/todo/2008"},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> settings;
        if (c.basePath != nullptr) settings["BASE_PATH"] = c.basePath;
        // The settings are rewritten before each request is constructed, so each case sees only
        // its own BASE_PATH.
        tree.writeSettings(settings);
        PalvexAPIVersionsCommonRequest request(account("a", "b"), c.service, "SomeAction");
        request.build();
        EXPECT_EQ(c.uri, request.getURI());
        EXPECT_NE(std::string::npos, request.getBody().find(std::string("<SomeAction xmlns=\"") + c.nameSpace + "\">"))
            << c.service;
    }
}

TEST_F(Envelope, ServiceNumberOutsideTheTableIsRefused) {
    // Construction accepts any number, and build is the call that refuses it with
    // std::invalid_argument. Numbers 0 to 11 are accepted in the cases above, while -1 and 12 are
    // refused.
    for (int service : {-1, 12, 100}) {
        PalvexAPIVersionsCommonRequest request(account("a", "b"), service, "X");
        try {
            request.build();
            FAIL() << service;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(sjis("不正な引数が指定されています"), e.what());
        }
    }
}

TEST(PasswordMask, EveryPasswordElementIsMasked) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<a><Password>secret</Password></a>", "<a><Password>********</Password></a>"},
        {"<Password>p&amp;w&lt;/Password&gt;</Password>", "<Password>********</Password>"},
        {"<Password/>x", "<Password>********</Password>x"},
        {"<Password></Password>", "<Password>********</Password>"},
        {"<Password a=\"1\">s</Password><Password>t</Password>",
         "<Password>********</Password><Password>********</Password>"},
        {"<PasswordHint>kept</PasswordHint>", "<PasswordHint>kept</PasswordHint>"},
        {"<Password>unterminated", "<Password>********</Password>"},
        {"no password", "no password"},
    };
    // Masking replaces each Password element's content with eight asterisks. Attributes are
    // dropped, a self-closing element becomes a full one, and escaped text resembling an end tag
    // is not taken as one. An element such as PasswordHint is untouched, and an unterminated
    // element is masked to the end of the text with a closing tag added.
    for (const Case& c : cases) EXPECT_EQ(c.out, PalvexAPIBaseRequest::maskPasswords(c.in)) << c.in;
}

namespace {

std::string answer(const std::string& bodyContent, const std::string& soapPrefix = "soap") {
    // Builds a SOAP 1.2 answer with CR LF after the declaration and after the envelope start tag.
    // The prefix can vary so that the parser's handling of other prefixes can be tested.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + soapPrefix + ":Envelope xmlns:" + soapPrefix +
           "=\"http://www.w3.org/2003/05/soap-envelope\">\r\n<" + soapPrefix + ":Body>" + bodyContent + "</" +
           soapPrefix + ":Body></" + soapPrefix + ":Envelope>";
}

const std::string kUserAnswer =
    "<base:BaseGetUsersByLoginNameResponse xmlns:base=\"http://wsdl.palvex.jp/base/2008\"><returns>"
    "<user key=\"42\" login_name=\"sato\"/></returns></base:BaseGetUsersByLoginNameResponse>";

std::string fault(const std::string& detail) {
    // A SOAP fault with a fixed code and reason. The detail is inserted just before the closing
    // tag.
    return "<soap:Fault><soap:Code><soap:Value>soap:Sender</soap:Value></soap:Code>"
           "<soap:Reason><soap:Text xml:lang=\"ja\">refused</soap:Text></soap:Reason>" +
           detail + "</soap:Fault>";
}

}  // namespace

TEST(ResponseParse, FaultsAnswersAndFailures) {
    const std::string parseFailed = sjis("レスポンスXMLの解析に失敗しました");
    struct Case {
        std::string name, body, result, faultCode, errorMessage, key;
    } cases[] = {
        {"answer", answer(kUserAnswer), "ok", "", "", "42"},
        {"fault 19108",
         answer(fault("<soap:Detail><code>19108</code><diagnosis>ログイン名またはパスワードが違います</diagnosis>"
                      "</soap:Detail>")),
         "ng", "19108", "19108: " + sjis("ログイン名またはパスワードが違います"), ""},
        {"fault without diagnosis", answer(fault("<soap:Detail><code>10001</code></soap:Detail>")), "ng", "",
         parseFailed, ""},
        {"fault without detail", answer(fault("")), "ng", "", parseFailed, ""},
        {"missing returns",
         answer("<base:BaseGetUsersByLoginNameResponse xmlns:base=\"urn:x\"><returns/>"
                "</base:BaseGetUsersByLoginNameResponse>"),
         "ng", "", parseFailed, ""},
        {"another envelope prefix", answer(kUserAnswer, "env"), "ng", "", parseFailed, ""},
        {"default namespace",
         "<Envelope xmlns=\"http://www.w3.org/2003/05/soap-envelope\"><Body>" + kUserAnswer + "</Body></Envelope>",
         "ng", "", parseFailed, ""},
    };
    for (const Case& c : cases) {
        PalvexAPIAuthResponse response;
        response.parse(c.body);
        EXPECT_EQ(c.result, response._result) << c.name;
        EXPECT_EQ(c.faultCode, response._faultCode) << c.name;
        EXPECT_EQ(c.errorMessage, response._errorMessage) << c.name;
        EXPECT_EQ(c.key, response._key) << c.name;
        // _body holds the raw answer text in every case, including failures.
        EXPECT_EQ(c.body, response._body) << c.name;
    }
}

TEST(ResponseParse, MalformedXmlThrowsTheLibraryException) {
    for (const std::string& body : {std::string("<soap:Envelope><soap:Body>"), std::string("not xml"),
                                   std::string("")}) {
        PalvexAPIAuthResponse response;
        // Malformed XML lets the library's Poco::Exception through, and _result still reads "ng"
        // afterwards.
        EXPECT_THROW(response.parse(body), Poco::Exception) << body;
        EXPECT_EQ("ng", response._result);
    }
}

TEST(ResponseParse, ExternalEntitiesAreNotRead) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "secret.txt", "SECRET-CONTENT");
    // The answer's own XML declaration is cut off and replaced by a plain one followed by a
    // DOCTYPE. The DOCTYPE declares an external entity pointing at the written file, used inside
    // the diagnosis.
    const std::string body = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file://" + (dir / "secret.txt") +
                             "\">]>" + answer(fault("<soap:Detail><code>1</code><diagnosis>&e;</diagnosis></soap:Detail>"))
                                           .substr(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n").size());
    PalvexAPIAuthResponse response;
    try {
        response.parse(body);
    } catch (const Norvane::Exception&) {
        // Refused: an answer with a document type declaration is never read.
    }
    // Whether parse throws or returns, the file's content must not appear in the error message.
    EXPECT_EQ(std::string::npos, response._errorMessage.find("SECRET-CONTENT"));
}

// The stand-in groupware answers our client's SOAP 1.2 requests as the client reads them,
// refuses what the groupware would refuse, and obeys its control switches.
#include "tests/support/StandinServer.h"
#include "tests/support/TempDir.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/DOM/Text.h>
#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/StreamCopier.h>
#include <Poco/XML/XMLWriter.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <sstream>

using Poco::AutoPtr;
using Poco::XML::Document;
using Poco::XML::Element;
using Poco::XML::Node;
using testsupport::HttpAnswer;
using testsupport::StandinServer;

namespace {

// Host of the groupware's service namespaces used by these requests; the stand-in accepts any.
const std::string kNsHost = "http://wsdl.palvex.example";

using ParamFn = std::function<void(Document*, Element*)>;

// Fields of one SOAP call as the client would send it; each default makes a valid authentication
// request for the account "sato", so a test changes only the fields it is about.
struct Call {
    std::string login = "sato";
    std::string password = "sato-pass";
    std::string action = "BaseGetUsersByLoginName";
    std::string nsPath = "/base/2008";
    std::string page = "PApiBase";
    // Left empty, `parameters` goes out with no children.
    ParamFn params;                        // appends under `parameters`
    // Read when the Call is built, so each Call is timestamped with the current time unless a test
    // shifts it.
    std::time_t created = std::time(nullptr);
    // Seconds from Created to Expires: 86400 is one day, and the refusal test expects 10003 when
    // it is 3600.
    long lifetime = 86400;
    bool parametersXmlnsEmpty = true;
};

// Formats a time_t as UTC in the timestamp form, e.g. 0 gives "1970-01-01T00:00:00Z"; 20
// characters fit easily in the 32-byte buffer.
std::string utc(std::time_t t) {
    std::tm tm{};
    // gmtime_r fills the caller's own struct, so concurrent calls do not share a static buffer.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Appends a child element and returns a raw pointer to it; it stays valid because the parent keeps
// its own reference after the local AutoPtr releases.
Element* add(Document* doc, Element* parent, const std::string& name, const std::string& text = std::string()) {
    AutoPtr<Element> e = doc->createElement(name);
    // An empty text adds no text node, so an empty password is written as an empty Password
    // element.
    if (!text.empty()) {
        AutoPtr<Poco::XML::Text> t = doc->createTextNode(text);
        e->appendChild(t);
    }
    parent->appendChild(e);
    return e;
}

// The request envelope our client writes: a DOM of plain elements (prefixes in the names,
// namespaces as explicit attributes), written with an XML declaration and pretty printing.
std::string envelope(const Call& c) {
    // The Document owns the whole tree; every element below is reached through raw pointers whose
    // lifetime ends with this AutoPtr.
    AutoPtr<Document> doc = new Document;
    AutoPtr<Element> env = doc->createElement("soap:Envelope");
    env->setAttribute("xmlns:soap", "http://www.w3.org/2003/05/soap-envelope");
    env->setAttribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    env->setAttribute("xmlns:xsd", "http://www.w3.org/2001/XMLSchema");
    doc->appendChild(env);
    Element* header = add(doc, env, "soap:Header");
    Element* security = add(doc, header, "Security");
    security->setAttribute("soap:mustUnderstand", "1");
    security->setAttribute("xmlns", "http://schemas.xmlsoap.org/ws/2002/12/secext");
    Element* token = add(doc, security, "UsernameToken");
    add(doc, token, "Username", c.login);
    add(doc, token, "Password", c.password);
    Element* timestamp = add(doc, header, "Timestamp");
    timestamp->setAttribute("soap:mustUnderstand", "1");
    timestamp->setAttribute("xmlns", "http://schemas.xmlsoap.org/ws/2002/07/utility");
    add(doc, timestamp, "Created", utc(c.created));
    add(doc, timestamp, "Expires", utc(c.created + c.lifetime));
    Element* action = add(doc, header, "Action", c.action);
    action->setAttribute("soap:mustUnderstand", "1");
    action->setAttribute("xmlns", "http://schemas.xmlsoap.org/ws/2003/03/addressing");
    Element* body = add(doc, env, "soap:Body");
    Element* actionElement = add(doc, body, c.action);
    actionElement->setAttribute("xmlns", kNsHost + c.nsPath);
    Element* parameters = add(doc, actionElement, "parameters");
    // Must come before params runs so the parameter elements are written under the reset
    // namespace.
    if (c.parametersXmlnsEmpty) parameters->setAttribute("xmlns", "");
    if (c.params) c.params(doc, parameters);

    std::ostringstream out;
    Poco::XML::DOMWriter writer;
    writer.setNewLine("\n");
    // Pretty printing adds whitespace text nodes between elements, which Reply::childAttributes
    // has to skip.
    writer.setOptions(Poco::XML::XMLWriter::WRITE_XML_DECLARATION | Poco::XML::XMLWriter::PRETTY_PRINT);
    writer.writeNode(out, doc);
    return out.str();
}

// Builds a ParamFn that adds one element `name` per value, in order; name and values are captured
// by copy so the function outlives the caller's arguments.
ParamFn list(const std::string& name, const std::vector<std::string>& values) {
    return [=](Document* doc, Element* parameters) {
        for (const auto& v : values) add(doc, parameters, name, v);
    };
}

// Headers in a fixed order: index 1 is Content-Type, which the refusal test overwrites by
// position; the SOAP action goes in a header named "action".
std::vector<std::pair<std::string, std::string>> soapHeaders(const std::string& action) {
    return {{"Cache-Control", "no-cache"}, {"Content-Type", "application/soap+xml"}, {"Pragma", "no-cache"},
            {"User-Agent", "palomine/1.02.1"},  {"action", action},                      {"charset", "utf-8"}};
}

HttpAnswer send(const StandinServer& gw, const Call& c) {
    // The body, the page in the target and the action header all come from the same Call, so they
    // agree unless a test overrides one.
    return gw.post(gw.soapTarget(c.page), envelope(c), soapHeaders(c.action));
}

// The answer read the way our client reads it: element paths with their prefixes as written.
struct Reply {
    // Parsed once in the constructor; a body that is not well-formed XML makes the constructor
    // throw, which the malformed-answer test relies on.
    AutoPtr<Document> doc;
    explicit Reply(const std::string& body) {
        Poco::XML::DOMParser parser;
        doc = parser.parseString(body);
    }
    Element* at(const std::string& path) const {
        // The path uses the prefixes exactly as the answer writes them; an absent path gives
        // nullptr.
        return static_cast<Element*>(doc->getNodeByPath("/soap:Envelope/soap:Body/" + path));
    }
    std::string faultCode() const {
        Element* e = at("soap:Fault/soap:Detail/code");
        // An empty string means no fault element, which okReply treats as success.
        return e ? e->innerText() : std::string();
    }
    std::string diagnosis() const {
        Element* e = at("soap:Fault/soap:Detail/diagnosis");
        return e ? e->innerText() : std::string();
    }
    // The attribute of each child element of the element at `path`.
    std::vector<std::string> childAttributes(const std::string& path, const std::string& attr) const {
        std::vector<std::string> out;
        if (Element* e = at(path))
            for (Node* n = e->firstChild(); n; n = n->nextSibling())
                if (n->nodeType() == Node::ELEMENT_NODE) out.push_back(static_cast<Element*>(n)->getAttribute(attr));
        return out;
    }
};

// Checks a successful answer with EXPECT, not ASSERT, so the Reply is still returned and the
// caller's checks run after a failure.
Reply okReply(const HttpAnswer& a) {
    EXPECT_EQ(200, a.status);
    // find returning 0 means the content type starts with the SOAP type, which still allows a
    // trailing charset parameter.
    EXPECT_EQ(0u, a.contentType.find("application/soap+xml")) << a.contentType;
    Reply r(a.body);
    EXPECT_EQ("", r.faultCode()) << a.body;
    return r;
}

class StandinTest : public ::testing::Test {
protected:
    // A fresh server for each test, so changed passwords, queued faults and recorded requests do
    // not carry over between tests.
    StandinServer gw;
};

TEST_F(StandinTest, AuthenticationAnswersTheAccountsOwnUser) {
    Call c;
    c.params = list("login_name", {"sato"});
    Reply r = okReply(send(gw, c));
    Element* user = r.at("base:BaseGetUsersByLoginNameResponse/returns/user");
    ASSERT_NE(nullptr, user);
    EXPECT_EQ("1", user->getAttribute("key"));
    EXPECT_EQ("sato", user->getAttribute("login_name"));
    EXPECT_EQ("佐藤 一郎", user->getAttribute("name"));
    EXPECT_EQ("sato", gw.administrators());
    // The answer element's prefix is bound to the namespace the request used.
    EXPECT_EQ(kNsHost + "/base/2008", r.at("base:BaseGetUsersByLoginNameResponse")->namespaceURI());
}

TEST_F(StandinTest, WrongPasswordOrUnknownLoginIsFault19108InA200Answer) {
    // Three cases: wrong password, unknown login, and an empty password.
    for (auto account : {std::make_pair("sato", "wrong"), std::make_pair("nobody", "sato-pass"),
                         std::make_pair("sato", "")}) {
        Call c;
        c.login = account.first;
        c.password = account.second;
        c.params = list("login_name", {c.login});
        HttpAnswer a = send(gw, c);
        EXPECT_EQ(200, a.status);
        Reply r(a.body);
        // Authentication failures come back as fault code 19108 inside a 200 answer, not as an
        // HTTP error.
        EXPECT_EQ("19108", r.faultCode()) << account.first << "/" << account.second;
        EXPECT_FALSE(r.diagnosis().empty());
        EXPECT_EQ(nullptr, r.at("base:BaseGetUsersByLoginNameResponse"));
    }
}

TEST_F(StandinTest, UsersByIdGivesKnownUsersInRequestOrderWithTheirOrganizations) {
    Call c;
    c.action = "BaseGetUsersById";
    // Id 99 is unknown and must be dropped without a fault, while the others keep the request's
    // order: 3, 5, 4.
    c.params = list("user_id", {"3", "99", "5", "4"});
    Reply r = okReply(send(gw, c));
    EXPECT_EQ((std::vector<std::string>{"3", "5", "4"}),
              r.childAttributes("base:BaseGetUsersByIdResponse/returns", "key"));
    EXPECT_EQ((std::vector<std::string>{"田中 十蔵", "来客 用", "高橋 表ソ能"}),
              r.childAttributes("base:BaseGetUsersByIdResponse/returns", "name"));
    // tanaka is in two organizations, guest in none
    EXPECT_EQ((std::vector<std::string>{"2", "3"}),
              r.childAttributes("base:BaseGetUsersByIdResponse/returns/user[@key='3']", "id"));
    // User 5 belongs to no organization, so its user element has no child elements.
    EXPECT_TRUE(r.childAttributes("base:BaseGetUsersByIdResponse/returns/user[@key='5']", "id").empty());
}

TEST_F(StandinTest, VersionsAndOrganizationsAnswerTheIdsTheClientReads) {
    struct Case {
        std::string action;
        ParamFn params;
        std::string returnsPath;
        std::string attribute;
        std::vector<std::string> expected;
    } cases[] = {
        {"BaseGetUserVersions", nullptr, "base:BaseGetUserVersionsResponse/returns", "id", {"1", "2", "3", "4", "5"}},
        {"BaseGetOrganizationVersions", nullptr, "base:BaseGetOrganizationVersionsResponse/returns", "id",
         {"1", "2", "3"}},
        {"BaseGetOrganizationsById", list("organization_id", {"3", "1", "2"}),
         "base:BaseGetOrganizationsByIdResponse/returns", "key", {"3", "1", "2"}},
        {"BaseGetOrganizationsById", list("organization_id", {"2"}),
         "base:BaseGetOrganizationsByIdResponse/returns/organization/members", "id", {"2", "3"}},
        {"BaseGetOrganizationsById", list("organization_id", {"3"}),
         "base:BaseGetOrganizationsByIdResponse/returns/organization/members", "id", {"3", "4"}},
    };
    // Each case gets its own default Call, so a case's params do not leak into the next one.
    for (const auto& k : cases) {
        Call c;
        c.action = k.action;
        c.params = k.params;
        Reply r = okReply(send(gw, c));
        EXPECT_EQ(k.expected, r.childAttributes(k.returnsPath, k.attribute)) << k.action << " " << k.returnsPath;
    }
    Call c;
    c.action = "BaseGetOrganizationsById";
    c.params = list("organization_id", {"2"});
    Reply r = okReply(send(gw, c));
    Element* org = r.at("base:BaseGetOrganizationsByIdResponse/returns/organization");
    ASSERT_NE(nullptr, org);
    EXPECT_EQ("営業部", org->getAttribute("name"));
    EXPECT_EQ("1", org->getAttribute("parent_organization"));
}

TEST_F(StandinTest, RequestsTheGroupwareWouldNotAcceptAreRefused) {
    struct Case {
        const char* what;
        std::function<void(Call&)> change;
        std::string actionHeader;  // empty: the call's action
        std::string expectedCode;
    } cases[] = {
        {"action header differs", nullptr, "BaseGetUsersById", "10004"},
        {"page of another service", [](Call& c) { c.page = "PApiMessage"; }, "", "10004"},
        {"namespace of another service", [](Call& c) { c.nsPath = "/schedule/2008"; }, "", "10004"},
        {"action the stand-in does not know", [](Call& c) { c.action = "BaseGetCalendarEvents"; }, "", "10004"},
        {"expired timestamp", [](Call& c) { c.created -= 2 * 86400; }, "", "10003"},
        {"Expires not a day after Created", [](Call& c) { c.lifetime = 3600; }, "", "10003"},
        {"Created in the future", [](Call& c) { c.created += 3600; }, "", "10003"},
        {"parameters inherits the action namespace", [](Call& c) { c.parametersXmlnsEmpty = false; }, "", "10005"},
        {"unknown parameter", [](Call& c) { c.params = list("loginName", {"sato"}); }, "", "10005"},
        {"wrong password before anything else", [](Call& c) { c.password = "x"; }, "", "19108"},
    };
    for (const auto& k : cases) {
        Call c;
        c.params = list("login_name", {"sato"});
        if (k.change) k.change(c);
        // Posts directly instead of through send, so the action header can differ from the action
        // in the body.
        HttpAnswer a = gw.post(gw.soapTarget(c.page), envelope(c),
                               soapHeaders(k.actionHeader.empty() ? c.action : k.actionHeader));
        EXPECT_EQ(200, a.status) << k.what;
        EXPECT_EQ(k.expectedCode, Reply(a.body).faultCode()) << k.what << "\n" << a.body;
    }

    // Not SOAP at all, or without the security header.
    Call c;
    auto headers = soapHeaders(c.action);
    // A body that is not XML gives 10001.
    EXPECT_EQ("10001", Reply(gw.post(gw.soapTarget(), "<not-closed>", headers).body).faultCode());
    std::string noSecurity = envelope(c);
    // Cuts the Security element out of the header: from the start of "<Security" to the end of
    // "</Security>", 11 characters past where that closing tag starts.
    noSecurity.replace(noSecurity.find("<Security"), noSecurity.find("</Security>") + 11 - noSecurity.find("<Security"), "");
    // A valid envelope without the security header gives 10002.
    EXPECT_EQ("10002", Reply(gw.post(gw.soapTarget(), noSecurity, headers).body).faultCode());
    auto textHeaders = headers;
    // Index 1 is Content-Type; the text/xml type of SOAP 1.1 gets the same 10001 as a body that is
    // not SOAP.
    textHeaders[1].second = "text/xml";
    EXPECT_EQ("10001", Reply(gw.post(gw.soapTarget(), envelope(c), textHeaders).body).faultCode());

    // Outside the groupware's CGI program the web server answers.
    EXPECT_EQ(404, gw.post("/scripts/other/tev.exe?page=PApiBase", envelope(c), headers).status);
    // A GET to the SOAP target is expected to give 405.
    EXPECT_EQ(405, gw.get(gw.soapTarget()).status);
}

TEST_F(StandinTest, MessageCreationIsRecordedAndUnknownAddresseesAreRefused) {
    // Returns a ParamFn that adds one create_thread request whose thread has a single addressee
    // with the given user id.
    auto thread = [](const std::string& addressee) {
        return [addressee](Document* doc, Element* parameters) {
            Element* create = add(doc, parameters, "create_thread");
            Element* t = add(doc, create, "thread");
            t->setAttribute("id", "-1");
            t->setAttribute("version", "-1");
            t->setAttribute("subject", "Palomine 設定画面にアクセスしてください");
            t->setAttribute("confirm", "false");
            t->setAttribute("snapshot", "false");
            t->setAttribute("is_draft", "false");
            Element* a = add(doc, t, "addressee");
            a->setAttribute("user_id", addressee);
            a->setAttribute("name", "鈴木 花子");
            a->setAttribute("deleted", "false");
            a->setAttribute("confirmed", "false");
            Element* content = add(doc, t, "content");
            // Newline, angle brackets, ampersand and quotes must survive escaping and come back
            // unchanged in the recorded message.
            content->setAttribute("body", "一行目\n<二行目> & \"三\"");
            content->setAttribute("html_body", "");
        };
    };
    Call c;
    c.action = "MessageCreateThreads";
    c.nsPath = "/message/2008";
    c.page = "PApiMessage";
    c.params = thread("2");
    Reply r = okReply(send(gw, c));
    EXPECT_NE(nullptr, r.at("message:MessageCreateThreadsResponse/returns/thread"));

    // Addressee 99 is unknown; the call is refused with 10005 and, as the later size check shows,
    // is not recorded.
    c.params = thread("99");
    EXPECT_EQ("10005", Reply(send(gw, c).body).faultCode());

    auto messages = gw.messages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ("sato", messages[0].senderLoginName);
    EXPECT_EQ("1", messages[0].senderId);
    EXPECT_EQ("Palomine 設定画面にアクセスしてください", messages[0].thread["subject"]);
    ASSERT_EQ(1u, messages[0].addressees.size());
    EXPECT_EQ("2", messages[0].addressees[0]["user_id"]);
    EXPECT_EQ("一行目\n<二行目> & \"三\"", messages[0].content["body"]);
}

TEST_F(StandinTest, RecordsEachRequestAsReceived) {
    Call c;
    c.params = list("login_name", {"sato"});
    const std::string body = envelope(c);
    // soapTarget() with no page is expected to address PApiBase, as the recorded query shows.
    gw.post(gw.soapTarget(), body, soapHeaders(c.action));
    auto requests = gw.requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("POST", requests[0].method);
    EXPECT_EQ("/scripts/pvtev/tev.exe", requests[0].path);
    EXPECT_EQ("page=PApiBase", requests[0].query);
    // Header lookup by name ignores case: the client sent "action" and "User-Agent".
    EXPECT_EQ("BaseGetUsersByLoginName", requests[0].header("ACTION"));
    EXPECT_EQ("palomine/1.02.1", requests[0].header("user-agent"));
    // The body is recorded byte for byte, XML declaration and pretty printing included.
    EXPECT_EQ(body, requests[0].body);
    gw.clearRequests();
    EXPECT_TRUE(gw.requests().empty());
}

TEST_F(StandinTest, ScriptedFaultHitsOnlyTheNamedActionAndOnlyOnce) {
    // One fault 19108, used only by the first BaseGetUsersById call.
    gw.queueFault("19108", 1, "BaseGetUsersById");
    Call auth;
    auth.params = list("login_name", {"sato"});
    Call byId;
    byId.action = "BaseGetUsersById";
    byId.params = list("user_id", {"1"});

    okReply(send(gw, auth));  // another action: not touched
    EXPECT_EQ("19108", Reply(send(gw, byId).body).faultCode());
    okReply(send(gw, byId));  // used up
}

TEST_F(StandinTest, ScriptedTransportFailures) {
    Call c;
    c.params = list("login_name", {"sato"});

    // Status 500 for the next call, with a 19108 fault in its body.
    gw.queueHttpStatus(500, 1, "", "19108");
    HttpAnswer a = send(gw, c);
    EXPECT_EQ(500, a.status);
    EXPECT_EQ("19108", Reply(a.body).faultCode());  // a fault body that the client must not read

    // With only a status, the next answer gets that status.
    gw.queueHttpStatus(503);
    EXPECT_EQ(503, send(gw, c).status);

    gw.queueMalformed();
    a = send(gw, c);
    EXPECT_EQ(200, a.status);
    // The answer is still 200, but its body does not parse.
    EXPECT_THROW(Reply{a.body}, Poco::Exception);

    // The delay is in milliseconds; the next answer arrives no sooner than 300 ms later, and
    // normally.
    gw.queueDelay(300);
    auto start = std::chrono::steady_clock::now();
    okReply(send(gw, c));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    gw.queueClose();
    // The connection is closed without an answer, so the post itself throws.
    EXPECT_THROW(send(gw, c), Poco::Exception);

    // A count of -1 keeps the fault for every call until reset clears it.
    gw.queueFault("12345", -1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ("12345", Reply(send(gw, c).body).faultCode());
    gw.reset();
    okReply(send(gw, c));

    // The control call rejects an unknown action and a delay without "ms".
    EXPECT_THROW(gw.control("{\"action\":\"explode\"}"), std::runtime_error);
    EXPECT_THROW(gw.control("{\"action\":\"delay\"}"), std::runtime_error);  // no "ms"
}

TEST_F(StandinTest, PasswordChangeRefusesTheOldPasswordUntilReset) {
    // Replaces suzuki's password until reset restores the starting data.
    gw.setPassword("suzuki", "new-pass");
    Call c;
    c.login = "suzuki";
    c.password = "suzuki-pass";
    c.params = list("login_name", {"suzuki"});
    EXPECT_EQ("19108", Reply(send(gw, c).body).faultCode());
    c.password = "new-pass";
    okReply(send(gw, c));

    gw.reset();
    EXPECT_EQ("19108", Reply(send(gw, c).body).faultCode());
    c.password = "suzuki-pass";
    okReply(send(gw, c));
    // Changing the password of an unknown login throws.
    EXPECT_THROW(gw.setPassword("nobody", "x"), std::runtime_error);
}

TEST(StandinStart, GeneratedUsersForBenchmarks) {
    testsupport::StandinOptions o;
    o.generateUsers = 1000;
    StandinServer gw(o);
    Call c;
    c.action = "BaseGetUserVersions";
    // 1000 generated users plus the 5 built-in ones give 1005 version ids.
    EXPECT_EQ(1005u, Reply(send(gw, c).body).childAttributes("base:BaseGetUserVersionsResponse/returns", "id").size());
    c = Call();
    // The generated logins are numbered up to 1000, each with a matching password.
    c.login = "genuser1000";
    c.password = "genpass1000";
    c.params = list("login_name", {"genuser1000"});
    okReply(send(gw, c));
}

TEST(StandinStart, BadDataFileStopsTheStart) {
    testsupport::TempDir dir;
    // The only user refers to organization 9, which the file does not define; the start is
    // expected to throw.
    testsupport::writeFile(dir / "bad.json", R"({"users":[{"id":"1","login_name":"a","password":"p","name":"A",
        "organizations":["9"]}]})");
    testsupport::StandinOptions o;
    o.dataFile = dir / "bad.json";
    EXPECT_THROW(StandinServer{o}, std::runtime_error);
}

// HTTPS with the test authority: a client that trusts it and checks the host name gets through;
// one that does not trust it is stopped in the handshake.
TEST(StandinHttps, ServesWithACertificateOfTheTestAuthority) {
    testsupport::TempDir dir;
    auto certs = testsupport::makeTestCertificates(dir.path());
    testsupport::StandinOptions o;
    o.certFile = certs.serverCertFile;
    o.keyFile = certs.serverKeyFile;
    StandinServer gw(o);
    // Given a certificate and key, the server is expected to serve HTTPS on 127.0.0.1.
    EXPECT_EQ(0u, gw.baseUrl().find("https://127.0.0.1:"));

    // Paired with uninitializeSSL at the end of the test.
    Poco::Net::initializeSSL();
    Call c;
    c.params = list("login_name", {"sato"});
    const std::string body = envelope(c);
    auto exchange = [&](const std::string& caFile, const std::string& host) {
        // Client context trusting only caFile, with strict peer checks, a chain depth of 9, and
        // the system's default authorities not loaded, so trust comes from caFile alone.
        Poco::Net::Context::Ptr context =
            new Poco::Net::Context(Poco::Net::Context::CLIENT_USE, "", "", caFile, Poco::Net::Context::VERIFY_STRICT, 9,
                                   false, "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
        Poco::Net::HTTPSClientSession session(host, static_cast<Poco::UInt16>(gw.port()), context);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, gw.soapTarget(),
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        for (const auto& h : soapHeaders(c.action)) request.set(h.first, h.second);
        // With the content length set, the server knows where the body ends.
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        session.sendRequest(request) << body;
        Poco::Net::HTTPResponse response;
        std::string answer;
        // The body is read whatever the status; Reply decides whether it holds the expected
        // answer.
        Poco::StreamCopier::copyToString(session.receiveResponse(response), answer);
        return answer;
    };
    for (const char* host : {"127.0.0.1", "localhost"}) {
        Reply r(exchange(certs.caCertFile, host));
        EXPECT_NE(nullptr, r.at("base:BaseGetUsersByLoginNameResponse/returns/user")) << host;
    }
    // An empty CA file trusts no authority, so the handshake fails and the exchange throws.
    EXPECT_THROW(exchange("", "127.0.0.1"), Poco::Exception);
    // The control calls of the test support work over HTTPS as well.
    gw.queueFault("19108");
    // Two requests: the two successful exchanges; the failed handshake sent nothing, and the
    // control call is not counted.
    EXPECT_EQ(2u, gw.requests().size());
    Poco::Net::uninitializeSSL();
}

}  // namespace

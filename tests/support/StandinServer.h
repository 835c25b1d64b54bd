#pragma once
// Starts the stand-in groupware `palvex-standin` for a test: on 127.0.0.1, on a free port, with
// a given data file; waits until it answers; gives its addresses, scripts its failures through
// its control endpoint, reads what it received, and stops it when the object goes.
//
//   testsupport::StandinServer gw;                      // demo data, HTTP
//   gw.baseUrl()                 -> "http://127.0.0.1:40123"  (HOST_URI for the client)
//   gw.queueFault("19108");      // the next groupware request is refused
//   gw.requests()                // what the client sent
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ServerProcess.h"

namespace testsupport {

struct StandinOptions {
    std::string dataFile;       // empty: the demo data (standin/demo-data.json)
    int generateUsers = 0;      // extra users genuser1.. / genpass1..
    std::string certFile;       // both set: HTTPS
    std::string keyFile;
    std::string basicAuth;      // "user:password": the server asks for HTTP basic authentication
    std::string basePath;       // empty: "/scripts/pvtev"
    std::string namespaceHost;  // empty: any host in the service namespaces
    std::string program;        // empty: $PALVEX_STANDIN, else the stand-in of this build tree
    bool verbose = false;       // the stand-in logs one line per request on standard error
};

// One request that the stand-in received on its groupware side.
struct StandinRequest {
    std::string method;
    std::string uri;    // path and query as sent
    std::string path;
    std::string query;  // raw query text
    std::string body;
    std::map<std::string, std::string> headers;  // names as sent
    // Header value by case-insensitive name; empty when absent.
    std::string header(const std::string& name) const;
};

// One message thread created through the message service.
struct StandinMessage {
    std::string threadId;
    std::string senderId;         // groupware user id of the account the request was sent as
    std::string senderLoginName;
    std::map<std::string, std::string> thread;                    // attributes of `thread`
    std::vector<std::map<std::string, std::string>> addressees;  // attributes of each `addressee`
    std::map<std::string, std::string> content;                   // attributes of `content`
};

struct HttpAnswer {
    int status = 0;
    std::string reason;
    std::string contentType;
    std::string body;
};

class StandinServer {
public:
    explicit StandinServer(StandinOptions options = StandinOptions());
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    int port() const { return _port; }
    bool secure() const { return !_options.certFile.empty(); }
    std::string host() const { return "127.0.0.1"; }
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT": the groupware address (HOST_URI).
    std::string baseUrl() const;
    // The groupware CGI request target for a service page: "/scripts/pvtev/tev.exe?page=PApiBase".
    std::string soapTarget(const std::string& page = "PApiBase") const;

    // Scripted behaviour of the next `count` groupware requests (-1: every one until reset),
    // optionally only of requests whose "action" header is `soapAction`.
    void queueFault(const std::string& code, int count = 1, const std::string& soapAction = std::string(),
                    const std::string& diagnosis = std::string());
    // An HTTP error answer; with a fault code its body is a SOAP fault with that code.
    void queueHttpStatus(int status, int count = 1, const std::string& soapAction = std::string(),
                         const std::string& faultCode = std::string());
    void queueMalformed(int count = 1, const std::string& soapAction = std::string());
    void queueDelay(long milliseconds, int count = 1, const std::string& soapAction = std::string());
    void queueClose(int count = 1, const std::string& soapAction = std::string());

    void setPassword(const std::string& loginName, const std::string& password);
    void clearRequests();
    void reset();  // no scripted behaviour, no recorded requests or messages, passwords as loaded
    // Sends a raw JSON control command; throws std::runtime_error when the stand-in refuses it.
    void control(const std::string& jsonCommand) const;

    std::vector<StandinRequest> requests() const;
    // The login names that the data lists as administrators, comma-separated (the demo: "sato"),
    // as the web program's ADMINISTRATORS setting would hold them.
    std::string administrators() const;
    std::vector<StandinMessage> messages() const;

    // Plain HTTP(S) exchanges with the stand-in (no certificate check), for control calls and
    // for tests that speak to it by hand.
    HttpAnswer post(const std::string& target, const std::string& body,
                    const std::vector<std::pair<std::string, std::string>>& headers = {}) const;
    HttpAnswer get(const std::string& target) const;

    // The stand-in program and demo data of this build tree.
    static std::string defaultProgram();
    static std::string demoDataFile();

private:
    StandinOptions _options;
    ServerProcess _process;
    int _port = 0;
};

// A test certificate authority and a server certificate signed by it, made with the `openssl`
// command in `dir`. The server certificate names `commonName` and the subject alternative names
// (each "DNS:name" or "IP:address").
struct TestCertificates {
    std::string caCertFile;
    std::string serverCertFile;
    std::string serverKeyFile;
};
TestCertificates makeTestCertificates(const std::string& dir, const std::string& commonName = "127.0.0.1",
                                      const std::vector<std::string>& altNames = {"DNS:localhost",
                                                                                  "IP:127.0.0.1"});

}  // namespace testsupport

#pragma once
// The stand-in's HTTP side: the groupware's CGI path, and the control endpoints below
// "/_standin/" that tests use to script failures, change passwords and read what was received.
//
//   POST /_standin/control   JSON command (see standin/README.md)
//   GET  /_standin/requests  the received groupware requests: method, uri, path, query, headers, body
//   GET  /_standin/messages  the message threads created through MessageCreateThreads
//   GET  /_standin/data      users and organizations (without passwords)
//   GET  /_standin/health    {"result":"ok"}
#include "standin/core/Groupware.h"

#include <picojson.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace Poco {
namespace Net {
class HTTPServer;
}
}  // namespace Poco

namespace standin {

// One scripted behaviour for the next matching request(s).
struct Rule {
    enum class Kind { Fault, HttpStatus, Malformed, Delay, Close };
    Kind kind = Kind::Fault;
    int count = 1;           // requests it applies to; -1: every matching request until reset
    std::string soapAction;  // empty: any request; otherwise only requests with this "action" header
    std::string code;        // Fault, and HttpStatus with a fault body
    std::string diagnosis;   // Fault
    int status = 500;        // HttpStatus
    long delayMs = 0;        // Delay (the request is then answered normally)
};

// Parses one control command; throws std::invalid_argument with a readable message.
// Only rule commands give a rule; the others are carried out by the server.
Rule parseRule(const picojson::object& command);

class Control {
public:
    void add(const Rule& rule);
    // The first rule that applies to a request with this action, used up by one request.
    bool take(const std::string& soapAction, Rule& out);
    void clearRules();

    void record(picojson::object request);
    picojson::value requests() const;
    void clearRequests();

    // Waits `ms` milliseconds; returns false early when the server is stopping.
    bool pause(long ms);
    // Wakes every pause: the server is stopping.
    void stopping();

private:
    mutable std::mutex _mutex;
    std::condition_variable _stopped;
    bool _stopping = false;
    std::deque<Rule> _rules;
    picojson::array _requests;
};

struct ServerOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 0;  // 0: a free port
    std::string certFile;     // both set: HTTPS
    std::string keyFile;
    std::string basicAuth;    // "user:password"; empty: no basic authentication asked
    bool verbose = false;     // one line per request on standard error
    size_t maxBody = 8 * 1024 * 1024;
};

class Server {
public:
    Server(Groupware& groupware, ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void start();  // throws Poco::Exception when the socket or the certificate cannot be used
    void stop();
    unsigned short port() const { return _port; }
    bool secure() const { return !_options.certFile.empty(); }

private:
    Groupware& _groupware;
    ServerOptions _options;
    Control _control;
    std::unique_ptr<Poco::Net::HTTPServer> _server;
    unsigned short _port = 0;
};

}  // namespace standin

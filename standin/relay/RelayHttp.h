#pragma once
// The relay stand-in's HTTP side.
//
//   GET  /oauth/palvex?state=S           consent page naming the callback address (400 for a bad state)
//   POST /oauth/palvex/decision          form: state, decision=grant|deny -> 302 to callback&token=…
//   GET  /oauth/palvex/decision?…        the same, for clients that do not post
//   GET  /_relay/issued                  the answers given, oldest first (JSON list)
//   POST /_relay/control                 {"action":"token_form","form":"not-json","count":1} | {"action":"reset"}
//   GET  /_relay/health                  {"result":"ok"}
#include "standin/relay/RelayWire.h"

#include <picojson.h>

#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>

namespace Poco {
namespace Net {
class HTTPServer;
}
}  // namespace Poco

namespace relay {

struct Options {
    std::string host = "127.0.0.1";
    unsigned short port = 0;  // 0: a free port
    std::string keyText;      // OAUTH_CIPHER_KEY, at least 16 bytes
    TokenForm defaultForm = TokenForm::Normal;
    bool verbose = false;     // one line per request on standard error (never a state or token)
};

// What the relay shares between its request threads: the token forms queued by tests and the
// answers it gave.
class Book {
public:
    explicit Book(TokenForm defaultForm);
    // The form of the next answer: a queued one (used up) or the default.
    TokenForm nextForm();
    // Queues `form` for the next `count` answers (-1: every answer until reset).
    void queue(TokenForm form, int count);
    void reset();
    void record(const Issued& issued);
    picojson::value issued() const;
    std::mt19937_64& random() { return _random; }  // used under lock()
    std::mutex& mutex() { return _mutex; }

private:
    mutable std::mutex _mutex;
    TokenForm _defaultForm;
    TokenForm _queuedForm = TokenForm::Normal;
    int _queuedCount = 0;
    std::deque<Issued> _issued;
    std::mt19937_64 _random;
};

class Server {
public:
    explicit Server(Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void start();  // throws Poco::Exception when the socket cannot be used
    void stop();
    unsigned short port() const { return _port; }

private:
    Options _options;
    Book _book;
    std::unique_ptr<Poco::Net::HTTPServer> _server;
    unsigned short _port = 0;
};

}  // namespace relay

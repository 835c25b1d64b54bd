#include "standin/relay/RelayHttp.h"
#include "standin/common/StandinProgram.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <iostream>
#include <map>
#include <stdexcept>

namespace relay {

namespace {

using Poco::Net::HTTPRequest;
using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

// A larger body is answered 413 before any routing, whatever the path.
const size_t kMaxBody = 64 * 1024;
// The history keeps the newest 100 entries. The oldest is dropped first.
const size_t kIssuedKept = 100;
const char* const kHtml = "text/html; charset=UTF-8";
const char* const kJson = "application/json; charset=utf-8";

// Every response built here is marked no-store, and the body is sent in one buffer.
void send(HTTPServerResponse& resp, HTTPResponse::HTTPStatus status, const std::string& contentType,
          const std::string& body) {
    resp.setStatusAndReason(status);
    resp.setContentType(contentType);
    resp.set("Cache-Control", "no-store");
    resp.sendBuffer(body.data(), body.size());
}

void sendJson(HTTPServerResponse& resp, HTTPResponse::HTTPStatus status, const picojson::value& v) {
    send(resp, status, kJson, v.serialize());
}

// Gives {"result":"ok"} or, for example, {"result":"ng","error":"..."}. The error key is left out
// when the error is empty.
picojson::value result(const std::string& text, const std::string& error = std::string()) {
    picojson::object o;
    o["result"] = picojson::value(text);
    if (!error.empty()) o["error"] = picojson::value(error);
    return picojson::value(o);
}

picojson::value issuedJson(const Issued& i) {
    picojson::object o;
    o["decision"] = picojson::value(i.decision);
    o["form"] = picojson::value(i.form);
    o["callback"] = picojson::value(i.callback);
    o["location"] = picojson::value(i.location);
    o["token"] = picojson::value(i.token);
    o["token_json"] = picojson::value(i.tokenJson);
    o["access_token"] = picojson::value(i.accessToken);
    o["token_type"] = picojson::value(i.tokenType);
    o["refresh_token"] = picojson::value(i.refreshToken);
    // picojson keeps every number as a double, so the integer is converted.
    o["expires_in"] = picojson::value(static_cast<double>(i.expiresIn));
    return picojson::value(o);
}

class Handler : public Poco::Net::HTTPRequestHandler {
public:
    Handler(Book& book, const Options& options) : _book(book), _options(options) {}

    // When an exception comes after the response was already sent, nothing more is written and
    // only the logged status becomes 500.
    void handleRequest(HTTPServerRequest& req, HTTPServerResponse& resp) override {
        int status = 0;
        std::string path;
        try {
            status = dispatch(req, resp, path);
        } catch (const std::exception& e) {
            if (!resp.sent()) send(resp, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "text/plain; charset=utf-8",
                                   std::string("relay stand-in error: ") + e.what() + "\n");
            status = 500;
        }
        // The path only: the query carries the state, and the state must not be logged.
        if (_options.verbose)
            std::cerr << "oauth-relay-standin: " << req.getMethod() << " " << path << " -> " << status << std::endl;
    }

private:
    // Returns the status for the log line. The path is filled in first so the log shows it even
    // when a later step throws.
    int dispatch(HTTPServerRequest& req, HTTPServerResponse& resp, std::string& path) {
        const std::string& uri = req.getURI();
        const size_t q = uri.find('?');
        path = uri.substr(0, q);
        const std::string query = q == std::string::npos ? std::string() : uri.substr(q + 1);
        const std::string& method = req.getMethod();

        std::string body;
        if (!standin_common::readBody(req.stream(), kMaxBody, body)) {
            // The connection is not reused after an oversized body.
            resp.setKeepAlive(false);
            send(resp, HTTPResponse::HTTP_REQUESTENTITYTOOLARGE, "text/plain; charset=utf-8", "too large\n");
            return 413;
        }

        // Health answers any method.
        if (path == "/_relay/health") {
            sendJson(resp, HTTPResponse::HTTP_OK, result("ok"));
            return 200;
        }
        if (path == "/_relay/issued" && method == HTTPRequest::HTTP_GET) {
            sendJson(resp, HTTPResponse::HTTP_OK, _book.issued());
            return 200;
        }
        if (path == "/_relay/control" && method == HTTPRequest::HTTP_POST) return control(resp, body);

        std::map<std::string, std::string> params;
        bool paramsOk = parseQuery(query, params);
        const bool form = method == HTTPRequest::HTTP_POST &&
                          req.getContentType().find("application/x-www-form-urlencoded") != std::string::npos;
        // The body is parsed even when the query failed, so parameters from both reach the map.
        // paramsOk stays false if either parse failed. The substring match lets a charset
        // parameter follow the type.
        if (form) paramsOk = parseQuery(body, params) && paramsOk;

        if (path == "/oauth/palvex" && method == HTTPRequest::HTTP_GET) {
            if (!paramsOk) return badRequest(resp, "パラメータを読めません。", "the parameters cannot be read.");
            // operator[] yields an empty string for a missing state, and openState alone judges
            // it. The raw state is passed on to the consent page.
            const OpenedState opened = openState(_options.keyText, params["state"]);
            if (!opened.ok()) return badRequest(resp, opened.problemJa, opened.problem);
            send(resp, HTTPResponse::HTTP_OK, kHtml, consentPage(opened.callback, params["state"]));
            return 200;
        }
        if (path == "/oauth/palvex/decision" &&
            (method == HTTPRequest::HTTP_GET || method == HTTPRequest::HTTP_POST)) {
            if (!paramsOk) return badRequest(resp, "パラメータを読めません。", "the parameters cannot be read.");
            const OpenedState opened = openState(_options.keyText, params["state"]);
            if (!opened.ok()) return badRequest(resp, opened.problemJa, opened.problem);
            const std::string& decision = params["decision"];
            // The match is exact and case-sensitive, so "Grant" is rejected.
            if (decision != "grant" && decision != "deny")
                return badRequest(resp, "decision は grant か deny です。", "decision must be grant or deny.");
            Issued issued;
            {
                // One lock spans nextForm, issue and record. A queued count is then used up and
                // recorded together with the result it shaped, even with parallel requests.
                std::lock_guard<std::mutex> lock(_book.mutex());
                issued = issue(_options.keyText, opened.callback, decision == "grant", _book.nextForm(),
                               _book.random());
                _book.record(issued);
            }
            // no-store is set here because redirect sends the response at once.
            resp.set("Cache-Control", "no-store");
            resp.redirect(issued.location, HTTPResponse::HTTP_FOUND);
            return 302;
        }
        // Unknown paths, and known paths with another method (for example GET /_relay/control),
        // end here.
        send(resp, HTTPResponse::HTTP_NOT_FOUND, "text/plain; charset=utf-8", "not found\n");
        return 404;
    }

    int badRequest(HTTPServerResponse& resp, const std::string& reasonJa, const std::string& reasonEn) {
        send(resp, HTTPResponse::HTTP_BAD_REQUEST, kHtml,
             errorPage("認証を開始できません", "Authorisation cannot start", reasonJa, reasonEn));
        return 400;
    }

    int control(HTTPServerResponse& resp, const std::string& body) {
        picojson::value v;
        const std::string err = picojson::parse(v, body);
        if (!err.empty() || !v.is<picojson::object>()) {
            sendJson(resp, HTTPResponse::HTTP_BAD_REQUEST, result("ng", "the command is not a JSON object"));
            return 400;
        }
        const picojson::object& o = v.get<picojson::object>();
        // An absent or non-string key reads as empty, so a missing action is reported as unknown
        // action "".
        auto text = [&](const std::string& key) {
            auto it = o.find(key);
            return it != o.end() && it->second.is<std::string>() ? it->second.get<std::string>() : std::string();
        };
        const std::string action = text("action");
        // The lock is held for the whole command, so no decision sees a half-applied change.
        std::lock_guard<std::mutex> lock(_book.mutex());
        if (action == "reset") {
            _book.reset();
        } else if (action == "token_form") {
            TokenForm tokenForm;
            if (!tokenFormFromName(text("form"), tokenForm)) {
                sendJson(resp, HTTPResponse::HTTP_BAD_REQUEST, result("ng", "unknown form \"" + text("form") + "\""));
                return 400;
            }
            int count = 1;
            auto it = o.find("count");
            if (it != o.end()) {
                // count must be -1 or between 1 and 1000000. 0, -2 and 1000001 are rejected, and
                // 2.5 passes and is truncated to 2.
                if (!it->second.is<double>() || (it->second.get<double>() < 1 && it->second.get<double>() != -1) ||
                    it->second.get<double>() > 1000000) {
                    sendJson(resp, HTTPResponse::HTTP_BAD_REQUEST, result("ng", "count must be -1 or 1 to 1000000"));
                    return 400;
                }
                count = static_cast<int>(it->second.get<double>());
            }
            _book.queue(tokenForm, count);
        } else {
            sendJson(resp, HTTPResponse::HTTP_BAD_REQUEST, result("ng", "unknown action \"" + action + "\""));
            return 400;
        }
        sendJson(resp, HTTPResponse::HTTP_OK, result("ok"));
        return 200;
    }

    Book& _book;
    const Options& _options;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    Factory(Book& book, const Options& options) : _book(book), _options(options) {}
    // Poco takes ownership of each returned handler and deletes it after the request.
    Poco::Net::HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override {
        return new Handler(_book, _options);
    }

private:
    Book& _book;
    const Options& _options;
};

}  // namespace

Book::Book(TokenForm defaultForm) : _defaultForm(defaultForm), _random(std::random_device{}()) {}

// The caller must hold the mutex. With queue(f, 2) the next calls give f, f, then the default.
// With -1 the count never changes, so f is returned until reset or the next queue.
TokenForm Book::nextForm() {
    if (_queuedCount == 0) return _defaultForm;
    if (_queuedCount > 0) --_queuedCount;
    return _queuedForm;
}

// Replaces any earlier queued form and count entirely.
void Book::queue(TokenForm form, int count) {
    _queuedForm = form;
    _queuedCount = count;
}

// Clears the queue and the history. The default form stays as constructed.
void Book::reset() {
    _queuedCount = 0;
    _issued.clear();
}

// The caller holds the mutex. Recording a 101st entry drops the oldest.
void Book::record(const Issued& issued) {
    _issued.push_back(issued);
    while (_issued.size() > kIssuedKept) _issued.pop_front();
}

picojson::value Book::issued() const {
    // Locks by itself, so it must be called without the (non-recursive) mutex held, as dispatch
    // does.
    std::lock_guard<std::mutex> lock(_mutex);
    picojson::array list;
    for (const auto& i : _issued) list.push_back(issuedJson(i));
    return picojson::value(list);
}

// _book reads _options.defaultForm, so _options must already be constructed, which depends on
// member declaration order. A short key fails before any socket is opened.
Server::Server(Options options) : _options(std::move(options)), _book(_options.defaultForm) {
    if (_options.keyText.size() < 16) throw std::invalid_argument("the cipher key text needs at least 16 bytes");
}

Server::~Server() { stop(); }

void Server::start() {
    Poco::Net::SocketAddress address(_options.host, _options.port);
    // Binds with a backlog of 64. The port is read back from the socket, so a request for port 0
    // yields the port the system chose.
    Poco::Net::ServerSocket socket(address, 64);
    _port = socket.address().port();
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(true);
    params->setMaxThreads(8);
    params->setMaxQueued(64);
    params->setTimeout(Poco::Timespan(30, 0));
    params->setServerName("Palomine authorisation relay stand-in");
    // The server takes ownership of the Factory. Handlers run on up to 8 threads, with 64
    // connections queued and a 30-second timeout.
    _server.reset(new Poco::Net::HTTPServer(new Factory(_book, _options), socket, params));
    _server->start();
}

void Server::stop() {
    if (_server) {
        // stopAll(true) also aborts open connections. Resetting the pointer makes a second stop,
        // such as the one from the destructor, do nothing.
        _server->stopAll(true);
        _server.reset();
    }
}

}  // namespace relay

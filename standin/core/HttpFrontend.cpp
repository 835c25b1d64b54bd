#include "standin/core/HttpFrontend.h"
#include "standin/common/StandinProgram.h"

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/URI.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace standin {

namespace {

using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

const std::string kControlPrefix = "/_standin/";
const char* const kSoapContentType = "application/soap+xml; charset=utf-8";

// Missing or null keys give an empty text, or throw invalid_argument when required; command turns
// that into a 400. Numbers are truncated to integer text, so {"code": 19108} gives "19108", and
// 2.9 gives "2".
std::string textMember(const picojson::object& o, const std::string& key, bool required) {
    auto it = o.find(key);
    if (it == o.end() || it->second.is<picojson::null>()) {
        if (required) throw std::invalid_argument("\"" + key + "\" is missing");
        return std::string();
    }
    if (it->second.is<std::string>()) return it->second.get<std::string>();
    if (it->second.is<double>()) return std::to_string(static_cast<long long>(it->second.get<double>()));
    throw std::invalid_argument("\"" + key + "\" must be a text or a number");
}

// Missing or null keys give `fallback`, and any other non-number throws. Fractions are truncated,
// so "count": 1.9 becomes 1.
long numberMember(const picojson::object& o, const std::string& key, long fallback) {
    auto it = o.find(key);
    if (it == o.end() || it->second.is<picojson::null>()) return fallback;
    if (!it->second.is<double>()) throw std::invalid_argument("\"" + key + "\" must be a number");
    return static_cast<long>(it->second.get<double>());
}

// The whole body goes out in one sendBuffer call, which also sets the content length, so nothing
// can be added to the response afterwards.
void sendText(HTTPServerResponse& resp, HTTPResponse::HTTPStatus status, const std::string& contentType,
              const std::string& body) {
    resp.setStatusAndReason(status);
    resp.setContentType(contentType);
    resp.sendBuffer(body.data(), body.size());
}

void sendJson(HTTPServerResponse& resp, HTTPResponse::HTTPStatus status, const picojson::value& v) {
    sendText(resp, status, "application/json; charset=utf-8", v.serialize());
}

picojson::value okJson() {
    picojson::object o;
    o["result"] = picojson::value("ok");
    return picojson::value(o);
}

picojson::value errorJson(const std::string& text) {
    picojson::object o;
    o["result"] = picojson::value("ng");
    o["error"] = picojson::value(text);
    return picojson::value(o);
}

// The Factory builds one Handler per request, and it only holds references. The Groupware, Control
// and options must outlive every running request, which Server::stop waits for.
class Handler : public Poco::Net::HTTPRequestHandler {
public:
    Handler(Groupware& groupware, Control& control, const ServerOptions& options)
        : _groupware(groupware), _control(control), _options(options) {}

    // A status of 0 in the log means that no answer was sent. An exception thrown after the
    // response went out cannot change it, so only the log shows it.
    void handleRequest(HTTPServerRequest& req, HTTPServerResponse& resp) override {
        int status = 0;
        try {
            status = dispatch(req, resp);
        } catch (const std::exception& e) {
            if (_options.verbose) std::cerr << "palvex-standin: " << e.what() << std::endl;
            if (!resp.sent()) {
                sendText(resp, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "text/plain; charset=utf-8",
                         std::string("stand-in error: ") + e.what() + "\n");
            }
            status = 500;
        }
        if (_options.verbose)
            std::cerr << "palvex-standin: " << req.getMethod() << " " << req.getURI() << " -> " << status
                      << std::endl;
    }

private:
    // The order matters. Control paths are routed before recording, so they never show up in the
    // request list and ignore rules. Rules are checked before the path, method and auth checks, so
    // a rule fires even for a wrong path or method.
    int dispatch(HTTPServerRequest& req, HTTPServerResponse& resp) {
        Poco::URI uri;
        try {
            uri = Poco::URI(req.getURI());
        } catch (const Poco::SyntaxException&) {
            sendText(resp, HTTPResponse::HTTP_BAD_REQUEST, "text/plain; charset=utf-8", "bad request URI\n");
            return 400;
        }
        const std::string path = uri.getPath();

        std::string body;
        // An oversized body may leave unread bytes on the connection, so the 413 answer also turns
        // keep-alive off.
        if (!standin_common::readBody(req.stream(), _options.maxBody, body)) {
            resp.setKeepAlive(false);
            sendText(resp, HTTPResponse::HTTP_REQUESTENTITYTOOLARGE, "text/plain; charset=utf-8", "too large\n");
            return 413;
        }

        if (path.compare(0, kControlPrefix.size(), kControlPrefix) == 0) return control(req, resp, path, body);

        record(req, uri, body);
        const std::string soapAction = req.get("action", "");

        Rule rule;
        // Each successful take uses up one count of the first matching rule. The rule is keyed on
        // the HTTP "action" header, not on anything inside the SOAP envelope.
        if (_control.take(soapAction, rule)) {
            switch (rule.kind) {
            case Rule::Kind::Close: {
                // No answer at all: the connection ends after the request was read.
                resp.setKeepAlive(false);
                try {
                    // The shutdown needs the connection's socket, which only the server's request
                    // implementation exposes. A peer that has already gone makes shutdown throw,
                    // and that is ignored.
                    static_cast<Poco::Net::HTTPServerRequestImpl&>(req).socket().shutdown();
                } catch (const Poco::Exception&) {
                    // already gone
                }
                return 0;
            }
            case Rule::Kind::Delay:
                // Returns false when Server::stop was called during or before the wait, so a
                // delayed request never blocks shutdown.
                if (!_control.pause(rule.delayMs)) {
                    // The server is stopping: no answer.
                    resp.setKeepAlive(false);
                    return 0;
                }
                break;  // then answered normally
            case Rule::Kind::Fault:
                sendText(resp, HTTPResponse::HTTP_OK, kSoapContentType,
                         Groupware::faultEnvelope(rule.code, rule.diagnosis));
                return 200;
            case Rule::Kind::HttpStatus: {
                // With no "code", the body is only the standard reason phrase: status 503 gives
                // "Service Unavailable\n" as plain text. With a code, the same status carries a
                // SOAP fault envelope.
                resp.setStatusAndReason(static_cast<HTTPResponse::HTTPStatus>(rule.status));
                std::string text = rule.code.empty()
                                       ? resp.getReason() + "\n"
                                       : Groupware::faultEnvelope(rule.code, rule.diagnosis);
                resp.setContentType(rule.code.empty() ? "text/plain; charset=utf-8" : kSoapContentType);
                resp.sendBuffer(text.data(), text.size());
                return rule.status;
            }
            case Rule::Kind::Malformed:
                sendText(resp, HTTPResponse::HTTP_OK, kSoapContentType, Groupware::malformedEnvelope());
                return 200;
            }
        }

        // Only the exact path basePath + "/tev.exe" reaches the groupware, so a trailing slash or
        // a different case gives 404.
        if (path != _groupware.soapPath()) {
            sendText(resp, HTTPResponse::HTTP_NOT_FOUND, "text/html; charset=utf-8",
                     "<html><body>404 Not Found</body></html>\n");
            return 404;
        }
        if (req.getMethod() != Poco::Net::HTTPRequest::HTTP_POST) {
            resp.set("Allow", "POST");
            sendText(resp, HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8", "POST only\n");
            return 405;
        }
        // Auth is checked only when the option is set. The expected value is the "user:password"
        // text as given in the options.
        if (!_options.basicAuth.empty() && !basicAuthOk(req)) {
            resp.requireAuthentication("Palvex Office");
            sendText(resp, HTTPResponse::HTTP_UNAUTHORIZED, "text/plain; charset=utf-8", "authorization required\n");
            return 401;
        }

        // The CGI program is called with exactly one query parameter, "page".
        std::string page;
        // "?page=PApiBase" gives "PApiBase". An empty query, "?page=", a second parameter or a
        // different name all leave `page` empty, and the answer is a kAction fault that quotes the
        // raw query.
        Poco::URI::QueryParameters query = uri.getQueryParameters();
        if (query.size() == 1 && query.front().first == "page") page = query.front().second;
        SoapAnswer answer;
        if (page.empty()) {
            answer.body = Groupware::faultEnvelope(FaultCode::kAction,
                                                   "クエリは page パラメータ 1 つだけでなければなりません: " +
                                                       uri.getRawQuery());
        } else {
            // The wall clock is passed in so that Groupware can check the request's timestamp
            // against it.
            answer = _groupware.handle(page, soapAction, req.getContentType(), body, std::time(nullptr));
        }
        sendText(resp, HTTPResponse::HTTP_OK, kSoapContentType, answer.body);
        return 200;
    }

    // A header whose scheme is not Basic, or that cannot be decoded, makes the credentials
    // constructor throw, and that counts as a refusal.
    bool basicAuthOk(HTTPServerRequest& req) {
        if (!req.hasCredentials()) return false;
        try {
            Poco::Net::HTTPBasicCredentials cred(req);
            return cred.getUsername() + ":" + cred.getPassword() == _options.basicAuth;
        } catch (const Poco::Exception&) {
            return false;
        }
    }

    // Recording happens before the rules are checked, so requests that end up closed, delayed or
    // faulted are listed too. A repeated header is joined as one value, so two Cookie headers
    // "a=1" and "b=2" are recorded as "a=1, b=2".
    void record(HTTPServerRequest& req, const Poco::URI& uri, const std::string& body) {
        picojson::object r;
        r["method"] = picojson::value(req.getMethod());
        r["uri"] = picojson::value(req.getURI());
        r["path"] = picojson::value(uri.getPath());
        r["query"] = picojson::value(uri.getRawQuery());
        picojson::object headers;
        for (const auto& h : req) {
            auto it = headers.find(h.first);
            if (it == headers.end())
                headers[h.first] = picojson::value(h.second);
            else
                it->second = picojson::value(it->second.get<std::string>() + ", " + h.second);
        }
        r["headers"] = picojson::value(headers);
        r["body"] = picojson::value(body);
        _control.record(std::move(r));
    }

    // Only invalid_argument becomes a 400 JSON error. Any other exception from a command reaches
    // handleRequest and gives a 500 in plain text.
    int control(HTTPServerRequest& req, HTTPServerResponse& resp, const std::string& path, const std::string& body) {
        const std::string name = path.substr(kControlPrefix.size());
        const bool get = req.getMethod() == Poco::Net::HTTPRequest::HTTP_GET;
        if (get && name == "health") {
            sendJson(resp, HTTPResponse::HTTP_OK, okJson());
        } else if (get && name == "requests") {
            sendJson(resp, HTTPResponse::HTTP_OK, _control.requests());
        } else if (get && name == "messages") {
            sendJson(resp, HTTPResponse::HTTP_OK, _groupware.messagesJson());
        } else if (get && name == "data") {
            sendJson(resp, HTTPResponse::HTTP_OK, _groupware.directoryJson());
        } else if (req.getMethod() == Poco::Net::HTTPRequest::HTTP_POST && name == "control") {
            try {
                command(body);
            } catch (const std::invalid_argument& e) {
                sendJson(resp, HTTPResponse::HTTP_BAD_REQUEST, errorJson(e.what()));
                return 400;
            }
            sendJson(resp, HTTPResponse::HTTP_OK, okJson());
        } else {
            sendJson(resp, HTTPResponse::HTTP_NOT_FOUND, errorJson("unknown control endpoint " + req.getMethod() + " " + path));
            return 404;
        }
        return 200;
    }

    // "reset" clears the rules and the recorded requests and also restores the groupware state.
    // Every action not listed here is handed to parseRule, which throws for names it does not
    // know, so a misspelt command gives a 400.
    void command(const std::string& body) {
        picojson::value v;
        std::string err = picojson::parse(v, body);
        if (!err.empty()) throw std::invalid_argument("not valid JSON: " + err);
        if (!v.is<picojson::object>()) throw std::invalid_argument("the command must be a JSON object");
        const auto& o = v.get<picojson::object>();
        const std::string action = textMember(o, "action", true);
        if (action == "reset") {
            _control.clearRules();
            _control.clearRequests();
            _groupware.reset();
        } else if (action == "clear_requests") {
            _control.clearRequests();
        } else if (action == "clear_rules") {
            _control.clearRules();
        } else if (action == "set_password") {
            const std::string login = textMember(o, "login_name", true);
            // A false result means the login name is not in the directory, and that is reported as
            // a 400.
            if (!_groupware.setPassword(login, textMember(o, "password", true)))
                throw std::invalid_argument("unknown login name " + login);
        } else {
            _control.add(parseRule(o));
        }
    }

    Groupware& _groupware;
    Control& _control;
    const ServerOptions& _options;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    Factory(Groupware& groupware, Control& control, const ServerOptions& options)
        : _groupware(groupware), _control(control), _options(options) {}
    // The server takes ownership of the returned Handler and deletes it after the request.
    Poco::Net::HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override {
        return new Handler(_groupware, _control, _options);
    }

private:
    Groupware& _groupware;
    Control& _control;
    const ServerOptions& _options;
};

}  // namespace

// "count" defaults to 1, and -1 keeps the rule forever. An empty "soap_action" matches every
// request.
Rule parseRule(const picojson::object& o) {
    Rule r;
    const std::string action = textMember(o, "action", true);
    r.count = static_cast<int>(numberMember(o, "count", 1));
    if (r.count == 0 || r.count < -1) throw std::invalid_argument("\"count\" must be -1 or above 0");
    r.soapAction = textMember(o, "soap_action", false);
    if (action == "fault") {
        r.kind = Rule::Kind::Fault;
        r.code = textMember(o, "code", true);
        r.diagnosis = textMember(o, "diagnosis", false);
        // The default diagnosis for a fault rule depends on whether the code is kLoginRefused.
        if (r.diagnosis.empty())
            r.diagnosis = r.code == FaultCode::kLoginRefused ? "ログイン名またはパスワードが正しくありません。"
                                                             : "エラーが発生しました。";
    } else if (action == "http_status") {
        r.kind = Rule::Kind::HttpStatus;
        // The status defaults to 500, and "code" is optional. Without a code the rule answers with
        // plain text instead of a SOAP fault.
        r.status = static_cast<int>(numberMember(o, "status", 500));
        if (r.status < 100 || r.status > 599) throw std::invalid_argument("\"status\" must be 100 to 599");
        r.code = textMember(o, "code", false);
        r.diagnosis = textMember(o, "diagnosis", false);
        if (r.diagnosis.empty()) r.diagnosis = "エラーが発生しました。";
    } else if (action == "malformed") {
        r.kind = Rule::Kind::Malformed;
    } else if (action == "delay") {
        r.kind = Rule::Kind::Delay;
        // The fallback of -1 makes a missing "ms" fail the range check, so a delay rule must
        // always state its length.
        r.delayMs = numberMember(o, "ms", -1);
        if (r.delayMs < 0 || r.delayMs > 600000) throw std::invalid_argument("\"ms\" must be 0 to 600000");
    } else if (action == "close") {
        r.kind = Rule::Kind::Close;
    } else {
        throw std::invalid_argument("unknown action \"" + action + "\"");
    }
    return r;
}

void Control::add(const Rule& rule) {
    std::lock_guard<std::mutex> lock(_mutex);
    _rules.push_back(rule);
}

// Rules are tried in the order they were added, and the first whose soapAction is empty or equal
// wins. With a count of 2 the first take leaves 1 and the second takes it to 0 and erases the
// rule. A count of -1 is never decremented.
bool Control::take(const std::string& soapAction, Rule& out) {
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto it = _rules.begin(); it != _rules.end(); ++it) {
        if (!it->soapAction.empty() && it->soapAction != soapAction) continue;
        out = *it;
        if (it->count > 0 && --it->count == 0) _rules.erase(it);
        return true;
    }
    return false;
}

void Control::clearRules() {
    std::lock_guard<std::mutex> lock(_mutex);
    _rules.clear();
}

void Control::record(picojson::object request) {
    std::lock_guard<std::mutex> lock(_mutex);
    _requests.push_back(picojson::value(std::move(request)));
}

picojson::value Control::requests() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return picojson::value(_requests);
}

void Control::clearRequests() {
    std::lock_guard<std::mutex> lock(_mutex);
    _requests.clear();
}

Server::Server(Groupware& groupware, ServerOptions options) : _groupware(groupware), _options(std::move(options)) {}

Server::~Server() { stop(); }

void Server::start() {
    // Binding port 0 lets the system choose a port, and _port reads back the actual one.
    Poco::Net::SocketAddress address(_options.host, _options.port);
    Poco::Net::ServerSocket socket;
    if (secure()) {
        // The TLS context loads the key and certificate files, does not ask clients for
        // certificates and does not load default CAs.
        Poco::Net::Context::Ptr context = new Poco::Net::Context(
            Poco::Net::Context::SERVER_USE, _options.keyFile, _options.certFile, "", Poco::Net::Context::VERIFY_NONE,
            9, false, "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
        socket = Poco::Net::SecureServerSocket(address, 64, context);
    } else {
        socket = Poco::Net::ServerSocket(address, 64);
    }
    // _port is set from the bound socket, so it is only meaningful after start.
    _port = socket.address().port();
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(true);
    // At most 16 requests run at once and up to 256 connections wait. A delay rule holds one of
    // those threads for its whole pause.
    params->setMaxThreads(16);
    params->setMaxQueued(256);
    params->setTimeout(Poco::Timespan(30, 0));
    params->setKeepAliveTimeout(Poco::Timespan(30, 0));
    params->setServerName("Palvex Office stand-in");
    _server.reset(new Poco::Net::HTTPServer(new Factory(_groupware, _control, _options), socket, params));
    _server->start();
}

bool Control::pause(long ms) {
    std::unique_lock<std::mutex> lock(_mutex);
    // wait_for releases the mutex while waiting, so take and record still work during a delay. The
    // predicate is checked first, so a pause that starts after stopping returns false at once.
    return !_stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _stopping; });
}

// The flag is set under the lock before notify_all, so a waiter that is between its check and its
// wait cannot miss the wake-up.
void Control::stopping() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _stopped.notify_all();
}

// Also called by the destructor. After _server is reset, a second call does nothing.
void Server::stop() {
    if (_server) {
        // Waking delayed handlers first lets their threads end instead of sleeping through
        // stopAll.
        _control.stopping();
        _server->stopAll(true);
        // Connection threads still running a request use the groupware data, which the caller
        // destroys next: wait until they have finished (a few seconds at most).
        for (int i = 0; i < 500 && _server->currentThreads() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        _server.reset();
    }
}

}  // namespace standin

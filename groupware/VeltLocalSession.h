#pragma once
// The groupware reached through its own CGI program on this machine instead of over the
// network (ACCESS_METHOD=local). To PalvexAPIClient::invoke it looks like any HTTP client
// session: sendRequest only records the request and hands out a stream for its body;
// receiveResponse runs the program from the program's base directory with the body on its
// standard input and turns its CGI output ("Status:" and "Content-Type:" header lines, an
// empty line, the body) into the response's status, reason, content type and body.
//
// The program is the last part of the request URI ("tev.exe" of "/scripts/pvtev/tev.exe?
// page=PApiBase"); the query after "?" is handed to it as QUERY_STRING. It gets, on top of
// the web program's environment, REQUEST_METHOD, CONTENT_LENGTH (bytes of the body),
// CONTENT_TYPE, QUERY_STRING and HTTP_COOKIE (the request's cookies as "name=value; " each).
// They are set for the program only: the web program's own CGI variables stay as they are.
//
// No connection is ever made: proxy and keep-alive settings of the base are accepted and have
// no effect. The timeout of the base bounds each run as a whole (300 s when it sets none): a
// program still running then is killed (SIGKILL) and reaped, and the exchange fails with
// Poco::TimeoutException. Output past 16 MiB is refused the same way with Norvane::Exception.
#include <Poco/Net/HTTPClientSession.h>

#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace Norvane {
namespace API {

class VeltLocalSession : public Poco::Net::HTTPClientSession {
public:
    VeltLocalSession();
    ~VeltLocalSession() override;
    VeltLocalSession(const VeltLocalSession&) = delete;
    VeltLocalSession& operator=(const VeltLocalSession&) = delete;

    // Records method, URI and cookies of `request`; answers a new stream for its body.
    std::ostream& sendRequest(Poco::Net::HTTPRequest& request) override;
    // Runs the program and fills the response's status, reason and content type; answers a
    // stream over the body. Throws Norvane::NorvaneException when the program cannot be named
    // or its output has no empty line; when the program could not be run at all (logged as
    // "error: ..."), setting the still empty status throws Poco::SyntaxException.
    std::istream& receiveResponse(Poco::Net::HTTPResponse& response) override;

    // Runs the program once with the recorded request. The answer fields change only when
    // its output could be split into header block and body.
    void runCgi();

    // The part of `uri` after its last "/" (the program's name, still with the query).
    // Throws Norvane::NorvaneException "アクセス先のCGI名を正常に取得できませんでした。" when
    // there is none.
    static std::string getCgiFileName(const std::string& uri);

    // Splits CGI output at its first empty line (CR LF or LF) into header block and body and
    // reads the header block. Throws Norvane::NorvaneException "Palvex Office からレスポンスを
    // 正常に取得できませんでした。" when there is no empty line; the fields then stay as they were.
    void parseCgiOutput(const std::string& output);
    // "Status: ddd reason" line ended by CR LF: status and reason; otherwise "200" and "".
    void parseStatus(const std::string& header);
    // "Content-Type: value" line ended by CR LF: the value; otherwise "".
    void parseContentType(const std::string& header);

    const std::string& getMethod() const { return _method; }
    const std::string& getUri() const { return _uri; }
    const std::string& getCookie() const { return _cookie; }
    const std::string& getStatus() const { return _status; }
    const std::string& getReason() const { return _reason; }
    const std::string& getContentType() const { return _contentType; }
    const std::string& getBody() const { return _body; }

private:
    std::shared_ptr<std::ostringstream> _requestStream;
    std::shared_ptr<std::istringstream> _responseStream;
    std::string _method;
    std::string _uri;
    std::string _cookie;
    std::string _status;
    std::string _reason;
    std::string _contentType;
    std::string _body;
    std::string _requestContentType;
};

}  // namespace API
}  // namespace Norvane

#include "tests/support/RelayServer.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>
#include <picojson.h>

#include <boost/filesystem.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace testsupport {

const char* const RelayServer::kDefaultKey = "relay-test-key16";

namespace {

// Returns -1 for any non-hex character, which lets percentDecode leave a malformed escape as it
// is.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Only complete "%XX" escapes are decoded, and "+" stays "+". Example: "a%2Fb%zz" gives "a/b%zz".
std::string percentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Only these five references are decoded, in a single pass, so "&amp;lt;" becomes "&lt;" and not
// "<"; any other "&" is copied unchanged.
std::string htmlUnescape(const std::string& text) {
    static const std::pair<const char*, char> kRefs[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& r : kRefs) {
                size_t len = std::strlen(r.first);
                if (text.compare(i, len, r.first) == 0) {
                    out += r.second;
                    i += len;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

// Every exchange opens its own session with a 30-second timeout. A null body sends no body and no
// Content-Type, and a missing Location header gives an empty location.
RelayAnswer exchange(int port, const std::string& method, const std::string& target, const std::string* body,
                     const std::string& contentType) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    session.setTimeout(Poco::Timespan(30, 0));
    Poco::Net::HTTPRequest request(method, target, Poco::Net::HTTPMessage::HTTP_1_1);
    if (body) {
        request.setContentType(contentType);
        request.setContentLength(static_cast<std::streamsize>(body->size()));
    }
    std::ostream& out = session.sendRequest(request);
    if (body) out << *body;
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    RelayAnswer answer;
    answer.status = response.getStatus();
    answer.contentType = response.getContentType();
    answer.location = response.get("Location", "");
    Poco::StreamCopier::copyToString(in, answer.body);
    return answer;
}

// A missing key or a non-string value gives an empty text.
std::string text(const picojson::object& o, const std::string& key) {
    auto it = o.find(key);
    return it != o.end() && it->second.is<std::string>() ? it->second.get<std::string>() : std::string();
}

}  // namespace

std::string RelayServer::defaultProgram() {
    return findBuildProgram("OAUTH_RELAY_STANDIN", "standin/relay/oauth-relay-standin");
}

RelayServer::RelayServer(RelayOptions options)
    : _options(std::move(options)), _process("oauth-relay-standin") {
    if (_options.program.empty()) _options.program = defaultProgram();
    // The program's existence is checked before starting it, so a missing build fails with a
    // message naming the target to build.
    if (!fs::exists(_options.program))
        throw std::runtime_error("relay stand-in not found: " + _options.program + " (build oauth-relay-standin)");
    _key = _options.key.empty() ? std::string(kDefaultKey) : _options.key;

    const std::string portFile = _process.portFile();

    std::vector<std::string> args{_options.program, "--port", "0", "--port-file", portFile};
    // A settings file replaces "--key" on the command line, but _key is filled either way.
    if (_options.settingsFile.empty()) args.insert(args.end(), {"--key", _key});
    else args.insert(args.end(), {"--settings", _options.settingsFile});
    if (!_options.tokenForm.empty()) args.insert(args.end(), {"--token-form", _options.tokenForm});
    if (_options.verbose) args.push_back("--verbose");

    _process.start(args);
    _port = _process.port();
    RelayAnswer health = get("/_relay/health");
    if (health.status != 200) throw std::runtime_error("oauth-relay-standin does not answer: " + health.body);
}

RelayServer::~RelayServer() = default;

std::string RelayServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(_port); }

RelayAnswer RelayServer::get(const std::string& target) const {
    return exchange(_port, Poco::Net::HTTPRequest::HTTP_GET, target, nullptr, "");
}

RelayAnswer RelayServer::post(const std::string& target, const std::string& body,
                              const std::string& contentType) const {
    return exchange(_port, Poco::Net::HTTPRequest::HTTP_POST, target, &body, contentType);
}

RelayAnswer RelayServer::authorize(const std::string& relayLink, bool grant) const {
    std::string target = relayLink;
    const std::string base = baseUrl();
    if (target.compare(0, base.size(), base) == 0) {
        target = target.substr(base.size());
    } else if (target.find("://") != std::string::npos) {
        throw std::runtime_error("the relay link does not lead to this relay: " + relayLink);
    }
    RelayAnswer page = get(target);
    // A failing consent page goes back to the caller unchanged, so tests can check the error.
    if (page.status != 200) return page;

    // Press the button as a browser would: post the form's hidden state with the decision.
    const std::string marker = "name=\"state\" value=\"";
    // The state is read from the marker up to the next double quote. It is HTML-unescaped, then
    // percent-encoded again for the form body.
    size_t start = page.body.find(marker);
    if (start == std::string::npos) throw std::runtime_error("the consent page holds no state: " + page.body);
    start += marker.size();
    size_t end = page.body.find('"', start);
    const std::string state = htmlUnescape(page.body.substr(start, end - start));
    return post("/oauth/palvex/decision",
                "state=" + percentEncode(state) + "&decision=" + (grant ? "grant" : "deny"),
                "application/x-www-form-urlencoded");
}

// Keeps letters, digits and ".-_~" and writes every other byte as "%XX" in upper-case hex.
// Example: "a b/~" gives "a%20b%2F~".
std::string RelayServer::percentEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string RelayServer::tokenOf(const std::string& location) {
    const size_t q = location.find('?');
    if (q == std::string::npos) return std::string();
    size_t pos = q + 1;
    while (pos <= location.size()) {
        size_t end = location.find('&', pos);
        if (end == std::string::npos) end = location.size();
        const std::string part = location.substr(pos, end - pos);
        if (part.compare(0, 6, "token=") == 0) return percentDecode(part.substr(6));
        pos = end + 1;
    }
    return std::string();
}

void RelayServer::setTokenForm(const std::string& form, int count) const {
    picojson::object o;
    o["action"] = picojson::value("token_form");
    o["form"] = picojson::value(form);
    o["count"] = picojson::value(static_cast<double>(count));
    RelayAnswer a = post("/_relay/control", picojson::value(o).serialize(), "application/json");
    if (a.status != 200) throw std::runtime_error("relay stand-in refused token form " + form + ": " + a.body);
}

void RelayServer::reset() const {
    RelayAnswer a = post("/_relay/control", "{\"action\":\"reset\"}", "application/json");
    if (a.status != 200) throw std::runtime_error("relay stand-in refused reset: " + a.body);
}

// The answer must parse as a JSON array. Items that are not objects are skipped, missing string
// fields become empty, and expires_in is kept only when numeric, cut to a whole number.
std::vector<RelayIssued> RelayServer::issued() const {
    RelayAnswer a = get("/_relay/issued");
    picojson::value v;
    if (!picojson::parse(v, a.body).empty() || !v.is<picojson::array>())
        throw std::runtime_error("relay stand-in answered no JSON list: " + a.body);
    std::vector<RelayIssued> out;
    for (const auto& item : v.get<picojson::array>()) {
        if (!item.is<picojson::object>()) continue;
        const auto& o = item.get<picojson::object>();
        RelayIssued i;
        i.decision = text(o, "decision");
        i.form = text(o, "form");
        i.callback = text(o, "callback");
        i.location = text(o, "location");
        i.token = text(o, "token");
        i.tokenJson = text(o, "token_json");
        i.accessToken = text(o, "access_token");
        i.tokenType = text(o, "token_type");
        i.refreshToken = text(o, "refresh_token");
        auto e = o.find("expires_in");
        if (e != o.end() && e->second.is<double>()) i.expiresIn = static_cast<long long>(e->second.get<double>());
        out.push_back(i);
    }
    return out;
}

}  // namespace testsupport

#pragma once
// The parsed CGI request of the web program: the method, the GET parameters (query of a GET),
// the POST parameters (form body of a POST) and the cookies. Filled once at start-up from the
// CGI environment and standard input, and not changed afterwards.
//
// Keys and values are byte strings after URL decoding; the pages treat them as Shift-JIS.
// A later occurrence of a key replaces the earlier value.
//
// The body of a POST is read only when CONTENT_LENGTH is a plain decimal number (digits only)
// of at most kMaxContentLength bytes, and only when that many bytes arrive. Any other body
// leaves the POST map empty and marks the request as refused (isRefused / refusalReason); the
// front controller answers such a request with the error page. A missing or empty
// CONTENT_LENGTH means an empty body.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Norvane {
namespace CGI {

// Largest request body that is read (1 MiB).
constexpr std::size_t kMaxContentLength = 1024 * 1024;

// Reads a whole decimal number: an optional '-' or '+', then one or more digits, nothing else
// (no blanks). Answers false for anything else and on overflow of the 64-bit range.
bool parseInteger(const std::string& text, std::int64_t& value);
// The same for the int range.
bool parseInteger(const std::string& text, int& value);
// The same, saying why for the log: `reason` becomes "not a decimal number" when a byte that is
// not a digit comes first, and `rangeReason` when the digits leave the int range first (the
// callers log their own wording for that case).
bool parseInteger(const std::string& text, int& value, std::string& reason, const char* rangeReason);

class Request {
public:
    typedef std::map<std::string, std::string> ParamMap;
    // Where parse reads the environment: name -> value, or nullptr when the variable is unset.
    typedef std::function<const char*(const char*)> EnvironmentReader;
    // Where parse reads the body: reads up to `size` bytes into `buffer`, answers the count
    // (0 at the end of input).
    typedef std::function<std::size_t(char* buffer, std::size_t size)> BodyReader;

    Request();

    // Fills the request from the process environment and standard input. Never throws on bad
    // input: malformed items are logged and skipped, a refused body is recorded.
    void parse();
    // The same with other sources (tests, benchmarks).
    void parse(const EnvironmentReader& environment, const BodyReader& body);

    // The request body: CONTENT_LENGTH bytes from the body reader, cut at the first zero byte.
    // Sets the refusal when CONTENT_LENGTH is malformed, too large, or more than the bytes
    // that arrived; the body is then empty.
    std::string readContent(const EnvironmentReader& environment, const BodyReader& body);

    // URL decoding: '+' is a blank, "%HH" one byte; a '%' that is not followed by two hex
    // digits is dropped (when at least two bytes follow it) or kept (in the last two places).
    static std::string urlDecode(const std::string& text);

    // Items "key=value" cut at `separator` into `params`. Items without '=' are logged
    // ("ignore param: ") and skipped; parts after the second '=' are dropped. With
    // `trimItems`, key and value are trimmed of white space after decoding (cookies).
    // Only the first kMaxIgnoredLines skipped items get a line each; one more line counts the
    // rest ("ignore param: <n> more items not logged").
    static void parseItems(const std::string& text, char separator, bool trimItems,
                           ParamMap& params);
    // The same, counting skipped items in `ignored` over several calls (the query, the body
    // and the cookies of one request); the caller writes the count with logIgnoredRest.
    static void parseItems(const std::string& text, char separator, bool trimItems,
                           ParamMap& params, long long& ignored);
    static void logIgnoredRest(long long ignored);
    static constexpr long long kMaxIgnoredLines = 100;

    // Parameter getters; an absent key gives an empty text.
    std::string getParam(const std::string& key) const;
    std::string postParam(const std::string& key) const;
    bool hasGetParam(const std::string& key) const;
    bool hasPostParam(const std::string& key) const;
    std::string cookieParam(const std::string& key) const;
    bool hasCookie(const std::string& key) const;
    ParamMap postParams() const { return _postParams; }

    const std::string& method() const { return _method; }
    const ParamMap& getParams() const { return _getParams; }
    const ParamMap& postParamMap() const { return _postParams; }
    const ParamMap& cookies() const { return _cookies; }

    // True when the request came over HTTPS (HTTPS is "on", in any case).
    bool isHttps() const { return _https; }

    // The body could not be taken (see the top of this file).
    bool isRefused() const { return !_refusalReason.empty(); }
    // Why, for the log (never request data).
    const std::string& refusalReason() const { return _refusalReason; }

private:
    std::string _method;
    ParamMap _getParams;
    ParamMap _postParams;
    ParamMap _cookies;
    bool _https;
    std::string _refusalReason;
};

// A parameter by the rule of the pages that take either method: the query of a GET, the body
// of a POST, empty for any other method.
std::string requestParam(const Request& request, const std::string& key);

}  // namespace CGI
}  // namespace Norvane

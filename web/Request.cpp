/*
 * Reads one CGI request into the method, the HTTPS flag, and three maps: GET parameters, POST
 * parameters and cookies. parse takes the environment first, then either the query of a GET or the
 * body of a POST, and then the cookies, for any method. readContent must run before the POST items
 * are parsed, because a refusal it records stops them. Every item list goes through parseItems,
 * which uses cutAt and urlDecode, and a later key overwrites an earlier one. One count of skipped
 * items is kept across all three lists and logged once at the end.
 */
#include "web/Request.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>

#include "foundation/Logger.h"
#include "foundation/StringUtil.h"

namespace Norvane {
namespace CGI {

namespace {

// Answers -1 for any byte that is not a hex digit; urlDecode uses that to keep or drop a '%'.
int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Cuts at every separator; empty pieces are kept and an empty text is one empty piece.
std::vector<std::string> cutAt(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type end = text.find(separator, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        // Steps past the separator, so "a&&b" gives "a", "", "b", and a trailing separator gives a
        // last empty piece.
        start = end + 1;
    }
}

std::string getValue(const Request::ParamMap& params, const std::string& key) {
    Request::ParamMap::const_iterator it = params.find(key);
    // An absent key and an empty value look the same here; the has* getters tell them apart.
    return it == params.end() ? std::string() : it->second;
}

std::string environmentText(const Request::EnvironmentReader& environment, const char* name) {
    const char* value = environment ? environment(name) : nullptr;
    // A missing reader or an unset variable gives empty text, so a request without REQUEST_METHOD
    // is neither GET nor POST and only its cookies are parsed.
    return value ? std::string(value) : std::string();
}

// Reads from standard input, repeating after interrupted reads.
std::size_t readStandardInput(char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        // A read error other than EINTR answers 0, which readContent takes as the end of input and
        // then refuses as a short body.
        if (errno != EINTR) return 0;
    }
}

}  // namespace

bool parseInteger(const std::string& text, std::int64_t& value) {
    std::string::size_type i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return false;
    // Accumulate towards the negative side, which holds one more value than the positive side.
    std::int64_t result = 0;
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < '0' || c > '9') return false;
        int digit = c - '0';
        // min / 10 is -922337203685477580 and min % 10 is -8, so after those digits a further 9
        // (-9 < -8) overflows, while 8 reaches min exactly.
        if (result < min / 10 || (result == min / 10 && -digit < min % 10)) return false;
        result = result * 10 - digit;
    }
    if (!negative) {
        // The digits of "9223372036854775808" reach min; without a '-' they have no positive
        // value.
        if (result == min) return false;
        result = -result;
    }
    value = result;
    return true;
}

bool parseInteger(const std::string& text, int& value) {
    std::int64_t wide = 0;
    if (!parseInteger(text, wide)) return false;
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(wide);
    return true;
}

bool parseInteger(const std::string& text, int& value, std::string& reason, const char* rangeReason) {
    std::string::size_type pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size()) {
        reason = "not a decimal number";
        return false;
    }
    // Stops at the first digit beyond the range, so that a long text costs nothing.
    long long magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c < '0' || c > '9') {
            reason = "not a decimal number";
            return false;
        }
        magnitude = magnitude * 10 + (c - '0');
        // The bound INT_MAX + 1 lets "-2147483648" through, and the check below then refuses the
        // unsigned "2147483648". The loop stops at the first digit past the bound, so magnitude
        // stays far inside long long.
        if (magnitude > static_cast<long long>(INT_MAX) + 1) {
            reason = rangeReason;
            return false;
        }
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT_MAX || signedValue < INT_MIN) {
        reason = rangeReason;
        return false;
    }
    value = static_cast<int>(signedValue);
    return true;
}

std::string requestParam(const Request& request, const std::string& key) {
    // The method is compared as given, so a lower-case "get" reads neither map.
    if (request.method() == "GET") return request.getParam(key);
    if (request.method() == "POST") return request.postParam(key);
    return std::string();
}

Request::Request() : _https(false) {}

void Request::parse() {
    parse([](const char* name) -> const char* { return std::getenv(name); }, readStandardInput);
}

void Request::parse(const EnvironmentReader& environment, const BodyReader& body) {
    _method = environmentText(environment, "REQUEST_METHOD");
    std::string https = environmentText(environment, "HTTPS");
    // Only these three spellings count as HTTPS; any other value, including an unset variable,
    // gives false.
    _https = https == "on" || https == "ON" || https == "On";

    // Shared by the three parseItems calls below, so a flood of bad items in the query, the body
    // or the cookies adds only one closing count line.
    long long ignored = 0;  // over the query, the body and the cookies of this request
    if (_method == "GET") {
        std::string query = environmentText(environment, "QUERY_STRING");
        Logger::trace("request get params");
        parseItems(query, '&', false, _getParams, ignored);
    }
    if (_method == "POST") {
        std::string content = readContent(environment, body);
        Logger::trace("request post params");
        // A refused body leaves the POST map empty, but the cookies below are still parsed.
        if (!isRefused()) {
            parseItems(content, '&', false, _postParams, ignored);
        }
    }
    std::string cookie = environmentText(environment, "HTTP_COOKIE");
    Logger::trace("request cookie params");
    // Cookies come as "a=1; b=2", so they are cut at ';' and trimmed, which removes the blank
    // after each separator.
    parseItems(cookie, ';', true, _cookies, ignored);
    logIgnoredRest(ignored);
}

std::string Request::readContent(const EnvironmentReader& environment, const BodyReader& body) {
    std::string lengthText = environmentText(environment, "CONTENT_LENGTH");
    std::int64_t length = 0;
    if (!lengthText.empty()) {
        // The digit check refuses a sign ("+5" or "-5") that parseInteger would accept;
        // parseInteger then catches a length too long for 64 bits.
        bool digitsOnly = lengthText.find_first_not_of("0123456789") == std::string::npos;
        if (!digitsOnly || !parseInteger(lengthText, length)) {
            _refusalReason = "CONTENT_LENGTH is not a decimal number.";
            Logger::error("content length is malformed.");
            return std::string();
        }
    }
    if (length > static_cast<std::int64_t>(kMaxContentLength)) {
        _refusalReason = "CONTENT_LENGTH is over the limit.";
        Logger::error(formatString("content length is over the limit : %s", lengthText));
        return std::string();
    }
    // The cast cannot overflow here: the length is at most 1 MiB.
    Logger::debug(formatString("content length : %d", static_cast<int>(length)));

    std::string content(static_cast<std::size_t>(length), '\0');
    std::size_t filled = 0;
    // With no body reader nothing is read, so any nonzero length ends in the short-body refusal; a
    // length of 0 gives an empty body.
    while (filled < content.size() && body) {
        std::size_t n = body(&content[filled], content.size() - filled);
        if (n == 0) break;
        filled += n;
    }
    if (filled < content.size()) {
        // A cut-off body would be acted on with fields missing or shortened: refuse it.
        _refusalReason = "the request body is shorter than CONTENT_LENGTH.";
        Logger::error(formatString("request body is truncated : %d bytes", static_cast<int>(filled)));
        return std::string();
    }
    std::string::size_type zero = content.find('\0');
    // The parsers below only see the bytes before the first zero byte.
    if (zero != std::string::npos) content.resize(zero);
    return content;
}

std::string Request::urlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const std::string::size_type length = text.size();
    for (std::string::size_type i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < length) {
            int high = hexValue(static_cast<unsigned char>(text[i + 1]));
            int low = hexValue(static_cast<unsigned char>(text[i + 2]));
            if (high >= 0 && low >= 0) {
                // "%41" gives 4 * 16 + 1 = 65, one byte.
                out += static_cast<char>(high * 16 + low);
                i += 2;
            }
            // Otherwise the '%' gives nothing and the next byte is read as an ordinary one.
        } else {
            out += c;
        }
    }
    return out;
}

void Request::parseItems(const std::string& text, char separator, bool trimItems,
                         ParamMap& params) {
    long long ignored = 0;
    parseItems(text, separator, trimItems, params, ignored);
    logIgnoredRest(ignored);
}

void Request::logIgnoredRest(long long ignored) {
    // The first kMaxIgnoredLines items were already logged one by one; only the count of the rest
    // is written, for example 150 skipped items give "50 more items".
    if (ignored > kMaxIgnoredLines) {
        Logger::debug("ignore param: " + std::to_string(ignored - kMaxIgnoredLines) + " more items not logged");
    }
}

void Request::parseItems(const std::string& text, char separator, bool trimItems,
                         ParamMap& params, long long& ignored) {
    std::vector<std::string> items = cutAt(text, separator);
    for (std::vector<std::string>::const_iterator item = items.begin(); item != items.end(); ++item) {
        // "a=b=c" gives three parts and keeps "b"; "a=" stores an empty value and "=x" an empty
        // key.
        std::vector<std::string> parts = cutAt(*item, '=');
        if (parts.size() < 2) {
            // One line per item, up to a bound: a body of 1 MiB of "&" would otherwise write
            // a million lines and rotate every older log away.
            if (++ignored <= kMaxIgnoredLines) Logger::debug("ignore param: " + *item);
            continue;
        }
        std::string key = urlDecode(parts[0]);
        std::string value = urlDecode(parts[1]);
        if (trimItems) {
            key = trim(key);
            value = trim(value);
        }
        // A repeated key keeps the last value: "k=1&k=2" stores "2".
        params[key] = value;
    }
}

std::string Request::getParam(const std::string& key) const { return getValue(_getParams, key); }
std::string Request::postParam(const std::string& key) const { return getValue(_postParams, key); }
std::string Request::cookieParam(const std::string& key) const { return getValue(_cookies, key); }
bool Request::hasGetParam(const std::string& key) const { return _getParams.count(key) != 0; }
bool Request::hasPostParam(const std::string& key) const { return _postParams.count(key) != 0; }
bool Request::hasCookie(const std::string& key) const { return _cookies.count(key) != 0; }

}  // namespace CGI
}  // namespace Norvane

#include "groupware/PalvexAPIClient.h"

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Timespan.h>

#include <boost/format.hpp>
#include <algorithm>
#include <chrono>
#include <sstream>
#include <boost/lexical_cast.hpp>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unordered_set>
#include <utility>

#include "foundation/Constants.h"
#include "foundation/Exception.h"
#include "foundation/IniFile.h"
#include "foundation/Logger.h"
#include "foundation/Path.h"
#include "foundation/SecretMask.h"
#include "foundation/StringUtil.h"
#include "foundation/platform/Pause.h"
#include "foundation/service/ServiceManager.h"
#include "groupware/PalvexAPIAuthRequest.h"
#include "groupware/PalvexAPIAuthResponse.h"
#include "groupware/PalvexAPIConstants.h"
#include "groupware/PalvexAPIGroupsInfoRequest.h"
#include "groupware/PalvexAPIGroupsInfoResponse.h"
#include "groupware/PalvexAPILogger.h"
#include "groupware/PalvexAPITexts.h"
#include "groupware/PalvexAPIUserInfoRequest.h"
#include "groupware/PalvexAPIUserInfoResponse.h"
#include "groupware/PalvexAPIUsersCountRequest.h"
#include "groupware/PalvexAPIUsersCountResponse.h"
#include "groupware/PalvexAPIUsersInfoRequest.h"
#include "groupware/PalvexAPIUsersInfoResponse.h"
#include "groupware/PalvexAPIVersionsCommonRequest.h"
#include "groupware/PalvexAPIVersionsCommonResponse.h"
#include "groupware/VeltLocalSession.h"
#include "foundation/platform/ExchangeDeadline.h"

namespace Norvane {
namespace API {

namespace {

const char* const kSettings = Norvane::Const::SECTION_SETTINGS;
const char kIniPrefix[] = "loomsync.ini [SETTINGS]";
const char kDefaultHostUri[] = "http://localhost";
const char kCipherList[] = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";
constexpr int kVerificationDepth = 9;
constexpr int kMaxApiWait = 3000;
constexpr int kDefaultApiLoopNum = 200;
constexpr int kDefaultApiTimeout = 60;
constexpr int kUnlimitedApiTimeout = 300;
constexpr int kDefaultProxyPort = 8080;
constexpr int kMaxProxyPort = 65535;
constexpr int kDefaultPeriodBegin = 1;
constexpr int kDefaultPeriodEnd = 3;
// A window setting beyond a hundred years is taken for a mistake.
constexpr int kMaxPeriodMonths = 1200;
constexpr std::size_t kCopyBufferSize = 8192;

std::string setting(const std::string& key, const std::string& iniPath) {
    return getIniValue(key, iniPath, kSettings);
}

int dateNumber(const iCal::CICalendarDateTime& value) {
    return value._year * 10000 + value._month * 100 + value._day;
}

// The body of an answer as logged: CR LF pairs become LF.
std::string loggableBody(const std::string& body) {
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
        out += body[i];
    }
    return out;
}

// The users of an answer that were asked for, each once, in the answer's order. A groupware
// that lists users nobody asked for would otherwise have them all stored (a page of 50 ids
// answered with 200,000 users); they are counted in one warning line and left out.
std::vector<Entity::VeltUser> askedUsersOnly(std::vector<Entity::VeltUser>& listed,
                                             const std::vector<std::string>& askedIds,
                                             const PalvexAPILogger& logger) {
    std::unordered_set<std::string> open(askedIds.begin(), askedIds.end());
    std::vector<Entity::VeltUser> taken;
    taken.reserve(std::min(listed.size(), open.size()));
    std::size_t skipped = 0;
    std::string examples;
    for (Entity::VeltUser& user : listed) {
        if (open.erase(user._id) == 1) {
            taken.push_back(std::move(user));
            continue;
        }
        if (++skipped <= 5) examples += (examples.empty() ? "" : ", ") + user._id;
    }
    if (skipped > 0) {
        logger.warn(formatString("users answer lists %d users that were not asked for (or twice); skipped: ",
                                 static_cast<int>(std::min<std::size_t>(skipped, INT_MAX))) +
                    maskSentSecrets(examples) + (skipped > 5 ? ", ..." : ""));
    }
    return taken;
}

std::string usersIdLine(const std::string& pattern, int usersId, const std::string& value) {
    return (boost::format(pattern) % usersId % value).str();
}

// The time a connection may take to be made: what is left of the running exchange, never more
// than the session's own timeout.
Poco::Timespan connectLimit(const Poco::Timespan& sessionTimeout) {
    const auto own = std::chrono::milliseconds(sessionTimeout.totalMilliseconds());
    const auto left = platform::ExchangeDeadline::activeRemaining(own);
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(std::min(own, left).count()) * 1000);
}

// "host:port" as a request target or Host value names a server: an IPv6 address in brackets
// (the IP-literal of RFC 3986), a name or an IPv4 address as it is.
std::string authority(const std::string& host, Poco::UInt16 port) {
    const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Whether the text read so far ends with an empty line: LF LF or LF CR LF, so that lines ended
// by CR LF, by LF alone or by both in turn are all taken.
bool endsWithEmptyLine(const std::string& text) {
    const std::size_t size = text.size();
    if (size < 2 || text[size - 1] != '\n') return false;
    return text[size - 2] == '\n' || (size >= 3 && text[size - 2] == '\r' && text[size - 3] == '\n');
}

// The status line at the start of an answer, "HTTP/1.1 200 Connection established", ended by
// CR LF or LF alone: its code and reason. False when it is no status line.
bool readStatusLine(const std::string& answer, int& status, std::string& reason) {
    std::string line = answer.substr(0, answer.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, 5, "HTTP/") != 0) return false;
    const std::size_t space = line.find(' ');
    if (space == std::string::npos || line.size() < space + 4) return false;
    status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
        status = status * 10 + (line[i] - '0');
    }
    if (line.size() > space + 4 && line[space + 4] != ' ') return false;
    reason = line.size() > space + 5 ? line.substr(space + 5) : std::string();
    return true;
}

// HTTP and HTTPS sessions whose connections are bounded by the running exchange deadline: the
// TCP connect waits no longer than what is left of it, and the socket is handed to the deadline
// as soon as it exists, so that a peer which answers too slowly is cut off when the whole
// exchange passes its limit.
class WatchedHTTPClientSession : public Poco::Net::HTTPClientSession {
public:
    using Poco::Net::HTTPClientSession::HTTPClientSession;

protected:
    // Through a proxy the request names the groupware in absolute form, "http://host:port/...":
    // an IPv6 address in brackets there too. Names and IPv4 addresses as the library writes them.
    std::string proxyRequestPrefix() const override {
        if (getHost().find(':') == std::string::npos) return Poco::Net::HTTPClientSession::proxyRequestPrefix();
        return "http://" + authority(getHost(), getPort());
    }

    void connect(const Poco::Net::SocketAddress& address) override {
        const Poco::Timespan timeout = getTimeout();
        setTimeout(connectLimit(timeout), timeout, timeout);
        Poco::Net::HTTPClientSession::connect(address);
        setTimeout(timeout);
        platform::ExchangeDeadline::watch(socket().impl()->sockfd());
    }
};

class WatchedHTTPSClientSession : public Poco::Net::HTTPSClientSession {
public:
    // `hostName`: the groupware's name as HOST_URI gives it, which the certificate must name
    // and the proxy is asked for, also when the session connects to a resolved address.
    WatchedHTTPSClientSession(const std::string& hostName, Poco::UInt16 port, Poco::Net::Context::Ptr context)
        : Poco::Net::HTTPSClientSession(hostName, port, context), _hostName(hostName), _context(context) {}

protected:
    void connect(const Poco::Net::SocketAddress& address) override {
        const Poco::Timespan timeout = getTimeout();
        if (!getProxyHost().empty() && !bypassProxy()) {
            connectThroughProxy(address, timeout);
            return;
        }
        // The TLS handshake waits for the first write, which comes after the new socket is
        // watched: a peer that drips its handshake is cut off like any other.
        Poco::Net::SecureStreamSocket secure(socket());
        secure.setLazyHandshake(true);
        secure.setPeerHostName(_hostName);
        setTimeout(connectLimit(timeout), timeout, timeout);
        Poco::Net::HTTPSClientSession::connect(address);
        setTimeout(timeout);
        platform::ExchangeDeadline::watch(socket().impl()->sockfd());
    }

private:
    // The tunnel through the proxy (`address`) and the TLS handshake inside it, all on one
    // socket that the deadline watches from before its TCP connect: a proxy that drips its
    // "200 Connection established", or stays silent, or a server that drips its handshake
    // behind it, is cut off at the limit. The proxy is asked for the groupware by name (it
    // resolves it), with basic credentials when a proxy user is set.
    void connectThroughProxy(const Poco::Net::SocketAddress& address, const Poco::Timespan& timeout) {
        Poco::Net::StreamSocket tunnel(address.family());
        platform::ExchangeDeadline::watch(tunnel.impl()->sockfd());
        tunnel.connect(address, connectLimit(timeout));
        tunnel.setReceiveTimeout(timeout);
        tunnel.setSendTimeout(timeout);
        tunnel.setNoDelay(true);

        const std::string target = authority(_hostName, getPort());
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_CONNECT, target, Poco::Net::HTTPMessage::HTTP_1_1);
        request.setHost(_hostName, getPort());
        request.set("Proxy-Connection", "keep-alive");
        const ProxyConfig& proxy = getProxyConfig();
        if (proxy.authMethod == PROXY_AUTH_HTTP_BASIC && !proxy.username.empty()) {
            Poco::Net::HTTPBasicCredentials(proxy.username, proxy.password).proxyAuthenticate(request);
        }
        std::ostringstream header;
        request.write(header);
        const std::string text = header.str();
        for (std::size_t sent = 0; sent < text.size();) {
            sent += static_cast<std::size_t>(tunnel.sendBytes(text.data() + sent, static_cast<int>(text.size() - sent)));
        }

        // The proxy's answer, up to its empty line and not a byte further: what follows is
        // the server's side of the TLS handshake. Its lines may end in LF alone (RFC 9112 2.2).
        std::string answer;
        while (!endsWithEmptyLine(answer)) {
            char byte;
            if (tunnel.receiveBytes(&byte, 1) != 1) {
                throw Poco::Net::HTTPException("Cannot establish proxy connection", "the proxy closed the connection");
            }
            if (answer.size() >= kMaxProxyAnswerBytes) {
                throw Poco::Net::HTTPException("Cannot establish proxy connection", "the proxy's answer is too long");
            }
            answer += byte;
        }
        int status = 0;
        std::string reason;
        if (!readStatusLine(answer, status, reason)) {
            throw Poco::Net::HTTPException("Cannot establish proxy connection", "the proxy's answer cannot be read");
        }
        if (status != Poco::Net::HTTPResponse::HTTP_OK) {
            // The proxy got the proxy credentials: what it says back is logged without them.
            throw Poco::Net::HTTPException("Cannot establish proxy connection",
                                           std::to_string(status) + " " + maskSentSecrets(reason));
        }

        Poco::Net::SecureStreamSocket secure =
            Poco::Net::SecureStreamSocket::attach(tunnel, _hostName, _context);  // the handshake
        attachSocket(secure);
    }

    static constexpr std::size_t kMaxProxyAnswerBytes = 16384;
    std::string _hostName;
    Poco::Net::Context::Ptr _context;
};

}  // namespace

PalvexAPIClient::PalvexAPIClient()
    : _apiWait(0),
      _apiLoopNum(kDefaultApiLoopNum),
      _proxyPort(0),
      _periodBeginDate(0),
      _periodEndDate(0),
      _cachedGroupValid(false),
      _exchangeSeconds(kDefaultApiTimeout) {
    const PalvexAPITexts& texts = palvexTexts();
    const std::string iniPath = getPath(PathType::INI_FILE);

    if (!openSession(iniPath)) throw Norvane::Exception(texts.badHostUri);

    _basicAuthUser = setting("BASIC_AUTH_USER", iniPath);
    _basicAuthPassword = setting("BASIC_AUTH_PASSWORD", iniPath);
    if (!_basicAuthUser.empty()) sentSecrets().addBasicCredentials(_basicAuthUser, _basicAuthPassword);

    _apiWait = getIniIntValue(kSettings, "API_WAIT", iniPath, 0);
    if (_apiWait > kMaxApiWait - 1) _apiWait = kMaxApiWait;
    Logger::debug(formatString(std::string(kIniPrefix) + "API_WAIT: %s", _apiWait));

    _apiLoopNum = getIniIntValue(kSettings, "API_LOOP_NUM", iniPath, kDefaultApiLoopNum);
    Logger::debug(formatString(std::string(kIniPrefix) + "API_LOOP_NUM: %s", _apiLoopNum));

    const int timeout = getIniIntValue(kSettings, "API_TIMEOUT", iniPath, kDefaultApiTimeout);
    // The limit of each read and of every exchange as a whole; a value that sets no limit (0 or
    // less) still gets one, since an exchange must end whatever the groupware does.
    _exchangeSeconds = timeout > 0 ? timeout : kUnlimitedApiTimeout;
    _session->setTimeout(Poco::Timespan(_exchangeSeconds, 0));
    Logger::debug(formatString(std::string(kIniPrefix) + "API_TIMEOUT: %s", timeout));

    const std::string proxyUri = setting("VEL_PROXY_URI", iniPath);
    const std::string proxyUser = setting("VEL_PROXY_USER", iniPath);
    const std::string proxyPassword = setting("VEL_PROXY_PASSWORD", iniPath);
    const std::string proxyHost = setting("VEL_PROXY_HOST", iniPath);
    const int proxyPort = getIniPortValue(kSettings, "VEL_PROXY_PORT", iniPath);
    if (!proxyUri.empty()) {
        setProxyUri(proxyUri, proxyUser, proxyPassword);
    } else {
        setProxy(proxyHost, proxyPort, proxyUser, proxyPassword);
    }

    _periodBegin = loadSyncPeriodDate("begin");
    _periodEnd = loadSyncPeriodDate("end");
    _periodBeginDate = dateNumber(_periodBegin);
    _periodEndDate = dateNumber(_periodEnd);
    Logger::debug(formatString(std::string(kIniPrefix) + "SYNCHRONIZE_PERIOD_DAY_BEGIN: %s", _periodBeginDate));
    Logger::debug(formatString(std::string(kIniPrefix) + "SYNCHRONIZE_PERIOD_DAY_END: %s", _periodEndDate));
}

PalvexAPIClient::~PalvexAPIClient() = default;

bool PalvexAPIClient::openSession(const std::string& iniPath) {
    const std::string accessMethod = setting("ACCESS_METHOD", iniPath);
    Logger::debug(std::string(kIniPrefix) + "ACCESS_METHOD: " + accessMethod);
    if (accessMethod == "local") {
        // The groupware's own CGI program, run on this machine for every exchange.
        _session = std::make_shared<VeltLocalSession>();
        _session->setKeepAlive(true);
        return true;
    }

    const std::string hostUri = setting("HOST_URI", iniPath);
    Logger::debug(std::string(kIniPrefix) + "HOST_URI: " + loggableUri(hostUri));
    const std::string invalidLine = std::string(kIniPrefix) + "HOST_URI is invalid.: " + loggableUri(hostUri);
    try {
        _hostUri = Poco::URI(hostUri.empty() ? std::string(kDefaultHostUri) : hostUri);
    } catch (const Poco::Exception&) {
        Logger::error(invalidLine);
        return false;
    }
    const std::string scheme = _hostUri.getScheme();
    if ((scheme != "http" && scheme != "https") || _hostUri.getHost().empty()) {
        Logger::error(invalidLine);
        return false;
    }

    if (scheme == "http") {
        _session = std::make_shared<WatchedHTTPClientSession>(_hostUri.getHost(), _hostUri.getPort());
    } else {
        const std::string caLocation = setting("HTTPS_CA_FILE", iniPath);
        Poco::Net::Context::Ptr context;
        try {
            // VERIFY_STRICT: the host name is checked for every host, loopback addresses included.
            context = new Poco::Net::Context(Poco::Net::Context::CLIENT_USE, "", "", caLocation,
                                             Poco::Net::Context::VERIFY_STRICT, kVerificationDepth,
                                             caLocation.empty(), kCipherList);
        } catch (const Poco::Exception& e) {
            Logger::error(std::string(kIniPrefix) + "HTTPS_CA_FILE cannot be used.: " + caLocation + " " +
                          e.displayText());
            throw Norvane::Exception(palvexTexts().badHostUri);
        }
        _session = std::make_shared<WatchedHTTPSClientSession>(_hostUri.getHost(), _hostUri.getPort(), context);
    }
    _session->setKeepAlive(true);
    return true;
}

void PalvexAPIClient::setProxyUri(const std::string& uri, const std::string& user, const std::string& password) {
    if (uri.empty()) return;
    Poco::URI proxy;
    try {
        proxy = Poco::URI(uri);
    } catch (const Poco::Exception&) {
        Logger::error(std::string(kIniPrefix) + "VEL_PROXY_URI is invalid.: " + loggableUri(uri));
        throw Norvane::Exception(palvexTexts().badProxy);
    }
    if (proxy.getHost().empty()) {
        Logger::error(std::string(kIniPrefix) + "VEL_PROXY_URI is invalid.: " + loggableUri(uri));
        throw Norvane::Exception(palvexTexts().badProxy);
    }
    setProxy(proxy.getHost(), proxy.getPort(), user, password);
}

void PalvexAPIClient::setProxy(const std::string& host, int port, const std::string& user,
                               const std::string& password) {
    if (!host.empty() && port >= 0) {
        if (port > kMaxProxyPort) {
            Logger::error(formatString(std::string(kIniPrefix) + "VEL_PROXY_PORT is invalid.: %s", port));
            throw Norvane::Exception(palvexTexts().badProxy);
        }
        _session->setProxy(host, static_cast<Poco::UInt16>(port));
        // The HTTP library sends basic proxy credentials whenever a proxy is set, even empty
        // ones ("Proxy-Authorization: Basic Og=="): without a proxy user it must send none.
        Poco::Net::HTTPClientSession::ProxyConfig proxyConfig = _session->getProxyConfig();
        if (user.empty()) {
            proxyConfig.username.clear();
            proxyConfig.password.clear();
            proxyConfig.authMethod = Poco::Net::HTTPClientSession::PROXY_AUTH_NONE;
        } else {
            proxyConfig.username = user;
            proxyConfig.password = password;
            proxyConfig.authMethod = Poco::Net::HTTPClientSession::PROXY_AUTH_HTTP_BASIC;
            sentSecrets().addBasicCredentials(user, password);
        }
        _session->setProxyConfig(proxyConfig);
    }
    _proxyHost = host;
    _proxyPort = port;
    _proxyUser = user;
    _proxyPassword = password;
}

int PalvexAPIClient::getIniIntValue(const std::string& section, const std::string& key, const std::string& iniPath,
                                    int defaultValue) {
    const std::string text = getIniValue(key, iniPath, section);
    if (text.empty()) return defaultValue;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        return defaultValue;
    }
    return static_cast<int>(value);
}

int PalvexAPIClient::getIniPortValue(const std::string& section, const std::string& key, const std::string& iniPath) {
    const std::string text = getIniValue(key, iniPath, section);
    if (text.empty()) return kDefaultProxyPort;
    try {
        return boost::lexical_cast<int>(text);
    } catch (const boost::bad_lexical_cast&) {
        return kDefaultProxyPort;
    }
}

iCal::CICalendarDateTime PalvexAPIClient::loadSyncPeriodDate(const std::string& kind) {
    using namespace Norvane::Const;
    const bool begin = kind == "begin";
    static const char* const beginKeys[] = {KEY_SYNCHRONIZE_PERIOD_DAY_BEGIN, KEY_SYNCRONIZE_PERIOD_DAY_BEGIN,
                                            KEY_SYNCHRONIZE_PERIOD_BEGIN, KEY_SYNCRONIZE_PERIOD_BEGIN};
    static const char* const endKeys[] = {KEY_SYNCHRONIZE_PERIOD_DAY_END, KEY_SYNCRONIZE_PERIOD_DAY_END,
                                          KEY_SYNCHRONIZE_PERIOD_END, KEY_SYNCRONIZE_PERIOD_END};
    const char* const* keys = begin ? beginKeys : endKeys;

    int months = begin ? kDefaultPeriodBegin : kDefaultPeriodEnd;
    Service::SystemService& systemService = Service::ServiceManager::instance().systemService;
    for (int i = 0; i < 4; ++i) {
        const std::string code = std::string(SECTION_SETTINGS) + "." + keys[i];
        const std::string value = systemService.getValue(code);
        if (value.empty()) continue;
        bool valid = true;
        try {
            months = boost::lexical_cast<int>(value);
        } catch (const boost::bad_lexical_cast&) {
            valid = false;
        }
        if (!valid || months < -kMaxPeriodMonths || months > kMaxPeriodMonths) {
            Logger::error(std::string(kIniPrefix) + keys[i] + " is invalid.: " + value);
            throw Norvane::Exception(formatString(palvexTexts().badPeriodSetting, code));
        }
        break;
    }

    iCal::CICalendarDateTime day = iCal::CICalendarDateTime::getNowUTC();
    day._month += begin ? -months : months;
    day.normalise();
    day.setHours(0);
    day.setMinutes(0);
    day.setSeconds(0);
    day.setDateOnly(true);
    return day;
}

void PalvexAPIClient::invoke(PalvexAPIBaseRequest& request, PalvexAPIBaseResponse& response, bool wait) {
    const PalvexAPITexts& texts = palvexTexts();
    _cachedGroupId.clear();
    _cachedGroupValid = false;
    const int usersId = request._user._usersId;
    if (!_session) {
        Logger::error(formatString("USERSID[%d] ", usersId) + texts.noSession);
        throw Norvane::Exception(texts.noSession);
    }

    if (!_basicAuthUser.empty()) {
        Poco::Net::HTTPBasicCredentials(_basicAuthUser, _basicAuthPassword).authenticate(request);
    }
    request.build();
    // The body carries the account's password (in UTF-8; the account holds it in Shift-JIS):
    // whatever the groupware or the local program says back is logged without it.
    sentSecrets().add(request._user._password);
    // The body may also carry texts that the groupware gave earlier (names in a notice).
    if (Logger::enabled(Logger::LEVEL_TRACE)) {
        Logger::trace(usersIdLine("USERSID[%d] requestBody : %s", usersId,
                                  maskedShiftJis(PalvexAPIBaseRequest::maskPasswords(request._body))));
    }

    std::string body;
    {
        // The whole exchange, from sending to the last byte of the answer, within the limit.
        // The local program bounds its own run (VeltLocalSession); no socket is involved there.
        std::unique_ptr<platform::ExchangeDeadline> deadline;
        if (dynamic_cast<VeltLocalSession*>(_session.get()) == nullptr) {
            deadline.reset(new platform::ExchangeDeadline(_exchangeSeconds));
            platform::ExchangeDeadline::watch(_session->socket().impl()->sockfd());  // a kept-alive connection
            // The groupware's own name stays in the Host line, whatever address is connected.
            request.setHost(_hostUri.getHost(), _hostUri.getPort());
        }
        try {
            if (deadline && !_session->connected()) resolveWithin(*deadline);
            std::ostream& requestStream = _session->sendRequest(request);
            requestStream << request._body;

            if (wait && _apiWait > 0) Platform::Sleep(static_cast<unsigned long>(_apiWait));

            std::istream& responseStream = _session->receiveResponse(response);
            const int status = static_cast<int>(response.getStatus());
            const std::string reason = maskSentSecrets(response.getReason());
            Logger::debug((boost::format("USERSID[%d] status: %s reason: %s") % usersId % status % reason).str());
            if (Logger::enabled(Logger::LEVEL_TRACE)) {
                Logger::trace(usersIdLine("USERSID[%d] content-type : %s", usersId,
                                          maskSentSecrets(response.getContentType())));
            }

            if (status != Poco::Net::HTTPResponse::HTTP_OK) {
                Logger::error((boost::format(texts.accessFailedLine) % usersId % status % reason).str());
                // The answer's body is not read: drop the connection so that the next exchange
                // does not read it as its own answer.
                _session->reset();
                throw Norvane::Exception(formatString(texts.errorResponse, usersId));
            }

            // Read in steps of kCopyBufferSize; an answer past the limit is refused before it
            // is all in memory.
            char buffer[kCopyBufferSize];
            while (responseStream) {
                responseStream.read(buffer, sizeof buffer);
                const std::streamsize count = responseStream.gcount();
                if (count <= 0) break;
                if (body.size() + static_cast<std::size_t>(count) > PalvexAPIBaseResponse::kMaxAnswerBytes) {
                    Logger::error(formatString("USERSID[%d] ", usersId) + texts.answerTooLarge);
                    _session->reset();
                    throw Norvane::Exception(texts.answerTooLarge);
                }
                body.append(buffer, static_cast<std::size_t>(count));
            }
            if (deadline && deadline->expired()) throw Poco::TimeoutException("answer incomplete");
        } catch (const Poco::Exception&) {
            if (!deadline || !deadline->expired()) throw;
            // The limit cut the connection: whatever the library made of that, it is a timeout.
            _session->reset();
            throw Poco::TimeoutException(
                formatString("the groupware exchange did not end within %d seconds", _exchangeSeconds));
        }
    }
    // The copy of the body for the log (masked and converted, up to 16 MiB) is made only when
    // the trace line is written.
    if (Logger::enabled(Logger::LEVEL_TRACE)) {
        Logger::trace(usersIdLine("USERSID[%d] responseBody : %s", usersId,
                                  maskedShiftJis(loggableBody(body))));
    }

    try {
        response.parse(body);
    } catch (const Norvane::Exception& e) {
        // Refused before it was parsed (too large or nested too deep).
        Logger::error(formatString("USERSID[%d] ", usersId) + e._message);
        throw;
    }

    if (response._faultCode == Const::FAULT_PASSWORD_REFUSED) {
        const Entity::VeltUser& account = request._user;
        if (account.hasStatus(Const::STATUS_OFF) || account.hasStatus(Const::STATUS_PASSWORD_REFUSED)) return;
        if (!account.updateStatus(Const::STATUS_PASSWORD_REFUSED,
                                  {Const::STATUS_OFF, Const::STATUS_PASSWORD_REFUSED})) {
            Logger::error(formatString(texts.statusUpdateFailed, usersId));
            return;
        }
        // A refused message request is itself part of a notice: no notice about the notice.
        if (request.getService() != Const::SERVICE_MESSAGE && !notifySyncProblem(account)) {
            Logger::error(formatString(texts.noticeFailed, usersId));
        }
    }
}

void PalvexAPIClient::resolveWithin(const platform::ExchangeDeadline& deadline) {
    // The network library would resolve the name itself on connecting, with no regard for
    // the limit. Resolved here once, the session keeps the address for later connections: the
    // proxy's when one is used (it resolves the groupware's name), else the groupware's.
    const bool proxied = !_session->getProxyHost().empty();
    const std::string name = proxied ? _session->getProxyHost() : _session->getHost();
    std::string address;
    try {
        address = platform::resolveHostWithin(name, deadline.remaining());
    } catch (const platform::ResolveTimeout&) {
        throw Poco::TimeoutException(
            formatString("the groupware exchange did not end within %d seconds", _exchangeSeconds) + " (resolving " +
            name + ")");
    } catch (const std::runtime_error& e) {
        throw Poco::Net::HostNotFoundException(e.what());
    }
    if (address == name) return;
    if (proxied) {
        _session->setProxyHost(address);
    } else {
        _session->setHost(address);
    }
}

// ---- operations ----

bool PalvexAPIClient::authenticate(Entity::VeltUser& account) {
    const OperationTexts& t = palvexTexts().authenticate;
    PalvexAPILogger logger(account, t.start, t.end);
    try {
        PalvexAPIAuthRequest request(account);
        PalvexAPIAuthResponse response;
        invoke(request, response, true);
        if (response.isOk()) {
            logger.debug(t.success);
            account._id = response._key;
            return true;
        }
        logger.error(formatString(t.failure, maskSentSecrets(response._errorMessage)), false);
    } catch (const Poco::Exception& e) {
        logger.error(formatString(t.failureWithCode, maskSentSecrets(e.displayText()), e.code()), false);
    }
    return false;
}

int PalvexAPIClient::getUsersCount(const Entity::VeltUser& account, const std::string& groupId) {
    const OperationTexts& t = palvexTexts().usersCount;
    PalvexAPILogger logger(account, t.start, t.end);
    try {
        PalvexAPIUsersCountRequest request(account, groupId);
        PalvexAPIUsersCountResponse response;
        invoke(request, response, false);
        if (response.isOk() && groupId == Const::GROUP_NONE) {
            PalvexAPIUsersInfoRequest usersRequest(account, response._ids);
            PalvexAPIUsersInfoResponse usersResponse;
            invoke(usersRequest, usersResponse, false);
            if (!usersResponse.isOk()) {
                logger.error(formatString(t.failure, maskSentSecrets(usersResponse._errorMessage)), false);
                return 0;
            }
            std::vector<std::string> ids;
            for (const Entity::VeltUser& user : askedUsersOnly(usersResponse._users, response._ids, logger)) {
                if (!user._inOrganization) ids.push_back(user._id);
            }
            _cachedGroupId = Const::GROUP_NONE;
            _cachedUserIds = ids;
            _cachedGroupValid = true;
            const int count = static_cast<int>(ids.size());
            logger.debug(formatString(t.success, count));
            return count;
        }
        if (response.isOk()) {
            _cachedGroupId = groupId;
            _cachedUserIds = response._ids;
            _cachedGroupValid = true;
            logger.debug(formatString(t.success, response._count));
            return response._count;
        }
        logger.error(formatString(t.failure, maskSentSecrets(response._errorMessage)), false);
    } catch (const Poco::Exception& e) {
        logger.error(formatString(t.failureWithCode, maskSentSecrets(e.displayText()), e.code()), false);
    }
    return 0;
}

std::vector<Entity::VeltUser> PalvexAPIClient::getAllUsers(const Entity::VeltUser& account) {
    const OperationTexts& t = palvexTexts().userList;
    PalvexAPILogger logger(account, t.start, t.end);
    try {
        PalvexAPIVersionsCommonRequest versionsRequest(account, Const::SERVICE_BASE, Const::ACTION_USER_VERSIONS);
        PalvexAPIVersionsCommonResponse versionsResponse("user_item", "id");
        invoke(versionsRequest, versionsResponse, false);
        if (!versionsResponse.isOk()) {
            logger.error(formatString(t.failure, maskSentSecrets(versionsResponse._errorMessage)), true);
        }

        PalvexAPIUsersInfoRequest usersRequest(account, versionsResponse._ids);
        PalvexAPIUsersInfoResponse usersResponse;
        invoke(usersRequest, usersResponse, false);
        if (!usersResponse.isOk()) {
            logger.error(formatString(t.failure, maskSentSecrets(usersResponse._errorMessage)), true);
        }

        logger.debug(t.success);
        return askedUsersOnly(usersResponse._users, versionsResponse._ids, logger);
    } catch (const Poco::Exception& e) {
        logger.error(formatString(t.failureWithCode, maskSentSecrets(e.displayText()), e.code()), true);
    }
    return std::vector<Entity::VeltUser>();
}

std::vector<Entity::VeltUser> PalvexAPIClient::getUsers(const Entity::VeltUser& account, const std::string& groupId,
                                                        int offset, int limit) {
    if (!_cachedGroupValid || groupId != _cachedGroupId) getUsersCount(account, groupId);

    const OperationTexts& t = palvexTexts().userList;
    PalvexAPILogger logger(account, t.start, t.end);
    std::vector<std::string> page;
    if (offset >= 0 && limit > 0) {
        for (std::size_t i = static_cast<std::size_t>(offset);
             i < _cachedUserIds.size() && page.size() < static_cast<std::size_t>(limit); ++i) {
            page.push_back(_cachedUserIds[i]);
        }
    }
    if (page.empty()) return std::vector<Entity::VeltUser>();

    try {
        PalvexAPIUsersInfoRequest request(account, page);
        PalvexAPIUsersInfoResponse response;
        invoke(request, response, false);
        if (!response.isOk()) logger.error(formatString(t.failure, maskSentSecrets(response._errorMessage)), true);
        logger.debug(t.success);
        return askedUsersOnly(response._users, page, logger);
    } catch (const Poco::Exception& e) {
        logger.error(formatString(t.failureWithCode, maskSentSecrets(e.displayText()), e.code()), true);
    }
    return std::vector<Entity::VeltUser>();
}

Entity::VeltUser PalvexAPIClient::getUserInfo(const Entity::VeltUser& account, int userId) {
    const OperationTexts& t = palvexTexts().userInfo;
    PalvexAPILogger logger(account, t.start, t.end);
    Entity::VeltUser result;
    try {
        const std::string askedId = formatString("%d", userId);
        PalvexAPIUserInfoRequest request(account, askedId);
        PalvexAPIUserInfoResponse response(askedId);
        invoke(request, response, true);
        if (!response.isOk()) logger.error(formatString(t.failure, maskSentSecrets(response._errorMessage)), true);
        logger.debug(t.success);
        result._name = response._name;
        result._administrator = response._administrator;
    } catch (const Poco::Exception& e) {
        logger.error(formatString(t.failureWithCode, maskSentSecrets(e.displayText()), e.code()), true);
    }
    return result;
}

std::vector<Entity::VeltGroup> PalvexAPIClient::getGroups(const Entity::VeltUser& account) {
    const OperationTexts& t = palvexTexts().groups;
    PalvexAPILogger logger(account, t.start, t.end);
    try {
        PalvexAPIVersionsCommonRequest versionsRequest(account, Const::SERVICE_BASE,
                                                       Const::ACTION_ORGANIZATION_VERSIONS);
        PalvexAPIVersionsCommonResponse versionsResponse("organization_item", "id");
        invoke(versionsRequest, versionsResponse, false);
        if (!versionsResponse.isOk()) {
            logger.error(formatString(t.failure, maskSentSecrets(versionsResponse._errorMessage)), true);
        }

        PalvexAPIGroupsInfoRequest groupsRequest(account, versionsResponse._ids);
        PalvexAPIGroupsInfoResponse groupsResponse;
        invoke(groupsRequest, groupsResponse, false);
        if (!groupsResponse.isOk()) {
            logger.error(formatString(t.failure, maskSentSecrets(groupsResponse._errorMessage)), true);
        }

        logger.debug(t.success);
        return groupsResponse._groups;
    } catch (const Poco::Exception& e) {
        logger.error(formatString(t.failureWithCode, maskSentSecrets(e.displayText()), e.code()), true);
    }
    return std::vector<Entity::VeltGroup>();
}

}  // namespace API
}  // namespace Norvane

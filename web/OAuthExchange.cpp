/*
 * Builds the relay link and takes the relay's returned tokens over into the user's auth record.
 * createOAuthUrl reads the settings, gets or makes the session's one-time value and appends it to
 * the callback address. It then enciphers the address with the shared key and Base64-encodes it
 * into the state parameter. updateOAuthToken later checks the request's value against the
 * session's and consumes it, then passes the token through decryptToken (Base64, decipher, bounded
 * JSON parse) to saveToken, which writes under the user's lock. The session row and the
 * sentSecrets list are shared state, and each secret joins that list before any log line that
 * could carry it.
 */
#include "web/OAuthExchange.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <picojson.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <stdexcept>

#include "foundation/Cipher.h"
#include "foundation/IniFile.h"
#include "foundation/JsonLimits.h"
#include "foundation/Logger.h"
#include "foundation/Path.h"
#include "foundation/SecretMask.h"
#include "foundation/StringUtil.h"
#include "foundation/service/ServiceManager.h"
#include "foundation/service/UserService.h"
#include "web/Messages.h"
#include "web/TextEscape.h"

namespace Norvane {

OAuthException::OAuthException(const std::string& message) : NorvaneException(message) {}

const char* OAuthException::getName() const noexcept { return "OAuth Exception"; }

}  // namespace Norvane

namespace {

// Keys of the SETTINGS section of the INI file; an empty CALLBACK_SCHEME falls back to
// kDefaultScheme.
const char kSection[] = "SETTINGS";
const char kCallbackSchemeKey[] = "CALLBACK_SCHEME";
const char kCipherKeyKey[] = "OAUTH_CIPHER_KEY";
const char kRelayBaseUrlKey[] = "OAUTH_RELAY_BASE_URL";
const char kDefaultScheme[] = "https";
// Appended as is to the relay base, with no slash inserted or removed.
const char kRelayPath[] = "/oauth/palvex";
// Length of the one-time value in hexadecimal digits (128 random bits).
const std::size_t kNonceLength = 32;

// Reads one key of the SETTINGS section from the program's INI file, with an empty text as the
// default for a missing key.
std::string setting(const char* key) { return getIniValue(key, getPath(PathType::INI_FILE), kSection, ""); }

// A missing environment variable gives an empty text, so an absent HTTP_HOST or SCRIPT_NAME leaves
// that part of the callback empty instead of failing.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The shared key text, or an empty text when it is missing or too short to be used.
std::string cipherKey() {
    std::string key = setting(kCipherKeyKey);
    // A key shorter than kCipherKeyLength counts as missing, which makes isRelayConfigured false
    // and stops both link making and token reading.
    if (key.size() < kCipherKeyLength) return std::string();
    return key;
}

// The relay's base address, or an empty text when it is not an http or https address.
std::string relayBaseUrl() {
    std::string url = setting(kRelayBaseUrlKey);
    // The prefix check ignores case, so an upper-case scheme passes too; anything else, an empty
    // setting included, gives an empty text.
    if (!boost::algorithm::istarts_with(url, "https://") && !boost::algorithm::istarts_with(url, "http://")) {
        return std::string();
    }
    return url;
}

// Accepts only what makeNonce produces: exactly 32 lower-case hex digits. A stored value with
// upper-case digits or the wrong length fails, and createOAuthUrl then makes a fresh one.
bool isNonce(const std::string& text) {
    if (text.size() != kNonceLength) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string makeNonce() {
    boost::uuids::random_generator generator;  // the system's entropy source
    boost::uuids::uuid id = generator();
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Each of the 16 bytes becomes two digits, high half first: a byte 0x3c gives "3c", so the
    // text is 32 digits long.
    for (boost::uuids::uuid::const_iterator it = id.begin(); it != id.end(); ++it) {
        text += digits[(*it >> 4) & 0x0F];
        text += digits[*it & 0x0F];
    }
    return text;
}

// Compares without stopping at the first difference.
bool sameText(const std::string& a, const std::string& b) {
    // A length mismatch returns at once; equal-length texts are compared in full, OR-ing every
    // byte difference so the time does not depend on where they differ.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::string::size_type i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

void saveSession(const Norvane::DB::Session& session) {
    // Writes the whole session row through the shared session service; both callers use it right
    // after changing the session's stored contents.
    Norvane::Service::ServiceManager::instance().sessionService.save(session);
}

// The text of a member that is missing or of another type; names the member only.
std::string typeFailure(const char* member) { return std::string("type mismatch: ") + member; }

}  // namespace

// Serves both as the query parameter name and as the session content key, so the two are the same
// text.
const char OAuthExchange::kNonceParam[] = "oauth_nonce";

// Converted to Shift-JIS once, on first call, the same way as the LOOMWAY_SJIS_TEXT texts.
const std::string& userLockedMessage() {
    static const std::string text = utf8ToMs932("ユーザがロックされているため更新できません。");
    return text;
}

OAuthExchange::OAuthExchange(const boost::shared_ptr<Norvane::DB::User>& user,
                             const boost::shared_ptr<Norvane::DB::Session>& session)
    : _user(user), _session(session) {}

std::string OAuthExchange::callbackScheme() {
    // Only an empty setting falls back to https; any other text is used unchecked as the scheme.
    std::string scheme = setting(kCallbackSchemeKey);
    return scheme.empty() ? std::string(kDefaultScheme) : scheme;
}

// Both settings must pass their checks; either one alone gives false.
bool OAuthExchange::isRelayConfigured() { return !cipherKey().empty() && !relayBaseUrl().empty(); }

std::string OAuthExchange::urlEncode(const std::string& text) {
    // Everything from the first zero byte on is dropped before encoding: "ab\0cd" encodes as "ab",
    // while a text without a zero byte is encoded whole because find gives npos.
    return Norvane::CGI::percentEncode(text.substr(0, text.find('\0')));
}

std::string OAuthExchange::createOAuthUrl(const std::string& query) {
    Logger::trace("OAuthExchange::createOAuthUrl()");
    const std::string key = cipherKey();
    const std::string base = relayBaseUrl();
    // Missing settings give an empty text, not an exception, and leave the session untouched.
    if (key.empty() || base.empty()) {
        Logger::warn("oauth relay is not configured (OAUTH_RELAY_BASE_URL, OAUTH_CIPHER_KEY).");
        return std::string();
    }
    // An unsaved session (id 0) is treated like no session at all.
    if (!_session || _session->getId() == 0) {
        Logger::warn("oauth url needs a login session.");
        return std::string();
    }

    // The stored value is reused while it is well formed, so several links made in one session
    // carry the same value; only a missing or malformed one is replaced and the session saved.
    std::string nonce = _session->getContent(kNonceParam);
    if (!isNonce(nonce)) {
        nonce = makeNonce();
        _session->setContent(kNonceParam, nonce);
        saveSession(*_session);
    }

    // Built from the request's own host and script name; query is appended raw, not
    // percent-encoded.
    const std::string callback =
        callbackScheme() + "://" + environment("HTTP_HOST") + environment("SCRIPT_NAME") + "?" + query;
    // The one-time value is not part of the logged address.
    Logger::debug("callback url: " + Norvane::loggableUri(callback));
    // The one-time value is added after the debug line, as the last parameter, so the logged
    // address never holds it.
    const std::string bound = callback + "&" + kNonceParam + "=" + nonce;

    // The Base64 line feeds are removed so the state is one unbroken text; urlEncode then turns +
    // / and = into %XX.
    std::string encoded = encodeBase64(encryptString(key, bound, false));
    std::string state;
    for (char c : encoded) {
        if (c != '\r' && c != '\n') state += c;
    }
    state = urlEncode(state);
    // Only the base and path are logged below, never the state.
    const std::string url = base + kRelayPath + "?state=" + state;
    Logger::debug("oauth url: " + Norvane::loggableUri(base + kRelayPath));
    return url;
}

bool OAuthExchange::updateOAuthToken(const std::string& token, const std::string& nonce) {
    Logger::trace("OAuthExchange::updateOAuthToken()");
    // Checked first, so without the settings the session's one-time value stays untouched.
    if (!isRelayConfigured()) {
        Logger::error("oauth relay is not configured: token not read.");
        return false;
    }
    if (!_session || _session->getId() == 0) {
        Logger::error("oauth token without a login session.");
        return false;
    }
    // Whatever comes back, the session's value is used up.
    const std::string expected = _session->getContent(kNonceParam);
    // The value is removed and saved before the comparison, so a wrong or replayed value still
    // uses it up and a second callback to the same address fails.
    if (_session->hasContent(kNonceParam)) {
        _session->removeContent(kNonceParam);
        saveSession(*_session);
    }
    // The stored value must be well formed before the comparison counts, so two equal malformed
    // texts never match.
    if (!isNonce(expected) || !sameText(expected, nonce)) {
        Logger::error("oauth token does not belong to this session.");
        return false;
    }
    // The relay got the one-time value inside the state: what it sends back is logged without it.
    Norvane::sentSecrets().add(expected);

    OAuthToken values;
    try {
        // The runtime_error of a missing or mistyped member is caught here and becomes false, its
        // text masked before it is logged.
        if (!decryptToken(token, values)) return false;
    } catch (const std::exception& e) {
        Logger::error(std::string("decrypt token error : ") + Norvane::maskSentSecrets(e.what()));
        return false;
    }
    // saveToken's exceptions (the lock message, data-layer failures) are not caught here; true is
    // returned only after it completes.
    saveToken(values, _user);
    return true;
}

bool OAuthExchange::decryptToken(const std::string& token, OAuthToken& out) {
    Logger::trace("OAuthExchange::decryptToken()");
    const std::string key = cipherKey();
    if (key.empty()) {
        Logger::error("OAUTH_CIPHER_KEY is missing or shorter than 16 bytes.");
        return false;
    }
    // The key joins the masked secrets before any deciphered text can reach a log line.
    Norvane::sentSecrets().add(key);
    std::string plain;
    try {
        // Any failure while decoding or deciphering is logged as non-Base64 and gives false; the
        // exception's own text is not logged.
        plain = decryptString(key, decodeBase64(token), false);
    } catch (const std::exception&) {
        Logger::error("token is not Base64.");
        return false;
    }

    Logger::trace("OAuthExchange::json parse");
    // Limits are checked on the raw text before parsing; a non-empty answer is the refusal reason,
    // logged, and the token is refused.
    const std::string refused = checkJsonLimits(plain);
    if (!refused.empty()) {
        Logger::error("token refused: " + refused + ".");
        return false;
    }
    // Parsed with the same depth limit as the scan above (the parser's own default is 100).
    picojson::value root;
    std::string parseError;
    picojson::default_parse_context context(&root, kMaxOutsideNesting);
    picojson::_parse(context, plain.begin(), plain.end(), &parseError);
    if (!parseError.empty()) {
        Logger::error("token is not JSON.");
        return false;
    }
    Logger::trace("OAuthExchangejson::decryptToken() - Check json root");
    // A top-level array or scalar gives false, not an exception; only member problems inside an
    // object throw.
    if (!root.is<picojson::object>()) {
        Logger::error("root is not object.");
        return false;
    }
    const picojson::object& object = root.get<picojson::object>();

    Logger::trace("OAuthExchange::Check json error");
    picojson::object::const_iterator error = object.find("error");
    // An error member wins over any tokens in the same object: a text error throws OAuthException
    // carrying the relay's text, any other type a runtime_error naming only the member.
    if (error != object.end()) {
        if (error->second.is<std::string>()) {
            throw Norvane::OAuthException(error->second.get<std::string>());
        }
        throw std::runtime_error(typeFailure("error"));
    }

    Logger::trace("OAuthExchange::Get json params");
    // Every required text member goes through this: missing or non-text throws runtime_error with
    // the member's name, never its value.
    auto text = [&object](const char* name) -> std::string {
        picojson::object::const_iterator found = object.find(name);
        if (found == object.end() || !found->second.is<std::string>()) throw std::runtime_error(typeFailure(name));
        return found->second.get<std::string>();
    };
    OAuthToken read;
    read.accessToken = text("access_token");
    // expires_in must be a JSON number; a quoted "3600" is refused.
    picojson::object::const_iterator expires = object.find("expires_in");
    if (expires == object.end() || !expires->second.is<double>()) {
        throw std::runtime_error(typeFailure("expires_in"));
    }
    char number[64];
    // %.17g keeps whole numbers short and any double exact: 3600 becomes "3600", 3600.5 becomes
    // "3600.5".
    std::snprintf(number, sizeof number, "%.17g", expires->second.get<double>());
    read.expiresIn = number;
    Logger::debug("expires in : " + read.expiresIn);
    read.tokenType = text("token_type");
    // The relay's own text, logged without the tokens, the key or the one-time value it knows.
    Norvane::sentSecrets().add(read.accessToken);
    picojson::object::const_iterator refresh = object.find("refresh_token");
    if (refresh != object.end() && refresh->second.is<std::string>()) {
        Norvane::sentSecrets().add(refresh->second.get<std::string>());
    }
    Logger::debug("token type : " + Norvane::maskSentSecrets(read.tokenType));
    // Read last; out is assigned only after every member was read, so a throw leaves it unchanged.
    read.refreshToken = text("refresh_token");
    out = read;
    return true;
}

void OAuthExchange::saveToken(const OAuthToken& token, const boost::shared_ptr<Norvane::DB::User>& user) {
    Norvane::Service::UserService& users = Norvane::Service::ServiceManager::instance().userService;
    // A missing user or one without a users id gives 0 and is refused before any lock is taken.
    const int usersId = user ? user->getUsersId() : 0;
    if (usersId < 1) {
        // Tokens of nobody cannot be stored; never report them as stored.
        Logger::error("oauth token for a calendar target without users id.");
        throw Norvane::Exception(Norvane::CGI::Message::systemError());
    }
    Norvane::Service::UserLockGuard guard(users, usersId, Norvane::Service::UserService::HOLDER_WEB);
    // tryLock false means another holder has the lock; nothing has been written at that point.
    if (!guard.tryLock()) {
        throw Norvane::Exception(userLockedMessage());
    }
    Logger::trace("update authentication information.");
    // The loaded auth record is overwritten field by field, and the users id is set again so the
    // saved record carries this id whatever getAuth returned.
    boost::shared_ptr<Norvane::DB::Auth> auth = users.getAuth(usersId);
    auth->setUsersId(usersId);
    auth->setAccessToken(token.accessToken);
    auth->setExpiresIn(token.expiresIn);
    auth->setRefreshToken(token.refreshToken);
    auth->setTokenType(token.tokenType);
    users.saveAuth(*auth);
    // The user row is saved only when the auth type changes, so repeated token updates write the
    // auth record alone.
    if (user->getCalendarAuthType() != AUTH_TYPE_RELAY) {
        user->setCalendarAuthType(AUTH_TYPE_RELAY);
        users.saveUser(*user);
    }
    // Released after both saves have succeeded.
    guard.release();
}

std::string encodeBase64(const std::string& bytes) {
    std::ostringstream out;
    {
        Poco::Base64Encoder encoder(out);
        // With 72 characters a line, 54 input bytes fill exactly one line.
        encoder.rdbuf()->setLineLength(72);
        encoder.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // close writes the final group and its padding; the inner scope ends the encoder before
        // out is read.
        encoder.close();
    }
    // The encoder ends its lines with CR LF (also after a last full line); this form ends
    // every line, the last one included, with one LF.
    std::string text;
    for (char c : out.str()) {
        if (c != '\r') text += c;
    }
    // The final line feed is added only when missing, so a text ending on a full line does not get
    // two; empty input gives a single line feed.
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

std::string decodeBase64(const std::string& text) {
    // Every byte outside the Base64 alphabet and "=" is dropped, so line breaks and blanks in the
    // token are ignored.
    std::string clean;
    for (char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
            c == '=') {
            clean += c;
        }
    }
    // Standard Base64 with padding: whole groups of four, "=" only at the end (two at most).
    const std::string::size_type padding = clean.find('=');
    // "QQ==" passes; "Q===" has three padding characters and throws; "QQ=A" has a character after
    // the padding and throws; a length not divisible by 4 throws.
    if (clean.size() % 4 != 0 ||
        (padding != std::string::npos &&
         (padding + 2 < clean.size() || clean.find_first_not_of('=', padding) != std::string::npos))) {
        throw std::invalid_argument("not Base64");
    }
    std::istringstream in(clean);
    Poco::Base64Decoder decoder(in);
    std::string bytes;
    char buffer[512];
    // read fails on the last partial block but still sets gcount, so the loop appends that tail
    // before stopping; after a full final block the next read gives gcount 0 and ends it.
    while (decoder.read(buffer, sizeof buffer) || decoder.gcount() > 0) {
        bytes.append(buffer, static_cast<std::string::size_type>(decoder.gcount()));
    }
    // A stream left bad after reading throws instead of returning the bytes read so far.
    if (decoder.bad()) throw std::runtime_error("not Base64");
    return bytes;
}

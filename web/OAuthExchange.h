#pragma once
// Google authorisation through the maker's authorisation relay.
//
// The calendar-settings pages show a link to the relay. The link carries, enciphered with the
// key shared with the relay (OAUTH_CIPHER_KEY), the address to which the relay sends the
// browser back; after the Google authorisation the relay sends the browser there with the
// enciphered tokens in the query parameter `token`. This class makes the link and takes the
// returned tokens over into the user's auth database, under the user's lock directory.
//
// Wire forms shared with the relay (unchanged):
//   relay link   OAUTH_RELAY_BASE_URL + "/oauth/palvex?state=" + state
//   callback     CALLBACK_SCHEME "://" HTTP_HOST SCRIPT_NAME "?" query
//   state        urlEncode(Base64(AES-128-CTR(key, callback)))      (no line breaks)
//   token        Base64(AES-128-CTR(key, token JSON))
//   token JSON   {"access_token":"..","expires_in":3600,"token_type":"..","refresh_token":".."}
//                or {"error":".."}
//
// Binding to the session: the callback address also carries a random one-time value
// (`oauth_nonce`) that the login session keeps. A returning token is read only when the
// request carries the value the session holds; the value is then dropped, so a callback
// address works once, and only for the browser whose session asked for it.
//
// Without the relay settings (OAUTH_RELAY_BASE_URL with an http or https address,
// OAUTH_CIPHER_KEY of 16 bytes or more) no link is made (an empty text) and no token is read.
//
// Neither the tokens, nor the deciphered texts, nor the key, nor the one-time value are ever
// written to the log.
#include <boost/shared_ptr.hpp>
#include <string>

#include "foundation/Exception.h"
#include "foundation/db/Session.h"
#include "foundation/db/User.h"

namespace Norvane {

// The relay reported a failed authorisation (the token JSON's "error" text is the message).
// what() and getName() give "OAuth Exception".
class OAuthException : public NorvaneException {
public:
    explicit OAuthException(const std::string& message);
    const char* getName() const noexcept override;
};

}  // namespace Norvane

// The four texts of the relay's token.
struct OAuthToken {
    std::string accessToken;
    std::string expiresIn;  // the number's text ("3600")
    std::string tokenType;
    std::string refreshToken;
};

class OAuthExchange {
public:
    // The query parameter of the callback address that carries the one-time value, and the
    // key under which the session keeps it.
    static const char kNonceParam[];  // "oauth_nonce"
    // The calendar_auth_type of tokens taken over through the relay.
    static constexpr int AUTH_TYPE_RELAY = 51;

    // For one user's calendar target (shared with the page, which so sees the new auth type)
    // and the login session of the request (may be empty: then no link and no token).
    OAuthExchange(const boost::shared_ptr<Norvane::DB::User>& user,
                  const boost::shared_ptr<Norvane::DB::Session>& session);

    // The relay link whose callback address ends in "?" + query + "&oauth_nonce=<value>".
    // The session's one-time value is made (and the session stored) when it has none yet.
    // An empty text when the relay settings are missing or there is no session.
    std::string createOAuthUrl(const std::string& query);

    // Takes over the token that the relay returned with the one-time value `nonce` (the
    // request's oauth_nonce). True when the tokens were stored. False when the relay settings
    // are missing, the value does not match the session's, or the token cannot be deciphered
    // or read (a relay error included). Any returned token uses up the session's value.
    // Throws Norvane::Exception "ユーザがロックされているため更新できません。" when the user's
    // lock directory exists; data-layer failures pass on.
    bool updateOAuthToken(const std::string& token, const std::string& nonce);

    // Deciphers and reads a token into `out`. False when it does not decipher to a JSON object.
    // Throws Norvane::OAuthException for the relay's "error", std::runtime_error for a missing
    // member or one of another type.
    bool decryptToken(const std::string& token, OAuthToken& out);

    // Stores the tokens in the user's auth record and sets calendar_auth_type 51, holding the
    // user's lock directory as holder 10 meanwhile (released on every path). Throws
    // Norvane::Exception "ユーザがロックされているため更新できません。" when the lock is held
    // already; nothing is stored then.
    void saveToken(const OAuthToken& token, const boost::shared_ptr<Norvane::DB::User>& user);

    const boost::shared_ptr<Norvane::DB::User>& getUser() const { return _user; }

    // CALLBACK_SCHEME, or "https" when it is empty.
    static std::string callbackScheme();
    // Percent-encoding up to the end or the first zero byte: 0-9 A-Z a-z . _ - ~ stay, every
    // other byte becomes %XX (upper-case hex).
    static std::string urlEncode(const std::string& text);
    // Whether the relay settings are present (see the top of this file).
    static bool isRelayConfigured();

private:
    boost::shared_ptr<Norvane::DB::User> _user;
    boost::shared_ptr<Norvane::DB::Session> _session;
};

// Standard Base64 (RFC 4648 alphabet, "=" padding) with a line feed after every 72 output
// characters and at the end.
std::string encodeBase64(const std::string& bytes);
// The bytes of Base64 text; characters outside the alphabet (line breaks, blanks) are
// skipped. Throws std::exception for text that is not Base64 (bad padding, stray "=").
std::string decodeBase64(const std::string& text);

// "ユーザがロックされているため更新できません。" (Shift-JIS): a user's settings or tokens
// were not written because the user's lock directory exists.
const std::string& userLockedMessage();

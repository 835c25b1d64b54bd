#pragma once
// The wire forms that the authorisation relay shares with the web program:
//
//   relay link   <relay base>/oauth/palvex?state=<state>
//   state        urlEncode(Base64(encryptString(key, callback address, no escape)))
//   redirect     <callback address>&token=<urlEncode(Base64(encryptString(key, token JSON)))>
//   token JSON   {"access_token":"…","expires_in":3600,"token_type":"Bearer","refresh_token":"…"}
//                or {"error":"access_denied"}
//
// Base64 is the standard alphabet with "=" padding and no line breaks. The cipher is the
// program's own (foundation/Cipher.h), keyed with the shared OAUTH_CIPHER_KEY text.
#include <cstdint>
#include <map>
#include <random>
#include <string>

namespace relay {

// Standard Base64 with padding, on one line.
std::string encodeBase64(const std::string& bytes);
// The bytes of padded Base64 text; CR, LF, blanks and tabs are skipped. False for any other
// character outside the alphabet, misplaced padding or a length that is not a multiple of 4.
bool decodeBase64(const std::string& text, std::string& bytes);

// Every byte but 0-9, A-Z, a-z, ".", "_", "-", "~" as "%XX" (upper-case hex).
std::string urlEncode(const std::string& text);
// "%XX" to its byte; "+" stays "+" (Base64 texts hold "+", and a state never holds a blank).
// False for a "%" without two hex digits.
bool percentDecode(const std::string& text, std::string& out);
// name=value pairs separated by "&", both percent-decoded; the first of a repeated name wins.
// False when a part cannot be decoded.
bool parseQuery(const std::string& query, std::map<std::string, std::string>& out);

// Why a state was refused, for the 400 page; empty when it was accepted.
struct OpenedState {
    std::string callback;  // the callback address, when accepted
    std::string problem;   // English reason
    std::string problemJa; // the same in Japanese
    bool ok() const { return problem.empty(); }
};

// Deciphers a state (already percent-decoded) with the key and checks that it is an http or
// https address with a host and only printable ASCII (it becomes a Location header).
OpenedState openState(const std::string& keyText, const std::string& state);

// How the token of the next answer is formed. Normal is what a working relay sends; the others
// are broken on purpose, for tests of the web program's checks.
enum class TokenForm {
    Normal,          // the grant or the deny JSON
    NotBase64,       // the token parameter is not Base64 text
    WrongKey,        // the normal JSON, enciphered with another key
    NotJson,         // enciphered text that is not JSON
    NotObject,       // enciphered JSON array
    ExpiresAsText,   // "expires_in" as the text "3600"
    MissingRefresh,  // no "refresh_token"
    ErrorNotText,    // {"error":401}
    NoToken,         // the redirect carries no token parameter
    EchoType,        // the grant JSON whose "token_type" repeats the tokens, the callback
                     // address with its one-time value and the key text
};
// "normal", "not-base64", "wrong-key", "not-json", "not-object", "expires-text",
// "missing-refresh", "error-number", "no-token", "echo-type".
bool tokenFormFromName(const std::string& name, TokenForm& form);
std::string tokenFormName(TokenForm form);

// One answer the relay gave: what tests compare with what the web program stored.
struct Issued {
    std::string decision;  // "grant" or "deny"
    std::string form;      // tokenFormName
    std::string callback;
    std::string location;  // the whole redirect address
    std::string token;     // the token parameter before percent-encoding (empty for no-token)
    std::string tokenJson; // the plain text that was enciphered (empty for not-base64, no-token)
    std::string accessToken, tokenType, refreshToken;  // grant: the values in the JSON
    std::int64_t expiresIn = 0;
};

// Forms the redirect for one decision on an accepted callback address.
Issued issue(const std::string& keyText, const std::string& callback, bool grant, TokenForm form,
             std::mt19937_64& random);

// The pages, UTF-8 HTML. The consent page names the callback address and carries the state
// (Base64 text) in its form; the error page gives a reason in Japanese and English.
std::string consentPage(const std::string& callback, const std::string& state);
std::string errorPage(const std::string& titleJa, const std::string& titleEn, const std::string& reasonJa,
                      const std::string& reasonEn);

// For a double-quoted attribute or element text.
std::string escapeHtml(const std::string& text);

}  // namespace relay

#pragma once
// Starts the authorisation-relay stand-in `oauth-relay-standin` for a test: on 127.0.0.1, on a
// free port, with a cipher key; waits until it answers; plays the browser through its consent
// page; reads the tokens it issued; and stops it when the object goes.
//
//   testsupport::RelayServer relay;                 // key RelayServer::kDefaultKey
//   relay.baseUrl()            -> "http://127.0.0.1:40125"   (OAUTH_RELAY_BASE_URL)
//   auto a = relay.authorize(link, true);           // link: what the web program shows
//   a.location                 -> "https://host/loomway.exe?page=cs&token=..."
//   RelayServer::tokenOf(a.location)                // the token parameter, percent-decoded
//   relay.issued().back().accessToken               // what the web program should have stored
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ServerProcess.h"

namespace testsupport {

struct RelayOptions {
    std::string key;           // empty: RelayServer::kDefaultKey (ignored when settingsFile is set)
    std::string settingsFile;  // read OAUTH_CIPHER_KEY from this settings file instead
    std::string tokenForm;     // empty: "normal" (see setTokenForm)
    std::string program;       // empty: $OAUTH_RELAY_STANDIN, else the stand-in of this build tree
    bool verbose = false;      // the stand-in logs one line per request on standard error
};

struct RelayAnswer {
    int status = 0;
    std::string contentType;
    std::string location;  // Location header of a redirect
    std::string body;
};

// One answer the relay gave (GET /_relay/issued).
struct RelayIssued {
    std::string decision;   // "grant" or "deny"
    std::string form;       // token form used
    std::string callback;   // the deciphered callback address
    std::string location;   // the redirect address
    std::string token;      // token parameter before percent-encoding
    std::string tokenJson;  // the plain JSON that was enciphered
    std::string accessToken, tokenType, refreshToken;
    long long expiresIn = 0;
};

class RelayServer {
public:
    // 16 characters, the length of an installation's OAUTH_CIPHER_KEY.
    static const char* const kDefaultKey;

    explicit RelayServer(RelayOptions options = RelayOptions());
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    int port() const { return _port; }
    // "http://127.0.0.1:PORT": the value for OAUTH_RELAY_BASE_URL.
    std::string baseUrl() const;
    // The key text the relay runs with (as given; from a settings file: as given to the relay).
    const std::string& key() const { return _key; }

    // What a browser does with a relay link (absolute, on this relay, or a path and query):
    // opens it, and when the consent page comes, presses grant or deny. The answer is the
    // relay's redirect (status 302, `location`), or the page that refused the link (400).
    RelayAnswer authorize(const std::string& relayLink, bool grant) const;

    // The token parameter of a redirect address, percent-decoded; empty when there is none.
    static std::string tokenOf(const std::string& location);
    // Every byte but the unreserved characters (letters, digits, ".", "_", "-", "~") as %XX,
    // as a browser encodes a form value.
    static std::string percentEncode(const std::string& text);

    // The token form of the next `count` answers (-1: every answer until reset): "normal",
    // "not-base64", "wrong-key", "not-json", "not-object", "expires-text", "missing-refresh",
    // "error-number", "no-token", "echo-type". Throws std::runtime_error when the relay refuses it.
    void setTokenForm(const std::string& form, int count = 1) const;
    void reset() const;  // no queued forms, no recorded answers
    std::vector<RelayIssued> issued() const;

    RelayAnswer get(const std::string& target) const;
    RelayAnswer post(const std::string& target, const std::string& body, const std::string& contentType) const;

    static std::string defaultProgram();

private:
    RelayOptions _options;
    std::string _key;
    ServerProcess _process;
    int _port = 0;
};

}  // namespace testsupport

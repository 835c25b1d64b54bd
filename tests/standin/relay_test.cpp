// The authorisation-relay stand-in speaks the relay's wire forms: it opens a state made the way
// the web program makes it, sends the browser back with a token that deciphers to the token
// JSON, refuses a state it cannot open, and gives the broken tokens tests ask for.
//
// The state and the token are made and opened here with OpenSSL's AES-128-CTR and POCO's
// Base64, not with the program's own cipher that the relay uses, so a fault in either side
// of the shared form shows.
#include "tests/support/RelayServer.h"
#include "tests/support/SmtpServer.h"
#include "tests/support/TempDir.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <picojson.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

using testsupport::RelayAnswer;
using testsupport::RelayIssued;
using testsupport::RelayOptions;
using testsupport::RelayServer;
using testsupport::base64Encode;

namespace {

// AES-128 in counter mode, the first 16 bytes of the key text as key and initial counter block.
std::string aesCtr(const std::string& keyText, const std::string& input) {
    // Fewer than 16 bytes cannot make an AES-128 key.
    if (keyText.size() < 16) throw std::invalid_argument("short key");
    const unsigned char* key = reinterpret_cast<const unsigned char*>(keyText.data());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Counter mode is a stream mode, so the output is as long as the input and 16 spare bytes are
    // enough. The same call both enciphers and deciphers.
    std::string out(input.size() + 16, '\0');
    int len = 0, tail = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key, key);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(&out[0]), &len,
                      reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(&out[0]) + len, &tail);
    EVP_CIPHER_CTX_free(ctx);
    // Keeps only the bytes written by the update and final calls.
    out.resize(static_cast<size_t>(len + tail));
    return out;
}

// Throws Poco::DataFormatException for text that is not Base64.
std::string unbase64(const std::string& text) {
    std::istringstream in(text);
    Poco::Base64Decoder decoder(in);
    std::string out;
    char c;
    while (decoder.get(c)) out += c;
    // A stop that is not the end of input counts as a failure.
    if (!decoder.eof()) throw std::runtime_error("not Base64");
    return out;
}

// The state of a relay link as the web program makes it.
std::string makeState(const std::string& key, const std::string& callback) {
    // Enciphers the callback, encodes it in Base64, and percent-encodes the result so that '+',
    // '/' and '=' survive in the query string.
    return RelayServer::percentEncode(base64Encode(aesCtr(key, callback)));
}

std::string relayLink(const RelayServer& relay, const std::string& state) {
    return relay.baseUrl() + "/oauth/palvex?state=" + state;
}

// The token JSON inside a redirect address.
picojson::value tokenJson(const std::string& key, const std::string& location, std::string* plain = nullptr) {
    // Reverses makeState's steps for the token: it takes the token from the address, decodes the
    // Base64, and deciphers. If plain is given, it receives the deciphered text before parsing.
    std::string text = aesCtr(key, unbase64(RelayServer::tokenOf(location)));
    if (plain) *plain = text;
    picojson::value v;
    std::string err = picojson::parse(v, text);
    if (!err.empty()) throw std::runtime_error("token is not JSON: " + err);
    return v;
}

std::string tokenPart(const std::string& location) {
    size_t p = location.find("token=");
    // 6 is the length of "token=", and everything after it is the token. An address without a
    // token gives an empty text.
    return p == std::string::npos ? std::string() : location.substr(p + 6);
}

// Each test gets a fresh relay.
class RelayStandin : public ::testing::Test {
protected:
    RelayServer relay;
};

TEST_F(RelayStandin, GrantSendsTheBrowserBackWithTheTokenJson) {
    // Callbacks of different lengths, so that the Base64 of the state holds "+", "/" and "=".
    const std::string callbacks[] = {
        "https://groupware.example.test/scripts/loomway.exe?page=cs",
        "http://127.0.0.1:8080/cgi-bin/loomway.exe?page=acs&uid=12&nonce=3f9a0c",
        "https://gw.example.test/loomsync/loomway.exe?page=cs&nonce=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789~._-",
        "HTTPS://GW.EXAMPLE.TEST/loomway.exe?page=cs",
    };
    // Records whether the chosen callbacks really produce '+' and '/' in Base64; this is checked
    // after the loop.
    bool sawPlus = false, sawSlash = false;
    for (const auto& callback : callbacks) {
        SCOPED_TRACE(callback);
        const std::string b64 = base64Encode(aesCtr(relay.key(), callback));
        sawPlus |= b64.find('+') != std::string::npos;
        sawSlash |= b64.find('/') != std::string::npos;

        RelayAnswer page = relay.get("/oauth/palvex?state=" + makeState(relay.key(), callback));
        ASSERT_EQ(page.status, 200) << page.body;
        EXPECT_NE(page.contentType.find("text/html"), std::string::npos);
        EXPECT_NE(page.body.find("Google へのアクセスを許可"), std::string::npos);
        std::string shown = callback;
        // Builds the callback as the page shows it, with each '&' written as "&amp;". Searching on
        // from p + 1 skips the '&' just written, so "a&b" becomes "a&amp;b" only once.
        for (size_t p = shown.find('&'); p != std::string::npos; p = shown.find('&', p + 1)) shown.replace(p, 1, "&amp;");
        EXPECT_NE(page.body.find("<code id=\"callback\">" + shown + "</code>"), std::string::npos) << page.body;

        RelayAnswer answer = relay.authorize(relayLink(relay, makeState(relay.key(), callback)), true);
        ASSERT_EQ(answer.status, 302) << answer.body;
        // 7 is the length of "&token=". Every callback already has a query, so the token is
        // appended with '&'.
        ASSERT_EQ(answer.location.compare(0, callback.size() + 7, callback + "&token="), 0) << answer.location;
        // The token parameter is percent-encoded Base64: no "+", "/", "=" or line break left bare.
        EXPECT_EQ(tokenPart(answer.location).find_first_of("+/=\r\n&"), std::string::npos) << answer.location;

        std::string plain;
        picojson::value v = tokenJson(relay.key(), answer.location, &plain);
        ASSERT_TRUE(v.is<picojson::object>()) << plain;
        const auto& o = v.get<picojson::object>();
        // Exactly four members, so nothing besides the four checked below.
        EXPECT_EQ(o.size(), 4u) << plain;
        ASSERT_TRUE(o.count("access_token") && o.at("access_token").is<std::string>()) << plain;
        ASSERT_TRUE(o.count("refresh_token") && o.at("refresh_token").is<std::string>()) << plain;
        ASSERT_TRUE(o.count("expires_in") && o.at("expires_in").is<double>()) << plain;
        ASSERT_TRUE(o.count("token_type") && o.at("token_type").is<std::string>()) << plain;
        EXPECT_EQ(o.at("expires_in").get<double>(), 3600.0);
        EXPECT_EQ(o.at("token_type").get<std::string>(), "Bearer");
        EXPECT_FALSE(o.at("access_token").get<std::string>().empty());
        EXPECT_NE(o.at("access_token").get<std::string>(), o.at("refresh_token").get<std::string>());

        // What the relay reports it issued is what the token carries.
        std::vector<RelayIssued> issued = relay.issued();
        // The relay's log of issued answers must match what reached the browser.
        ASSERT_FALSE(issued.empty());
        const RelayIssued& last = issued.back();
        EXPECT_EQ(last.decision, "grant");
        EXPECT_EQ(last.callback, callback);
        EXPECT_EQ(last.location, answer.location);
        EXPECT_EQ(last.tokenJson, plain);
        EXPECT_EQ(last.token, RelayServer::tokenOf(answer.location));
        EXPECT_EQ(last.accessToken, o.at("access_token").get<std::string>());
        EXPECT_EQ(last.refreshToken, o.at("refresh_token").get<std::string>());
        EXPECT_EQ(last.tokenType, "Bearer");
        EXPECT_EQ(last.expiresIn, 3600);
    }
    EXPECT_TRUE(sawPlus && sawSlash) << "the callbacks should exercise the percent-encoding of + and /";
    // One entry per grant; the consent pages issued nothing.
    EXPECT_EQ(relay.issued().size(), 4u);
}

TEST_F(RelayStandin, EachGrantIssuesFreshTokens) {
    const std::string link = relayLink(relay, makeState(relay.key(), "https://gw.example.test/loomway.exe?page=cs"));
    RelayAnswer first = relay.authorize(link, true);
    // Two grants on the same link must give different access and refresh tokens.
    RelayAnswer second = relay.authorize(link, true);
    ASSERT_EQ(first.status, 302);
    ASSERT_EQ(second.status, 302);
    auto a = tokenJson(relay.key(), first.location).get<picojson::object>();
    auto b = tokenJson(relay.key(), second.location).get<picojson::object>();
    EXPECT_NE(a.at("access_token").get<std::string>(), b.at("access_token").get<std::string>());
    EXPECT_NE(a.at("refresh_token").get<std::string>(), b.at("refresh_token").get<std::string>());
}

TEST_F(RelayStandin, DenyGivesTheErrorJson) {
    const std::string callback = "https://gw.example.test/loomway.exe?page=acs&uid=7";
    RelayAnswer answer = relay.authorize(relayLink(relay, makeState(relay.key(), callback)), false);
    ASSERT_EQ(answer.status, 302) << answer.body;
    ASSERT_EQ(answer.location.compare(0, callback.size() + 7, callback + "&token="), 0) << answer.location;
    std::string plain;
    // A denial still redirects with a token, and its deciphered text is the error JSON.
    tokenJson(relay.key(), answer.location, &plain);
    EXPECT_EQ(plain, "{\"error\":\"access_denied\"}");
    ASSERT_EQ(relay.issued().size(), 1u);
    EXPECT_EQ(relay.issued()[0].decision, "deny");
    // The logged denial carries no access token.
    EXPECT_TRUE(relay.issued()[0].accessToken.empty());
}

// A state the relay cannot open gets a clear 400 page, on the link and on the decision, and
// no token is issued.
TEST_F(RelayStandin, RefusesStatesItCannotOpen) {
    const std::string otherKey = "another-key-0123";
    const std::string good = "https://gw.example.test/loomway.exe?page=cs";
    struct Case {
        const char* what;
        std::string state;  // as it stands in the link
    } cases[] = {
        {"made with another key", makeState(otherKey, good)},
        {"no state", ""},
        {"not Base64", "%25%25not-base64%25%25"},
        {"bad percent-encoding", "abc%zz"},
        {"Base64 of the plain address", RelayServer::percentEncode(base64Encode(good))},
        {"not http", makeState(relay.key(), "javascript:alert(document.cookie)")},
        {"ftp", makeState(relay.key(), "ftp://gw.example.test/x")},
        {"no host", makeState(relay.key(), "https:///loomway.exe?page=cs")},
        {"line break for a second header", makeState(relay.key(), good + "\r\nSet-Cookie: x=1")},
        {"blank", makeState(relay.key(), "https://gw.example.test/a b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each state is tried on both the consent page and the decision endpoint.
        RelayAnswer page = relay.get("/oauth/palvex?state=" + c.state);
        EXPECT_EQ(page.status, 400) << page.body;
        EXPECT_NE(page.contentType.find("text/html"), std::string::npos);
        EXPECT_NE(page.body.find("<p id=\"reason\">"), std::string::npos) << page.body;
        EXPECT_EQ(page.body.find("Google へのアクセスを許可"), std::string::npos) << "no consent without a state";

        RelayAnswer decision = relay.get("/oauth/palvex/decision?decision=grant&state=" + c.state);
        EXPECT_EQ(decision.status, 400) << decision.body;
        // A refused decision redirects nowhere.
        EXPECT_TRUE(decision.location.empty());
    }
    RelayAnswer otherKeyPage = relay.get("/oauth/palvex?state=" + makeState(otherKey, good));
    // The refusal reason for a key mismatch names it.
    EXPECT_NE(otherKeyPage.body.find("another key"), std::string::npos) << otherKeyPage.body;
    // No case issued anything.
    EXPECT_TRUE(relay.issued().empty());
}

TEST_F(RelayStandin, RefusesAnUnknownDecision) {
    const std::string state = makeState(relay.key(), "https://gw.example.test/loomway.exe?page=cs");
    // An unknown decision is refused even with a valid state, and nothing is issued.
    RelayAnswer a = relay.get("/oauth/palvex/decision?decision=maybe&state=" + state);
    EXPECT_EQ(a.status, 400);
    EXPECT_TRUE(relay.issued().empty());
}

// The broken tokens that tests of the web program ask for: each breaks exactly one rule.
TEST_F(RelayStandin, TokenFormsBreakWhatTheyName) {
    const std::string link = relayLink(relay, makeState(relay.key(), "https://gw.example.test/loomway.exe?page=cs"));
    // Deciphers a token without parsing it, for forms that are not JSON.
    auto deciphered = [&](const RelayAnswer& a) { return aesCtr(relay.key(), unbase64(RelayServer::tokenOf(a.location))); };
    auto object = [&](const RelayAnswer& a) {
        picojson::value v = tokenJson(relay.key(), a.location);
        EXPECT_TRUE(v.is<picojson::object>());
        return v.get<picojson::object>();
    };

    // A form set with one argument applies to the next answer only.
    relay.setTokenForm("not-json");
    RelayAnswer a = relay.authorize(link, true);
    ASSERT_EQ(a.status, 302);
    EXPECT_EQ(deciphered(a), "this is not JSON");

    relay.setTokenForm("wrong-key");
    a = relay.authorize(link, true);
    picojson::value v;
    EXPECT_FALSE(picojson::parse(v, deciphered(a)).empty()) << "a token under another key must not read as JSON";
    // Deciphered with the other key, the token gives exactly the JSON that the relay logged.
    EXPECT_EQ(aesCtr("not-the-relaykey", unbase64(RelayServer::tokenOf(a.location))), relay.issued().back().tokenJson);

    relay.setTokenForm("not-object");
    a = relay.authorize(link, true);
    // not-object gives valid JSON that is an array.
    EXPECT_TRUE(tokenJson(relay.key(), a.location).is<picojson::array>());

    relay.setTokenForm("expires-text");
    a = relay.authorize(link, true);
    auto o = object(a);
    ASSERT_TRUE(o.count("expires_in"));
    // expires-text keeps expires_in but as the text "3600", and the other members stay.
    EXPECT_TRUE(o.at("expires_in").is<std::string>());
    EXPECT_EQ(o.at("expires_in").get<std::string>(), "3600");
    EXPECT_TRUE(o.at("access_token").is<std::string>());

    relay.setTokenForm("missing-refresh");
    o = object(relay.authorize(link, true));
    EXPECT_EQ(o.count("refresh_token"), 0u);
    // missing-refresh drops only refresh_token, leaving three members.
    EXPECT_EQ(o.size(), 3u);

    relay.setTokenForm("error-number");
    o = object(relay.authorize(link, true));
    // error-number gives a lone error member that is a number.
    ASSERT_EQ(o.size(), 1u);
    EXPECT_TRUE(o.at("error").is<double>());

    relay.setTokenForm("not-base64");
    a = relay.authorize(link, true);
    // not-base64 gives a token that the decoder refuses.
    EXPECT_THROW(unbase64(RelayServer::tokenOf(a.location)), std::exception);

    relay.setTokenForm("no-token");
    a = relay.authorize(link, true);
    // no-token returns the callback with no token at all.
    EXPECT_EQ(a.location, "https://gw.example.test/loomway.exe?page=cs");

    // A queued form is used up; then the relay answers normally again.
    o = object(relay.authorize(link, true));
    EXPECT_EQ(o.size(), 4u);
    EXPECT_TRUE(o.at("expires_in").is<double>());

    // -1 keeps a form until reset; reset also forgets the answers.
    relay.setTokenForm("not-json", -1);
    // With -1 the form stays for every answer until reset.
    EXPECT_EQ(deciphered(relay.authorize(link, true)), "this is not JSON");
    EXPECT_EQ(deciphered(relay.authorize(link, true)), "this is not JSON");
    relay.reset();
    EXPECT_TRUE(relay.issued().empty());
    // After reset the relay answers normally again, and a denial gives the usual error.
    EXPECT_EQ(object(relay.authorize(link, false)).at("error").get<std::string>(), "access_denied");

    // An unknown form name throws at once.
    EXPECT_THROW(relay.setTokenForm("no-such-form"), std::runtime_error);
}

TEST(RelayStandinKey, ReadsTheKeyFromTheSettingsFile) {
    testsupport::TempDir dir;
    const std::string key = "settings-key-abcdef";  // longer than 16: only the first 16 bytes count
    // The key is read from the OAUTH_CIPHER_KEY entry of the settings file.
    testsupport::writeFile(dir / "loomsync.ini", "[SETTINGS]\nLOG_LEVEL=DEBUG\nOAUTH_CIPHER_KEY=" + key + "\n");
    RelayOptions options;
    options.settingsFile = dir / "loomsync.ini";
    RelayServer relay(options);
    const std::string callback = "https://gw.example.test/loomway.exe?page=cs";
    // A state made with the key's first 16 bytes followed by other text is accepted, so bytes past
    // 16 do not count.
    RelayAnswer a = relay.authorize(relayLink(relay, makeState(key.substr(0, 16) + "other-tail", callback)), true);
    ASSERT_EQ(a.status, 302) << a.body;
    EXPECT_TRUE(tokenJson(key, a.location).is<picojson::object>());
    // The default key no longer opens states once the settings file gives a key.
    EXPECT_EQ(relay.authorize(relayLink(relay, makeState(RelayServer::kDefaultKey, callback)), true).status, 400);
}

TEST(RelayStandinKey, WillNotStartWithoutAUsableKey) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "short.ini", "[SETTINGS]\nOAUTH_CIPHER_KEY=only-15-chars..\n");
    testsupport::writeFile(dir / "none.ini", "[SETTINGS]\nLOG_LEVEL=DEBUG\n");
    RelayOptions shortKey;
    // A 15-byte key is refused, whether given directly or read from the file.
    shortKey.key = "only-15-chars..";
    EXPECT_THROW(RelayServer{shortKey}, std::runtime_error);
    RelayOptions shortFile;
    shortFile.settingsFile = dir / "short.ini";
    EXPECT_THROW(RelayServer{shortFile}, std::runtime_error);
    RelayOptions noKey;
    noKey.settingsFile = dir / "none.ini";
    // A settings file with no key entry is refused as well, rather than falling back to the
    // default key.
    EXPECT_THROW(RelayServer{noKey}, std::runtime_error);
}

}  // namespace

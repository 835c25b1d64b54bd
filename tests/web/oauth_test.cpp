// Google authorisation through the authorisation relay: the wire helpers, the reading of the
// relay's token, and the whole exchange through the built program and the relay stand-in (the
// relay deciphers the state on its own, so the link is checked by the other side of the wire).
// The token is accepted only with the one-time value of the session that asked for it.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Cipher.h"
#include "foundation/IniFile.h"
#include "foundation/Logger.h"
#include "tests/service/ServiceRoot.h"
#include "tests/web/CalendarSettingSite.h"
#include "web/OAuthExchange.h"

using cstest::contains;
using cstest::sjis;
using testsupport::CgiAnswer;

namespace {

// The key text is 19 bytes, but the token read further down was made with its first 16 bytes
// alone, so reading it shows the trailing "XYZ" takes no part in the cipher.
const char kKey[] = "0123456789abcdefXYZ";  // only the first 16 bytes count
// Prefix of the calendar address stored with a user; the stored-row checks below compare whole
// addresses that begin with it.
const char kV2[] = "https://apidata.googleusercontent.com/caldav/v2/";

// Builds a token the way the relay sends one: the JSON is enciphered and then Base64-encoded. The
// default key matches the OAUTH_CIPHER_KEY the fixture writes, and the result can hold line breaks
// because encodeBase64 ends each 72-character line and the last line with '\n'.
std::string tokenOf(const std::string& json, const std::string& key = kKey) {
    return encodeBase64(encryptString(key, json, false));
}

// The value of a query parameter of an address ("" when absent; not decoded).
std::string paramOf(const std::string& address, const std::string& name) {
    // The leading "&" lets the first parameter be found by the same "&name=" search as the rest.
    // For "page=cs&oauth_nonce=ab" and "oauth_nonce", the query becomes "&page=cs&oauth_nonce=ab",
    // the match is at 8, and start is 8 + 11 + 2 = 21. With no later '&', the length npos - 21
    // runs to the end, giving "ab".
    const std::string query = "&" + cstest::queryOf(address);
    const std::string::size_type at = query.find("&" + name + "=");
    if (at == std::string::npos) return std::string();
    const std::string::size_type start = at + name.size() + 2;
    return query.substr(start, query.find('&', start) - start);
}

// Replaces the value of a query parameter of an address.
std::string withParam(const std::string& address, const std::string& name, const std::string& value) {
    // Expects "name=" to occur in the address. For "x?page=cs&oauth_nonce=ab&token=t" with an
    // empty value, the result is "x?page=cs&oauth_nonce=&token=t", keeping everything from the
    // next '&' on.
    const std::string::size_type at = address.find(name + "=");
    const std::string::size_type start = at + name.size() + 1;
    const std::string::size_type end = address.find('&', start);
    return address.substr(0, start) + value + (end == std::string::npos ? "" : address.substr(end));
}

}  // namespace

// ---- wire helpers ----

TEST(OAuthWire, UrlEncodeKeepsOnlyTheUnreservedBytes) {
    // Each case pairs an input with the exact text urlEncode must give. Hex digits are upper case,
    // and a zero byte ends the input rather than being encoded.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"azAZ09._-~", "azAZ09._-~"},
        {"a+b/c=", "a%2Bb%2Fc%3D"},
        {" &?%", "%20%26%3F%25"},
        {"\x81\x5c\xff", "%81%5C%FF"},
        {std::string("ab\0cd", 5), "ab"},  // ends at a zero byte
        {"\r\n", "%0D%0A"},
    };
    // Streaming c.in names the failing input, though the zero-byte case prints only "ab".
    for (const Case& c : cases) EXPECT_EQ(c.out, OAuthExchange::urlEncode(c.in)) << c.in;
}

// encodeBase64 breaks its output into 72-character lines, each ending in '\n' with no '\r', and
// even empty input gives a lone "\n". decodeBase64 skips white space but throws on misplaced
// padding or a length that is not a multiple of four.
TEST(OAuthWire, Base64LinesAndSkippedCharacters) {
    EXPECT_EQ("Zm9vYmFy\n", encodeBase64("foobar"));
    EXPECT_EQ("Zm8=\n", encodeBase64("fo"));
    EXPECT_EQ("\n", encodeBase64(""));
    // 54 bytes are 18 groups of three, which make 72 characters: one full line plus its newline,
    // 73 in all. One more byte spills 4 characters onto a second line.
    const std::string bytes54(54, '\xfb');  // exactly 72 characters
    const std::string one = encodeBase64(bytes54);
    EXPECT_EQ(73u, one.size());
    EXPECT_EQ(72u, one.find('\n'));
    const std::string two = encodeBase64(bytes54 + "x");
    EXPECT_EQ(72u, two.find('\n'));
    EXPECT_EQ('\n', two.back());
    EXPECT_EQ(std::string::npos, two.find('\r'));

    // The space and CR LF are skipped. The three broken texts have '=' in the middle, '=' first,
    // and 5 characters, and each must throw.
    EXPECT_EQ("foobar", decodeBase64("Zm9v YmFy\r\n"));
    for (const char* broken : {"Zm9=vYmFy", "=Zm9v", "Zm9vY"}) {
        EXPECT_THROW(decodeBase64(broken), std::exception) << broken;
    }
    // Decoding the two-line output gives back all 55 bytes, and every byte value from 0 to 255
    // survives the round trip.
    EXPECT_EQ(bytes54 + "x", decodeBase64(two));
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    EXPECT_EQ(binary, decodeBase64(encodeBase64(binary)));
}

// ---- reading the token ----

class OAuthTokenReading : public ::testing::Test {
protected:
    // Only the key is written, so these tests read tokens without a relay address. The exchange
    // has no session, which the relay-settings test shows is enough to keep createOAuthUrl empty.
    void SetUp() override { root.writeIni(std::string("[SETTINGS]\nOAUTH_CIPHER_KEY=") + kKey + "\n"); }
    servicetest::ServiceRoot root;
    OAuthExchange exchange{boost::shared_ptr<Norvane::DB::User>(new Norvane::DB::User()),
                           boost::shared_ptr<Norvane::DB::Session>()};
};

// A grant fills the four strings. expires_in is a JSON number kept as its text, so 3600 reads as
// "3600" and 3599.5 as "3599.5". Empty strings are accepted and unknown members such as "extra"
// are ignored.
TEST_F(OAuthTokenReading, TheFourTextsOfAGrant) {
    OAuthToken token;
    ASSERT_TRUE(exchange.decryptToken(
        tokenOf(R"({"access_token":"ya29.a","expires_in":3600,"token_type":"Bearer","refresh_token":"1//r"})"),
        token));
    EXPECT_EQ("ya29.a", token.accessToken);
    EXPECT_EQ("3600", token.expiresIn);
    EXPECT_EQ("Bearer", token.tokenType);
    EXPECT_EQ("1//r", token.refreshToken);
    ASSERT_TRUE(exchange.decryptToken(
        tokenOf(R"({"access_token":"","expires_in":3599.5,"token_type":"t","refresh_token":"","extra":1})"), token));
    EXPECT_EQ("3599.5", token.expiresIn);
}

// A token made by another implementation of the relay's cipher:
//   printf '%s' '{"access_token":"ya29.a","expires_in":3600,"token_type":"Bearer","refresh_token":"1//r"}' |
//     openssl enc -aes-128-ctr -K <hex of 0123456789abcdef> -iv <the same> | base64 -w0
TEST_F(OAuthTokenReading, TokenFromAnIndependentCipherIsRead) {
    // The same grant as above, enciphered outside the program: reading it ties decryptToken to
    // that cipher, key and starting value, not only to encryptString.
    OAuthToken token;
    ASSERT_TRUE(exchange.decryptToken(
        "CVAf6325jnJf03cDHGeXX9O0qiJEZP+zGocrLmxnMYsYao1Cl4W2BEYyKNUp3/bKWJ8jUpoTwe7R0QikETKwxKqksN97ZtLCe6w+es8f1"
        "p6DWopRN3VS3A==",
        token));
    EXPECT_EQ("ya29.a", token.accessToken);
    EXPECT_EQ("3600", token.expiresIn);
    EXPECT_EQ("Bearer", token.tokenType);
    EXPECT_EQ("1//r", token.refreshToken);
}

// Each of these texts makes decryptToken return false without throwing: no text, text that is not
// Base64, text that is not JSON, a root that is not an object, or text from a different key. An
// object with an error member or wrongly typed members throws instead.
TEST_F(OAuthTokenReading, TextsThatAreNoToken) {
    const std::string cases[] = {
        "",
        "***not-base64***",
        tokenOf("this is not JSON"),
        tokenOf(R"(["access_token","expires_in"])"),
        tokenOf(R"("just a string")"),
        tokenOf(R"({"access_token":"a","expires_in":1,"token_type":"t","refresh_token":"r"})", "another-key-text"),
    };
    for (const std::string& text : cases) {
        OAuthToken token;
        // read starts true, so a false afterwards proves decryptToken returned false, not that the
        // assignment was skipped.
        bool read = true;
        EXPECT_NO_THROW(read = exchange.decryptToken(text, token)) << text;
        EXPECT_FALSE(read) << text;
    }
}

// A token that deciphers to JSON nested past 200 levels is refused before it is parsed, with
// a log line that says why; up to 200 levels are read.
TEST_F(OAuthTokenReading, DeeplyNestedJsonIsRefusedBeforeParsing) {
    // The log level is ERROR, so the refusal lines counted below are written at that level or
    // higher. configure must follow resetForTesting so this test's log file is used.
    root.writeIni(std::string("[LOG]\nLOG_LEVEL=ERROR\nFILE_PATH=oauth.log\n[SETTINGS]\nOAUTH_CIPHER_KEY=") + kKey + "\n");
    Logger::resetForTesting();
    Logger::configure(root.product("bin/loomsync.ini"), "loomway.exe");
    // The object is one level and each '[' adds one, so grantWithExtra(200) nests 200 deep: 1 +
    // 199. The value 100000 checks that a very deep text is also refused without an exception.
    auto grantWithExtra = [](int depth) {
        return R"({"access_token":"a","expires_in":1,"token_type":"t","refresh_token":"r","extra":)" +
               std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    OAuthToken token;
    EXPECT_TRUE(exchange.decryptToken(tokenOf(grantWithExtra(200)), token));
    for (int depth : {201, 100000}) {
        bool read = true;
        EXPECT_NO_THROW(read = exchange.decryptToken(tokenOf(grantWithExtra(depth)), token)) << depth;
        EXPECT_FALSE(read) << depth;
    }
    // The log is read before the logger is reset, and the reset keeps later tests from writing to
    // this file.
    const std::string log = testsupport::readFile(root.product("bin/oauth.log"));
    Logger::resetForTesting();
    std::size_t refusals = 0;
    for (std::size_t at = log.find("token refused: JSON nested deeper than 200 levels."); at != std::string::npos;
         at = log.find("token refused: JSON nested deeper than 200 levels.", at + 1)) {
        ++refusals;
    }
    // Exactly two refusals: one each for 201 and 100000, and none for the 200-level token, which
    // was read.
    EXPECT_EQ(2u, refusals) << log;
}

// A string error member becomes an OAuthException carrying that text, with the fixed what() text
// and code 0.
TEST_F(OAuthTokenReading, RelayErrorAndWrongMembersThrow) {
    OAuthToken token;
    try {
        exchange.decryptToken(tokenOf(R"({"error":"access_denied"})"), token);
        ADD_FAILURE() << "no exception";
    } catch (const Norvane::OAuthException& e) {
        EXPECT_EQ("access_denied", e._message);
        EXPECT_STREQ("OAuth Exception", e.what());
        EXPECT_EQ(0, e._code);
    }
    // A numeric error, a text expires_in, a missing refresh_token, a numeric access_token and a
    // null token_type must each throw a std::runtime_error that is not a Norvane::Exception.
    // Norvane::Exception is caught first so that it cannot pass through the runtime_error handler.
    const char* typeFailures[] = {
        R"({"error":401})",
        R"({"access_token":"a","expires_in":"3600","token_type":"t","refresh_token":"r"})",
        R"({"access_token":"a","expires_in":3600,"token_type":"t"})",
        R"({"access_token":1,"expires_in":3600,"token_type":"t","refresh_token":"r"})",
        R"({"access_token":"a","expires_in":3600,"token_type":null,"refresh_token":"r"})",
    };
    for (const char* json : typeFailures) {
        try {
            exchange.decryptToken(tokenOf(json), token);
            ADD_FAILURE() << json;
        } catch (const Norvane::Exception&) {
            ADD_FAILURE() << json << ": a type failure is not the program's own exception";
        } catch (const std::runtime_error&) {
        }
    }
}

// isRelayConfigured needs both settings, a key of at least 16 bytes (the fourth case has 15) and a
// base address that is not a script link. The loop rewrites the ini between calls, so the check
// must read the settings on every call. When unconfigured, createOAuthUrl gives "" and
// updateOAuthToken refuses even a well-formed 32-hex one-time value.
TEST_F(OAuthTokenReading, NoLinkAndNoTokenWithoutTheRelaySettings) {
    boost::shared_ptr<Norvane::DB::Session> session(new Norvane::DB::Session());
    session->setId(7);
    OAuthExchange bound(boost::shared_ptr<Norvane::DB::User>(new Norvane::DB::User()), session);
    struct Case {
        const char* settings;
        bool configured;
    } cases[] = {
        {"OAUTH_CIPHER_KEY=0123456789abcdef\nOAUTH_RELAY_BASE_URL=https://relay.example.test\n", true},
        {"OAUTH_CIPHER_KEY=0123456789abcdef\n", false},
        {"OAUTH_RELAY_BASE_URL=https://relay.example.test\n", false},
        {"OAUTH_CIPHER_KEY=0123456789abcde\nOAUTH_RELAY_BASE_URL=https://relay.example.test\n", false},
        {"OAUTH_CIPHER_KEY=0123456789abcdef\nOAUTH_RELAY_BASE_URL=javascript:alert(1)\n", false},
    };
    for (const auto& c : cases) {
        root.writeIni(std::string("[SETTINGS]\n") + c.settings);
        EXPECT_EQ(c.configured, OAuthExchange::isRelayConfigured()) << c.settings;
        if (!c.configured) {
            EXPECT_EQ("", bound.createOAuthUrl("page=cs")) << c.settings;
            EXPECT_FALSE(bound.updateOAuthToken(tokenOf("{}"), "0123456789abcdef0123456789abcdef")) << c.settings;
        }
    }
    // And without a session, even with the settings.
    EXPECT_EQ("", exchange.createOAuthUrl("page=cs"));
}

// ---- the exchange through the program ----

class OAuthExchangeFlow : public ::testing::Test {
protected:
    // Each test gets a fresh site with Suzuki's status set to 20 and a logged-in session. Some
    // tests check later that this status comes back.
    void SetUp() override {
        site.reset(new cstest::Site());
        usersId = site->usersIdOf(cstest::SUZUKI);
        site->setUsers(usersId, 20);
        session = site->login("suzuki", "suzuki-pass");
    }

    // The relay link of the form the user sees now.
    std::string relayLink(const std::string& sessionId) const {
        // The link is per session and stays the same until a token comes back, so repeated calls
        // return the same link.
        CgiAnswer form = site->get("page=cs", sessionId);
        EXPECT_TRUE(cstest::isForm(form));
        return cstest::authUrlOf(form);
    }
    // The relay's redirect for a link (the browser's next address).
    std::string authorize(const std::string& link, bool grant = true) const {
        // With grant false the relay denies, yet it still answers 302 with a Location back to the
        // program.
        testsupport::RelayAnswer a = site->relay.authorize(link, grant);
        EXPECT_EQ(302, a.status) << a.body;
        return a.location;
    }
    // The browser following the redirect back to the program.
    CgiAnswer comeBack(const std::string& location, const std::string& sessionId) const {
        // Only the query of the redirect reaches the program, so the callback's host and path are
        // not exercised here.
        return site->get(cstest::queryOf(location), sessionId);
    }

    std::unique_ptr<cstest::Site> site;
    int usersId = 0;
    std::string session;
};

TEST_F(OAuthExchangeFlow, LinkCarriesTheCallbackAddressWithTheSessionsOneTimeValue) {
    const std::string link = relayLink(session);
    ASSERT_EQ(0u, link.find(site->relay.baseUrl() + "/oauth/palvex?state="));
    const std::string state = link.substr(link.find("state=") + 6);
    // The state has none of the characters that Base64 output or its line breaks would put raw
    // into a query.
    EXPECT_EQ(std::string::npos, state.find_first_of("+/=\r\n&")) << state;

    authorize(link);
    // The callback is read from the relay's own record of what it issued, since only the relay
    // deciphers the state.
    const std::string callback = site->relay.issued().back().callback;
    const std::string expected = "https://127.0.0.1/scripts/qovo/loomway.exe?page=cs&oauth_nonce=";
    ASSERT_EQ(0u, callback.find(expected)) << callback;
    const std::string nonce = callback.substr(expected.size());
    EXPECT_EQ(32u, nonce.size());
    EXPECT_EQ(std::string::npos, nonce.find_first_not_of("0123456789abcdef"));
    EXPECT_EQ(link, relayLink(session)) << "the value stays until a token comes back";

    // Another user's session has its own value.
    const std::string other = site->login("tanaka", "tanaka-pass");
    site->setUsers(site->usersIdOf(cstest::TANAKA), 20);
    authorize(relayLink(other));
    // The two sessions' one-time values must differ.
    EXPECT_NE(nonce, site->relay.issued().back().callback.substr(expected.size()));

    // The address follows the request and the scheme setting.
    site->setSetting("CALLBACK_SCHEME", "http");
    // With CALLBACK_SCHEME set to http, the callback is built from the request's HTTP_HOST (port
    // included) and SCRIPT_NAME. It keeps the session's one-time value, because no token has come
    // back yet.
    CgiAnswer form = site->cgi.run(testsupport::CgiRequest::get("page=cs")
                                       .cookie("sync_session=" + session)
                                       .set("HTTP_HOST", "groupware.example.test:8443")
                                       .set("SCRIPT_NAME", "/cgi/loomway.exe"));
    authorize(cstest::authUrlOf(form));
    EXPECT_EQ("http://groupware.example.test:8443/cgi/loomway.exe?page=cs&oauth_nonce=" + nonce,
              site->relay.issued().back().callback);
    EXPECT_FALSE(contains(site->log(), nonce)) << "the one-time value is not logged";
}

TEST_F(OAuthExchangeFlow, GrantedTokensAreStoredOnceAndOnlyForThisSession) {
    // The user gets a calendar address before the grant. The status is then set to 21 so the visit
    // can be seen resetting it.
    site->setUser(usersId, std::string(kV2) + "suzuki@example.com/events/", "", "", 3);
    const std::string location = authorize(relayLink(session));
    site->setUsers(usersId, 21);
    const testsupport::RelayIssued issued = site->relay.issued().back();

    CgiAnswer a = comeBack(location, session);
    ASSERT_TRUE(cstest::isForm(a)) << cstest::errorOf(a);
    EXPECT_TRUE(contains(a.body, "data-state=\"enabled\""));
    // One auth row holds the issued access token, expiry, type and refresh token, in that order,
    // joined by '|'.
    EXPECT_EQ(std::vector<std::string>{issued.accessToken + "|" + std::to_string(issued.expiresIn) + "|" +
                                       issued.tokenType + "|" + issued.refreshToken},
              site->authRows(usersId));
    EXPECT_EQ(std::vector<std::string>{std::string(kV2) + "suzuki@example.com/events/|||51"},
              site->userRows(usersId));
    EXPECT_EQ("20|0", site->usersRow(usersId)) << "the visit also resets status 21";
    EXPECT_FALSE(site->exists(site->lockDir(usersId)));
    const std::string log = site->log();
    // Neither the tokens, the relay's enciphered token nor the token parameter of the redirect may
    // appear in the log.
    for (const std::string& secret : {issued.accessToken, issued.refreshToken, issued.token,
                                      paramOf(location, "token")}) {
        EXPECT_FALSE(contains(log, secret)) << "logged: " << secret;
    }

    // The same address again (a replay, or the back button) is refused and stores nothing.
    site->setAuth(usersId, "stored-since");
    a = comeBack(location, session);
    EXPECT_EQ(sjis("Google認証に失敗しました。"), cstest::errorOf(a));
    EXPECT_TRUE(contains(a.body, "loomway.exe?page=cs\""));
    EXPECT_EQ(std::vector<std::string>{"stored-since|60|Bearer|r-old"}, site->authRows(usersId));
}

TEST_F(OAuthExchangeFlow, TokenWithoutTheMatchingOneTimeValueIsRefused) {
    const int tanakaId = site->usersIdOf(cstest::TANAKA);
    site->setUsers(tanakaId, 20);
    const std::string tanaka = site->login("tanaka", "tanaka-pass");
    site->setAuth(usersId, "suzuki-own");
    const std::string refused = sjis("Google認証に失敗しました。");

    struct Case {
        const char* name;
        std::function<std::string()> address;  // the address the browser comes back to
    } cases[] = {
        {"value changed",
         [&] {
             // Swapping the first character between 'a' and 'b' keeps the value 32 hex characters
             // long but makes it wrong.
             std::string location = authorize(relayLink(session));
             std::string nonce = paramOf(location, "oauth_nonce");
             nonce[0] = nonce[0] == 'a' ? 'b' : 'a';
             return withParam(location, "oauth_nonce", nonce);
         }},
        {"value left out",
         [&] {
             std::string location = authorize(relayLink(session));
             return withParam(location, "oauth_nonce", "");
         }},
        // Another user's finished authorisation pushed into this session (login CSRF).
        {"another session's address", [&] { return authorize(relayLink(tanaka)); }},
        {"token without any authorisation asked for",
         [&] { return "https://127.0.0.1/x?page=cs&token=" + paramOf(authorize(relayLink(tanaka)), "token"); }},
    };
    // Each address is made inside comeBack, after the snapshot, so the relay round trip and the
    // refusal together must leave Suzuki's data as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = site->snapshot(usersId);
        CgiAnswer a = comeBack(c.address(), session);
        EXPECT_EQ(refused, cstest::errorOf(a));
        EXPECT_EQ(before, site->snapshot(usersId));
    }
    EXPECT_TRUE(contains(site->log(), "oauth token does not belong to this session."));

    // The user's own authorisation still goes through afterwards.
    CgiAnswer a = comeBack(authorize(relayLink(session)), session);
    EXPECT_TRUE(cstest::isForm(a)) << cstest::errorOf(a);
    const testsupport::RelayIssued issued = site->relay.issued().back();
    EXPECT_EQ(issued.accessToken + "|" + std::to_string(issued.expiresIn) + "|" + issued.tokenType + "|" +
                  issued.refreshToken,
              site->authRows(usersId).at(0));
}

TEST_F(OAuthExchangeFlow, RelayAnswersThatAreNoTokens) {
    site->setUser(usersId, std::string(kV2) + "suzuki@example.com/events/", "", "", 3);
    site->setAuth(usersId, "old-token");
    const std::string refused = sjis("Google認証に失敗しました。");
    struct Case {
        const char* form;
        bool grant;
        const char* logged;  // nullptr: not checked
    } cases[] = {
        {"normal", false, "decrypt token error : OAuth Exception"},
        {"not-base64", true, nullptr},
        {"wrong-key", true, nullptr},
        {"not-json", true, nullptr},
        {"not-object", true, "root is not object."},
        {"expires-text", true, "decrypt token error : "},
        {"missing-refresh", true, "decrypt token error : "},
        {"error-number", true, "decrypt token error : "},
    };
    // The link is taken first, then the relay is told what form of token to send back. The log is
    // measured beforehand so that only lines from this round are searched.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.form) + (c.grant ? "" : " deny"));
        const std::string link = relayLink(session);
        site->relay.setTokenForm(c.form);
        const std::string before = site->snapshot(usersId);
        const std::size_t logSize = site->log().size();
        CgiAnswer a = comeBack(authorize(link, c.grant), session);
        EXPECT_EQ(refused, cstest::errorOf(a));
        EXPECT_EQ(before, site->snapshot(usersId));
        if (c.logged) {
            EXPECT_TRUE(contains(site->log().substr(logSize), c.logged));
        }
    }
    // A redirect without a token shows the form and changes nothing.
    const std::string link = relayLink(session);
    site->relay.setTokenForm("no-token");
    const std::string before = site->snapshot(usersId);
    EXPECT_TRUE(cstest::isForm(comeBack(authorize(link), session)));
    EXPECT_EQ(before, site->snapshot(usersId));
}

// A relay that repeats in a text of its own, the token type, what it knows: the two tokens,
// the callback address with the session's one-time value, and the key. The log holds the
// token type without them.
TEST_F(OAuthExchangeFlow, WhatTheRelayRepeatsInTheTokenTypeIsNotLogged) {
    const std::string link = relayLink(session);
    site->relay.setTokenForm("echo-type");
    const std::size_t logSize = site->log().size();
    CgiAnswer a = comeBack(authorize(link), session);
    ASSERT_TRUE(cstest::isForm(a)) << cstest::errorOf(a);
    const testsupport::RelayIssued issued = site->relay.issued().back();
    const std::string nonce = paramOf(issued.callback, "oauth_nonce");
    ASSERT_EQ(32u, nonce.size()) << issued.callback;
    const std::string log = site->log().substr(logSize);
    // The token type is logged with the two tokens replaced by eight asterisks each. Neither the
    // one-time value nor the relay's key appears, though the accepted token still shows the form.
    EXPECT_TRUE(contains(log, "token type : Bearer ******** ******** https://")) << log;
    for (const std::string& secret : {issued.accessToken, issued.refreshToken, nonce, site->relay.key()}) {
        EXPECT_FALSE(contains(log, secret)) << "logged: " << secret << "\n" << log;
    }
}

TEST_F(OAuthExchangeFlow, LockedUserGetsTheLockMessageAndNoTokens) {
    site->setAuth(usersId, "old-token");
    // The grant is obtained before the lock is taken, so only the return visit meets the lock. It
    // is refused with the lock message, stores nothing and leaves the holder's entry in place. The
    // lock directory is removed so the next holder starts clean.
    for (const char* holder : {"B", "A"}) {
        SCOPED_TRACE(holder);
        const std::string location = authorize(relayLink(session));
        site->holdLock(usersId, holder);
        const std::string before = site->snapshot(usersId);
        CgiAnswer a = comeBack(location, session);
        EXPECT_EQ(sjis("ユーザがロックされているため更新できません。"), cstest::errorOf(a));
        EXPECT_EQ(before, site->snapshot(usersId));
        EXPECT_TRUE(site->exists(site->lockDir(usersId) + "/" + holder));
        boost::filesystem::remove_all(site->lockDir(usersId));
    }
}

TEST(OAuthExchangeWithoutRelay, NoLinkIsShownAndNoTokenRead) {
    cstest::SiteOptions options;
    options.relaySettings = false;
    cstest::Site site(options);
    const int usersId = site.usersIdOf(cstest::SUZUKI);
    site.setUsers(usersId, 20);
    const std::string session = site.login("suzuki", "suzuki-pass");
    CgiAnswer form = site.get("page=cs", session);
    ASSERT_TRUE(cstest::isForm(form));
    // Without the relay settings the auth link has an empty href and the page marks authorisation
    // as missing.
    EXPECT_TRUE(contains(form.body, "<a class=\"auth-link\" href=\"\">"));
    EXPECT_TRUE(contains(form.body, "class=\"auth-missing\""));

    // A token made with the installation's own key is still not read.
    const std::string key = getIniValue("OAUTH_CIPHER_KEY", site.cgi.settingsPath(), "SETTINGS");
    // The token is URL-encoded because Base64 text can hold '+', '/', '=' and line breaks. Even
    // with the installation's key and a 32-hex one-time value, it is refused and no auth row
    // appears.
    const std::string token = OAuthExchange::urlEncode(tokenOf(
        R"({"access_token":"a","expires_in":1,"token_type":"t","refresh_token":"r"})", key));
    CgiAnswer a = site.get("page=cs&oauth_nonce=0123456789abcdef0123456789abcdef&token=" + token, session);
    EXPECT_EQ(sjis("Google認証に失敗しました。"), cstest::errorOf(a));
    EXPECT_TRUE(site.authRows(usersId).empty());

    // A key text shorter than 16 bytes counts as missing, even with the relay's address.
    site.setSetting("OAUTH_RELAY_BASE_URL", site.relay.baseUrl());
    EXPECT_NE("", cstest::authUrlOf(site.get("page=cs", session)));
    site.setSetting("OAUTH_CIPHER_KEY", "short-key");
    EXPECT_EQ("", cstest::authUrlOf(site.get("page=cs", session)));
}

/*
 * Implements the relay's wire forms: Base64, percent-decoding and query parsing to read a state,
 * and openState, which deciphers a state and accepts it only as a printable http or https address
 * with a host. issue builds the token text for a decision in the chosen TokenForm, enciphers it,
 * Base64-encodes it and appends it to the callback as a token parameter. consentPage and errorPage
 * write the HTML pages. The functions keep no state of their own; the only randomness comes from
 * the generator the caller passes to issue.
 */
#include "standin/relay/RelayWire.h"

#include "foundation/Cipher.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <picojson.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace relay {

namespace {

// The key that WrongKey enciphers with: 16 bytes that no installation uses.
const char* const kOtherKey = "not-the-relaykey";

// The standard Base64 alphabet; decodeBase64 checks each non-padding character against it with
// strchr.
const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of one hex digit in either case, or -1, which makes percentDecode refuse the escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// kChars holds 64 characters plus its terminator, so sizeof is 65 and pick ranges over 0..63,
// never reaching the terminator; none of these characters needs escaping in JSON.
std::string randomText(std::mt19937_64& random, size_t length) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string out;
    for (size_t i = 0; i < length; ++i) out += kChars[pick(random)];
    return out;
}

// A JSON string literal with its quotes and escapes, for splicing into the hand-written token
// JSON.
std::string jsonText(const std::string& text) { return picojson::value(text).serialize(); }

// Leaves callback empty and sets both reasons, so ok() is false.
OpenedState refused(const std::string& en, const std::string& ja) {
    OpenedState s;
    s.problem = en;
    s.problemJa = ja;
    return s;
}

}  // namespace

// With pumpAll true the whole input passes through the encoder inside the constructor, so out is
// complete when the source goes out of scope.
std::string encodeBase64(const std::string& bytes) {
    std::string out;
    CryptoPP::StringSource source(bytes, true,
                                  new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false /* no line breaks */));
    return out;
}

// Whitespace is dropped before any check, so text wrapped over lines decodes as one. Example:
// "QUJD" passes (4 characters, no padding), "QUJ" fails on its length, and "QU=D" fails because a
// non-padding character follows "=".
bool decodeBase64(const std::string& text, std::string& bytes) {
    std::string clean;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        clean += c;
    }
    if (clean.size() % 4 != 0) return false;
    size_t padding = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        const char c = clean[i];
        // "=" is allowed only in the last two places: at index size-3 or earlier, i + 2 < size
        // refuses it; once padding is seen, every later character must be "=" too. strchr finds
        // the terminator for NUL, hence the separate NUL test.
        if (c == '=') {
            // Padding only in the last two places, and nothing but padding after it.
            if (i + 2 < clean.size()) return false;
            ++padding;
        } else if (padding > 0 || std::strchr(kAlphabet, c) == nullptr || c == '\0') {
            return false;
        }
    }
    // Cleared only after every check, so a refused text leaves bytes as it was.
    bytes.clear();
    CryptoPP::StringSource source(clean, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
    return true;
}

// Unreserved bytes stay as they are; every other byte, such as the "+", "/" and "=" of a Base64
// token, becomes "%2B", "%2F", "%3D". buf holds "%", two hex digits and the terminator.
std::string urlEncode(const std::string& text) {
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

// Example: "%2B" gives "+"; "%4" at the end fails because i + 2 reaches the size; "%G1" fails on
// the hex digit. On failure out keeps the bytes decoded up to that point.
bool percentDecode(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Example: "a=1&&b&a=2" gives a="1" and b="" (a part without "=" gets an empty value); the empty
// part is skipped and the second a is dropped because emplace keeps an existing name. Pairs go
// into out as they are read, so a failing part can leave out partly filled.
bool parseQuery(const std::string& query, std::map<std::string, std::string>& out) {
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string part = query.substr(start, end - start);
        if (!part.empty()) {
            const size_t eq = part.find('=');
            std::string name, value;
            if (!percentDecode(part.substr(0, eq), name)) return false;
            if (eq != std::string::npos && !percentDecode(part.substr(eq + 1), value)) return false;
            out.emplace(name, value);
        }
        start = end + 1;
    }
    return true;
}

// Checks in order: a state is present, it is Base64 of at least one byte, it deciphers to
// printable ASCII, and that parses as a URI with an http or https scheme in any case and a host.
// Each failure comes back as a refused OpenedState, never as an exception.
OpenedState openState(const std::string& keyText, const std::string& state) {
    if (state.empty())
        return refused("the request carries no state.", "state が指定されていません。");
    std::string cipherText;
    if (!decodeBase64(state, cipherText) || cipherText.empty())
        return refused("the state is not Base64 text.", "state が Base64 の形式ではありません。");
    const std::string callback = decryptString(keyText, cipherText, false);

    const std::string reasonEn = "the state does not decipher to an http or https address: it was made with "
                                 "another key, or it is damaged.";
    const std::string reasonJa = "state を復号しても http / https のアドレスになりません。"
                                 "別の暗号化キーで作られたか、壊れています。";
    // Any byte outside 0x21..0x7E, such as a blank, a control byte or a non-ASCII byte, refuses
    // the state before it is parsed.
    for (unsigned char c : callback)
        if (c < 0x21 || c > 0x7E) return refused(reasonEn, reasonJa);
    // Poco::URI throws on text it cannot parse, which counts as the same refusal.
    try {
        Poco::URI uri(callback);
        const std::string scheme = lower(uri.getScheme());
        if ((scheme != "http" && scheme != "https") || uri.getHost().empty()) return refused(reasonEn, reasonJa);
    } catch (const Poco::Exception&) {
        return refused(reasonEn, reasonJa);
    }
    OpenedState s;
    s.callback = callback;
    return s;
}

// Leaves form unchanged when the name is unknown.
bool tokenFormFromName(const std::string& name, TokenForm& form) {
    static const std::map<std::string, TokenForm> kForms = {
        {"normal", TokenForm::Normal},          {"not-base64", TokenForm::NotBase64},
        {"wrong-key", TokenForm::WrongKey},     {"not-json", TokenForm::NotJson},
        {"not-object", TokenForm::NotObject},   {"expires-text", TokenForm::ExpiresAsText},
        {"missing-refresh", TokenForm::MissingRefresh}, {"error-number", TokenForm::ErrorNotText},
        {"no-token", TokenForm::NoToken},       {"echo-type", TokenForm::EchoType}};
    auto it = kForms.find(name);
    if (it == kForms.end()) return false;
    form = it->second;
    return true;
}

// Inverse of tokenFormFromName; the return after the switch covers a value outside the
// enumerators.
std::string tokenFormName(TokenForm form) {
    switch (form) {
    case TokenForm::Normal: return "normal";
    case TokenForm::NotBase64: return "not-base64";
    case TokenForm::WrongKey: return "wrong-key";
    case TokenForm::NotJson: return "not-json";
    case TokenForm::NotObject: return "not-object";
    case TokenForm::ExpiresAsText: return "expires-text";
    case TokenForm::MissingRefresh: return "missing-refresh";
    case TokenForm::ErrorNotText: return "error-number";
    case TokenForm::NoToken: return "no-token";
    case TokenForm::EchoType: return "echo-type";
    }
    return "normal";
}

// Token values are drawn only on a grant: 40 random characters after a fixed prefix, so each grant
// gets a new pair. For a deny the token fields stay empty and expiresIn stays 0.
Issued issue(const std::string& keyText, const std::string& callback, bool grant, TokenForm form,
             std::mt19937_64& random) {
    Issued out;
    out.decision = grant ? "grant" : "deny";
    out.form = tokenFormName(form);
    out.callback = callback;

    if (grant) {
        out.accessToken = "ya29.test-" + randomText(random, 40);
        out.refreshToken = "1//test-" + randomText(random, 40);
        out.tokenType = "Bearer";
        // The extended token_type also goes into grantJson below, since that is built afterwards.
        if (form == TokenForm::EchoType) {
            out.tokenType += " " + out.accessToken + " " + out.refreshToken + " " + callback + " " + keyText;
        }
        out.expiresIn = 3600;
    }
    // The members in the order a relay writes them.
    const std::string grantJson = "{\"access_token\":" + jsonText(out.accessToken) + ",\"expires_in\":3600" +
                                  ",\"token_type\":" + jsonText(out.tokenType) +
                                  ",\"refresh_token\":" + jsonText(out.refreshToken) + "}";
    const std::string normalJson = grant ? grantJson : std::string("{\"error\":\"access_denied\"}");

    // Each form picks the plain text and, for WrongKey only, a different key; NotBase64 sets the
    // token directly and NoToken sets nothing, so neither is enciphered below.
    std::string key = keyText;
    switch (form) {
    case TokenForm::Normal:
    case TokenForm::EchoType: out.tokenJson = normalJson; break;
    case TokenForm::WrongKey:
        out.tokenJson = normalJson;
        key = kOtherKey;
        break;
    case TokenForm::NotJson: out.tokenJson = "this is not JSON"; break;
    case TokenForm::NotObject: out.tokenJson = "[\"access_token\",\"expires_in\"]"; break;
    // ExpiresAsText and MissingRefresh use the grant fields even for a deny, where they are empty
    // strings.
    case TokenForm::ExpiresAsText:
        out.tokenJson = "{\"access_token\":" + jsonText(out.accessToken) + ",\"expires_in\":\"3600\"" +
                        ",\"token_type\":" + jsonText(out.tokenType) +
                        ",\"refresh_token\":" + jsonText(out.refreshToken) + "}";
        break;
    case TokenForm::MissingRefresh:
        out.tokenJson = "{\"access_token\":" + jsonText(out.accessToken) + ",\"expires_in\":3600" +
                        ",\"token_type\":" + jsonText(out.tokenType) + "}";
        break;
    case TokenForm::ErrorNotText: out.tokenJson = "{\"error\":401}"; break;
    case TokenForm::NotBase64: out.token = "***not-base64***"; break;
    case TokenForm::NoToken: break;
    }
    // Enciphered and Base64-encoded only when there is plain text; token keeps the Base64 before
    // percent-encoding.
    if (!out.tokenJson.empty()) out.token = encodeBase64(encryptString(key, out.tokenJson, false));

    out.location = callback;
    if (form != TokenForm::NoToken) {
        out.location += callback.find('?') == std::string::npos ? "?" : "&";
        out.location += "token=" + urlEncode(out.token);
    }
    return out;
}

// Both quote kinds are escaped, so the result fits a double- or single-quoted attribute as well as
// element text.
std::string escapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// kPageHead ends inside the title element and kStyle closes it and opens the body, so each page
// writes its title between the two; kPageFoot closes the page.
const char* const kPageHead =
    "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
const char* const kStyle =
    "</title>\n<style>body{font-family:sans-serif;max-width:40em;margin:2em auto;padding:0 1em;line-height:1.6}"
    "code{word-break:break-all;background:#f4f4f4;padding:.2em .4em}button{font-size:1em;padding:.5em 1em;"
    "margin-right:1em}.note{color:#666;font-size:.9em}</style>\n</head>\n<body>\n";
const char* const kPageFoot =
    "<p class=\"note\">これは試験用の認証中継サービス（代替）です。<br>"
    "This is a test stand-in of the authorisation relay.</p>\n</body>\n</html>\n";

}  // namespace

// The callback and the state are escaped; the form posts the state and the value of the pressed
// button as decision to the decision address.
std::string consentPage(const std::string& callback, const std::string& state) {
    std::string page = kPageHead;
    page += "Google 認証 / Google authorisation";
    page += kStyle;
    page += "<h1>Google カレンダーへのアクセス<br>Google Calendar access</h1>\n";
    page += "<p>Palomine のカレンダー同期が Google カレンダーへのアクセスを求めています。<br>"
            "Palomine calendar synchronisation asks for access to your Google Calendar.</p>\n";
    page += "<p>操作の後、次のアドレスに戻ります。<br>After your choice you return to:</p>\n";
    page += "<p><code id=\"callback\">" + escapeHtml(callback) + "</code></p>\n";
    page += "<form method=\"post\" action=\"/oauth/palvex/decision\">\n";
    page += "<input type=\"hidden\" name=\"state\" value=\"" + escapeHtml(state) + "\">\n";
    page += "<button type=\"submit\" name=\"decision\" value=\"grant\">Google へのアクセスを許可</button>\n";
    page += "<button type=\"submit\" name=\"decision\" value=\"deny\">許可しない / Deny</button>\n";
    page += "</form>\n";
    page += kPageFoot;
    return page;
}

// Every text passed in is escaped, both in the title and in the heading and reason.
std::string errorPage(const std::string& titleJa, const std::string& titleEn, const std::string& reasonJa,
                      const std::string& reasonEn) {
    std::string page = kPageHead;
    page += escapeHtml(titleJa) + " / " + escapeHtml(titleEn);
    page += kStyle;
    page += "<h1>" + escapeHtml(titleJa) + "<br>" + escapeHtml(titleEn) + "</h1>\n";
    page += "<p id=\"reason\">" + escapeHtml(reasonJa) + "<br>" + escapeHtml(reasonEn) + "</p>\n";
    page += "<p>カレンダー設定の画面からもう一度お試しください。<br>"
            "Please start again from the calendar settings page.</p>\n";
    page += kPageFoot;
    return page;
}

}  // namespace relay

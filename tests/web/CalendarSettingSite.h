#pragma once
// The calendar-settings page as a user reaches it: the built program in a laid-out install
// tree, run once per request, against the stand-in groupware (demo data: sato is the
// administrator, suzuki/tanaka/takahashi/guest users) and the stand-in authorisation relay,
// which shares the tree's OAUTH_CIPHER_KEY. The data files are read and prepared with plain
// SQLite, as the synchronisation service sees them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/StringUtil.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/RelayServer.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/StandinServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestText.h"

namespace cstest {

using testsupport::sjis;

using testsupport::contains;

// Groupware user ids of the demo data.
constexpr int SATO = 1;  // administrator
constexpr int SUZUKI = 2;
constexpr int TANAKA = 3;

struct SiteOptions {
    bool relaySettings = true;   // OAUTH_RELAY_BASE_URL names the relay stand-in
    std::string callbackScheme;  // CALLBACK_SCHEME; empty leaves it unset
};

class Site {
public:
    explicit Site(SiteOptions options = SiteOptions())
        : relay(relayOptions()), cgi(runnerOptions(gw, relay, options)) {
        // The administrator's login brings every groupware user into the users table.
        adminSession = login("sato", "sato-pass");
    }

    // ---- requests ----

    // The login form's POST.
    testsupport::CgiAnswer loginAnswer(const std::string& uid, const std::string& pass) const {
        return cgi.run(testsupport::CgiRequest::post("page=login&uid=" + uid + "&pass=" + pass));
    }
    // Logs in by the login form; answers the new session id (fails the test when none).
    std::string login(const std::string& uid, const std::string& pass) const {
        const std::string id = sessionOf(loginAnswer(uid, pass));
        EXPECT_FALSE(id.empty()) << uid << " could not log in";
        return id;
    }
    // The session id that an answer's cookie carries, or an empty text.
    static std::string sessionOf(const testsupport::CgiAnswer& a) {
        std::string id;
        for (const std::string& value : a.headerValues("Set-Cookie")) {
            const std::string prefix = "sync_session=";
            if (value.compare(0, prefix.size(), prefix) == 0) {
                id = value.substr(prefix.size(), value.find(';') - prefix.size());
            }
        }
        return id;
    }
    testsupport::CgiAnswer get(const std::string& query, const std::string& session) const {
        return cgi.run(testsupport::CgiRequest::get(query).cookie("sync_session=" + session));
    }
    testsupport::CgiAnswer post(const std::string& body, const std::string& session) const {
        return cgi.run(testsupport::CgiRequest::post(body).cookie("sync_session=" + session));
    }

    // ---- the settings file ----

    // Sets KEY=value in section SETTINGS (replacing an earlier line of the key).
    void setSetting(const std::string& key, const std::string& value) const {
        std::string text = testsupport::readFile(cgi.settingsPath());
        const std::string line = key + "=";
        std::string::size_type at = text.find("\n" + line);
        if (at != std::string::npos) {
            const std::string::size_type end = text.find('\n', at + 1);
            text.replace(at + 1, end - at - 1, line + value);
        } else {
            at = text.find("[SETTINGS]\n");
            text.insert(at + 11, line + value + "\n");
        }
        testsupport::writeFile(cgi.settingsPath(), text);
    }

    // ---- the data files ----

    std::string usersDir() const { return cgi.productDir() + "/data/users"; }
    std::string usersDb() const { return usersDir() + "/users"; }
    std::string userFile(int usersId, const char* name) const {
        return usersDir() + "/" + std::to_string(usersId) + "/" + name;
    }
    std::string lockDir(int usersId) const { return usersDir() + "/" + std::to_string(usersId) + ".lock"; }

    int usersIdOf(int velUserId) const {
        return std::stoi(storagetest::value(
            usersDb(), "SELECT id FROM users WHERE vel_user_id = " + std::to_string(velUserId)));
    }
    // "status|trigger" of the users row.
    std::string usersRow(int usersId) const {
        return storagetest::value(usersDb(), "SELECT status, trigger FROM users WHERE id = " + std::to_string(usersId));
    }
    void setUsers(int usersId, int status, int trigger = 0) const {
        storagetest::exec(usersDb(), "UPDATE users SET status = " + std::to_string(status) +
                                         ", trigger = " + std::to_string(trigger) +
                                         " WHERE id = " + std::to_string(usersId));
    }
    // The calendar target rows: "calendar_url|calendar_id|calendar_password|calendar_auth_type".
    std::vector<std::string> userRows(int usersId) const {
        return storagetest::rows(userFile(usersId, "user"),
                                 "SELECT calendar_url, calendar_id, calendar_password, calendar_auth_type FROM user "
                                 "WHERE status = 10 ORDER BY id");
    }
    // Writes the calendar target directly (as the synchronisation service or an earlier save).
    void setUser(int usersId, const std::string& url, const std::string& account, const std::string& password,
                 int authType) const {
        storagetest::exec(userFile(usersId, "user"),
                          "UPDATE user SET calendar_url = '" + url + "', calendar_id = '" + account +
                              "', calendar_password = '" + password +
                              "', calendar_auth_type = " + std::to_string(authType) + " WHERE status = 10");
    }
    // The token rows: "access_token|expires_in|token_type|refresh_token".
    std::vector<std::string> authRows(int usersId) const {
        const std::string path = userFile(usersId, "auth");
        if (!exists(path)) return {};
        return storagetest::rows(path, "SELECT access_token, expires_in, token_type, refresh_token FROM auth ORDER BY id");
    }
    void setAuth(int usersId, const std::string& access) const {
        storagetest::exec(userFile(usersId, "auth"),
                          "CREATE TABLE IF NOT EXISTS auth(  id INTEGER PRIMARY KEY, users_id INTEGER NOT NULL, "
                          "access_token TEXT, expires_in TEXT, refresh_token TEXT, token_type TEXT);"
                          "DELETE FROM auth; INSERT INTO auth(users_id, access_token, expires_in, refresh_token, "
                          "token_type) VALUES(" + std::to_string(usersId) + ", '" + access + "', '60', 'r-old', 'Bearer')");
    }
    std::vector<std::string> settingsRows(int usersId) const {
        const std::string path = userFile(usersId, "user_settings");
        if (!exists(path)) return {};
        return storagetest::rows(path, "SELECT setting FROM user_settings ORDER BY id");
    }
    // Number of rows in the synchronisation service's calendar and calendar_link tables.
    int calendarDataCount(int usersId) const {
        return std::stoi(storagetest::value(userFile(usersId, "calendar"), "SELECT COUNT(*) FROM calendar")) +
               std::stoi(storagetest::value(userFile(usersId, "calendar_link"), "SELECT COUNT(*) FROM calendar_link"));
    }
    void addCalendarData(int usersId) const {
        storagetest::exec(userFile(usersId, "calendar"),
                          "INSERT INTO calendar(status, users_id, data) VALUES(10, " + std::to_string(usersId) + ", 'x')");
        storagetest::exec(userFile(usersId, "calendar_link"),
                          "INSERT INTO calendar_link(status, users_id, link_id, link_type, pear_id, pear_type) "
                          "VALUES(10, " + std::to_string(usersId) + ", 'l', 't', 'p', 't')");
    }

    // Everything of one user that a save may write, for "nothing changed" checks.
    std::string snapshot(int usersId) const {
        std::string text = usersRow(usersId) + "\n";
        for (const std::string& row : userRows(usersId)) text += "user " + row + "\n";
        for (const std::string& row : authRows(usersId)) text += "auth " + row + "\n";
        for (const std::string& row : settingsRows(usersId)) text += "settings " + row + "\n";
        text += "calendar " + std::to_string(calendarDataCount(usersId)) + "\n";
        return text;
    }

    // Everything of one user that a save may write, as the sqlite3 program dumps it: the
    // users table and each per-user file ("(no file)" for one that does not exist).
    std::string dumpedBySqlite(int usersId) const {
        std::string text = testsupport::sqliteCli(usersDb(), ".dump users");
        for (const char* name : {"user", "auth", "user_settings", "calendar", "calendar_link"}) {
            text += std::string("-- ") + name + "\n" + testsupport::sqliteCli(userFile(usersId, name), ".dump");
        }
        return text;
    }

    // Makes the user's lock directory with the holder's sub-directory ("A" this program,
    // "B" the synchronisation service).
    void holdLock(int usersId, const char* holder) const {
        ASSERT_EQ(0, ::mkdir(lockDir(usersId).c_str(), 0700));
        ASSERT_EQ(0, ::mkdir((lockDir(usersId) + "/" + holder).c_str(), 0700));
    }
    static bool exists(const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }

    std::string log() const { return testsupport::readFile(cgi.logPath()); }

    testsupport::StandinServer gw;
    testsupport::RelayServer relay;
    testsupport::CgiRunner cgi;
    std::string adminSession;

private:
    static testsupport::RelayOptions relayOptions() { return testsupport::RelayOptions(); }
    static testsupport::CgiRunnerOptions runnerOptions(const testsupport::StandinServer& gw,
                                                       const testsupport::RelayServer& relay,
                                                       const SiteOptions& options) {
        testsupport::CgiRunnerOptions o;
        o.program = LOOMWAY_PROGRAM;
        o.layoutProgram = LOOMSYNC_LAYOUT_PROGRAM;
        o.layoutArguments = {"--host-uri", gw.baseUrl(), "--administrators", "sato", "--oauth-cipher-key",
                             relay.key()};
        if (options.relaySettings) {
            o.layoutArguments.push_back("--relay-base-url");
            o.layoutArguments.push_back(relay.baseUrl());
        }
        if (!options.callbackScheme.empty()) {
            o.layoutArguments.push_back("--callback-scheme");
            o.layoutArguments.push_back(options.callbackScheme);
        }
        return o;
    }
};

// ---- saves that are refused for a control byte ----

// The fields of a save (after the page's own "page=...&update=update") in which one one-line
// value holds a control byte or the password a zero byte, and the message that names it.
struct RefusedSave {
    const char* fields;
    const char* message;  // UTF-8
};

inline std::vector<RefusedSave> controlByteSaves() {
    const char* const google = "カレンダーIDに改行やタブなどの制御文字を含めることはできません。";
    const char* const url = "カレンダーURLに改行やタブなどの制御文字を含めることはできません。";
    const char* const account = "アカウントに改行やタブなどの制御文字を含めることはできません。";
    const char* const password = "パスワードに NUL 文字を含めることはできません。";
    return {
        // The Google id: NUL (also first, which trimming keeps), CR, LF, TAB, other C0, DEL.
        {"&status=sync&target=google&timezone=Asia%2FTokyo&google_calendar_id=ab%00cd%40example.com", google},
        {"&status=stop&target=google&timezone=Asia%2FTokyo&google_calendar_id=ab%00cd%40example.com", google},
        {"&status=sync&target=google&timezone=Asia%2FTokyo&google_calendar_id=%00ab%40example.com", google},
        {"&status=sync&target=google&timezone=Asia%2FTokyo&google_calendar_id=ab%0Dcd%40example.com", google},
        {"&status=sync&target=google&timezone=Asia%2FTokyo&google_calendar_id=ab%0Acd%40example.com", google},
        {"&status=stop&target=google&timezone=Asia%2FTokyo&google_calendar_id=ab%0D%0Acd%40example.com", google},
        {"&status=sync&target=google&timezone=Asia%2FTokyo&google_calendar_id=ab%09cd%40example.com", google},
        {"&status=sync&target=google&timezone=Asia%2FTokyo&google_calendar_id=ab%01cd%40example.com", google},
        {"&status=sync&target=google&timezone=Asia%2FTokyo&google_calendar_id=ab%1Bcd%40example.com", google},
        {"&status=sync&target=google&timezone=Asia%2FTokyo&google_calendar_id=ab%1Fcd%40example.com", google},
        {"&status=sync&target=google&timezone=Asia%2FTokyo&google_calendar_id=ab%7Fcd%40example.com", google},
        // The CalDAV address, account and password.
        {"&status=sync&target=caldav&timezone=Asia%2FTokyo&calendar_url=https%3A%2F%2Fdav.example.test%2Fc%00al%2F"
         "&calendar_id=kaz&calendar_password=pw",
         url},
        {"&status=stop&target=caldav&timezone=Asia%2FTokyo&calendar_url=https%3A%2F%2Fdav.example.test%2F%0Acal%2F"
         "&calendar_id=kaz&calendar_password=pw",
         url},
        {"&status=sync&target=caldav&timezone=Asia%2FTokyo&calendar_url=https%3A%2F%2Fdav.example.test%2F%09cal%2F"
         "&calendar_id=kaz&calendar_password=pw",
         url},
        {"&status=sync&target=caldav&timezone=Asia%2FTokyo&calendar_url=https%3A%2F%2Fdav.example.test%2F%7F%2F"
         "&calendar_id=kaz&calendar_password=pw",
         url},
        {"&status=sync&target=caldav&timezone=Asia%2FTokyo&calendar_url=https%3A%2F%2Fdav.example.test%2F"
         "&calendar_id=ka%00z&calendar_password=pw",
         account},
        {"&status=stop&target=caldav&timezone=Asia%2FTokyo&calendar_url=https%3A%2F%2Fdav.example.test%2F"
         "&calendar_id=ka%0Dz&calendar_password=pw",
         account},
        {"&status=sync&target=caldav&timezone=Asia%2FTokyo&calendar_url=https%3A%2F%2Fdav.example.test%2F"
         "&calendar_id=ka%09z&calendar_password=pw",
         account},
        {"&status=sync&target=caldav&timezone=Asia%2FTokyo&calendar_url=https%3A%2F%2Fdav.example.test%2F"
         "&calendar_id=ka%1Fz&calendar_password=pw",
         account},
        {"&status=sync&target=caldav&timezone=Asia%2FTokyo&calendar_url=https%3A%2F%2Fdav.example.test%2F"
         "&calendar_id=kaz&calendar_password=p%00w",
         password},
        {"&status=stop&target=caldav&timezone=Asia%2FTokyo&calendar_url=https%3A%2F%2Fdav.example.test%2F"
         "&calendar_id=kaz&calendar_password=%00",
         password},
    };
}

// ---- reading the answer ----

// The text of the page's alert box (error part), or "(no message box)".
inline std::string errorOf(const testsupport::CgiAnswer& a) {
    const std::string open = "class=\"box error\" role=\"alert\">";
    std::string::size_type start = a.body.find(open);
    if (start == std::string::npos) return "(no message box)";
    start += open.size();
    return a.body.substr(start, a.body.find("</div>", start) - start);
}
// The text of the notice part's box, or "(no notice)".
inline std::string noticeOf(const testsupport::CgiAnswer& a) {
    const std::string open = "class=\"box notice\" role=\"status\">";
    std::string::size_type start = a.body.find(open);
    if (start == std::string::npos) return "(no notice)";
    start += open.size();
    return a.body.substr(start, a.body.find("</div>", start) - start);
}
inline bool isForm(const testsupport::CgiAnswer& a) { return contains(a.body, "id=\"cs-form\""); }

// The value of an attribute after `marker` (e.g. marker "name=\"calendar_url\"", attribute
// "value"); "(none)" when not found.
inline std::string attributeAfter(const std::string& body, const std::string& marker, const std::string& attribute) {
    std::string::size_type at = body.find(marker);
    if (at == std::string::npos) return "(none)";
    at = body.find(attribute + "=\"", at);
    if (at == std::string::npos) return "(none)";
    at += attribute.size() + 2;
    return body.substr(at, body.find('"', at) - at);
}

// Percent-decoding of a query value.
inline std::string percentDecode(const std::string& text) {
    std::string out;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// HTML attribute text back to plain text (the escapes the templates write).
inline std::string unescapeHtml(std::string text) {
    const std::pair<const char*, const char*> escapes[] = {
        {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& e : escapes) {
        std::string::size_type at;
        while ((at = text.find(e.first)) != std::string::npos) text.replace(at, std::string(e.first).size(), e.second);
    }
    return text;
}

// The relay link of the form (AUTH_URL), unescaped.
inline std::string authUrlOf(const testsupport::CgiAnswer& a) {
    return unescapeHtml(attributeAfter(a.body, "<a class=\"auth-link\"", "href"));
}

// The query part of an address ("" when it has none).
inline std::string queryOf(const std::string& address) {
    const std::string::size_type q = address.find('?');
    return q == std::string::npos ? std::string() : address.substr(q + 1);
}

}  // namespace cstest

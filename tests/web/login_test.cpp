// Login through the built program against the stand-in groupware: the login form's POST, the
// option-menu link, the administrator's import of the groupware's users, what a login stores
// (groupware-user record, session row) and the session cookie.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/ServerProcess.h"
#include "tests/web/LoginTestSupport.h"

using logintest::GroupwareSite;
using logintest::contains;
using logintest::sjis;
using testsupport::CgiAnswer;
using testsupport::CgiRequest;

namespace {

// "sync_session=" + a version-4 UUID in lower case + the attributes of a plain-HTTP request.
bool isSessionCookie(const std::string& value) {
    const std::string prefix = "sync_session=";
    const std::string attributes = "; Path=/; HttpOnly; SameSite=Lax";
    if (value.size() != prefix.size() + 36 + attributes.size()) return false;
    if (value.compare(0, prefix.size(), prefix) != 0) return false;
    if (value.compare(prefix.size() + 36, std::string::npos, attributes) != 0) return false;
    const std::string uuid = value.substr(prefix.size(), 36);
    for (std::string::size_type i = 0; i < uuid.size(); ++i) {
        const char c = uuid[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return uuid[14] == '4' && std::string("89ab").find(uuid[19]) != std::string::npos;
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

TEST(Login, AdministratorsFirstLoginImportsEveryGroupwareUser) {
    GroupwareSite site;
    CgiAnswer a = site.postLogin("sato", "sato-pass");
    const std::string log = site.newLog();

    ASSERT_EQ(0, a.exitCode) << a.errors;
    EXPECT_FALSE(logintest::isLoginPage(a)) << logintest::messageOf(a);
    EXPECT_EQ("am", GroupwareSite::dispatchedPage(log));
    // The form's POST of page "login" runs the login twice: two cookie lines, the second one
    // names the stored session.
    const std::vector<std::string> cookies = logintest::setCookies(a);
    ASSERT_EQ(2u, cookies.size());
    for (const std::string& c : cookies) EXPECT_TRUE(isSessionCookie(c)) << c;
    EXPECT_NE(cookies[0], cookies[1]);

    // Every groupware user now has a users row, switched off, with its own empty databases and
    // a calendar target row of status 10.
    EXPECT_EQ((std::vector<std::string>{"1|0", "2|0", "3|0", "4|0", "5|0"}), site.usersRows());
    for (int vel = 1; vel <= 5; ++vel) {
        const int id = site.usersIdOf(vel);
        SCOPED_TRACE(vel);
        for (const char* file : {"calendar", "calendar_link", "palvex_user", "user"}) {
            EXPECT_TRUE(fileExists(site.userFile(id, file))) << file;
        }
        EXPECT_EQ((std::vector<std::string>{"10|" + std::to_string(id)}),
                  storagetest::rows(site.userFile(id, "user"), "SELECT status, users_id FROM user"));
    }

    // The administrator's account: login name, enciphered password, Shift-JIS name, authority 2.
    const int satoId = site.usersIdOf(1);
    std::vector<std::string> record = site.palvexUser(satoId);
    ASSERT_EQ(1u, record.size());
    // The enciphered password is binary and may hold '|': the login name is taken up to the
    // first separator, the four columns after the password from the last four.
    const std::string& row = record[0];
    std::vector<std::string> fields(6);
    std::string::size_type end = row.size();
    for (int i = 5; i >= 2; --i) {
        const std::string::size_type bar = row.rfind('|', end - 1);
        ASSERT_NE(std::string::npos, bar) << row;
        fields[i] = row.substr(bar + 1, end - bar - 1);
        end = bar;
    }
    const std::string::size_type first = row.find('|');
    ASSERT_LT(first, end) << row;
    fields[0] = row.substr(0, first);
    fields[1] = row.substr(first + 1, end - first - 1);
    EXPECT_EQ("sato", fields[0]);
    EXPECT_NE("sato-pass", fields[1]);
    EXPECT_EQ("sato-pass", site.decipher(fields[1]));
    EXPECT_EQ(site.storedFormByOpenssl("sato-pass"), fields[1]);
    EXPECT_EQ(sjis("佐藤 一郎"), fields[2]);
    EXPECT_EQ("2", fields[3]);
    EXPECT_EQ("1", fields[4]);
    // Users who never logged in have no account stored.
    EXPECT_TRUE(site.palvexUser(site.usersIdOf(2)).empty());

    // One session row, named by the cookie.
    EXPECT_EQ((std::vector<std::string>{std::to_string(satoId) + "|" + logintest::lastSessionId(a)}),
              site.sessionRows());
    // Neither the password nor the session id reaches the log.
    EXPECT_FALSE(contains(log, "sato-pass"));
    for (const std::string& c : cookies) EXPECT_FALSE(contains(log, logintest::cookieSessionId(c)));
}

TEST(Login, SecondLoginRenewsTheSessionIdAndKeepsWhatIsStored) {
    GroupwareSite site;
    const std::string first = site.loginOk("sato", "sato-pass");
    const int satoId = site.usersIdOf(1);
    const std::string rowId = storagetest::value(site.sessionDb(), "SELECT id FROM session");
    // Cached page data in the session, a mail address and a user switched on by the
    // administrator: a login must not touch any of them.
    site.exec(site.sessionDb(), "UPDATE session SET contents = '{\"k\":\"v\"}'");
    site.exec(site.userFile(satoId, "palvex_user"), "UPDATE palvex_user SET mail_address = 'sato@example.test'");
    site.exec(site.usersDb(), "UPDATE users SET status = 20 WHERE vel_user_id = 2");

    const std::string second = site.loginOk("sato", "sato-pass");
    EXPECT_NE(first, second);
    EXPECT_EQ((std::vector<std::string>{rowId + "|" + std::to_string(satoId) + "|" + second + "|{\"k\":\"v\"}"}),
              storagetest::rows(site.sessionDb(), "SELECT id, users_id, session_id, contents FROM session"));
    EXPECT_EQ("sato@example.test",
              storagetest::value(site.userFile(satoId, "palvex_user"), "SELECT mail_address FROM palvex_user"));
    EXPECT_EQ((std::vector<std::string>{"1|0", "2|20", "3|0", "4|0", "5|0"}), site.usersRows());
    EXPECT_EQ("1", storagetest::value(site.userFile(satoId, "palvex_user"), "SELECT count(*) FROM palvex_user"));

    // Only the new cookie is valid now.
    site.newLog();
    EXPECT_TRUE(logintest::isLoginPage(site.get("page=cs", first)));
    EXPECT_TRUE(contains(site.newLog(), "User have invalid session cookie."));
    EXPECT_FALSE(logintest::isLoginPage(site.get("page=cs", second)));
}

TEST(Login, FormLoginOfUsersAfterTheImport) {
    GroupwareSite site;
    site.loginOk("sato", "sato-pass");
    const std::string refused = sjis("認証に失敗しました");
    struct Case {
        const char* uid;
        const char* pass;
        int vel;  // groupware user id of a successful login, 0 for a refused one
        const char* name;
    } cases[] = {
        {"suzuki", "suzuki-pass", 2, "鈴木 花子"},
        // A name whose Shift-JIS form has 0x5C trail bytes.
        {"takahashi", "takahashi-pass", 4, "高橋 表ソ能"},
        {"tanaka", "suzuki-pass", 0, ""},
        {"tanaka", "", 0, ""},
        {"nobody", "x", 0, ""},
        {"", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uid) + "/" + c.pass);
        const std::vector<std::string> sessionsBefore = site.sessionRows();
        CgiAnswer a = site.postLogin(c.uid, c.pass);
        const std::string log = site.newLog();
        ASSERT_EQ(0, a.exitCode);
        if (c.vel == 0) {
            EXPECT_TRUE(logintest::isLoginPage(a));
            EXPECT_EQ(refused, logintest::messageOf(a));
            EXPECT_TRUE(logintest::setCookies(a).empty());
            EXPECT_EQ(sessionsBefore, site.sessionRows());
            EXPECT_TRUE(contains(log, "palvex: authentication failed."));
            continue;
        }
        EXPECT_EQ("cs", GroupwareSite::dispatchedPage(log));
        EXPECT_EQ(2u, logintest::setCookies(a).size());
        const int id = site.usersIdOf(c.vel);
        EXPECT_EQ((std::vector<std::string>{std::string(c.uid) + "|" + sjis(c.name) + "|1|" + std::to_string(c.vel)}),
                  storagetest::rows(site.userFile(id, "palvex_user"),
                                    "SELECT login_id, name, authority, pv_user_id FROM palvex_user"));
        EXPECT_EQ(c.pass, site.decipher(storagetest::value(site.userFile(id, "palvex_user"),
                                                           "SELECT password FROM palvex_user")));
        // A user switched off (status 0) may still log in; the status only governs synchronisation.
        EXPECT_EQ("0", storagetest::value(site.usersDb(),
                                          "SELECT status FROM users WHERE vel_user_id = " + std::to_string(c.vel)));
        EXPECT_FALSE(contains(log, c.pass));
    }
    // tanaka's refused attempts stored nothing.
    EXPECT_TRUE(site.palvexUser(site.usersIdOf(3)).empty());
}

TEST(Login, UserWithoutUsersRowCannotLogIn) {
    GroupwareSite site;
    // Before any administrator logged in nobody but an administrator has a users row.
    CgiAnswer a = site.postLogin("suzuki", "suzuki-pass");
    EXPECT_TRUE(logintest::isLoginPage(a));
    EXPECT_EQ(sjis("認証に失敗しました"), logintest::messageOf(a));
    EXPECT_TRUE(contains(site.newLog(), "administrator has not authenticated."));
    EXPECT_FALSE(fileExists(site.usersDb()) && !site.usersRows().empty());

    // With a valid session the login's own message reaches the user.
    const std::string admin = site.loginOk("sato", "sato-pass");
    site.exec(site.usersDb(), "DELETE FROM users WHERE vel_user_id = 3");
    a = site.postLogin("tanaka", "tanaka-pass", admin);
    EXPECT_FALSE(logintest::isLoginPage(a));
    EXPECT_EQ(sjis("管理者の認証が完了していません。"), logintest::messageOf(a));
    EXPECT_TRUE(logintest::setCookies(a).empty());
    EXPECT_EQ(1u, site.sessionRows().size());
}

TEST(Login, OptionMenuLinkLogsInOnlyABrowserWithAValidSession) {
    GroupwareSite site;
    const std::string admin = site.loginOk("sato", "sato-pass");

    // Without a session the link shows the login page and logs nobody in.
    site.newLog();
    CgiAnswer a = site.get("page=login&uid=suzuki&pass=suzuki-pass", "");
    EXPECT_TRUE(logintest::isLoginPage(a));
    EXPECT_EQ("", logintest::messageOf(a));
    EXPECT_TRUE(logintest::setCookies(a).empty());
    EXPECT_EQ(1u, site.sessionRows().size());
    EXPECT_TRUE(contains(site.newLog(), "palvex: not authenticated."));

    // With one it logs in as the given account (one cookie line: the link road runs once).
    a = site.get("page=login&uid=suzuki&pass=suzuki-pass", admin);
    const std::string log = site.newLog();
    EXPECT_TRUE(contains(log, "CGI::login() - option menu login"));
    EXPECT_EQ("cs", GroupwareSite::dispatchedPage(log));
    ASSERT_EQ(1u, logintest::setCookies(a).size());
    const std::string suzukiSession = logintest::lastSessionId(a);
    EXPECT_EQ((std::vector<std::string>{std::to_string(site.usersIdOf(1)) + "|" + admin,
                                        std::to_string(site.usersIdOf(2)) + "|" + suzukiSession}),
              site.sessionRows());
    EXPECT_FALSE(contains(log, "suzuki-pass"));

    // A link without the password is refused with the login's own message.
    a = site.get("page=login&uid=suzuki", admin);
    EXPECT_EQ(sjis("ログイン情報が不足しています。"), logintest::messageOf(a));
    const std::string refusedLog = site.newLog();
    const std::string::size_type pass = refusedLog.find("pass is not defined.");
    ASSERT_NE(std::string::npos, pass);
    EXPECT_NE(std::string::npos, refusedLog.find("Login params is invalid.", pass));
    // A wrong password on the link gives the login's message, not the login page.
    a = site.get("page=login&uid=suzuki&pass=nope", admin);
    EXPECT_EQ(sjis("認証に失敗しました。"), logintest::messageOf(a)) << site.newLog();
}

TEST(Login, CookieAttributesFollowTheConnection) {
    GroupwareSite site;
    site.loginOk("sato", "sato-pass");
    struct Case {
        const char* https;  // nullptr: unset
        bool secure;
    } cases[] = {{nullptr, false}, {"on", true}, {"ON", true}, {"off", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.https ? c.https : "(unset)");
        CgiRequest r = CgiRequest::post("page=login&uid=suzuki&pass=suzuki-pass");
        if (c.https) r.set("HTTPS", c.https); else r.unset("HTTPS");
        CgiAnswer a = site.cgi.run(r);
        const std::vector<std::string> cookies = logintest::setCookies(a);
        ASSERT_EQ(2u, cookies.size());
        for (const std::string& cookie : cookies) {
            const std::string::size_type attributes = cookie.find(';');
            EXPECT_EQ(c.secure ? "; Path=/; HttpOnly; SameSite=Lax; Secure" : "; Path=/; HttpOnly; SameSite=Lax",
                      cookie.substr(attributes));
        }
    }
}

TEST(Login, AdministratorsLoginSwitchesOffUsersGoneFromTheGroupware) {
    GroupwareSite site;
    site.loginOk("sato", "sato-pass");
    // suzuki synchronising, tanaka stopped, takahashi switched off, guest refused password.
    site.exec(site.usersDb(),
              "UPDATE users SET status = CASE vel_user_id WHEN 2 THEN 20 WHEN 3 THEN 10 WHEN 4 THEN 0 "
              "WHEN 5 THEN 21 ELSE status END, trigger = CASE vel_user_id WHEN 2 THEN 10 ELSE 0 END");

    // The groupware now lists sato, suzuki and a new user; tanaka, takahashi and guest are gone.
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "data.json", R"({
      "administrators": ["sato"],
      "organizations": [],
      "users": [
        {"id": "1", "login_name": "sato", "password": "sato-pass", "name": "佐藤 一郎", "email": "", "organizations": []},
        {"id": "2", "login_name": "suzuki", "password": "suzuki-pass", "name": "鈴木 花子", "email": "", "organizations": []},
        {"id": "6", "login_name": "yamada", "password": "yamada-pass", "name": "山田", "email": "", "organizations": []}
      ]})");
    testsupport::StandinOptions options;
    options.dataFile = dir / "data.json";
    testsupport::StandinServer changed(options);
    site.setHostUri(changed.baseUrl());

    site.loginOk("sato", "sato-pass");
    EXPECT_EQ((std::vector<std::string>{"1|0", "2|20", "3|0", "4|0", "5|0", "6|0"}), site.usersRows());
    // suzuki's pending trigger survived the import.
    EXPECT_EQ("10", storagetest::value(site.usersDb(), "SELECT trigger FROM users WHERE vel_user_id = 2"));
}

namespace {

// Holds the write lock of a data file (as the synchronisation service or another request
// would) until release(): other processes may still read the file but not write it.
class HeldWriteLock {
public:
    explicit HeldWriteLock(const std::string& path) {
        EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE, nullptr)) << path;
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(_db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr)) << path;
    }
    ~HeldWriteLock() { release(); }
    void release() {
        if (_db == nullptr) return;
        sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(_db);
        _db = nullptr;
    }

private:
    sqlite3* _db = nullptr;
};

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

TEST(Login, ConcurrentFirstLoginsOfOneUserStoreOneRecordAndOneSession) {
    // Several browsers log the same user in for the first time at the same moment: each login
    // looks for the user's groupware-user record and session and stores them when missing. To
    // line the logins up, the test holds the write lock of each file until every login has
    // come to it: all of them have then looked, and all want to write.
    GroupwareSite site;
    site.loginOk("sato", "sato-pass");  // the administrator's login imports suzuki
    const int id = site.usersIdOf(2);
    ASSERT_GT(id, 0);
    const std::string usersIdText = std::to_string(id);
    constexpr std::size_t kLogins = 6;
    site.newLog();

    HeldWriteLock palvexUserLock(site.userFile(id, "palvex_user"));
    HeldWriteLock sessionLock(site.sessionDb());
    int go[2];
    ASSERT_EQ(0, ::pipe(go));
    std::vector<pid_t> children;
    for (std::size_t i = 0; i < kLogins; ++i) {
        const pid_t pid = ::fork();
        ASSERT_NE(-1, pid);
        if (pid == 0) {
            ::close(go[1]);
            char byte;
            if (::read(go[0], &byte, 1) != 0) ::_exit(3);  // end of file: go
            const CgiAnswer a = site.postLogin("suzuki", "suzuki-pass");
            ::_exit(a.exitCode == 0 && !logintest::lastSessionId(a).empty() ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);  // all start at once

    // Waits until every login has logged `marker`, then a little longer (the look that follows
    // it, and the first refused write).
    std::string log;
    auto waitForAll = [&](const std::string& marker) {
        for (int i = 0; i < 1200 && countOf(log, marker) < kLogins; ++i) {
            ::usleep(50 * 1000);
            log += site.newLog();
        }
        EXPECT_EQ(kLogins, countOf(log, marker));
        ::usleep(1500 * 1000);
    };
    waitForAll("update palvex info");
    palvexUserLock.release();
    waitForAll("load session");
    sessionLock.release();

    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    EXPECT_EQ(1u, site.palvexUser(id).size());
    const std::vector<std::string> sessions =
        storagetest::rows(site.sessionDb(), "SELECT session_id FROM session WHERE users_id = " + usersIdText);
    ASSERT_EQ(1u, sessions.size());
    EXPECT_EQ(36u, sessions[0].size());
    EXPECT_EQ("0", storagetest::value(site.sessionDb(), "SELECT count(*) FROM session WHERE session_id = ''"));
}

// A groupware whose answer holds one comment, or one processing instruction, of 15 MB (999 "a"
// and one "<", repeated; tests/groupware/hostile_peer.py): the answer is read after the
// exchange, where API_TIMEOUT does not reach, so it must be read in time linear in its length.
// The login is refused and answered within API_TIMEOUT (15 s: the sanitizer build on a loaded
// machine) plus a second; the old parse took minutes here.
TEST(Login, AnswerWithAHugeCommentOrInstructionIsAnsweredWithinTheLimit) {
    for (const std::string mode : {"comment", "pi"}) {
        SCOPED_TRACE(mode);
        testsupport::ServerProcess peer("hostile-peer " + mode);
        peer.start({"/usr/bin/python3", std::string(PALOMINE_SOURCE_DIR) + "/tests/groupware/hostile_peer.py", "--mode",
                    mode, "--port", "0", "--port-file", peer.portFile()});
        testsupport::CgiRunnerOptions options;
        options.program = LOOMWAY_PROGRAM;
        options.layoutProgram = LOOMSYNC_LAYOUT_PROGRAM;
        options.logLevel = "INFO";  // as installed: no trace line with the whole answer
        options.layoutArguments = {"--host-uri", "http://127.0.0.1:" + std::to_string(peer.port()),
                                   "--administrators", "sato"};
        const testsupport::CgiRunner cgi(options);
        std::string settings = testsupport::readFile(cgi.settingsPath());
        const std::string::size_type at = settings.find("\nAPI_TIMEOUT=");
        ASSERT_NE(std::string::npos, at);
        settings.replace(at + 1, settings.find('\n', at + 1) - at - 1, "API_TIMEOUT=15");
        testsupport::writeFile(cgi.settingsPath(), settings);

        const auto start = std::chrono::steady_clock::now();
        const CgiAnswer a = cgi.run(CgiRequest::post("page=login&uid=sato&pass=sato-pass"));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The log's lines, each cut at 200 bytes (the answer's own trace line is long).
        std::string log;
        const std::string text = testsupport::readFile(cgi.logPath() + ".1") + testsupport::readFile(cgi.logPath());
        for (std::string::size_type at = 0, end; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            log += text.substr(at, std::min<std::string::size_type>(end - at, 200)) + "\n";
        }
        EXPECT_LT(took, 16.0) << log;
        std::printf("%s: answered in %.2f s\n", mode.c_str(), took);
        EXPECT_EQ(0, a.exitCode);
        EXPECT_TRUE(logintest::isLoginPage(a)) << a.output.substr(0, 2000);
        EXPECT_EQ(sjis("認証に失敗しました"), logintest::messageOf(a));
    }
}

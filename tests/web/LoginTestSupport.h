#pragma once
// The web program against the stand-in groupware, for the login, session and adapter tests:
// a stand-in groupware on a free port and a laid-out install tree whose settings name it
// (HOST_URI) and its administrators (ADMINISTRATORS). The data files are read with plain
// SQLite, as the synchronisation service sees them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cipher.h"
#include "foundation/IniFile.h"
#include "foundation/StringUtil.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/StandinServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestText.h"

namespace logintest {

using testsupport::sjis;

using testsupport::contains;

inline testsupport::CgiRunnerOptions runnerOptions(const testsupport::StandinServer& gw,
                                                   const std::string& administrators) {
    testsupport::CgiRunnerOptions o;
    o.program = LOOMWAY_PROGRAM;
    o.layoutProgram = LOOMSYNC_LAYOUT_PROGRAM;
    o.layoutArguments = {"--host-uri", gw.baseUrl()};
    if (!administrators.empty()) {
        o.layoutArguments.push_back("--administrators");
        o.layoutArguments.push_back(administrators);
    }
    return o;
}

inline bool isLoginPage(const testsupport::CgiAnswer& a) {
    return contains(a.body, "name=\"page\" value=\"login\"");
}

// The text of the page's message box (login page or error page); "(no message box)" when
// the page has none.
inline std::string messageOf(const testsupport::CgiAnswer& a) {
    const std::string open = "role=\"alert\">";
    std::string::size_type start = a.body.find(open);
    if (start == std::string::npos) return "(no message box)";
    start += open.size();
    return a.body.substr(start, a.body.find("</div>", start) - start);
}

inline std::vector<std::string> setCookies(const testsupport::CgiAnswer& a) { return a.headerValues("Set-Cookie"); }

// The session id of a Set-Cookie value "sync_session=<id>; ...".
inline std::string cookieSessionId(const std::string& setCookieValue) {
    const std::string prefix = "sync_session=";
    if (setCookieValue.compare(0, prefix.size(), prefix) != 0) return std::string();
    return setCookieValue.substr(prefix.size(), setCookieValue.find(';') - prefix.size());
}

// The session id of the last Set-Cookie line (the one that is stored); empty when none.
inline std::string lastSessionId(const testsupport::CgiAnswer& a) {
    const std::vector<std::string> values = setCookies(a);
    return values.empty() ? std::string() : cookieSessionId(values.back());
}

// A stand-in groupware and one install tree that names it.
class GroupwareSite {
public:
    explicit GroupwareSite(testsupport::StandinOptions standin = testsupport::StandinOptions(),
                           const std::string& administrators = "sato")
        : gw(standin), cgi(runnerOptions(gw, administrators)) {}

    // ---- requests ----

    // The login form's POST.
    testsupport::CgiAnswer postLogin(const std::string& uid, const std::string& pass,
                                     const std::string& cookie = std::string()) const {
        testsupport::CgiRequest r = testsupport::CgiRequest::post("page=login&uid=" + uid + "&pass=" + pass);
        if (!cookie.empty()) r.cookie("sync_session=" + cookie);
        return cgi.run(r);
    }
    // A GET with a session cookie (none when empty).
    testsupport::CgiAnswer get(const std::string& query, const std::string& cookie) const {
        testsupport::CgiRequest r = testsupport::CgiRequest::get(query);
        if (!cookie.empty()) r.cookie("sync_session=" + cookie);
        return cgi.run(r);
    }
    // Logs in by the form and answers the stored session id (fails the test when none).
    std::string loginOk(const std::string& uid, const std::string& pass) const {
        testsupport::CgiAnswer a = postLogin(uid, pass);
        EXPECT_EQ(0, a.exitCode) << a.errors;
        const std::string id = lastSessionId(a);
        EXPECT_FALSE(id.empty()) << uid << ": " << messageOf(a);
        return id;
    }

    // ---- the log ----

    // What the program logged since the last call.
    std::string newLog() {
        const std::string all = testsupport::readFile(cgi.logPath());
        std::string fresh = all.size() >= _logSeen ? all.substr(_logSeen) : all;
        _logSeen = all.size();
        return fresh;
    }
    // The page code the dispatch chose in this log part ("" when it did not dispatch).
    static std::string dispatchedPage(const std::string& log) {
        const std::string marker = "Controller::decideController()";
        std::string::size_type at = log.rfind(marker);
        if (at == std::string::npos) return std::string();
        at = log.find("page: ", at);
        if (at == std::string::npos) return std::string();
        at += 6;
        return log.substr(at, log.find_first_of("\r\n", at) - at);
    }

    // ---- the data files ----

    std::string dataPath(const std::string& relative) const { return cgi.productDir() + "/data/users/" + relative; }
    std::string usersDb() const { return dataPath("users"); }
    std::string sessionDb() const { return dataPath("session"); }
    std::string userFile(int usersId, const char* name) const { return dataPath(std::to_string(usersId) + "/" + name); }

    // users rows as "vel_user_id|status", ordered by vel_user_id.
    std::vector<std::string> usersRows() const {
        return storagetest::rows(usersDb(), "SELECT vel_user_id, status FROM users ORDER BY vel_user_id, id");
    }
    // The users id of a groupware user id (0 when there is no row).
    int usersIdOf(int velUserId) const {
        std::vector<std::string> r = storagetest::rows(
            usersDb(), "SELECT id FROM users WHERE vel_user_id = " + std::to_string(velUserId) + " ORDER BY id");
        return r.empty() ? 0 : std::stoi(r[0]);
    }
    void exec(const std::string& path, const std::string& sql) const { storagetest::exec(path, sql); }

    // The groupware-user record: login_id|password(stored)|name|authority|pv_user_id|mail_address.
    std::vector<std::string> palvexUser(int usersId) const {
        return storagetest::rows(userFile(usersId, "palvex_user"),
                                 "SELECT login_id, password, name, authority, pv_user_id, mail_address FROM palvex_user");
    }
    // The stored form of `plain` made by an independent implementation: openssl's
    // AES-128-CTR with the first 16 bytes of the install tree's key as key and counter, zero
    // bytes then written as backslash and digit zero.
    std::string storedFormByOpenssl(const std::string& plain) const {
        const std::string key = getIniValue("PASSWORD_CIPHER_KEY", cgi.settingsPath(), "SETTINGS").substr(0, 16);
        std::string hex;
        static const char kHex[] = "0123456789abcdef";
        for (unsigned char c : key) {
            hex += kHex[c >> 4];
            hex += kHex[c & 15];
        }
        const std::string in = cgi.appDir() + "/.openssl-in", out = cgi.appDir() + "/.openssl-out";
        testsupport::writeFile(in, plain);
        const std::string command = "/usr/bin/openssl enc -aes-128-ctr -K " + hex + " -iv " + hex + " -in '" + in +
                                    "' -out '" + out + "'";
        EXPECT_EQ(0, std::system(command.c_str())) << command;
        const std::string cipher = testsupport::readFile(out);
        std::remove(in.c_str());
        std::remove(out.c_str());
        std::string stored;
        for (char c : cipher) stored += c == '\0' ? std::string("\\0") : std::string(1, c);
        return stored;
    }
    // A stored password deciphered with the install tree's key.
    std::string decipher(const std::string& stored) const {
        return decryptString(getIniValue("PASSWORD_CIPHER_KEY", cgi.settingsPath(), "SETTINGS"), stored, true);
    }
    // session rows as "users_id|session_id".
    std::vector<std::string> sessionRows() const {
        return storagetest::rows(sessionDb(), "SELECT users_id, session_id FROM session ORDER BY id");
    }

    // Points the settings file at another groupware address.
    void setHostUri(const std::string& uri) const {
        std::string settings = testsupport::readFile(cgi.settingsPath());
        const std::string::size_type at = settings.find("\nHOST_URI=");
        const std::string::size_type end = settings.find('\n', at + 1);
        settings.replace(at + 1, end - at - 1, "HOST_URI=" + uri);
        testsupport::writeFile(cgi.settingsPath(), settings);
    }

    testsupport::StandinServer gw;
    testsupport::CgiRunner cgi;

private:
    std::string::size_type _logSeen = 0;
};

}  // namespace logintest

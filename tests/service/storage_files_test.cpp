// The users, session, system and history files are shared with the synchronisation service:
// the services create them at the agreed places with exactly the agreed tables.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "foundation/service/LogService.h"
#include "foundation/service/SessionService.h"
#include "foundation/service/SystemService.h"
#include "foundation/service/UserService.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/service/ServiceRoot.h"

namespace {

// These CREATE statements are compared character for character with what SQLite stored, spacing
// included. Any change to a table definition in a service makes this test fail.
const char kUsersSql[] =
    "CREATE TABLE users (  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, trigger INTEGER NOT NULL DEFAULT "
    "0, vel_user_id INTEGER NOT NULL, register_datetime TEXT NOT NULL, update_datetime TEXT NOT NULL, version_no "
    "INTEGER DEFAULT 1)";
const char kSessionSql[] =
    "CREATE TABLE session (  id INTEGER PRIMARY KEY, users_id INTEGER NOT NULL DEFAULT 0, session_id TEXT NOT NULL, "
    "contents TEXT)";
// SQLite keeps the statement without its closing semicolon.
const char kSystemSql[] =
    "CREATE TABLE system(  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 1, code TEXT UNIQUE, value TEXT, "
    "version_no INTEGER)";
const char kLogSql[] =
    "CREATE TABLE log (  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, user_id INTEGER, type INTEGER "
    "DEFAULT 0, level INTEGER DEFAULT 0, code TEXT, message TEXT, register_datetime TEXT NOT NULL, update_datetime TEXT "
    "NOT NULL, process TEXT, line INTEGER, file TEXT, function TEXT, version_no INTEGER DEFAULT 1)";

// Answers the local year and month as six digits, which name the directory of the current month's
// log files.
std::string thisMonth() {
    std::time_t now = std::time(nullptr);
    struct tm tm = {};
    localtime_r(&now, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m", &tm);
    return text;
}

// Each service is used once, and that first use is expected to create its file with exactly one
// table. The log service keeps a file per month: "system" for system logs, and the user id (here
// 12) for that user's logs.
TEST(StorageFiles, ServicesCreateTheSharedFilesWithTheAgreedTables) {
    servicetest::ServiceRoot root;
    Norvane::Service::UserService users;
    Norvane::Service::SessionService sessions;
    Norvane::Service::SystemService settings;
    Norvane::Service::LogService history;
    // One shared file: its path below loomsync/, the call that first uses it, and its expected
    // table as "name|sql".
    struct Case {
        std::string file;  // below loomsync/
        std::function<void()> firstUse;
        std::string table;
    };
    const std::string month = thisMonth();
    const std::vector<Case> cases = {
        {"data/users/users", [&] { users.listUsers(0); }, std::string("users|") + kUsersSql},
        {"data/users/session", [&] { sessions.findBySessionId("x"); }, std::string("session|") + kSessionSql},
        {"data/system/system", [&] { settings.getValue("MAIL.SMTP_HOST"); }, std::string("system|") + kSystemSql},
        {"data/log/" + month + "/system", [&] { history.listSystemLogs(10, 0); }, std::string("log|") + kLogSql},
        {"data/log/" + month + "/12", [&] { history.listUserLogs(12, 10, 0); }, std::string("log|") + kLogSql},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The tables are read only after this call.
        c.firstUse();
        EXPECT_EQ(std::vector<std::string>{c.table}, storagetest::tables(root.product(c.file)));
    }
}

}  // namespace

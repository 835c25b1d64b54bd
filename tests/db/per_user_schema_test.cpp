// The per-user files are shared with the synchronisation service: their tables must be created
// with exactly the texts it expects, and the statements must be the agreed ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/db/AuthDAO.h"
#include "foundation/db/CalendarDAO.h"
#include "foundation/db/CalendarLinkDAO.h"
#include "foundation/db/QuilbysUserDAO.h"
#include "foundation/db/UserDAO.h"
#include "foundation/db/UserSettingsDAO.h"
#include "tests/db/NotesDAO.h"
#include "tests/db/StorageTestSupport.h"

namespace {

using namespace Norvane::DB;

// Checks the per-user DAOs against the shared format in three ways: each new file holds exactly
// one table created with the expected text, the column defaults give the expected rows for minimal
// inserts, and each operation runs its agreed statement as recorded by dbtest::SqlRecorder.
// SchemaCase pairs a table name with a factory for its DAO, used through AbstractBaseDAO, and with
// the expected CREATE text. Every case gets its own file in one temporary directory.
struct SchemaCase {
    const char* table;
    // Returns a new DAO on the heap; the caller owns it, here through unique_ptr.
    std::function<AbstractBaseDAO*()> make;
    const char* createSql;
};

TEST(PerUserSchema, FreshFilesHoldExactlyTheSharedCreateStatements) {
    // The texts are compared character for character, including the double space after each
    // opening parenthesis and the spacing inside the column lists.
    const std::vector<SchemaCase> cases = {
        {"user", [] { return new UserDAO(); },
         "CREATE TABLE user(  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, users_id INTEGER NOT NULL, "
         "calendar_id TEXT, calendar_password TEXT, calendar_url TEXT, calendar_auth_type INTEGER NOT NULL DEFAULT 1, "
         "version_no INTEGER)"},
        {"auth", [] { return new AuthDAO(); },
         "CREATE TABLE auth(  id INTEGER PRIMARY KEY, users_id INTEGER NOT NULL, access_token TEXT, expires_in TEXT, "
         "refresh_token TEXT, token_type TEXT)"},
        {"palvex_user", [] { return new QuilbysUserDAO(); },
         "CREATE TABLE palvex_user (  id INTEGER PRIMARY KEY, users_id INTEGER NOT NULL DEFAULT 0, pv_user_id INTEGER "
         "NOT NULL DEFAULT 0, login_id TEXT, password TEXT, name TEXT, mail_address TEXT, rss_id TEXT, stoken TEXT, "
         "authority INTEGER)"},
        {"calendar", [] { return new CalendarDAO(); },
         "CREATE TABLE calendar(  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, users_id INTEGER NOT "
         "NULL, data TEXT, cache TEXT, register_datetime TEXT, update_datetime TEXT, version_no INTEGER)"},
        // SQLite keeps the statement without the closing semicolon.
        {"calendar_link", [] { return new CalendarLinkDAO(); },
         "CREATE TABLE calendar_link(  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, users_id INTEGER "
         "NOT NULL, link_id TEXT NOT NULL, link_type TEXT NOT NULL, pear_id TEXT NOT NULL, pear_type TEXT NOT NULL, "
         "update_tz TEXT, start_tz TEXT, end_tz TEXT, version_no INTEGER)"},
        {"user_settings", [] { return new UserSettingsDAO(); },
         "CREATE TABLE user_settings(  id INTEGER PRIMARY KEY, users_id INTEGER NOT NULL, setting TEXT)"},
    };
    testsupport::TempDir dir;
    for (const SchemaCase& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string path = dir / c.table;
        {
            // The DAO is destroyed at the end of this block, before the file is read back, so the
            // check sees only what setDatabase left in it.
            std::unique_ptr<AbstractBaseDAO> dao(c.make());
            // The table name also serves as the file name and the trace label.
            EXPECT_EQ(c.table, dao->tableName());
            // setDatabase creates the file and its table when none exists.
            dao->setDatabase(path);
        }
        // schemaOf returns the CREATE text that SQLite stored, so this compares the statement
        // setDatabase ran.
        EXPECT_EQ(c.createSql, storagetest::schemaOf(path, c.table));
        // The file holds that one table and nothing else.
        EXPECT_EQ(std::vector<std::string>{c.table},
                  storagetest::rows(path, "SELECT name FROM sqlite_master"));
    }
}

TEST(PerUserSchema, ColumnDefaultsAreTheSharedOnes) {
    testsupport::TempDir dir;
    {
        // Both DAOs are destroyed before the raw inserts write to their files.
        UserDAO user;
        user.setDatabase(dir / "user");
        CalendarDAO calendar;
        calendar.setDatabase(dir / "calendar");
    }
    // The synchronisation service may insert rows naming only the required columns.
    storagetest::exec(dir / "user", "INSERT INTO user(users_id) VALUES(3)");
    // Traced for user: id 1, status defaults to 0, users_id is 3, the three calendar texts are
    // NULL, calendar_auth_type defaults to 1, and version_no is NULL.
    EXPECT_EQ(std::vector<std::string>{"1|0|3|<null>|<null>|<null>|1|<null>"},
              storagetest::rows(dir / "user", "SELECT * FROM user"));
    storagetest::exec(dir / "calendar", "INSERT INTO calendar(users_id) VALUES(3)");
    // Calendar has only the status default; every other column left out of the insert is NULL.
    EXPECT_EQ(std::vector<std::string>{"1|0|3|<null>|<null>|<null>|<null>|<null>"},
              storagetest::rows(dir / "calendar", "SELECT * FROM calendar"));
}

// Each operation, run on a file whose table already exists, runs its agreed statement.
TEST(PerUserSchema, OperationsRunTheAgreedStatements) {
    storagetest::InstallTree tree;
    const std::string dir = tree.root();
    UserDAO user;
    AuthDAO auth;
    QuilbysUserDAO quilbys;
    CalendarDAO calendar;
    CalendarLinkDAO link;
    UserSettingsDAO settings;
    user.setDatabase(dir + "/user");
    auth.setDatabase(dir + "/auth");
    quilbys.setDatabase(dir + "/palvex_user");
    calendar.setDatabase(dir + "/calendar");
    link.setDatabase(dir + "/calendar_link");
    settings.setDatabase(dir + "/user_settings");

    struct OperationCase {
        const char* name;
        std::function<void()> run;
        const char* sql;
    };
    // Only the user id, plus a password and a status, is set: the cases check statement text, and
    // values go through placeholders.
    User userRow;
    userRow.setUsersId(4);
    userRow.setStatus(10);
    Auth authRow;
    authRow.setUsersId(4);
    QuilbysUser quilbysRow;
    quilbysRow.setUsersId(4);
    quilbysRow.setPassword("secret");
    UserSettings settingsRow;
    settingsRow.setUsersId(4);
    // Cases run in list order on shared objects. Each update sets id 1 inside its lambda just
    // before the call, because update is keyed on the row id and refuses 0. Some updates put that
    // id into the text while palvex_user binds it.
    const std::vector<OperationCase> cases = {
        {"user insert", [&] { user.insert(userRow); },
         "INSERT INTO user(status,users_id,calendar_id,calendar_password,calendar_url,calendar_auth_type) "
         "VALUES(?,?,?,?,?,?)"},
        {"user update", [&] { userRow.setId(1); user.update(userRow); },
         "UPDATE user SET status=?,users_id=?,calendar_id=?,calendar_password=?,calendar_url=?,calendar_auth_type=?"
         "WHERE id=1"},
        {"user find", [&] { user.find(); }, "SELECT * FROM user WHERE status=?"},
        {"auth insert", [&] { auth.insert(authRow); },
         "INSERT INTO auth(users_id,access_token,expires_in,refresh_token,token_type) VALUES(?,?,?,?,?)"},
        {"auth update", [&] { authRow.setId(1); auth.update(authRow); },
         "UPDATE auth SET users_id=?,access_token=?,expires_in=?,refresh_token=?,token_type=?WHERE id=1"},
        {"auth find", [&] { auth.findByUsersId(4); }, "SELECT * FROM auth WHERE users_id=?"},
        {"auth remove", [&] { auth.remove(1); }, "DELETE FROM auth WHERE id = ?"},
        {"palvex_user insert", [&] { quilbys.insert(quilbysRow); },
         "INSERT INTO palvex_user(users_id, pv_user_id, login_id, password, name, mail_address, rss_id, stoken, "
         "authority) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"},
        {"palvex_user update", [&] { quilbysRow.setId(1); quilbys.update(quilbysRow); },
         "UPDATE palvex_user SET   users_id = ?, pv_user_id = ?, login_id = ?, password = ?, name = ?, "
         "mail_address = ?, rss_id = ?, stoken = ?, authority = ? WHERE id = ?"},
        {"palvex_user find", [&] { quilbys.findByUsersId(4); },
         "SELECT * FROM palvex_user WHERE users_id = ? ORDER BY id ASC"},
        {"calendar remove", [&] { calendar.removeByUsersId(4); }, "DELETE FROM calendar WHERE users_id=?"},
        {"calendar_link remove", [&] { link.removeByUsersId(4); }, "DELETE FROM calendar_link WHERE users_id=?"},
        {"user_settings insert", [&] { settings.insert(settingsRow); },
         "INSERT INTO user_settings(users_id, setting) VALUES(?, ?);"},
        {"user_settings update", [&] { settingsRow.setId(1); settings.update(settingsRow); },
         "UPDATE user_settings SET users_id = ?, setting = ? WHERE id = 1"},
        {"user_settings find", [&] { settings.findByUsersId(4); },
         "SELECT * FROM user_settings WHERE users_id = ? ORDER BY id ASC"},
    };
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case keeps the statements of different cases apart.
        dbtest::SqlRecorder recorder;
        // The recorder sees connections opened while it lives: reopen each file.
        for (AbstractBaseDAO* dao : std::vector<AbstractBaseDAO*>{&user, &auth, &quilbys, &calendar, &link, &settings}) {
            // Moving each DAO to another path and back opens a new connection, which the recorder
            // sees because it already exists.
            const std::string path = dao->getDatabasePath();
            dao->setDatabase(dir + "/elsewhere");
            dao->setDatabase(path);
        }
        // Statements run while reopening are discarded, so only the operation's own statements
        // remain.
        recorder.take();
        c.run();
        const std::vector<std::string> ran = recorder.take();
        // The agreed text must appear exactly among the statements run; other statements may run
        // as well.
        EXPECT_NE(std::find(ran.begin(), ran.end(), std::string(c.sql)), ran.end())
            << "ran: " << ::testing::PrintToString(ran);
    }
}

}  // namespace

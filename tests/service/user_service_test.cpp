// The user service: users rows and per-user records, with the refusals that keep ids below 1
// and unsavable rows from touching the data tree.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Cipher.h"
#include "foundation/Exception.h"
#include "foundation/StringUtil.h"
#include "foundation/db/DBException.h"
#include "foundation/platform/Pause.h"
#include "foundation/sqlitepp/SqliteConnection.h"
#include "foundation/service/UserService.h"
#include "tests/service/UserServiceTestSupport.h"

namespace {

using Norvane::DB::Auth;
using Norvane::DB::QuilbysUser;
using Norvane::DB::SelectException;
using Norvane::DB::UpdateException;
using Norvane::DB::User;
using Norvane::DB::Users;
using Norvane::DB::UserSettings;
using Norvane::Service::UserService;
using userservicetest::listDirectory;

// Fixture giving each test a fresh install tree and service: the users table lives in the file
// usersDir() + "/users", and each user's records live in files under a directory named by that
// user's id.
class UserServiceTest : public ::testing::Test {
protected:
    std::string usersDir() const { return tree.product("data/users"); }
    // Builds a per-user database path, for example userFile(7, "auth") gives usersDir() +
    // "/7/auth"; the DAO-path test below relies on this exact layout.
    std::string userFile(int usersId, const std::string& name) const {
        return usersDir() + "/" + std::to_string(usersId) + "/" + name;
    }
    // Reads the users table back as pipe-joined strings in the column order id, status, trigger,
    // vel_user_id, so row 1 with status 20, trigger 10 and vel user 501 compares equal to
    // "1|20|10|501".
    std::vector<std::string> usersRows() const {
        return storagetest::rows(usersDir() + "/users", "SELECT id, status, trigger, vel_user_id FROM users");
    }

    // Members are built in declaration order, so the tree exists before the service is constructed
    // and is destroyed after it.
    storagetest::InstallTree tree;
    UserService service;
};

// ---- refusals ----

TEST_F(UserServiceTest, IdsBelow1AreRefusedBeforeAnyPathIsResolved) {
    // One entry per public entry point: the call to make with a bad id, whether it must fail as a
    // SelectException (true) or an UpdateException (false), and the exact what() text expected.
    struct Case {
        const char* name;
        std::function<void(int)> run;
        bool select;
        std::string message;
    };
    // The argument error text is converted to MS932 so it can be compared byte for byte with
    // what(); getAuth, removeAuth, removeCalendarData and the four saves report it, while the
    // other calls report "ID IS NULL".
    const std::string invalid = utf8ToMs932("引数が不正です。");
    const std::vector<Case> cases = {
        {"getUsers", [&](int id) { service.getUsers(id); }, true, "ID IS NULL"},
        {"getUsersByVelUserId", [&](int id) { service.getUsersByVelUserId(id); }, true, "ID IS NULL"},
        {"updateUsers", [&](int id) { service.updateUsers(id, [](Users&) { return true; }); }, true, "ID IS NULL"},
        {"registerUsers", [&](int id) { service.registerUsers(id, 0); }, true, "ID IS NULL"},
        {"getUser", [&](int id) { service.getUser(id); }, true, "ID IS NULL"},
        {"getUserSettings", [&](int id) { service.getUserSettings(id); }, true, "ID IS NULL"},
        {"getAuth", [&](int id) { service.getAuth(id); }, true, invalid},
        {"removeAuth", [&](int id) { service.removeAuth(id); }, true, invalid},
        {"getQuilbysUser", [&](int id) { service.getQuilbysUser(id); }, true, "ID IS NULL"},
        {"getUserDAO", [&](int id) { service.getUserDAO(id); }, true, "ID IS NULL"},
        {"getUserSettingsDAO", [&](int id) { service.getUserSettingsDAO(id); }, true, "ID IS NULL"},
        {"getAuthDAO", [&](int id) { service.getAuthDAO(id); }, true, "ID IS NULL"},
        {"getQuilbysUserDAO", [&](int id) { service.getQuilbysUserDAO(id); }, true, "ID IS NULL"},
        {"getCalendarDAO", [&](int id) { service.getCalendarDAO(id); }, true, "ID IS NULL"},
        {"getCalendarLinkDAO", [&](int id) { service.getCalendarLinkDAO(id); }, true, "ID IS NULL"},
        {"removeCalendarData", [&](int id) { service.removeCalendarData(id); }, false, invalid},
        {"saveUser", [&](int id) { User row; row.setUsersId(id); service.saveUser(row); }, false, invalid},
        {"saveUserSettings", [&](int id) { UserSettings row; row.setUsersId(id); service.saveUserSettings(row); },
         false, invalid},
        {"saveAuth", [&](int id) { Auth row; row.setUsersId(id); service.saveAuth(row); }, false, invalid},
        {"saveQuilbysUser", [&](int id) { QuilbysUser row; row.setUsersId(id); service.saveQuilbysUser(row); },
         false, invalid},
    };
    // Each of the 20 entries is tried with 0 and with -1, 40 calls in all; each call must throw,
    // and the catch that fires must agree with the entry's select flag.
    for (const Case& c : cases) {
        for (int id : {0, -1}) {
            // Tags any failure in this iteration with the entry name and the id tried.
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(id));
            try {
                c.run(id);
                // Reached only if the call returned normally; an exception of any other type
                // escapes the loop and fails the whole test.
                ADD_FAILURE() << "no exception";
            } catch (const SelectException& e) {
                EXPECT_TRUE(c.select);
                EXPECT_EQ(c.message, e.what());
            } catch (const UpdateException& e) {
                EXPECT_FALSE(c.select);
                EXPECT_EQ(c.message, e.what());
            }
        }
    }
    // Nothing was made below data/users (not even the directory itself).
    EXPECT_EQ(std::vector<std::string>{}, listDirectory(usersDir()));
}

// ---- users rows ----

TEST_F(UserServiceTest, SaveUsersInsertsWithLocalTimesAndUpdatesStatusAndTrigger) {
    // A row with id 0 is treated as new, so this save inserts.
    Users fresh;
    fresh.setStatus(0);
    fresh.setVelUserId(501);
    fresh.setTrigger(10);  // not written by an insert
    // The clock is read just before and just after the save so the stored register time can be
    // checked to fall between the two readings.
    const std::time_t before = std::time(nullptr);
    service.saveUsers(fresh);
    const std::time_t after = std::time(nullptr);
    // The caller's object keeps id 0 after the insert; the new id is only seen by reading the row
    // back.
    EXPECT_EQ(0, fresh.getId());

    // Looked up by vel_user_id 501 because the saved object does not carry the new id.
    boost::shared_ptr<Users> stored = service.getUsersByVelUserId(501);
    // The first row in an empty table gets id 1.
    ASSERT_EQ(1, stored->getId());
    // The trigger of 10 set before the insert was not stored, so the row starts at 0.
    EXPECT_EQ(0, stored->getTrigger());
    // An insert stamps the register and update times with the same value.
    EXPECT_EQ(stored->getRegisterDatetime(), stored->getUpdateDatetime());
    std::tm parsed{};
    // The time is stored as "YYYY-MM-DD HH:MM:SS" text; strptime returns null when the text does
    // not fit that layout, which stops the test here.
    ASSERT_NE(nullptr, strptime(stored->getRegisterDatetime().c_str(), "%Y-%m-%d %H:%M:%S", &parsed));
    // A value of -1 lets mktime settle daylight saving itself, so the text is read as local time
    // in any season.
    parsed.tm_isdst = -1;
    const std::time_t written = std::mktime(&parsed);  // local time
    // One second of slack on each side covers the whole-second resolution of the stored text.
    EXPECT_GE(written, before - 1);
    EXPECT_LE(written, after + 1);

    // An update, unlike the insert, writes both status and trigger.
    stored->setStatus(20);
    stored->setTrigger(10);
    service.saveUsers(*stored);
    // "1|20|10|501" shows that status and trigger changed while the id and vel_user_id stayed as
    // inserted.
    EXPECT_EQ(std::vector<std::string>{"1|20|10|501"}, usersRows());
    EXPECT_EQ(20, service.getUsers(1)->getStatus());
    // listUsers filters on status: the single row has status 20, so asking for 21 finds nothing.
    EXPECT_EQ(1u, service.listUsers(20)->size());
    EXPECT_EQ(0u, service.listUsers(21)->size());
}

// Id 42 names no stored row, so the save is an update of a missing row.
TEST_F(UserServiceTest, SavingAUsersRowThatIsGoneRaises) {
    Users ghost;
    ghost.setId(42);
    ghost.setStatus(20);
    // The update of a missing id raises instead of inserting, and the table stays empty.
    EXPECT_THROW(service.saveUsers(ghost), UpdateException);
    EXPECT_TRUE(usersRows().empty());
    // The failed save must leave the users file free for writing.
    EXPECT_TRUE(storagetest::writeLockFree(usersDir() + "/users"));
}

TEST_F(UserServiceTest, UpdateUsersChangesTheRowInOneStepOrNotAtAll) {
    // Creates row 1 for vel user 501 with status 20.
    service.registerUsers(501, 20);
    // The callback receives the current row and returns whether to write it; here it moves status
    // 20 to 21 and declines when the status is already 0 or 21.
    boost::shared_ptr<Users> row = service.updateUsers(1, [](Users& users) {
        if (users.getStatus() == 0 || users.getStatus() == 21) {
            return false;
        }
        users.setStatus(21);
        return true;
    });
    // The returned row shows the change that was written.
    EXPECT_EQ(21, row->getStatus());
    EXPECT_EQ(std::vector<std::string>{"1|21|0|501"}, usersRows());

    // A change that declines writes nothing; a missing row is not created.
    bool called = false;
    // The callback runs but returns false, so its setStatus(5) must not reach the file.
    service.updateUsers(1, [&](Users& users) {
        called = true;
        users.setStatus(5);
        return false;
    });
    EXPECT_TRUE(called);
    EXPECT_EQ(std::vector<std::string>{"1|21|0|501"}, usersRows());
    called = false;
    // Row 9 does not exist: the callback is never run and the returned row is empty with id 0.
    EXPECT_EQ(0, service.updateUsers(9, [&](Users&) { return called = true; })->getId());
    EXPECT_FALSE(called);

    // An exception inside the change leaves the row as it was and the file unlocked.
    EXPECT_THROW(service.updateUsers(1, [](Users& users) -> bool {
                     users.setStatus(0);
                     throw std::runtime_error("page failed");
                 }),
                 std::runtime_error);
    EXPECT_EQ(std::vector<std::string>{"1|21|0|501"}, usersRows());
    EXPECT_TRUE(storagetest::writeLockFree(usersDir() + "/users"));
}

// registerUsers looks the row up by vel_user_id and inserts only when it is missing; the optional
// third argument reports which of the two happened.
TEST_F(UserServiceTest, RegisterUsersInsertsAGroupwareUserOnce) {
    bool inserted = false;
    boost::shared_ptr<Users> first = service.registerUsers(501, 0, &inserted);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(1, first->getId());
    EXPECT_EQ(501, first->getVelUserId());
    // The second call for 501 finds row 1; the status 20 passed here is not applied, and the
    // stored 0 is kept.
    boost::shared_ptr<Users> again = service.registerUsers(501, 20, &inserted);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(1, again->getId());
    EXPECT_EQ(0, again->getStatus());
    // A different vel user gets the next id, 2; the out-parameter may be left out.
    service.registerUsers(502, 0);
    EXPECT_EQ((std::vector<std::string>{"1|0|0|501", "2|0|0|502"}), usersRows());
}

// ---- per-user records ----

TEST_F(UserServiceTest, CalendarTargetIsSavedInTheUsersOwnFile) {
    // Reading a user that has no record returns an empty record with id 0 and usersId 0 rather
    // than throwing.
    boost::shared_ptr<User> empty = service.getUser(7);
    EXPECT_EQ(0, empty->getId());
    EXPECT_EQ(0, empty->getUsersId());

    // The usersId chooses which user's file the record is written to.
    User row;
    row.setUsersId(7);
    row.setStatus(User::STATUS_ACTIVE);
    row.setGoogleCalendarId("abc");
    row.setCalendarAuthType(2);
    service.saveUser(row);
    // Opening user 8 between the save and the read shows that the second read of user 7 still
    // reaches user 7's own file.
    service.getUser(8);  // another user's file in between
    boost::shared_ptr<User> stored = service.getUser(7);
    ASSERT_EQ(1, stored->getId());
    EXPECT_EQ("abc", stored->getGoogleCalendarId());

    // Saving the stored record with id 1 updates it in place; the check below also shows that the
    // auth type 2 from the insert survived.
    stored->setCalendarUrl("https://dav.example.test/");
    service.saveUser(*stored);
    EXPECT_EQ(std::vector<std::string>{"1|7|https://dav.example.test/|2"},
              storagetest::rows(userFile(7, "user"),
                                "SELECT id, users_id, calendar_url, calendar_auth_type FROM user"));
    // User 8's file was only read, so it holds no row.
    EXPECT_TRUE(storagetest::rows(userFile(8, "user"), "SELECT * FROM user").empty());
    // Data directories are private to the program's account.
    EXPECT_EQ(0700u, userservicetest::permissions(usersDir() + "/7"));
}

// Each record type is given id 3 for user 7, who has no rows; every save is then an update of a
// missing row and must raise an UpdateException.
TEST_F(UserServiceTest, SavingARecordThatIsGoneRaisesAndLeavesTheFileUnlocked) {
    User user;
    user.setUsersId(7);
    user.setId(3);
    EXPECT_THROW(service.saveUser(user), UpdateException);
    UserSettings settings;
    settings.setUsersId(7);
    settings.setId(3);
    EXPECT_THROW(service.saveUserSettings(settings), UpdateException);
    QuilbysUser account;
    account.setUsersId(7);
    account.setId(3);
    EXPECT_THROW(service.saveQuilbysUser(account), UpdateException);
    Auth tokens;
    tokens.setUsersId(7);
    tokens.setId(3);
    // Even with a token set, the failed save inserts nothing, as the empty auth table shows.
    tokens.setAccessToken("access");
    EXPECT_THROW(service.saveAuth(tokens), UpdateException);
    EXPECT_TRUE(storagetest::rows(userFile(7, "auth"), "SELECT * FROM auth").empty());
    // Each of the four files, palvex_user being the file that holds the QuilbysUser record, must
    // be left free for writing after its failed save.
    for (const char* file : {"user", "user_settings", "palvex_user", "auth"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(storagetest::writeLockFree(userFile(7, file)));
    }
}

TEST_F(UserServiceTest, TimeZoneRowGetsItsUsersIdFromTheCaller) {
    // A missing settings row comes back with usersId 0 and the default zone "Asia/Tokyo".
    boost::shared_ptr<UserSettings> row = service.getUserSettings(7);
    EXPECT_EQ(0, row->getUsersId());
    EXPECT_EQ("Asia/Tokyo", row->getTimezone());
    // Saved unchanged it cannot say whose row it is: refused, not dropped.
    EXPECT_THROW(service.saveUserSettings(*row), UpdateException);

    // With usersId set to 7 the same object can be saved, and it is inserted as id 1.
    row->setUsersId(7);
    row->setTimezone("Asia/Bangkok");
    service.saveUserSettings(*row);
    boost::shared_ptr<UserSettings> stored = service.getUserSettings(7);
    EXPECT_EQ(1, stored->getId());
    EXPECT_EQ("Asia/Bangkok", stored->getTimezone());
    // Saving the stored row with id 1 updates it; the count below shows no second row was added.
    stored->setTimezone("Asia/Kuching");
    service.saveUserSettings(*stored);
    EXPECT_EQ("Asia/Kuching", service.getUserSettings(7)->getTimezone());
    EXPECT_EQ(1u, storagetest::rows(userFile(7, "user_settings"), "SELECT * FROM user_settings").size());
}

TEST_F(UserServiceTest, TokensAreFoundSavedAndRemovedPerUser) {
    // Removing when there is no row must neither throw nor create anything.
    service.removeAuth(7);  // no row: nothing happens
    // Unlike getUser, getAuth puts the caller's usersId 7 into the empty record, so it can be
    // saved as it is.
    boost::shared_ptr<Auth> row = service.getAuth(7);
    EXPECT_EQ(0, row->getId());
    EXPECT_EQ(7, row->getUsersId());
    row->setAccessToken("access");
    row->setRefreshToken("refresh");
    service.saveAuth(*row);
    boost::shared_ptr<Auth> stored = service.getAuth(7);
    ASSERT_EQ(1, stored->getId());
    stored->setAccessToken("renewed");
    // Updates row 1 in place; the file still holds a single row afterwards.
    service.saveAuth(*stored);
    EXPECT_EQ("renewed", service.getAuth(7)->getAccessToken());
    EXPECT_EQ(1u, storagetest::rows(userFile(7, "auth"), "SELECT * FROM auth").size());

    // Removal deletes the row, and a later getAuth returns an empty record again.
    service.removeAuth(7);
    EXPECT_EQ(0, service.getAuth(7)->getId());
    EXPECT_TRUE(storagetest::rows(userFile(7, "auth"), "SELECT * FROM auth").empty());
}

TEST_F(UserServiceTest, GroupwareAccountKeepsItsPasswordEnciphered) {
    // As with getAuth, the empty record already carries the caller's usersId.
    boost::shared_ptr<QuilbysUser> row = service.getQuilbysUser(7);
    EXPECT_EQ(0, row->getId());
    EXPECT_EQ(7, row->getUsersId());
    row->setLoginId("sato");
    row->setPassword("pa55");
    row->setAuthority(QuilbysUser::AUTHORITY_USER);
    service.saveQuilbysUser(*row);
    // The password column holds encryptString(kCipherKey, "pa55", true) rather than the plain
    // text; login_id is stored as given.
    EXPECT_EQ(std::vector<std::string>{"sato|" + encryptString(storagetest::kCipherKey, "pa55", true)},
              storagetest::rows(userFile(7, "palvex_user"), "SELECT login_id, password FROM palvex_user"));

    boost::shared_ptr<QuilbysUser> stored = service.getQuilbysUser(7);
    // Reading deciphers the column with the same key.
    EXPECT_EQ("pa55", stored->getPassword());
    stored->setPassword("changed");
    service.saveQuilbysUser(*stored);
    EXPECT_EQ("changed", service.getQuilbysUser(7)->getPassword());

    // Without a usable key nothing is stored, and the file is not left locked.
    tree.writeIni("[SETTINGS]\nPASSWORD_CIPHER_KEY=short\n");
    stored->setPassword("third");
    EXPECT_THROW(service.saveQuilbysUser(*stored), Norvane::Exception);
    EXPECT_TRUE(storagetest::writeLockFree(userFile(7, "palvex_user")));
    // After the original key is restored the stored password still reads "changed", so the failed
    // save wrote nothing.
    tree.writeIni(std::string("[SETTINGS]\nPASSWORD_CIPHER_KEY=") + storagetest::kCipherKey + "\n");
    EXPECT_EQ("changed", service.getQuilbysUser(7)->getPassword());
}

TEST_F(UserServiceTest, RemoveCalendarDataEmptiesBothCalendarFilesOfTheUser) {
    // The login makes both files for the synchronisation service.
    service.getCalendarDAO(7);
    service.getCalendarLinkDAO(7);
    EXPECT_EQ("calendar", storagetest::rows(userFile(7, "calendar"), "SELECT name FROM sqlite_master").at(0));
    EXPECT_EQ("calendar_link", storagetest::rows(userFile(7, "calendar_link"), "SELECT name FROM sqlite_master").at(0));
    // Adds two calendar rows and one link row for user 7, written directly to the files.
    storagetest::exec(userFile(7, "calendar"), "INSERT INTO calendar(users_id,data) VALUES(7,'x'),(7,'y')");
    storagetest::exec(userFile(7, "calendar_link"),
                      "INSERT INTO calendar_link(users_id,link_id,link_type,pear_id,pear_type) "
                      "VALUES(7,'a','b','c','d')");

    // Must leave no row in either table.
    service.removeCalendarData(7);
    EXPECT_TRUE(storagetest::rows(userFile(7, "calendar"), "SELECT * FROM calendar").empty());
    EXPECT_TRUE(storagetest::rows(userFile(7, "calendar_link"), "SELECT * FROM calendar_link").empty());
}

// Each getter returns a DAO whose database path is userFile(id, name); the second getUserDAO call
// with id 9 shows the path follows the argument.
TEST_F(UserServiceTest, DaoGettersPointAtTheAskedUsersFile) {
    EXPECT_EQ(userFile(3, "user"), service.getUserDAO(3).getDatabasePath());
    EXPECT_EQ(userFile(4, "user_settings"), service.getUserSettingsDAO(4).getDatabasePath());
    EXPECT_EQ(userFile(5, "auth"), service.getAuthDAO(5).getDatabasePath());
    EXPECT_EQ(userFile(6, "palvex_user"), service.getQuilbysUserDAO(6).getDatabasePath());
    EXPECT_EQ(userFile(7, "calendar"), service.getCalendarDAO(7).getDatabasePath());
    EXPECT_EQ(userFile(8, "calendar_link"), service.getCalendarLinkDAO(8).getDatabasePath());
    EXPECT_EQ(userFile(9, "user"), service.getUserDAO(9).getDatabasePath());
}

// Another process in the middle of a commit holds the file exclusively for a moment: a read on
// a file that is already open waits for it (one-second pauses) instead of failing at once.
TEST_F(UserServiceTest, ReadsWaitOutACommitOfAnotherProcess) {
    service.registerUsers(501, 20);
    service.getUser(7);
    // Each case pairs a file to hold locked with a read of that file that checks its own result.
    struct Case {
        const char* name;
        std::string file;
        std::function<void()> read;
    };
    const std::vector<Case> cases = {
        {"getUsers", usersDir() + "/users", [&] { EXPECT_EQ(20, service.getUsers(1)->getStatus()); }},
        {"listUsers", usersDir() + "/users", [&] { EXPECT_EQ(1u, service.listUsers(0)->size()); }},
        {"getUser", userFile(7, "user"), [&] { EXPECT_EQ(0, service.getUser(7)->getId()); }},
        {"getAuth", userFile(7, "auth"), [&] { EXPECT_EQ(7, service.getAuth(7)->getUsersId()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.read();  // opens the file
        // A second connection, separate from the service, takes an exclusive transaction so the
        // service's next read of that file is blocked.
        sqlitepp::SqliteConnection other;
        other.open(c.file);
        other.executeStatement("BEGIN EXCLUSIVE TRANSACTION");
        int pauses = 0;
        // Replaces the pause function for this scope; each pause must ask for 1000 ms, and the
        // second pause ends the exclusive transaction.
        Norvane::Platform::ScopedPauseFunction pause([&](unsigned long milliseconds) {
            EXPECT_EQ(1000u, milliseconds);
            if (++pauses == 2) {
                other.executeStatement("END TRANSACTION");
            }
        });
        c.read();
        // Exactly two pauses: the read waited while the file was locked and did not pause again
        // once the lock was gone.
        EXPECT_EQ(2, pauses);
    }
}

}  // namespace

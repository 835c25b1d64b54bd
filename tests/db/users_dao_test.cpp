// The users table: the rows that the synchronisation service obeys (status, trigger).
#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <functional>
#include <string>
#include <vector>

#include "foundation/db/UsersDAO.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using Norvane::DB::SelectException;
using Norvane::DB::Users;
using Norvane::DB::UsersDAO;

// Each test binds the DAO to a file named "users" in a new temporary directory.
class UsersDAOTest : public ::testing::Test {
protected:
    void SetUp() override {
        _path = _dir / "users";
        _dao.setDatabase(_path);
    }
    // Runs the SQL directly on the DAO's file and returns each row as a pipe-joined string.
    std::vector<std::string> raw(const std::string& sql) { return storagetest::rows(_path, sql); }

    testsupport::TempDir _dir;
    std::string _path;
    UsersDAO _dao;
};

// Builds a row carrying only the two values that insert stores from the caller.
Users makeUsers(int status, int velUserId) {
    Users row;
    row.setStatus(status);
    row.setVelUserId(velUserId);
    return row;
}

// Ids below one are refused for both lookups with SelectException("ID IS NULL"). The refusal
// happens before any connection is made, since no database file is set.
TEST(UsersDAORefusal, IdsBelowOneAreRefusedBeforeAnyDatabaseWork) {
    // No file is set: touching the database would raise a ConnectionException instead.
    UsersDAO dao;
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"findById(0)", [&] { dao.findById(0); }},
        {"findById(-1)", [&] { dao.findById(-1); }},
        {"findByVelUserId(0)", [&] { dao.findByVelUserId(0); }},
        {"findByVelUserId(-3)", [&] { dao.findByVelUserId(-3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const SelectException& e) {
            EXPECT_STREQ("ID IS NULL", e.what());
        }
    }
}

// The trigger set before insert is not stored and reads back as 0. The caller's object keeps id 0,
// so insert does not write the new id back into it. version_no starts at 1. Both times follow the
// pattern YYYY-MM-DD hh:mm:ss and are equal.
TEST_F(UsersDAOTest, InsertStoresStatusAndGroupwareIdWithLocalTimesAndDefaultTrigger) {
    Users row = makeUsers(20, 4711);
    row.setTrigger(10);  // not part of an insert
    _dao.insert(row);
    EXPECT_EQ(0, row.getId());

    boost::shared_ptr<Users> stored = _dao.findById(1);
    EXPECT_EQ(1, stored->getId());
    EXPECT_EQ(20, stored->getStatus());
    EXPECT_EQ(0, stored->getTrigger());
    EXPECT_EQ(4711, stored->getVelUserId());
    EXPECT_EQ(1, stored->getVersionNo());
    EXPECT_TRUE(boost::regex_match(stored->getRegisterDatetime(),
                                   boost::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")))
        << stored->getRegisterDatetime();
    EXPECT_EQ(stored->getRegisterDatetime(), stored->getUpdateDatetime());
    // Local time, as the synchronisation service writes it too.
    EXPECT_LE(stored->getRegisterDatetime(), storagetest::value(_path, "SELECT datetime('now','localtime')"));
    EXPECT_GE(stored->getRegisterDatetime(),
              storagetest::value(_path, "SELECT datetime('now','localtime','-60 seconds')"));
}

// The seeded row has old times on purpose. update writes status and trigger. The changed
// vel_user_id and register time are not written. update_datetime must differ from the seed, which
// is why the last column in the dump is 1.
TEST_F(UsersDAOTest, UpdateWritesStatusTriggerAndUpdateTimeOnly) {
    storagetest::exec(_path,
                      "INSERT INTO users(id,status,trigger,vel_user_id,register_datetime,update_datetime) "
                      "VALUES(3,20,0,77,'2001-02-03 04:05:06','2001-02-03 04:05:06')");
    boost::shared_ptr<Users> row = _dao.findById(3);
    row->setStatus(10);
    row->setTrigger(10);
    row->setVelUserId(999);
    row->setRegisterDatetime("2999-01-01 00:00:00");
    _dao.update(*row);

    const std::vector<std::string> stored =
        raw("SELECT status,trigger,vel_user_id,register_datetime,update_datetime<>'2001-02-03 04:05:06' FROM users");
    EXPECT_EQ(std::vector<std::string>{"10|10|77|2001-02-03 04:05:06|1"}, stored);
}

// Updating an id that has no row raises nothing and leaves the whole table exactly as it was.
TEST_F(UsersDAOTest, UpdateOfAnIdWithoutRowChangesNothing) {
    _dao.insert(makeUsers(20, 5));
    const std::vector<std::string> before = raw("SELECT * FROM users");
    Users ghost = makeUsers(0, 5);
    ghost.setId(42);
    EXPECT_NO_THROW(_dao.update(ghost));
    EXPECT_EQ(before, raw("SELECT * FROM users"));
}

// A missing id gives a non-null object with all fields at their defaults.
TEST_F(UsersDAOTest, FindByIdWithoutRowAnswersAnEmptyRow) {
    _dao.insert(makeUsers(20, 5));
    boost::shared_ptr<Users> row = _dao.findById(2);
    ASSERT_TRUE(row);
    EXPECT_EQ(0, row->getId());
    EXPECT_EQ(0, row->getVelUserId());
    EXPECT_EQ("", row->getRegisterDatetime());
}

// Both ids 9 and 4 have vel_user_id 50, and the lookup must answer id 4, the smaller one. A
// vel_user_id with no rows gives id 0.
TEST_F(UsersDAOTest, FindByGroupwareIdAnswersTheRowWithTheSmallestId) {
    // Inserted out of id order, so table order alone would give the wrong one.
    storagetest::exec(_path,
                      "INSERT INTO users(id,status,vel_user_id,register_datetime,update_datetime) VALUES(9,1,50,'a','a');"
                      "INSERT INTO users(id,status,vel_user_id,register_datetime,update_datetime) VALUES(4,2,50,'b','b');"
                      "INSERT INTO users(id,status,vel_user_id,register_datetime,update_datetime) VALUES(2,3,51,'c','c');");
    boost::shared_ptr<Users> row = _dao.findByVelUserId(50);
    EXPECT_EQ(4, row->getId());
    EXPECT_EQ(2, row->getStatus());
    EXPECT_EQ(0, _dao.findByVelUserId(52)->getId());
}

// The statuses 0, 10, 20, 21 and 19 get ids 1 to 5 and vel_user_id 100+status. A minimum of 11
// gives ids 3, 4 and 5 (statuses 20, 21, 19) in id order. A minimum of 22 gives an empty list that
// is still non-null.
TEST_F(UsersDAOTest, ListByStatusAnswersRowsAtOrAboveTheMinimum) {
    for (int status : {0, 10, 20, 21, 19}) {
        _dao.insert(makeUsers(status, 100 + status));
    }
    struct Case {
        int minimum;
        std::vector<int> ids;
    };
    const std::vector<Case> cases = {{0, {1, 2, 3, 4, 5}}, {20, {3, 4}}, {11, {3, 4, 5}}, {22, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimum);
        boost::shared_ptr<boost::ptr_vector<Users>> list = _dao.listByStatus(c.minimum);
        ASSERT_TRUE(list);
        std::vector<int> ids;
        for (const Users& u : *list) {
            ids.push_back(u.getId());
            // This ties each row's status to its vel_user_id, so fields mixed across rows would
            // fail.
            EXPECT_EQ(100 + u.getStatus(), u.getVelUserId());
        }
        EXPECT_EQ(c.ids, ids);
    }
}

}  // namespace

// The calendar target: table "user" and the Google calendar address helpers.
#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>
#include <string>
#include <vector>

#include "foundation/StringUtil.h"
#include "foundation/db/DBException.h"
#include "foundation/db/User.h"
#include "foundation/db/UserDAO.h"
#include "tests/db/StorageTestSupport.h"

namespace {

using Norvane::DB::UpdateException;
using Norvane::DB::User;
using Norvane::DB::UserDAO;

// Each test gets its own database file named "user" in a new temporary directory, and SetUp binds
// the DAO to it before the test body runs. The first insert in a test therefore gets id 1, which
// the expected dumps rely on.
class UserDaoTest : public ::testing::Test {
protected:
    void SetUp() override { dao.setDatabase(path()); }
    std::string path() const { return dir / "user"; }

    testsupport::TempDir dir;
    UserDAO dao;
};

// Every writable column gets a different value, so a value stored in the wrong column shows up in
// the pipe-joined dump. The password holds a single quote, and the test expects it to reach the
// file and come back unchanged.
User sampleRow() {
    User row;
    row.setStatus(10);
    row.setUsersId(7);
    row.setCalendarId("carol");
    row.setCalendarPassword("pa'ss");
    row.setCalendarUrl("https://dav.example.test/cal/");
    row.setCalendarAuthType(3);
    return row;
}

// The dump lists the columns in table order: id, status, users_id, calendar id, password, url,
// auth type and version_no. The id is 1 because the table starts empty.
TEST_F(UserDaoTest, InsertWritesEveryColumnAndFindReadsItBack) {
    dao.insert(sampleRow());
    // version_no is never written: NULL in the file, 0 in the row object.
    EXPECT_EQ(std::vector<std::string>{"1|10|7|carol|pa'ss|https://dav.example.test/cal/|3|<null>"},
              storagetest::rows(path(), "SELECT * FROM user"));

    // Every getter is checked, so a column that is read into the wrong field fails here even if
    // the insert was right.
    boost::shared_ptr<User> found = dao.find();
    EXPECT_EQ(1, found->getId());
    EXPECT_EQ(10, found->getStatus());
    EXPECT_EQ(7, found->getUsersId());
    EXPECT_EQ("carol", found->getCalendarId());
    EXPECT_EQ("pa'ss", found->getCalendarPassword());
    EXPECT_EQ("https://dav.example.test/cal/", found->getCalendarUrl());
    EXPECT_EQ(3, found->getCalendarAuthType());
    EXPECT_EQ(0, found->getVersionNo());
}

// Neither status 0 nor status 20 matches. find still returns a non-null object, but it is a
// default one (id 0, users_id 0, empty url). A caller must therefore test getId() rather than the
// pointer.
TEST_F(UserDaoTest, FindAnswersTheFirstRowWithStatus10Only) {
    storagetest::exec(path(),
                     "INSERT INTO user(status,users_id,calendar_url) VALUES(0,7,'zero');"
                     "INSERT INTO user(status,users_id,calendar_url) VALUES(20,7,'twenty');");
    boost::shared_ptr<User> none = dao.find();
    ASSERT_TRUE(none);
    EXPECT_EQ(0, none->getId());
    EXPECT_EQ(0, none->getUsersId());
    EXPECT_EQ("", none->getCalendarUrl());

    // With two status-10 rows present, find returns the one inserted first, "first".
    storagetest::exec(path(),
                     "INSERT INTO user(status,users_id,calendar_url) VALUES(10,7,'first');"
                     "INSERT INTO user(status,users_id,calendar_url) VALUES(10,7,'second');");
    EXPECT_EQ("first", dao.find()->getCalendarUrl());
}

// The row read back carries id 1, which update uses to pick the row. Only the url and the auth
// type change, and every other column keeps its stored value.
TEST_F(UserDaoTest, UpdateChangesTheRowWithItsId) {
    dao.insert(sampleRow());
    User row = *dao.find();
    row.setCalendarUrl("https://other.example.test/");
    row.setCalendarAuthType(1);
    dao.update(row);
    EXPECT_EQ(std::vector<std::string>{"1|10|7|carol|pa'ss|https://other.example.test/|1|<null>"},
              storagetest::rows(path(), "SELECT * FROM user"));
}

// Three ids are refused: 0, 2 (no such row) and -1. Each raises UpdateException with the fixed
// message run through utf8ToMs932. Each must also carry boost::throw_file, which is only attached
// when the exception is thrown with its source location.
TEST_F(UserDaoTest, UpdateRefusesIdZeroAndMissingRowsWithLocation) {
    dao.insert(sampleRow());
    for (int id : {0, 2, -1}) {
        SCOPED_TRACE(id);
        User row = sampleRow();
        row.setId(id);
        row.setCalendarUrl("changed");
        try {
            dao.update(row);
            ADD_FAILURE() << "no exception";
        } catch (const UpdateException& e) {
            EXPECT_EQ(utf8ToMs932("引数が不正です。"), e.what());
            EXPECT_NE(nullptr, boost::get_error_info<boost::throw_file>(e));
        }
    }
    // After all three refusals, the one stored row still has its original url.
    EXPECT_EQ(std::vector<std::string>{"https://dav.example.test/cal/"},
              storagetest::rows(path(), "SELECT calendar_url FROM user"));
    // A refused update must not leave the file write-locked, or the next writer would block.
    EXPECT_TRUE(storagetest::writeLockFree(path()));
}

TEST(UserGoogleCalendar, IdIsTakenOnlyFromAWholeGoogleAddress) {
    struct Case {
        const char* url;
        const char* id;
    };
    const std::vector<Case> cases = {
        {"https://www.google.com/calendar/dav/abc/events/", "abc"},
        {"https://apidata.googleusercontent.com/caldav/v2/abc/events/", "abc"},
        {"https://apidata.googleusercontent.com/caldav/v2/me%40example.com/events/", "me%40example.com"},
        {"https://www.google.com/calendar/dav/a.b@group.calendar.google.com/events/",
         "a.b@group.calendar.google.com"},
        {" https://www.google.com/calendar/dav/abc/events/", ""},   // something before the scheme
        {"https://www.google.com/calendar/dav/abc/events/x", ""},   // something after /events/
        {"https://www.google.com/calendar/dav/a/b/events/", ""},    // a slash inside the id
        {"https://www.google.com/calendar/dav//events/", ""},       // an empty id
        {"http://www.google.com/calendar/dav/abc/events/", ""},     // not HTTPS
        {"https://wwwXgoogle.com/calendar/dav/abc/events/", ""},    // dots are literal
        {"https://apidata.googleusercontent.com/caldav/v2/abc/events", ""},
        {"https://dav.example.test/cal/", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        User row;
        row.setCalendarUrl(c.url);
        EXPECT_EQ(c.id, row.getGoogleCalendarId());
        // When the id is empty the expected url is empty too. Otherwise it is the v2 prefix, then
        // the id, then "/events/".
        const std::string expectedUrl =
            *c.id == '\0' ? std::string() : "https://apidata.googleusercontent.com/caldav/v2/" + std::string(c.id) +
                                                "/events/";
        EXPECT_EQ(expectedUrl, row.getGoogleCalendarUrl());
    }
}

// setGoogleCalendarId stores the whole v2 address in the calendar url column, and
// getGoogleCalendarId extracts the same id from it again.
TEST(UserGoogleCalendar, SetIdBuildsTheVersion2AddressThatReadsBack) {
    User row;
    row.setGoogleCalendarId("abc");
    EXPECT_EQ("https://apidata.googleusercontent.com/caldav/v2/abc/events/", row.getCalendarUrl());
    EXPECT_EQ("abc", row.getGoogleCalendarId());
    // Nothing is escaped, and %-sequences in the id are not taken as directives.
    row.setGoogleCalendarId("me%40x%s");
    EXPECT_EQ("https://apidata.googleusercontent.com/caldav/v2/me%40x%s/events/", row.getCalendarUrl());
}

}  // namespace

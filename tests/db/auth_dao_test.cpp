// The OAuth tokens: table "auth".
#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>
#include <string>
#include <vector>

#include "foundation/StringUtil.h"
#include "foundation/db/Auth.h"
#include "foundation/db/AuthDAO.h"
#include "foundation/db/DBException.h"
#include "tests/db/StorageTestSupport.h"

namespace {

using Norvane::DB::Auth;
using Norvane::DB::AuthDAO;
using Norvane::DB::SelectException;
using Norvane::DB::UpdateException;

// Tests AuthDAO on a fresh auth file per test. SetUp points the fixture's DAO at a file in its
// temporary directory, and tokens() builds rows that differ only in user id and access token. Each
// test drives the DAO, then checks the raw table through storagetest::rows, which joins the
// columns with '|' in table order. The tests cover the insert and lookup round trip, update and
// remove keyed on the row id, the error for a user with two rows, and argument checks that throw
// before anything is written.
class AuthDaoTest : public ::testing::Test {
protected:
    // Fixture members are built before SetUp, so the temporary directory already exists;
    // setDatabase then gives each test a new file with its table, which is why the first insert
    // always gets id 1.
    void SetUp() override { dao.setDatabase(path()); }
    std::string path() const { return dir / "auth"; }

    static Auth tokens(int usersId, const std::string& access) {
        Auth row;
        row.setUsersId(usersId);
        row.setAccessToken(access);
        // Fixed values for the other columns keep every expected row string alike apart from id,
        // user id and access token.
        row.setExpiresIn("3600");
        row.setRefreshToken("1/refresh");
        row.setTokenType("Bearer");
        return row;
    }

    testsupport::TempDir dir;
    AuthDAO dao;
};

TEST_F(AuthDaoTest, TokensAreStoredUnchangedAndReadBack) {
    dao.insert(tokens(7, "ya29.a0"));
    EXPECT_EQ(std::vector<std::string>{"1|7|ya29.a0|3600|1/refresh|Bearer"},
              storagetest::rows(path(), "SELECT * FROM auth"));
    boost::shared_ptr<Auth> found = dao.findByUsersId(7);
    EXPECT_EQ(1, found->getId());
    EXPECT_EQ(7, found->getUsersId());
    EXPECT_EQ("ya29.a0", found->getAccessToken());
    EXPECT_EQ("3600", found->getExpiresIn());
    EXPECT_EQ("1/refresh", found->getRefreshToken());
    EXPECT_EQ("Bearer", found->getTokenType());

    // An unknown user yields an empty Auth, not a null pointer: id 0, user id 0 and an empty token
    // mark "not found".
    boost::shared_ptr<Auth> none = dao.findByUsersId(8);
    EXPECT_EQ(0, none->getId());
    EXPECT_EQ(0, none->getUsersId());
    EXPECT_EQ("", none->getAccessToken());
}

TEST_F(AuthDaoTest, UpdateAndRemoveWorkOnTheRowId) {
    dao.insert(tokens(7, "old"));
    dao.insert(tokens(8, "other"));
    Auth row = tokens(7, "new");
    // Update is keyed on the row id, not the user id: id 1 is user 7's row because it was inserted
    // first, and row 2 of user 8 is left as it was.
    row.setId(1);
    dao.update(row);
    EXPECT_EQ("new", dao.findByUsersId(7)->getAccessToken());
    dao.remove(1);
    EXPECT_EQ(std::vector<std::string>{"2|8|other|3600|1/refresh|Bearer"},
              storagetest::rows(path(), "SELECT * FROM auth"));
}

TEST_F(AuthDaoTest, ASecondRowOfTheUserIsAnError) {
    dao.insert(tokens(7, "one"));
    dao.insert(tokens(7, "two"));
    try {
        // Insert accepts a second row for user 7; only the lookup notices it and throws instead of
        // picking one.
        dao.findByUsersId(7);
        FAIL() << "no exception";
    } catch (const SelectException& e) {
        EXPECT_EQ(utf8ToMs932("2つ以上のデータを取得しました"), e.what());
    }
}

TEST_F(AuthDaoTest, RefusedArgumentsThrowBeforeAnyWrite) {
    dao.insert(tokens(7, "kept"));
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string message;
        bool select;
    };
    Auth missing = tokens(7, "changed");
    // Id 5 names no row, so this update is refused rather than quietly changing nothing.
    missing.setId(5);
    Auth zero = tokens(7, "changed");
    const std::vector<Case> cases = {
        {"find 0", [&] { dao.findByUsersId(0); }, utf8ToMs932("引数が不正です。"), true},
        {"find -2", [&] { dao.findByUsersId(-2); }, utf8ToMs932("引数が不正です。"), true},
        {"update id 0", [&] { dao.update(zero); }, utf8ToMs932("引数が不正です。"), false},
        {"update missing id", [&] { dao.update(missing); }, utf8ToMs932("引数が不正です。"), false},
        {"remove 0", [&] { dao.remove(0); }, "Remove Invalid argment [id is null]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.run();
            ADD_FAILURE() << "no exception";
        } catch (const SelectException& e) {
            EXPECT_TRUE(c.select);
            EXPECT_EQ(c.message, e.what());
        } catch (const UpdateException& e) {
            EXPECT_FALSE(c.select);
            EXPECT_EQ(c.message, e.what());
            EXPECT_NE(nullptr, boost::get_error_info<boost::throw_function>(e));
        }
    }
    // The single row still holds "kept", so every refused call threw before it could write.
    EXPECT_EQ(std::vector<std::string>{"1|7|kept|3600|1/refresh|Bearer"},
              storagetest::rows(path(), "SELECT * FROM auth"));
}

}  // namespace

/*
 * Maps the calendar target row object to the user table of one user's file. insert() and update()
 * bind the same six columns through bindColumns(), and find() reads every column back by position
 * through readRow(). version_no is read but never written here, so it keeps whatever value the
 * table holds.
 */
#include "foundation/db/UserDAO.h"

#include "foundation/Constants.h"
#include "foundation/db/DBException.h"
#include "foundation/db/UserTableTexts.h"

namespace Norvane {
namespace DB {

const char* const UserDAO::CREATE_TABLE_SQL =
    "CREATE TABLE user(  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, users_id INTEGER NOT NULL, "
    "calendar_id TEXT, calendar_password TEXT, calendar_url TEXT, calendar_auth_type INTEGER NOT NULL DEFAULT 1, "
    "version_no INTEGER)";

namespace {

// Parameter order matches the column list shared by the INSERT and the UPDATE; the UPDATE's id
// goes into its WHERE text, not into a parameter.
void bindColumns(sqlitepp::SqliteStatement& statement, const User& row) {
    statement.bindInt(1, row.getStatus());
    statement.bindInt(2, row.getUsersId());
    statement.bindText(3, row.getCalendarId());
    statement.bindText(4, row.getCalendarPassword());
    statement.bindText(5, row.getCalendarUrl());
    statement.bindInt(6, row.getCalendarAuthType());
}

// find() selects *, so these indexes follow the column order of CREATE_TABLE_SQL.
void readRow(sqlitepp::SqliteCursor& cursor, User& row) {
    row.setId(cursor.getInt(0));
    row.setStatus(cursor.getInt(1));
    row.setUsersId(cursor.getInt(2));
    row.setCalendarId(cursor.getString(3));
    row.setCalendarPassword(cursor.getString(4));
    row.setCalendarUrl(cursor.getString(5));
    row.setCalendarAuthType(cursor.getInt(6));
    row.setVersionNo(cursor.getInt(7));
}

}  // namespace

std::string UserDAO::createTableSql() const { return CREATE_TABLE_SQL; }

std::string UserDAO::tableName() const { return Const::TABLE_USER; }

void UserDAO::insert(const User& row) {
    write("INSERT INTO user(status,users_id,calendar_id,calendar_password,calendar_url,calendar_auth_type) "
          "VALUES(?,?,?,?,?,?)",
          [&row](sqlitepp::SqliteStatement& statement) { bindColumns(statement, row); });
}

void UserDAO::update(const User& row) {
    const std::string condition = sqlitepp::SqliteConnection::format("id=%d", row.getId());
    // Id 0 is refused without a query; any other id is checked with exists(), so a missing row
    // throws instead of silently updating nothing.
    if (row.getId() == 0 || !exists(condition, Const::TABLE_USER)) {
        BOOST_THROW_EXCEPTION(UpdateException(Texts::invalidArgument()));
    }
    write("UPDATE user SET status=?,users_id=?,calendar_id=?,calendar_password=?,calendar_url=?,"
          "calendar_auth_type=?WHERE " +
              condition,
          [&row](sqlitepp::SqliteStatement& statement) { bindColumns(statement, row); });
}

boost::shared_ptr<User> UserDAO::find() {
    // Rows of other statuses are skipped; with several status-10 rows, there is no ORDER BY, so
    // SQLite decides which one comes first.
    return findFirst<User>(
        "SELECT * FROM user WHERE status=?",
        [](sqlitepp::SqliteStatement& statement) { statement.bindInt(1, User::STATUS_ACTIVE); }, &readRow);
}

}  // namespace DB
}  // namespace Norvane

/*
 * Maps Auth rows to the auth table: bindColumns and readRow hold the column order that the insert,
 * update and read statements share. Every statement goes through the base class's write and query,
 * so the busy repetition and the rollback of an open transaction apply. Each write checks its id
 * before any SQL runs.
 */
#include "foundation/db/AuthDAO.h"

#include "foundation/Constants.h"
#include "foundation/db/DBException.h"
#include "foundation/db/UserTableTexts.h"

namespace Norvane {
namespace DB {

// SELECT * returns the columns in this order, which readRow relies on; id is the row id, so an
// insert that leaves it out gets its id from SQLite.
const char* const AuthDAO::CREATE_TABLE_SQL =
    "CREATE TABLE auth(  id INTEGER PRIMARY KEY, users_id INTEGER NOT NULL, access_token TEXT, expires_in TEXT, "
    "refresh_token TEXT, token_type TEXT)";

namespace {

// Binds placeholders 1 to 5 in the column order after id; the insert and the update list their
// columns in this same order, and the id is never bound here.
void bindColumns(sqlitepp::SqliteStatement& statement, const Auth& row) {
    statement.bindInt(1, row.getUsersId());
    statement.bindText(2, row.getAccessToken());
    statement.bindText(3, row.getExpiresIn());
    statement.bindText(4, row.getRefreshToken());
    statement.bindText(5, row.getTokenType());
}

void readRow(sqlitepp::SqliteCursor& cursor, Auth& row) {
    row.setId(cursor.getInt(0));
    row.setUsersId(cursor.getInt(1));
    row.setAccessToken(cursor.getString(2));
    row.setExpiresIn(cursor.getString(3));
    row.setRefreshToken(cursor.getString(4));
    row.setTokenType(cursor.getString(5));
}

}  // namespace

std::string AuthDAO::createTableSql() const { return CREATE_TABLE_SQL; }

std::string AuthDAO::tableName() const { return Const::TABLE_AUTH; }

void AuthDAO::insert(const Auth& row) {
    write("INSERT INTO auth(users_id,access_token,expires_in,refresh_token,token_type) VALUES(?,?,?,?,?)",
          [&row](sqlitepp::SqliteStatement& statement) { bindColumns(statement, row); });
}

void AuthDAO::update(const Auth& row) {
    // The id enters the text through %d, so one condition serves both exists and the update's
    // WHERE; an id of 0 is refused before exists queries the file.
    const std::string condition = sqlitepp::SqliteConnection::format("id=%d", row.getId());
    if (row.getId() == 0 || !exists(condition, Const::TABLE_AUTH)) {
        BOOST_THROW_EXCEPTION(UpdateException(Texts::invalidArgument()));
    }
    write("UPDATE auth SET users_id=?,access_token=?,expires_in=?,refresh_token=?,token_type=?WHERE " + condition,
          [&row](sqlitepp::SqliteStatement& statement) { bindColumns(statement, row); });
}

void AuthDAO::remove(int id) {
    if (id < 1) {
        BOOST_THROW_EXCEPTION(UpdateException(Texts::removeInvalidArgument()));
    }
    write("DELETE FROM auth WHERE id = ?", [id](sqlitepp::SqliteStatement& statement) { statement.bindInt(1, id); });
}

boost::shared_ptr<Auth> AuthDAO::findByUsersId(int usersId) {
    if (usersId < 1) {
        throw SelectException(Texts::invalidArgument());
    }
    boost::shared_ptr<Auth> row(new Auth());
    int rows = 0;
    query("SELECT * FROM auth WHERE users_id=?",
          [usersId](sqlitepp::SqliteStatement& statement) { statement.bindInt(1, usersId); },
          [&](sqlitepp::SqliteCursor& cursor) {
              // Every row is read so that a second one is caught: with two matches the second
              // throws and nothing is returned; with none the new Auth stays empty, id 0.
              if (++rows > 1) {
                  throw SelectException(Texts::moreThanOneRow());
              }
              readRow(cursor, *row);
              return true;
          });
    return row;
}

}  // namespace DB
}  // namespace Norvane

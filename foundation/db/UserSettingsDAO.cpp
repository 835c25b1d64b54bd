/*
 * Reads and writes one user's time-zone row. findByUsersId maps columns by position into a
 * UserSettings, while insert and update bind users_id and the JSON text from toJson. The setting
 * column holds the whole JSON object, so every read goes through fromJson and every write through
 * toJson. Insert never binds id, so SQLite assigns it.
 */
#include "foundation/db/UserSettingsDAO.h"

#include "foundation/Constants.h"

namespace Norvane {
namespace DB {

const char* const UserSettingsDAO::CREATE_TABLE_SQL =
    "CREATE TABLE user_settings(  id INTEGER PRIMARY KEY, users_id INTEGER NOT NULL, setting TEXT)";

std::string UserSettingsDAO::createTableSql() const { return CREATE_TABLE_SQL; }

std::string UserSettingsDAO::tableName() const { return Const::TABLE_USER_SETTINGS; }

boost::shared_ptr<UserSettings> UserSettingsDAO::findByUsersId(int usersId) {
    return findFirst<UserSettings>(
        "SELECT * FROM user_settings WHERE users_id = ? ORDER BY id ASC",
        [usersId](sqlitepp::SqliteStatement& statement) { statement.bindInt(1, usersId); },
        [](sqlitepp::SqliteCursor& cursor, UserSettings& row) {
            // Positions follow CREATE_TABLE_SQL (0 id, 1 users_id, 2 setting), which SELECT *
            // returns in that order.
            row.setId(cursor.getInt(0));
            row.setUsersId(cursor.getInt(1));
            // An unparsable text keeps the constructor's default zone; a parsed non-object throws
            // std::runtime_error out of the finder.
            row.fromJson(cursor.getString(2));
        });
}

void UserSettingsDAO::insert(const UserSettings& row) {
    write("INSERT INTO user_settings(users_id, setting) VALUES(?, ?);", [&row](sqlitepp::SqliteStatement& statement) {
        statement.bindInt(1, row.getUsersId());
        statement.bindText(2, row.toJson());
    });
}

void UserSettingsDAO::update(const UserSettings& row) {
    write("UPDATE user_settings SET users_id = ?, setting = ? WHERE " +
              sqlitepp::SqliteConnection::format("id = %d", row.getId()),
          [&row](sqlitepp::SqliteStatement& statement) {
              statement.bindInt(1, row.getUsersId());
              statement.bindText(2, row.toJson());
          });
}

}  // namespace DB
}  // namespace Norvane

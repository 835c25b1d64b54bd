/*
 * Deletes a user's calendar rows through the base class's write, after refusing users ids below 1
 * before any SQL runs; a delete that matches no row is not an error.
 */
#include "foundation/db/CalendarDAO.h"

#include "foundation/Constants.h"
#include "foundation/db/DBException.h"
#include "foundation/db/UserTableTexts.h"

namespace Norvane {
namespace DB {

// getConnection creates the table from this text when the file lacks it.
const char* const CalendarDAO::CREATE_TABLE_SQL =
    "CREATE TABLE calendar(  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, users_id INTEGER NOT NULL, "
    "data TEXT, cache TEXT, register_datetime TEXT, update_datetime TEXT, version_no INTEGER)";

std::string CalendarDAO::createTableSql() const { return CREATE_TABLE_SQL; }

std::string CalendarDAO::tableName() const { return Const::TABLE_CALENDAR; }

void CalendarDAO::removeByUsersId(int usersId) {
    if (usersId < 1) {
        BOOST_THROW_EXCEPTION(UpdateException(Texts::invalidArgument()));
    }
    write("DELETE FROM calendar WHERE users_id=?",
          [usersId](sqlitepp::SqliteStatement& statement) { statement.bindInt(1, usersId); });
}

}  // namespace DB
}  // namespace Norvane

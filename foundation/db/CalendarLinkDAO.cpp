/*
 * Deletes a user's calendar_link rows through the base class's write, after refusing users ids
 * below 1 before any SQL runs; a delete that matches no row is not an error.
 */
#include "foundation/db/CalendarLinkDAO.h"

#include "foundation/Constants.h"
#include "foundation/db/DBException.h"
#include "foundation/db/UserTableTexts.h"

namespace Norvane {
namespace DB {

const char* const CalendarLinkDAO::CREATE_TABLE_SQL =
    "CREATE TABLE calendar_link(  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, "
    "users_id INTEGER NOT NULL, link_id TEXT NOT NULL, link_type TEXT NOT NULL, pear_id TEXT NOT NULL, "
    "pear_type TEXT NOT NULL, update_tz TEXT, start_tz TEXT, end_tz TEXT, version_no INTEGER);";

std::string CalendarLinkDAO::createTableSql() const { return CREATE_TABLE_SQL; }

std::string CalendarLinkDAO::tableName() const { return Const::TABLE_CALENDAR_LINK; }

void CalendarLinkDAO::removeByUsersId(int usersId) {
    if (usersId < 1) {
        BOOST_THROW_EXCEPTION(UpdateException(Texts::removeInvalidArgumentLower()));
    }
    // Only the users id is bound; the table name is joined into the text, because an SQL parameter
    // cannot stand for a table name.
    write("DELETE FROM " + tableName() + " WHERE users_id=?",
          [usersId](sqlitepp::SqliteStatement& statement) { statement.bindInt(1, usersId); });
}

}  // namespace DB
}  // namespace Norvane

#include "foundation/db/NewUserFileImages.h"

#include <sqlite3.h>

#include "foundation/db/CalendarDAO.h"
#include "foundation/db/CalendarLinkDAO.h"
#include "foundation/db/QuilbysUserDAO.h"
#include "foundation/db/User.h"

namespace Norvane {
namespace DB {

namespace {

// SQLite's name of a private in-memory database.
const char kInMemory[] = ":memory:";

// The bytes of the connection's main database as a file of its own.
std::string imageOf(sqlitepp::SqliteConnection& connection) {
    sqlite3_int64 size = 0;
    unsigned char* data = sqlite3_serialize(connection.getHandle(), "main", &size, 0);
    if (data == nullptr) {
        throw sqlitepp::QueryException("sqlite3_serialize() : no database image", SQLITE_NOMEM);
    }
    std::string image(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
    sqlite3_free(data);
    return image;
}

// The file of a DAO whose table is all there is in it.
template <class DAO>
std::string emptyTableImage() {
    DAO dao;
    dao.setDatabase(kInMemory);  // opens it and creates the table as on first use of a file
    return imageOf(dao.getConnection());
}

}  // namespace

NewUserFileImages::NewUserFileImages()
    : _calendar(emptyTableImage<CalendarDAO>()),
      _calendarLink(emptyTableImage<CalendarLinkDAO>()),
      _palvexUser(emptyTableImage<QuilbysUserDAO>()),
      _user(),
      _setUsersId() {
    _user.setDatabase(kInMemory);
    User row;
    row.setStatus(User::STATUS_ACTIVE);
    row.setUsersId(1);
    _user.insert(row);
    // The row's users id is the one column that differs between users.
    _setUsersId = _user.prepare("UPDATE user SET users_id=? WHERE id=1");
}

std::string NewUserFileImages::user(int usersId) {
    sqlite3_reset(_setUsersId->getHandle());
    _setUsersId->bindInt(1, usersId);
    _user.stepWrite(*_setUsersId);
    return imageOf(_user.getConnection());
}

}  // namespace DB
}  // namespace Norvane

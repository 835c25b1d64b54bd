/*
 * Maps the users table onto Users objects. The finders and lists bind their parameters and let
 * read() fill each row. Insert, insertAll and update bind only status, vel_user_id and trigger,
 * and leave the times to SQLite's datetime('now','localtime'). insertAll reuses one prepared
 * statement for all rows and reads each new id from the connection right after its step.
 */
#include "foundation/db/UsersDAO.h"

#include <sqlite3.h>

#include <memory>

namespace Norvane {
namespace DB {

const char* const UsersDAO::kCreateTableSql =
    "CREATE TABLE users (  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, trigger INTEGER NOT NULL "
    "DEFAULT 0, vel_user_id INTEGER NOT NULL, register_datetime TEXT NOT NULL, update_datetime TEXT NOT NULL, "
    "version_no INTEGER DEFAULT 1)";
const char* const UsersDAO::kTableName = "users";

std::string UsersDAO::createTableSql() const { return kCreateTableSql; }

std::string UsersDAO::tableName() const { return kTableName; }

// Positions follow kCreateTableSql's column order, which SELECT * returns; loginId and name are
// not columns and keep whatever they held.
void UsersDAO::read(sqlitepp::SqliteCursor& cursor, Users& row) {
    row.id = cursor.getInt(0);
    row.status = cursor.getInt(1);
    row.trigger = cursor.getInt(2);
    row.vel_user_id = cursor.getInt(3);
    row.register_datetime = cursor.getString(4);
    row.update_datetime = cursor.getString(5);
    row.version_no = cursor.getInt(6);
}

boost::shared_ptr<Users> UsersDAO::findById(int id) {
    if (id < 1) {
        throw SelectException("ID IS NULL");
    }
    return findFirst<Users>("SELECT * FROM users WHERE id=? ORDER BY id ASC",
                            [id](sqlitepp::SqliteStatement& s) { s.bindInt(1, id); }, &UsersDAO::read);
}

boost::shared_ptr<Users> UsersDAO::findByVelUserId(int velUserId) {
    if (velUserId < 1) {
        throw SelectException("ID IS NULL");
    }
    return findFirst<Users>("SELECT * FROM users WHERE vel_user_id=? ORDER BY id ASC",
                            [velUserId](sqlitepp::SqliteStatement& s) { s.bindInt(1, velUserId); },
                            &UsersDAO::read);
}

namespace {

// Shared by insert and insertAll so both write the same columns; trigger and version_no fall back
// to their column defaults 0 and 1.
const char kInsertSql[] =
    "INSERT INTO users(status,vel_user_id,register_datetime,update_datetime) "
    "VALUES(?,?,datetime('now','localtime'),datetime('now','localtime'))";

void bindInsert(sqlitepp::SqliteStatement& s, const Users& row) {
    s.bindInt(1, row.status);
    s.bindInt(2, row.vel_user_id);
}

}  // namespace

void UsersDAO::insert(const Users& row) {
    write(kInsertSql, [&row](sqlitepp::SqliteStatement& s) { bindInsert(s, row); });
}

std::vector<int> UsersDAO::insertAll(const std::vector<Users>& rows) {
    std::vector<int> ids;
    ids.reserve(rows.size());
    // An empty list returns at once, without preparing a statement.
    if (rows.empty()) {
        return ids;
    }
    try {
        std::unique_ptr<sqlitepp::SqliteStatement> statement = prepare(kInsertSql);
        for (const Users& row : rows) {
            // A stepped statement must be reset before it is bound and stepped again; on the fresh
            // statement of the first row the reset changes nothing.
            sqlite3_reset(statement->getHandle());
            bindInsert(*statement, row);
            stepWrite(*statement);
            // Read right after this row's step, because the connection keeps only the last
            // inserted rowid; for example, three rows into an empty table give 1, 2 and 3.
            ids.push_back(static_cast<int>(sqlite3_last_insert_rowid(getConnection().getHandle())));
        }
    } catch (...) {
        // A failure of prepare, bind or step calls rollback() and rethrows the same exception, so
        // the ids gathered so far are not returned.
        rollback();
        throw;
    }
    return ids;
}

void UsersDAO::update(const Users& row) {
    // The groupware user id stays as inserted; the comment in the text keeps the statement
    // the one that the product's other programs use.
    write("UPDATE users SET status=?,trigger=?/*,vel_user_id=?*/,update_datetime=datetime('now','localtime') "
          "WHERE id=?",
          [&row](sqlitepp::SqliteStatement& s) {
              s.bindInt(1, row.status);
              s.bindInt(2, row.trigger);
              // The commented-out placeholder is no parameter to SQLite, so the id is the third
              // placeholder, not the fourth.
              s.bindInt(3, row.id);
          });
}

boost::shared_ptr<boost::ptr_vector<Users>> UsersDAO::listAll() {
    return findAll<Users>("SELECT * FROM users ORDER BY id ASC", Binder(), &UsersDAO::read);
}

boost::shared_ptr<boost::ptr_vector<Users>> UsersDAO::listByStatus(int minimumStatus) {
    return findAll<Users>("SELECT * FROM users WHERE status>=?",
                          [minimumStatus](sqlitepp::SqliteStatement& s) { s.bindInt(1, minimumStatus); },
                          &UsersDAO::read);
}

}  // namespace DB
}  // namespace Norvane

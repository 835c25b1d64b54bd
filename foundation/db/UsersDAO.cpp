#include "foundation/db/UsersDAO.h"

namespace Norvane {
namespace DB {

const char* const UsersDAO::kCreateTableSql =
    "CREATE TABLE users (  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, trigger INTEGER NOT NULL "
    "DEFAULT 0, vel_user_id INTEGER NOT NULL, register_datetime TEXT NOT NULL, update_datetime TEXT NOT NULL, "
    "version_no INTEGER DEFAULT 1)";
const char* const UsersDAO::kTableName = "users";

std::string UsersDAO::createTableSql() const { return kCreateTableSql; }

std::string UsersDAO::tableName() const { return kTableName; }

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

void UsersDAO::insert(const Users& row) {
    write("INSERT INTO users(status,vel_user_id,register_datetime,update_datetime) "
          "VALUES(?,?,datetime('now','localtime'),datetime('now','localtime'))",
          [&row](sqlitepp::SqliteStatement& s) {
              s.bindInt(1, row.status);
              s.bindInt(2, row.vel_user_id);
          });
}

void UsersDAO::update(const Users& row) {
    // The groupware user id stays as inserted; the comment in the text keeps the statement
    // the one that the product's other programs use.
    write("UPDATE users SET status=?,trigger=?/*,vel_user_id=?*/,update_datetime=datetime('now','localtime') "
          "WHERE id=?",
          [&row](sqlitepp::SqliteStatement& s) {
              s.bindInt(1, row.status);
              s.bindInt(2, row.trigger);
              s.bindInt(3, row.id);
          });
}

boost::shared_ptr<boost::ptr_vector<Users>> UsersDAO::listByStatus(int minimumStatus) {
    return findAll<Users>("SELECT * FROM users WHERE status>=?",
                          [minimumStatus](sqlitepp::SqliteStatement& s) { s.bindInt(1, minimumStatus); },
                          &UsersDAO::read);
}

}  // namespace DB
}  // namespace Norvane

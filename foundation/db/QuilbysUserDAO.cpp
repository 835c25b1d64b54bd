/*
 * Maps the groupware account row object to the palvex_user table and stores the password
 * enciphered. Insert and update both pass the password through storedPassword() before any
 * statement is built, then bind the nine shared columns through bindColumns(). Update also binds
 * the id as the tenth parameter. findByUsersId() copies the columns by position and deciphers the
 * password with the same key, which cipherKey() reads from the settings file on each call.
 */
#include "foundation/db/QuilbysUserDAO.h"

#include "foundation/Cipher.h"
#include "foundation/Constants.h"
#include "foundation/IniFile.h"
#include "foundation/Path.h"
#include "foundation/db/DBException.h"
#include "foundation/db/UserTableTexts.h"

namespace Norvane {
namespace DB {

const char* const QuilbysUserDAO::KEY_PASSWORD_CIPHER_KEY = "PASSWORD_CIPHER_KEY";

namespace {

// The stored form of the password: the escaped cipher form, checked to read back the same.
std::string storedPassword(const std::string& plain) {
    // An empty password stays empty in the file and is never enciphered, so findByUsersId() can
    // see the empty column and skip deciphering.
    if (plain.empty()) {
        return std::string();
    }
    return encryptStringVerified(QuilbysUserDAO::cipherKey(), plain, true);
}

// Parameters 1 to 9 follow the column list shared by the INSERT and the UPDATE, so a change to
// either column list must move these bindings too.
void bindColumns(sqlitepp::SqliteStatement& statement, const QuilbysUser& row, const std::string& password) {
    statement.bindInt(1, row.getUsersId());
    statement.bindInt(2, row.getPvUserId());
    statement.bindText(3, row.getLoginId());
    statement.bindText(4, password);
    statement.bindText(5, row.getName());
    statement.bindText(6, row.getMailAddress());
    statement.bindText(7, row.getRssId());
    statement.bindText(8, row.getStoken());
    statement.bindInt(9, row.getAuthority());
}

}  // namespace

std::string QuilbysUserDAO::cipherKey() {
    // Read from the settings file on every call, so a changed key is used from the next insert,
    // update or read on.
    return getIniValue(KEY_PASSWORD_CIPHER_KEY, getPath(PathType::INI_FILE), Const::SECTION_SETTINGS);
}

std::string QuilbysUserDAO::createTableSql() const {
    return "CREATE TABLE " + tableName() +
           " (  id INTEGER PRIMARY KEY, users_id INTEGER NOT NULL DEFAULT 0, pv_user_id INTEGER NOT NULL DEFAULT 0, "
           "login_id TEXT, password TEXT, name TEXT, mail_address TEXT, rss_id TEXT, stoken TEXT, authority INTEGER)";
}

std::string QuilbysUserDAO::tableName() const { return Const::TABLE_PALVEX_USER; }

void QuilbysUserDAO::insert(const QuilbysUser& row) {
    // Enciphered before the statement is prepared: a refused key or password writes nothing.
    const std::string password = storedPassword(row.getPassword());
    write("INSERT INTO " + tableName() +
              "(users_id, pv_user_id, login_id, password, name, mail_address, rss_id, stoken, authority) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
          [&](sqlitepp::SqliteStatement& statement) { bindColumns(statement, row, password); });
}

void QuilbysUserDAO::update(const QuilbysUser& row) {
    const std::string password = storedPassword(row.getPassword());
    write("UPDATE " + tableName() +
              " SET   users_id = ?, pv_user_id = ?, login_id = ?, password = ?, name = ?, mail_address = ?, "
              "rss_id = ?, stoken = ?, authority = ? WHERE id = ?",
          [&](sqlitepp::SqliteStatement& statement) {
              bindColumns(statement, row, password);
              // Parameter 10 feeds the WHERE id, so an id that has no row matches nothing and
              // changes nothing.
              statement.bindInt(10, row.getId());
          });
}

boost::shared_ptr<QuilbysUser> QuilbysUserDAO::findByUsersId(int usersId) {
    if (usersId < 1) {
        throw SelectException(Texts::idIsNull());
    }
    boost::shared_ptr<QuilbysUser> row = findFirst<QuilbysUser>(
        "SELECT * FROM " + tableName() + " WHERE users_id = ? ORDER BY id ASC",
        [usersId](sqlitepp::SqliteStatement& statement) { statement.bindInt(1, usersId); },
        [](sqlitepp::SqliteCursor& cursor, QuilbysUser& found) {
            // The query selects *, so these positions follow the column order of createTableSql();
            // a column added in the middle would shift every index after it.
            found.setId(cursor.getInt(0));
            found.setUsersId(cursor.getInt(1));
            found.setPvUserId(cursor.getInt(2));
            found.setLoginId(cursor.getString(3));
            found.setPassword(cursor.getString(4));  // still the stored form
            found.setName(cursor.getString(5));
            found.setMailAddress(cursor.getString(6));
            found.setRssId(cursor.getString(7));
            found.setStoken(cursor.getString(8));
            found.setAuthority(cursor.getInt(9));
        });
    if (!row->getPassword().empty()) {
        row->setPassword(decryptString(cipherKey(), row->getPassword(), true));
    }
    return row;
}

}  // namespace DB
}  // namespace Norvane

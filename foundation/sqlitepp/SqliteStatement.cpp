#include "foundation/sqlitepp/SqliteStatement.h"

#include "foundation/sqlitepp/SqliteException.h"

namespace sqlitepp {

SqliteStatement::SqliteStatement(const std::string& sql, sqlite3_stmt* statement, sqlite3* database)
    : _sql(sql), _statement(statement), _database(database) {}

SqliteStatement::~SqliteStatement() {
    if (_statement != nullptr) {
        sqlite3_finalize(_statement);
        _statement = nullptr;
    }
}

void SqliteStatement::checkResult(int result) const {
    if (result == SQLITE_OK) {
        return;
    }
    throw QueryException(std::string("SqliteStatement::checkResult() : ") + sqlite3_errmsg(_database), result);
}

void SqliteStatement::bindText(int index, const std::string& text) {
    // The whole text with its length: a zero byte inside it is stored like any other byte, so
    // what is read back is what was given. A text beyond SQLite's length limit is its error.
    checkResult(sqlite3_bind_text64(_statement, index, text.data(), static_cast<sqlite3_uint64>(text.size()),
                                    SQLITE_TRANSIENT, SQLITE_UTF8));
}

void SqliteStatement::bindInt(int index, int value) {
    checkResult(sqlite3_bind_int(_statement, index, value));
}

void SqliteStatement::bindNull(int index) {
    checkResult(sqlite3_bind_null(_statement, index));
}

}  // namespace sqlitepp

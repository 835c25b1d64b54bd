#include "foundation/sqlitepp/SqliteStatement.h"

#include <cstring>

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
    const char* bytes = text.c_str();
    checkResult(sqlite3_bind_text(_statement, index, bytes, static_cast<int>(std::strlen(bytes)), SQLITE_TRANSIENT));
}

void SqliteStatement::bindInt(int index, int value) {
    checkResult(sqlite3_bind_int(_statement, index, value));
}

void SqliteStatement::bindNull(int index) {
    checkResult(sqlite3_bind_null(_statement, index));
}

}  // namespace sqlitepp

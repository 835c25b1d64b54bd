/*
 * Walks a prepared statement's result one row per next() and reads the columns of the current row,
 * turning SQLite failures into QueryException with the result code. Both handles are taken from
 * the statement once, at construction. The getters read whatever row the last next() that returned
 * true left current.
 */
#include "foundation/sqlitepp/SqliteCursor.h"

#include "foundation/sqlitepp/SqliteException.h"
#include "foundation/sqlitepp/SqliteStatement.h"

namespace sqlitepp {

SqliteCursor::SqliteCursor(const SqliteStatement* statement)
    : _end(false),
      _rowCount(0),
      _columnCount(0),
      _database(statement != nullptr ? statement->getDatabaseHandle() : nullptr),
      _statement(statement != nullptr ? statement->getHandle() : nullptr) {
    // The column count is fixed by the prepared text. With a null statement it stays 0, so every
    // getter throws SQLITE_RANGE.
    if (_statement != nullptr) {
        _columnCount = sqlite3_column_count(_statement);
    }
}

SqliteCursor::~SqliteCursor() = default;

bool SqliteCursor::next() {
    const int result = sqlite3_step(_statement);
    if (result == SQLITE_ROW) {
        ++_rowCount;
        return true;
    }
    if (result == SQLITE_DONE) {
        _end = true;
        return false;
    }
    checkResult(result);
    return false;  // checkResult has thrown: result is neither OK, ROW nor DONE here
}

void SqliteCursor::checkResult(int result) const {
    if (result == SQLITE_OK) {
        return;
    }
    throw QueryException(std::string("SqliteCursor::checkResult() : ") + sqlite3_errmsg(_database), result);
}

int SqliteCursor::getInt(int column) const {
    if (column < 0 || column >= _columnCount) {
        throw QueryException("getInt", SQLITE_RANGE);
    }
    return sqlite3_column_int(_statement, column);
}

std::string SqliteCursor::getString(int column) const {
    if (column < 0 || column >= _columnCount) {
        throw QueryException("getString", SQLITE_RANGE);
    }
    const unsigned char* text = sqlite3_column_text(_statement, column);
    if (text == nullptr) {
        return std::string();
    }
    // The byte count is asked after the text, because the text call may convert the value: an
    // integer 42 becomes "42", 2 bytes.
    const int length = sqlite3_column_bytes(_statement, column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::string::size_type>(length));
}

}  // namespace sqlitepp

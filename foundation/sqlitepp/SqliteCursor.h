#pragma once
// A forward-only cursor over the rows of a prepared statement. It owns nothing; delete it
// before the statement it reads.
#include <sqlite3.h>

#include <string>

namespace sqlitepp {

class SqliteStatement;

class SqliteCursor {
public:
    // `statement` may be null: the cursor then has no columns.
    explicit SqliteCursor(const SqliteStatement* statement);
    virtual ~SqliteCursor();
    SqliteCursor(const SqliteCursor&) = delete;
    SqliteCursor& operator=(const SqliteCursor&) = delete;

    // One step: true with a row, false (and the end flag set) when no row is left; any other
    // result throws through checkResult. Never repeated on failure.
    bool next();

    // Nothing for SQLITE_OK; any other code throws QueryException
    // "SqliteCursor::checkResult() : " + SQLite's error text, with the code.
    void checkResult(int result) const;

    // Column values of the current row, columns counted from 0. An index outside the result
    // throws QueryException "getInt" / "getString" with SQLITE_RANGE. NULL reads as 0 / "".
    // A text is read whole, by its byte count, zero bytes included.
    int getInt(int column) const;
    std::string getString(int column) const;

    bool isEnd() const { return _end; }
    int getRowCount() const { return _rowCount; }
    int getColumnCount() const { return _columnCount; }

private:
    bool _end;
    int _rowCount;
    int _columnCount;
    sqlite3* _database;
    sqlite3_stmt* _statement;
};

}  // namespace sqlitepp

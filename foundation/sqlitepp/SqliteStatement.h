#pragma once
// One prepared statement. The statement handle is open to the data-access layer, which binds
// parameters (numbered from 1) either through the bind helpers below or by calling SQLite's
// bind functions on getHandle() and passing the result to checkResult.
#include <sqlite3.h>

#include <string>

namespace sqlitepp {

class SqliteStatement {
public:
    // Takes ownership of `statement`; `database` is the connection's handle (not owned).
    SqliteStatement(const std::string& sql, sqlite3_stmt* statement, sqlite3* database);
    virtual ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    const std::string& getSql() const { return _sql; }
    sqlite3_stmt* getHandle() const { return _statement; }
    sqlite3* getDatabaseHandle() const { return _database; }

    // Nothing for SQLITE_OK; any other code throws QueryException
    // "SqliteStatement::checkResult() : " + SQLite's error text, with the code.
    void checkResult(int result) const;

    // Binds every byte of `text`, zero bytes included; SQLite keeps its own copy.
    void bindText(int index, const std::string& text);
    void bindInt(int index, int value);
    void bindNull(int index);

private:
    std::string _sql;
    sqlite3_stmt* _statement;
    sqlite3* _database;
};

}  // namespace sqlitepp

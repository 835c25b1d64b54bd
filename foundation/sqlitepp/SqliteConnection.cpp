#include "foundation/sqlitepp/SqliteConnection.h"

namespace sqlitepp {

SqliteConnection::SqliteConnection() : _database(nullptr) {}

SqliteConnection::~SqliteConnection() { close(); }

void SqliteConnection::open(const std::string& path) {
    close();
    sqlite3* handle = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK) {
        // sqlite3_errmsg answers "out of memory" for a null handle.
        const std::string message = std::string("SqliteConnection::open() : ") + sqlite3_errmsg(handle);
        // A handle handed back with a failed open is of no use: release it now.
        sqlite3_close_v2(handle);
        throw ConnectionException(message);
    }
    _database = handle;
}

void SqliteConnection::close() {
    if (_database != nullptr) {
        // close_v2 defers the release while statements are alive, so it never leaves a
        // handle behind the way sqlite3_close does when it answers SQLITE_BUSY.
        sqlite3_close_v2(_database);
        _database = nullptr;
    }
}

bool SqliteConnection::isInTransaction() const {
    return _database != nullptr && sqlite3_get_autocommit(_database) == 0;
}

std::unique_ptr<SqliteStatement> SqliteConnection::createStatement(const std::string& sql) {
    if (_database == nullptr) {
        throw QueryException("SqliteConnection::createStatement() : database is not open", SQLITE_MISUSE);
    }
    sqlite3_stmt* statement = nullptr;
    // The v2 interface hands back the exact result code of a failing step (the busy/locked
    // test of the retry depends on it) and re-prepares after another process changed the schema.
    const int result = sqlite3_prepare_v2(_database, sql.c_str(), -1, &statement, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw QueryException(std::string("SqliteConnection::createStatement() : ") + sqlite3_errmsg(_database), result);
    }
    return std::unique_ptr<SqliteStatement>(new SqliteStatement(sql, statement, _database));
}

void SqliteConnection::executeStatement(const std::string& sql) {
    if (_database == nullptr) {
        throw QueryException("SqliteConnection::executeStatement() : database is not open", SQLITE_MISUSE);
    }
    char* error = nullptr;
    const int result = sqlite3_exec(_database, sql.c_str(), nullptr, nullptr, &error);
    if (result != SQLITE_OK) {
        std::string message("SqliteConnection::executeStatement() : ");
        if (error != nullptr) {
            message += error;
        }
        sqlite3_free(error);
        throw QueryException(message, result);
    }
    sqlite3_free(error);
}

std::string SqliteConnection::takeFormatted(char* formatted) {
    if (formatted == nullptr) {
        throw SqliteException("A malloc() failed");
    }
    std::string text(formatted);
    sqlite3_free(formatted);
    return text;
}

}  // namespace sqlitepp

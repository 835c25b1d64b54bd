#pragma once
// The exception family of the SQLite wrapper. Each carries the text that explains the
// failure; what() returns it. QueryException also carries SQLite's result code.
#include <exception>
#include <string>

namespace sqlitepp {

class SqliteException : public std::exception {
public:
    explicit SqliteException(const std::string& message);
    ~SqliteException() noexcept override;

    const char* what() const noexcept override;
    const std::string& getMessage() const noexcept { return _message; }

private:
    std::string _message;
};

// A database file that cannot be opened.
class ConnectionException : public SqliteException {
public:
    explicit ConnectionException(const std::string& message);
    ~ConnectionException() noexcept override;
};

// A failing SQLite call after the open, or a column index out of range.
class QueryException : public SqliteException {
public:
    QueryException(const std::string& message, int code);
    ~QueryException() noexcept override;

    // SQLite's result code (SQLITE_BUSY, SQLITE_CONSTRAINT, ...).
    int getCode() const noexcept { return _code; }

private:
    int _code;
};

}  // namespace sqlitepp

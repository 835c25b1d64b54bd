/*
 * The constructors only store the text, plus the result code for QueryException. what() hands out
 * the stored string's buffer, which stays valid while the exception object lives.
 */
#include "foundation/sqlitepp/SqliteException.h"

namespace sqlitepp {

SqliteException::SqliteException(const std::string& message) : std::exception(), _message(message) {}
SqliteException::~SqliteException() noexcept = default;
const char* SqliteException::what() const noexcept { return _message.c_str(); }

ConnectionException::ConnectionException(const std::string& message) : SqliteException(message) {}
ConnectionException::~ConnectionException() noexcept = default;

QueryException::QueryException(const std::string& message, int code)
    : SqliteException(message), _code(code) {}
QueryException::~QueryException() noexcept = default;

}  // namespace sqlitepp

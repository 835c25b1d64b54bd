#pragma once
// One SQLite database handle. No busy handler and no busy timeout are installed: a database
// that another connection holds locked answers SQLITE_BUSY at once, and waiting is left to
// the data-access layer.
#include <sqlite3.h>

#include <memory>
#include <string>
#include <type_traits>

#include "foundation/sqlitepp/SqliteException.h"
#include "foundation/sqlitepp/SqliteStatement.h"

namespace sqlitepp {

namespace detail {

// Arguments of SqliteConnection::format as SQLite's printf reads them: texts as C strings,
// numbers and pointers unchanged. SQLite's printf would end a text at its first zero byte, so
// a text holding one is refused instead of being cut.
inline const char* formatArgument(const std::string& text) {
    if (text.find('\0') != std::string::npos) {
        throw SqliteException("SqliteConnection::format() : a text argument holds a zero byte");
    }
    return text.c_str();
}
inline const char* formatArgument(const char* text) { return text; }
template <typename T>
T formatArgument(T value) {
    static_assert(std::is_arithmetic<T>::value || std::is_pointer<T>::value,
                  "SqliteConnection::format takes texts, numbers and pointers only");
    return value;
}

}  // namespace detail

class SqliteConnection {
public:
    SqliteConnection();
    virtual ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Opens (creating when missing) the database file for reading and writing. On failure
    // the handle is closed again and ConnectionException "SqliteConnection::open() : " +
    // SQLite's error text is thrown. An already open handle is closed first.
    void open(const std::string& path);

    // Closes the handle when set. Statements still alive keep the handle usable for their
    // error texts until they are finalised; an open transaction is rolled back.
    void close();

    bool isOpen() const { return _database != nullptr; }
    sqlite3* getHandle() const { return _database; }
    // True while an explicit transaction is open on the handle.
    bool isInTransaction() const;

    // Prepares the whole text. Failure: QueryException
    // "SqliteConnection::createStatement() : " + error text, with the result code.
    std::unique_ptr<SqliteStatement> createStatement(const std::string& sql);

    // Runs the text with SQLite's one-call execute. Failure: QueryException
    // "SqliteConnection::executeStatement() : " + error text, with the result code.
    void executeStatement(const std::string& sql);

    // SQLite's printf: "%q" doubles single quotes of a text, "%Q" also adds the quotes (NULL
    // for a null pointer), "%d" an int. The only way values are put into SQL text.
    // Throws SqliteException "A malloc() failed" when SQLite cannot allocate the result, and
    // SqliteException when a text argument holds a zero byte.
    template <typename... Args>
    static std::string format(const char* pattern, const Args&... args) {
        return takeFormatted(sqlite3_mprintf(pattern, detail::formatArgument(args)...));
    }

private:
    static std::string takeFormatted(char* formatted);

    sqlite3* _database;
};

}  // namespace sqlitepp

#pragma once
// The base of the DAOs: one table in one database file each. It opens the file on first use,
// creates the table when the file lacks it, runs transactions, and repeats the database calls
// that another process's lock makes fail.
//
// Repetition: a prepare, an execute, a writing step or the first step of a read (before any
// row was returned) that SQLite answers with SQLITE_BUSY or SQLITE_LOCKED is tried again after
// a pause of kRetryPauseMilliseconds (through Norvane::Platform::Sleep), up to kMaxAttempts
// attempts in all; the last failure then goes on. Every other failure goes on at once.
// Opening a file and the later steps of a read are never repeated, so no row is read twice.
//
// Transactions: begin() takes the write lock at once ("BEGIN IMMEDIATE TRANSACTION"), so
// reads made between begin() and end() see the data that the writes will replace (a
// read-modify-write is atomic against other processes), and end() commits. Whenever a call of
// this class fails while a transaction is open, the transaction is rolled back before the
// exception goes on. ScopedTransaction also rolls back when a failure elsewhere leaves the
// scope; begin() rolls back a transaction that an earlier failure left open.
#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/shared_ptr.hpp>
#include <functional>
#include <memory>
#include <string>

#include "foundation/sqlitepp/SqliteConnection.h"
#include "foundation/sqlitepp/SqliteCursor.h"
#include "foundation/sqlitepp/SqliteException.h"
#include "foundation/sqlitepp/SqliteStatement.h"

namespace Norvane {
namespace DB {

class AbstractBaseDAO {
public:
    // Attempts of one repeated call in all, and the pause after each failed one but the last.
    static constexpr int kMaxAttempts = 602;
    static constexpr unsigned long kRetryPauseMilliseconds = 1000;

    // Binds the parameters of a prepared statement (numbered from 1).
    using Binder = std::function<void(sqlitepp::SqliteStatement&)>;
    // Reads the cursor's current row; answers false to stop reading.
    using RowReader = std::function<bool(sqlitepp::SqliteCursor&)>;

    AbstractBaseDAO();
    virtual ~AbstractBaseDAO();
    AbstractBaseDAO(const AbstractBaseDAO&) = delete;
    AbstractBaseDAO& operator=(const AbstractBaseDAO&) = delete;

    // Switches the DAO to the file at `path`: nothing for an empty path or the current one;
    // otherwise the connection is closed, the file opened at once (created when missing) and
    // the table created when the file lacks it. A failed open throws
    // sqlitepp::ConnectionException and leaves the connection closed.
    virtual void setDatabase(const std::string& path);

    // Closes the file (an open transaction is rolled back) and forgets it: the next
    // setDatabase opens a file again, even the same one. Used when the file may have been
    // removed, so that no later write goes to a file that no longer has a name.
    void close() noexcept;

    // The open connection: opens the file on first use and creates the table when missing.
    virtual sqlitepp::SqliteConnection& getConnection();

    // The CREATE statement and the name of the DAO's table.
    virtual std::string createTableSql() const = 0;
    virtual std::string tableName() const = 0;

    const std::string& getDatabasePath() const { return _databasePath; }

    // "BEGIN IMMEDIATE TRANSACTION" and "END TRANSACTION", both repeated on busy/locked.
    void begin();
    // One attempt of "BEGIN IMMEDIATE TRANSACTION": false, with no transaction, when another
    // connection holds the write lock now; other failures throw as begin() does.
    bool tryBegin();
    void end();
    // Rolls an open transaction back; nothing when none is open. Never throws.
    void rollback() noexcept;
    bool isInTransaction() const { return _connection.isInTransaction(); }

    // Whether the file holds a table of that name.
    bool tableExists(const std::string& name);
    // Whether "SELECT count(*) FROM <table> WHERE <condition>" counts a row. `condition` must
    // come from program text or SqliteConnection::format, never from outside input.
    bool exists(const std::string& condition, const std::string& table);

    // The repeated calls: the only paths by which DAOs prepare, execute and step a write.
    std::unique_ptr<sqlitepp::SqliteStatement> prepare(const std::string& sql);
    void execute(const std::string& sql);
    // Steps a statement that returns no rows (SQLITE_ROW and SQLITE_DONE are success).
    void stepWrite(sqlitepp::SqliteStatement& statement);
    // A cursor over the statement's rows; delete it before the statement.
    std::unique_ptr<sqlitepp::SqliteCursor> openCursor(sqlitepp::SqliteStatement& statement);

    // Prepare, bind and one writing step.
    void write(const std::string& sql, const Binder& bind = Binder());
    // Prepare, bind, and `onRow` for each row until it answers false or no row is left.
    void query(const std::string& sql, const Binder& bind, const RowReader& onRow);
    // The first column of the first row as an int; 0 without a row.
    int queryInt(const std::string& sql, const Binder& bind = Binder());
    // Rows changed by the last write on this connection.
    int changedRows() const;

    // The first row of a query as a new Entity filled by fill(cursor, entity); a new, empty
    // Entity (id 0) when no row matches. Rows after the first are not read.
    template <class Entity, class Fill>
    boost::shared_ptr<Entity> findFirst(const std::string& sql, const Binder& bind, Fill fill) {
        boost::shared_ptr<Entity> row(new Entity());
        query(sql, bind, [&](sqlitepp::SqliteCursor& cursor) {
            fill(cursor, *row);
            return false;
        });
        return row;
    }

    // Every row of a query, in the order of the answer; an empty list when nothing matches.
    template <class Entity, class Fill>
    boost::shared_ptr<boost::ptr_vector<Entity>> findAll(const std::string& sql, const Binder& bind, Fill fill) {
        boost::shared_ptr<boost::ptr_vector<Entity>> rows(new boost::ptr_vector<Entity>());
        query(sql, bind, [&](sqlitepp::SqliteCursor& cursor) {
            std::unique_ptr<Entity> row(new Entity());
            fill(cursor, *row);
            rows->push_back(row.release());
            return true;
        });
        return rows;
    }

private:
    template <class Attempt>
    auto repeat(Attempt&& attempt) -> decltype(attempt());
    template <class Body>
    auto guarded(Body&& body) -> decltype(body());
    void createTableWhenMissing();

    bool _tableChecked;
    std::string _databasePath;
    sqlitepp::SqliteConnection _connection;
    // begin() succeeded and neither end() nor a rollback followed.
    bool _transactionOpen;
    // The table step is running: getConnection() must not start it again.
    bool _inTableStep;
};

// One write transaction for the life of the object: begin() in the constructor, commit() ends
// it, and leaving the scope without commit() (an exception) rolls it back.
class ScopedTransaction {
public:
    explicit ScopedTransaction(AbstractBaseDAO& dao);
    ~ScopedTransaction();
    ScopedTransaction(const ScopedTransaction&) = delete;
    ScopedTransaction& operator=(const ScopedTransaction&) = delete;

    void commit();

private:
    AbstractBaseDAO& _dao;
    bool _finished;
};

}  // namespace DB
}  // namespace Norvane

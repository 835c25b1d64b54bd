#include "foundation/db/AbstractBaseDAO.h"

#include <sqlite3.h>

#include "foundation/platform/Pause.h"

namespace Norvane {
namespace DB {

namespace {

bool isBusyOrLocked(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace

AbstractBaseDAO::AbstractBaseDAO()
    : _tableChecked(false), _databasePath(), _connection(), _transactionOpen(false), _inTableStep(false) {}

AbstractBaseDAO::~AbstractBaseDAO() { _connection.close(); }

template <class Attempt>
auto AbstractBaseDAO::repeat(Attempt&& attempt) -> decltype(attempt()) {
    int counter = 0;
    for (;;) {
        try {
            return attempt();
        } catch (const sqlitepp::QueryException& e) {
            // SQLite may cancel a whole transaction on a busy statement; trying again would
            // then write outside it.
            const bool transactionLost = _transactionOpen && !_connection.isInTransaction();
            if (!isBusyOrLocked(e.getCode()) || counter > kMaxAttempts - 2 || transactionLost) {
                rollback();
                throw;
            }
        } catch (...) {
            rollback();
            throw;
        }
        ++counter;
        Platform::Sleep(kRetryPauseMilliseconds);
    }
}

template <class Body>
auto AbstractBaseDAO::guarded(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        rollback();
        throw;
    }
}

void AbstractBaseDAO::setDatabase(const std::string& path) {
    if (path.empty() || path == _databasePath) {
        return;
    }
    _connection.close();
    _transactionOpen = false;
    _tableChecked = false;
    _databasePath = path;
    getConnection();
}

void AbstractBaseDAO::close() noexcept {
    _connection.close();
    _transactionOpen = false;
    _tableChecked = false;
    _databasePath.clear();
}

sqlitepp::SqliteConnection& AbstractBaseDAO::getConnection() {
    if (!_connection.isOpen()) {
        if (_databasePath.empty()) {
            // SQLite would open a private temporary database for an empty name, and every
            // write would vanish with it.
            throw sqlitepp::ConnectionException("SqliteConnection::open() : no database file is set");
        }
        _connection.open(_databasePath);
        _transactionOpen = false;
    }
    // Also after a table step that failed on an open connection: the table is still unknown.
    if (!_tableChecked && !_inTableStep) {
        _inTableStep = true;
        try {
            createTableWhenMissing();
        } catch (...) {
            _inTableStep = false;
            throw;
        }
        _inTableStep = false;
        _tableChecked = true;
    }
    return _connection;
}

void AbstractBaseDAO::createTableWhenMissing() {
    const std::string name = tableName();
    if (tableExists(name)) {
        return;
    }
    begin();
    // Another process may have created the table between the look above and the write lock
    // that begin() took; looking again under the lock creates it exactly once.
    if (!tableExists(name)) {
        execute(createTableSql());
    }
    end();
}

void AbstractBaseDAO::begin() {
    sqlitepp::SqliteConnection& connection = getConnection();
    if (connection.isInTransaction()) {
        // Left open by an operation that failed outside this class: its changes belong to a
        // failed operation and must not be committed with the next one.
        rollback();
    }
    execute("BEGIN IMMEDIATE TRANSACTION");
    _transactionOpen = true;
}

bool AbstractBaseDAO::tryBegin() {
    sqlitepp::SqliteConnection& connection = getConnection();
    if (connection.isInTransaction()) {
        rollback();
    }
    try {
        connection.executeStatement("BEGIN IMMEDIATE TRANSACTION");
    } catch (const sqlitepp::QueryException& e) {
        if (isBusyOrLocked(e.getCode())) return false;
        throw;
    }
    _transactionOpen = true;
    return true;
}

void AbstractBaseDAO::end() {
    execute("END TRANSACTION");
    _transactionOpen = false;
}

void AbstractBaseDAO::rollback() noexcept {
    _transactionOpen = false;
    if (!_connection.isInTransaction()) {
        return;
    }
    if (sqlite3_exec(_connection.getHandle(), "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK &&
        _connection.isInTransaction()) {
        // Closing the handle rolls the transaction back and frees its locks; the next
        // operation opens the file again.
        _connection.close();
    }
}

bool AbstractBaseDAO::tableExists(const std::string& name) {
    return queryInt("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?",
                    [&name](sqlitepp::SqliteStatement& statement) { statement.bindText(1, name); }) >= 1;
}

bool AbstractBaseDAO::exists(const std::string& condition, const std::string& table) {
    return queryInt("SELECT count(*) FROM " + table + " WHERE " + condition) > 0;
}

std::unique_ptr<sqlitepp::SqliteStatement> AbstractBaseDAO::prepare(const std::string& sql) {
    sqlitepp::SqliteConnection& connection = getConnection();
    return repeat([&]() { return connection.createStatement(sql); });
}

void AbstractBaseDAO::execute(const std::string& sql) {
    sqlitepp::SqliteConnection& connection = getConnection();
    repeat([&]() { connection.executeStatement(sql); });
}

void AbstractBaseDAO::stepWrite(sqlitepp::SqliteStatement& statement) {
    // Tried again on the same statement: SQLite resets a statement that failed by itself and
    // keeps its bindings.
    repeat([&]() {
        const int result = sqlite3_step(statement.getHandle());
        if (result != SQLITE_ROW && result != SQLITE_DONE) {
            statement.checkResult(result);
        }
    });
}

std::unique_ptr<sqlitepp::SqliteCursor> AbstractBaseDAO::openCursor(sqlitepp::SqliteStatement& statement) {
    return std::unique_ptr<sqlitepp::SqliteCursor>(new sqlitepp::SqliteCursor(&statement));
}

void AbstractBaseDAO::write(const std::string& sql, const Binder& bind) {
    guarded([&]() {
        std::unique_ptr<sqlitepp::SqliteStatement> statement = prepare(sql);
        if (bind) {
            bind(*statement);
        }
        stepWrite(*statement);
    });
}

void AbstractBaseDAO::query(const std::string& sql, const Binder& bind, const RowReader& onRow) {
    guarded([&]() {
        std::unique_ptr<sqlitepp::SqliteStatement> statement = prepare(sql);
        if (bind) {
            bind(*statement);
        }
        // Declared after the statement, so it goes first.
        std::unique_ptr<sqlitepp::SqliteCursor> cursor;
        // The first step takes the read lock; while another process commits it answers busy,
        // and since nothing was read yet it is tried again like a write. Later steps are not
        // repeated: rows already handed to onRow are never read twice.
        bool hasRow = repeat([&]() {
            cursor.reset();
            sqlite3_reset(statement->getHandle());  // keeps the bindings
            cursor = openCursor(*statement);
            return cursor->next();
        });
        while (hasRow) {
            if (!onRow(*cursor)) {
                break;
            }
            hasRow = cursor->next();
        }
    });
}

int AbstractBaseDAO::queryInt(const std::string& sql, const Binder& bind) {
    int value = 0;
    query(sql, bind, [&value](sqlitepp::SqliteCursor& cursor) {
        value = cursor.getInt(0);
        return false;
    });
    return value;
}

int AbstractBaseDAO::changedRows() const {
    return _connection.isOpen() ? sqlite3_changes(_connection.getHandle()) : 0;
}

ScopedTransaction::ScopedTransaction(AbstractBaseDAO& dao) : _dao(dao), _finished(false) { _dao.begin(); }

ScopedTransaction::~ScopedTransaction() {
    if (!_finished) {
        _dao.rollback();
    }
}

void ScopedTransaction::commit() {
    _finished = true;
    _dao.end();
}

}  // namespace DB
}  // namespace Norvane

/*
 * Reads and writes the history table across the current file and the files attached to its
 * connection. attach adds a file as schema as_N only after it finds a log table there, and records
 * the path in _attached; expand turns the position of each path back into the prefix as_N. list
 * and count expand a pattern once per file. setDatabase empties _attached whenever the connection
 * is replaced.
 */
#include "foundation/db/LogDAO.h"

#include <sqlite3.h>

#include <algorithm>
#include <boost/filesystem.hpp>

namespace Norvane {
namespace DB {

namespace {

// The mark is an SQL comment, so it reads as nothing; expand replaces it with "" for the current
// file and "as_N." for attachment N.
const char kSchemaMark[] = "/*schema*/";
const char kSchemaPrefix[] = "as";

std::string replaceAll(const std::string& text, const std::string& from, const std::string& to) {
    std::string result;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type found = text.find(from, start);
        if (found == std::string::npos) {
            result.append(text, start, std::string::npos);
            return result;
        }
        result.append(text, start, found - start);
        result += to;
        start = found + from.size();
    }
}

void bindTextOrNull(sqlitepp::SqliteStatement& s, int index, const std::string& text) {
    if (text.empty()) {
        s.bindNull(index);
    } else {
        s.bindText(index, text);
    }
}

// limit and offset are 64-bit, so they go to sqlite3_bind_int64 on the raw handle, and the result
// code is passed to checkResult.
void bindInt64(sqlitepp::SqliteStatement& s, int index, std::int64_t value) {
    s.checkResult(sqlite3_bind_int64(s.getHandle(), index, static_cast<sqlite3_int64>(value)));
}

// SQLite's extended result codes keep the primary code in their low eight bits, so the mask also
// counts the extended busy and locked codes.
bool isBusyOrLocked(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace

const char* const LogDAO::kCreateTableSql =
    "CREATE TABLE log (  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, user_id INTEGER, type INTEGER "
    "DEFAULT 0, level INTEGER DEFAULT 0, code TEXT, message TEXT, register_datetime TEXT NOT NULL, update_datetime "
    "TEXT NOT NULL, process TEXT, line INTEGER, file TEXT, function TEXT, version_no INTEGER DEFAULT 1)";
const char* const LogDAO::kTableName = "log";

LogDAO::LogDAO() : AbstractBaseDAO(), _attached() {}

LogDAO::~LogDAO() { _attached.clear(); }

std::string LogDAO::createTableSql() const { return kCreateTableSql; }

std::string LogDAO::tableName() const { return kTableName; }

void LogDAO::setDatabase(const std::string& path) {
    // The attachments live exactly as long as the connection: they are forgotten only when
    // the connection to the current file is really closed.
    if (path.empty() || path == getDatabasePath()) {
        return;
    }
    _attached.clear();
    AbstractBaseDAO::setDatabase(path);
}

void LogDAO::attach(const std::string& path) {
    // Paths are compared as text, so a path already attached under the same spelling is not
    // attached again.
    if (std::find(_attached.begin(), _attached.end(), path) != _attached.end()) {
        return;
    }
    boost::system::error_code error;
    // ATTACH creates a missing file, so anything but an existing regular file is skipped before
    // ATTACH runs; the error_code keeps this check from throwing.
    if (!boost::filesystem::is_regular_file(path, error)) {
        return;
    }
    // With nothing attached yet this is 1, giving as_1, the prefix that expand later derives from
    // this path's position in _attached.
    const int number = static_cast<int>(_attached.size()) + 1;
    const std::string schema = sqlitepp::SqliteConnection::format("%q_%d", kSchemaPrefix, number);
    try {
        // %q doubles any quote in the path, so the path stays one string literal; execute has
        // already repeated busy failures, so a busy error that arrives here goes on to the caller.
        execute(sqlitepp::SqliteConnection::format("ATTACH '%q' AS %q_%d", path, kSchemaPrefix, number));
    } catch (const sqlitepp::QueryException& e) {
        if (isBusyOrLocked(e.getCode())) {
            throw;
        }
        return;  // not a database file: there is no history to read from it
    }
    // A file of another kind, or one without the history table, is left out: the queries name
    // the table in every attached schema.
    bool usable = false;
    try {
        // The count reads the attached file's own sqlite_master; a query failure that is not busy
        // leaves usable false, so the file is detached below.
        usable = queryInt("SELECT count(*) FROM " + schema + ".sqlite_master WHERE type='table' AND name='log'") >= 1;
    } catch (const sqlitepp::QueryException& e) {
        if (isBusyOrLocked(e.getCode())) {
            execute("DETACH " + schema);
            throw;
        }
    }
    if (!usable) {
        execute("DETACH " + schema);
        return;
    }
    // Recorded only after the table check, so each schema that expand names holds a log table.
    _attached.push_back(path);
}

void LogDAO::insert(const Log& row) {
    // id and version_no are left out, so SQLite assigns the id and the column default gives
    // version_no.
    write("INSERT INTO log(status,user_id,type,level,code,message,register_datetime,update_datetime,process,line,"
          "file,function) VALUES(?,?,?,?,?,?,datetime('now','localtime'),datetime('now','localtime'),?,?,?,?)",
          [&row](sqlitepp::SqliteStatement& s) {
              s.bindInt(1, row.status);
              if (row.user_id < 1) {
                  s.bindNull(2);
              } else {
                  s.bindInt(2, row.user_id);
              }
              s.bindInt(3, row.type);
              s.bindInt(4, row.level);
              s.bindText(5, row.code);
              s.bindText(6, row.message);
              bindTextOrNull(s, 7, row.process);
              if (row.line < 1) {
                  s.bindNull(8);
              } else {
                  s.bindInt(8, row.line);
              }
              bindTextOrNull(s, 9, row.file);
              bindTextOrNull(s, 10, row.function);
          });
}

// The indexes follow the column order of kCreateTableSql, which SELECT * returns; list passes this
// function to findAll to fill each row.
void LogDAO::read(sqlitepp::SqliteCursor& cursor, Log& row) {
    row.id = cursor.getInt(0);
    row.status = cursor.getInt(1);
    row.user_id = cursor.getInt(2);
    row.type = cursor.getInt(3);
    row.level = cursor.getInt(4);
    row.code = cursor.getString(5);
    row.message = cursor.getString(6);
    row.register_datetime = cursor.getString(7);
    row.update_datetime = cursor.getString(8);
    row.process = cursor.getString(9);
    row.line = cursor.getInt(10);
    row.file = cursor.getString(11);
    row.function = cursor.getString(12);
    row.version_no = cursor.getInt(13);
}

std::string LogDAO::expand(const std::string& formatted, const char* joiner) const {
    std::string statement = replaceAll(formatted, kSchemaMark, "");
    for (std::size_t i = 0; i < _attached.size(); ++i) {
        const std::string prefix =
            sqlitepp::SqliteConnection::format("%q_%d.", kSchemaPrefix, static_cast<int>(i + 1));
        statement += joiner;
        statement += replaceAll(formatted, kSchemaMark, prefix);
    }
    return statement;
}

boost::shared_ptr<boost::ptr_vector<Log>> LogDAO::list(const std::string& formatted, std::int64_t limit,
                                                       std::int64_t offset) {
    // The ORDER BY applies to the whole compound, so the rows of all files are sorted together;
    // UNION also drops rows that are equal in every column.
    std::string sql = expand(formatted, " UNION ") + " ORDER BY update_datetime DESC, id DESC";
    if (limit > 0) {
        sql += " LIMIT ? OFFSET ?";
    }
    return findAll<Log>(sql,
                        [limit, offset](sqlitepp::SqliteStatement& s) {
                            // The binder tests limit again, so it binds only when the placeholders
                            // were added.
                            if (limit > 0) {
                                bindInt64(s, 1, limit);
                                bindInt64(s, 2, offset);
                            }
                        },
                        &LogDAO::read);
}

int LogDAO::count(const std::string& formatted) {
    // One count per file; UNION ALL keeps two equal counts as two rows.
    int total = 0;
    // Each copy gives one count row: 3 here and 3 in as_1 give two rows and a total of 6, where
    // UNION would leave one row and 3.
    query(expand(formatted, " UNION ALL "), Binder(), [&total](sqlitepp::SqliteCursor& cursor) {
        total += cursor.getInt(0);
        return true;
    });
    return total;
}

boost::shared_ptr<boost::ptr_vector<Log>> LogDAO::listSystemLogs(std::int64_t limit, std::int64_t offset) {
    // The %d slots take, in order, the type floor 20, the level floor 30 and the day offset -7.
    return list(sqlitepp::SqliteConnection::format(
                    "SELECT * FROM /*schema*/log WHERE /*schema*/log.type>=%d AND /*schema*/log.level>=%d AND "
                    "/*schema*/log.update_datetime > datetime('now', '%d days')",
                    20, 30, -7),
                limit, offset);
}

boost::shared_ptr<boost::ptr_vector<Log>> LogDAO::listUserLogs(int usersId, std::int64_t limit,
                                                               std::int64_t offset) {
    return list(sqlitepp::SqliteConnection::format(
                    "SELECT * FROM /*schema*/log WHERE /*schema*/log.user_id=%d AND /*schema*/log.type>=%d AND "
                    "/*schema*/log.level>=%d AND /*schema*/log.update_datetime > datetime('now', '%d days')",
                    usersId, 30, 30, -7),
                limit, offset);
}

int LogDAO::countSystemLogs() {
    // The same filter as listSystemLogs, with count(*) in place of the columns.
    return count(sqlitepp::SqliteConnection::format(
        "SELECT count(*) FROM /*schema*/log WHERE /*schema*/log.type>=%d AND /*schema*/log.level>=%d AND "
        "/*schema*/log.update_datetime > datetime('now', '%d days')",
        20, 30, -7));
}

int LogDAO::countUserLogs(int usersId) {
    return count(sqlitepp::SqliteConnection::format(
        "SELECT count(*) FROM /*schema*/log WHERE /*schema*/log.user_id=%d AND /*schema*/log.type>=%d AND "
        "/*schema*/log.level>=%d AND /*schema*/log.update_datetime > datetime('now', '%d days')",
        usersId, 30, 30, -7));
}

}  // namespace DB
}  // namespace Norvane

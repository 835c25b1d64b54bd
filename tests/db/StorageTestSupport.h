#pragma once
// Helpers of the users/session/system/history tests: a look at database files through the
// plain SQLite API, the way the synchronisation service sees them.
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace storagetest {

// Every row of `sql` run on its own connection, columns joined by '|', NULL as "<null>".
inline std::vector<std::string> rows(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("cannot prepare " + sql + ": " + message);
    }
    std::vector<std::string> result;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            if (i > 0) {
                row += "|";
            }
            const unsigned char* text = sqlite3_column_text(statement, i);
            row += text == nullptr ? std::string("<null>")
                                   : std::string(reinterpret_cast<const char*>(text),
                                                 static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
        }
        result.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (step != SQLITE_DONE) {
        throw std::runtime_error("step failed: " + sql);
    }
    return result;
}

// The single value of a one-row, one-column query.
inline std::string value(const std::string& path, const std::string& sql) {
    const std::vector<std::string> all = rows(path, sql);
    if (all.size() != 1) {
        throw std::runtime_error("expected one row: " + sql);
    }
    return all[0];
}

// Runs statements on their own connection (creating the file when missing).
inline void exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char* error = nullptr;
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (result != SQLITE_OK) {
        throw std::runtime_error("exec failed: " + sql + ": " + message);
    }
}

// Every "name|sql" of the file's tables, as SQLite keeps them.
inline std::vector<std::string> tables(const std::string& path) {
    return rows(path, "SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY name");
}

}  // namespace storagetest

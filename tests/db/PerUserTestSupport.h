#pragma once
// Helpers of the per-user table tests: a look at database files through the plain SQLite API
// (as the synchronisation service sees them) and an install tree with a settings file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Path.h"
#include "tests/support/TempDir.h"

namespace peruser {

// Runs `sql` on its own connection and answers every row as its columns joined by '|'
// (NULL written as "<null>").
inline std::vector<std::string> rawRows(const std::string& path, const std::string& sql) {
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
    std::vector<std::string> rows;
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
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
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (result != SQLITE_DONE) {
        throw std::runtime_error("step failed: " + sql);
    }
    return rows;
}

inline void rawExec(const std::string& path, const std::string& sql) {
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

// The CREATE statement that the file holds for `table`, as SQLite keeps it.
inline std::string schemaOf(const std::string& path, const std::string& table) {
    const std::vector<std::string> rows =
        rawRows(path, "SELECT sql FROM sqlite_master WHERE type='table' AND name='" + table + "'");
    return rows.size() == 1 ? rows[0] : std::string("<" + std::to_string(rows.size()) + " tables>");
}

// Whether another connection can take the write lock at once (no transaction left open).
inline bool writeLockFree(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const bool free = sqlite3_exec(db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (free) {
        sqlite3_exec(db, "END TRANSACTION", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return free;
}

// A 16-byte cipher key text.
constexpr const char kCipherKey[] = "0123456789abcdef";

// A temporary install tree: the base directory is the temporary directory and the settings
// file loomsync/bin/loomsync.ini holds `iniText`.
class InstallTree {
public:
    explicit InstallTree(const std::string& iniText = std::string("[SETTINGS]\nPASSWORD_CIPHER_KEY=") + kCipherKey +
                                                      "\n") {
        setRootPath(_dir.path());
        writeIni(iniText);
    }
    ~InstallTree() { setRootPathSource(nullptr); }
    InstallTree(const InstallTree&) = delete;
    InstallTree& operator=(const InstallTree&) = delete;

    void writeIni(const std::string& text) { testsupport::writeFile(_dir / "loomsync/bin/loomsync.ini", text); }
    const std::string& root() const { return _dir.path(); }
    // A path below loomsync/.
    std::string product(const std::string& relative) const { return _dir / ("loomsync/" + relative); }

private:
    testsupport::TempDir _dir;
};

}  // namespace peruser

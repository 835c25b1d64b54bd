#pragma once
// Helpers of the storage tests (shared and per-user tables): a look at database files through
// the plain SQLite API, the way the synchronisation service sees them, and an install tree
// with a settings file.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Path.h"
#include "foundation/db/Log.h"
#include "tests/support/TempDir.h"

namespace storagetest {

// Runs `body` in a child process; the child exits 0 when it returned, 1 when it threw (the
// error goes to stderr). Buffered output is flushed first, so the child does not repeat it.
template <class Body>
pid_t spawn(Body body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        try {
            body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child %d: %s\n", static_cast<int>(::getpid()), e.what());
            code = 1;
        } catch (...) {
            std::fprintf(stderr, "child %d: unknown exception\n", static_cast<int>(::getpid()));
            code = 1;
        }
        ::_exit(code);
    }
    return pid;
}

// Waits for the child and answers its exit code; -1 when there was no child or it did not exit.
inline int exitCode(pid_t pid) {
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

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

// The CREATE statement that the file holds for `table`, as SQLite keeps it.
inline std::string schemaOf(const std::string& path, const std::string& table) {
    const std::vector<std::string> found =
        rows(path, "SELECT sql FROM sqlite_master WHERE type='table' AND name='" + table + "'");
    return found.size() == 1 ? found[0] : std::string("<" + std::to_string(found.size()) + " tables>");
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

// The history table as the synchronisation service creates it in each month's file.
constexpr const char kLogTableSql[] =
    "CREATE TABLE log (  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, user_id INTEGER, type INTEGER "
    "DEFAULT 0, level INTEGER DEFAULT 0, code TEXT, message TEXT, register_datetime TEXT NOT NULL, update_datetime "
    "TEXT NOT NULL, process TEXT, line INTEGER, file TEXT, function TEXT, version_no INTEGER DEFAULT 1)";

// Creates the history table in `path` (and the file) unless it is there already.
inline void createLogTable(const std::string& path) {
    exec(path, std::string("CREATE TABLE IF NOT EXISTS") + (kLogTableSql + 12));
}

// The messages of history rows, in their order.
inline std::vector<std::string> messages(const boost::shared_ptr<boost::ptr_vector<Norvane::DB::Log>>& list) {
    std::vector<std::string> texts;
    for (const Norvane::DB::Log& row : *list) {
        texts.push_back(row.getMessage());
    }
    return texts;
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

}  // namespace storagetest

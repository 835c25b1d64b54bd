#pragma once
// The DAO of the synchronisation history (table log). The history service points it at this
// month's file of one history and attaches the previous month's file (schema as_1), so the
// lists and counts read both months together.
#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/db/AbstractBaseDAO.h"
#include "foundation/db/Log.h"

namespace Norvane {
namespace DB {

class LogDAO : public AbstractBaseDAO {
public:
    static const char* const kCreateTableSql;
    static const char* const kTableName;

    LogDAO();
    ~LogDAO() override;

    // Forgets the attached files, then switches to the file at path (which closes the old
    // connection and its attachments). Nothing for an empty path or the current one.
    void setDatabase(const std::string& path) override;
    std::string createTableSql() const override;
    std::string tableName() const override;

    // Attaches the history file at path as schema as_N (N = number of attached files) when
    // it is a regular file holding a log table; anything else at path (nothing, a directory,
    // a file that is not an SQLite database or lacks the table) is skipped.
    void attach(const std::string& path);
    const std::vector<std::string>& getAttachedPaths() const { return _attached; }

    // Inserts a row: status, user_id (NULL below 1), type, level, code and message (texts,
    // empty stays empty), the current local time as both times, process, file and function
    // (NULL when empty) and line (NULL below 1).
    void insert(const Log& row);

    // The system history of the last seven days (type >= 20, level >= 30), newest first; with
    // limit above 0 only that many rows after skipping offset rows, else every row.
    boost::shared_ptr<boost::ptr_vector<Log>> listSystemLogs(std::int64_t limit, std::int64_t offset);
    // One user's history of the last seven days (type >= 30, level >= 30), newest first.
    boost::shared_ptr<boost::ptr_vector<Log>> listUserLogs(int usersId, std::int64_t limit, std::int64_t offset);
    // The number of rows that the matching list gives without a limit (both files added).
    int countSystemLogs();
    int countUserLogs(int usersId);

    static void read(sqlitepp::SqliteCursor& cursor, Log& row);

private:
    // The formatted pattern expanded over this file and the attached ones.
    std::string expand(const std::string& formatted, const char* joiner) const;
    boost::shared_ptr<boost::ptr_vector<Log>> list(const std::string& formatted, std::int64_t limit,
                                                   std::int64_t offset);
    int count(const std::string& formatted);

    std::vector<std::string> _attached;
};

}  // namespace DB
}  // namespace Norvane

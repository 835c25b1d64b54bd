// The users, session, system and history files are shared with the synchronisation service:
// a fresh file must hold exactly the agreed table, created once.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/db/LogDAO.h"
#include "foundation/db/SessionDAO.h"
#include "foundation/db/SystemDAO.h"
#include "foundation/db/UsersDAO.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Norvane::DB;

struct SchemaCase {
    const char* table;
    std::function<AbstractBaseDAO*()> make;
    // The statement as SQLite keeps it in sqlite_master (without a closing semicolon).
    const char* createSql;
};

const std::vector<SchemaCase>& schemaCases() {
    static const std::vector<SchemaCase> cases = {
        {"users", [] { return new UsersDAO(); },
         "CREATE TABLE users (  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, trigger INTEGER NOT NULL "
         "DEFAULT 0, vel_user_id INTEGER NOT NULL, register_datetime TEXT NOT NULL, update_datetime TEXT NOT NULL, "
         "version_no INTEGER DEFAULT 1)"},
        {"session", [] { return new SessionDAO(); },
         "CREATE TABLE session (  id INTEGER PRIMARY KEY, users_id INTEGER NOT NULL DEFAULT 0, session_id TEXT NOT "
         "NULL, contents TEXT)"},
        {"system", [] { return new SystemDAO(); },
         "CREATE TABLE system(  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 1, code TEXT UNIQUE, value "
         "TEXT, version_no INTEGER)"},
        {"log", [] { return new LogDAO(); },
         "CREATE TABLE log (  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, user_id INTEGER, type "
         "INTEGER DEFAULT 0, level INTEGER DEFAULT 0, code TEXT, message TEXT, register_datetime TEXT NOT NULL, "
         "update_datetime TEXT NOT NULL, process TEXT, line INTEGER, file TEXT, function TEXT, version_no INTEGER "
         "DEFAULT 1)"},
    };
    return cases;
}

TEST(StorageSchema, FreshFileHoldsExactlyTheSharedCreateStatement) {
    for (const SchemaCase& c : schemaCases()) {
        SCOPED_TRACE(c.table);
        testsupport::TempDir dir;
        const std::string path = dir / "fresh";
        std::unique_ptr<AbstractBaseDAO> dao(c.make());
        dao->setDatabase(path);
        EXPECT_EQ(c.table, dao->tableName());
        const std::vector<std::string> expected = {std::string(c.table) + "|" + c.createSql};
        EXPECT_EQ(expected, storagetest::tables(path));
        // A second DAO on the file finds the table and creates nothing.
        std::unique_ptr<AbstractBaseDAO> second(c.make());
        EXPECT_NO_THROW(second->setDatabase(path));
        EXPECT_EQ(expected, storagetest::tables(path));
    }
}

TEST(StorageSchema, TableThatAnotherProgramMadeIsUsedAsItIs) {
    // The synchronisation service may have created the file first; its table is taken
    // without any check of the columns.
    for (const SchemaCase& c : schemaCases()) {
        SCOPED_TRACE(c.table);
        testsupport::TempDir dir;
        const std::string path = dir / "theirs";
        const std::string theirs = std::string(c.createSql).insert(std::string(c.createSql).size() - 1, ", extra TEXT");
        storagetest::exec(path, theirs);
        std::unique_ptr<AbstractBaseDAO> dao(c.make());
        dao->setDatabase(path);
        EXPECT_EQ(std::vector<std::string>{std::string(c.table) + "|" + theirs}, storagetest::tables(path));
    }
}

}  // namespace

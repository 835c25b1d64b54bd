// The DAO base: files, table creation, lookups and transactions.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>
#include <boost/throw_exception.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/db/AbstractBaseDAO.h"
#include "foundation/db/DBException.h"
#include "foundation/platform/Pause.h"
#include "foundation/sqlitepp/SqliteConnection.h"
#include "tests/db/NotesDAO.h"
#include "tests/support/TempDir.h"

using dbtest::Note;
using dbtest::NotesDAO;
using dbtest::SqlRecorder;
using Norvane::DB::ScopedTransaction;

namespace {

// The table check exactly as the recorder sees it: the parameter stays a literal ?.
const char* const kTableCheck = "SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?";

bool fileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The pause function counts its calls instead of waiting, so tests that expect _pauses to be 0
// show that no pause was requested.
class DaoTest : public ::testing::Test {
protected:
    DaoTest() : _pause([this](unsigned long) { ++_pauses; }) {}

    // Rows in notes, seen by a connection of its own.
    int countFromOutside(const std::string& path) {
        // A separate connection sees only committed rows, so a count of 0 here means an insert was
        // rolled back or never committed.
        sqlitepp::SqliteConnection other;
        other.open(path);
        std::unique_ptr<sqlitepp::SqliteStatement> s = other.createStatement("SELECT count(*) FROM notes");
        sqlitepp::SqliteCursor c(s.get());
        EXPECT_TRUE(c.next());
        return c.getInt(0);
    }

    // Whether a connection of its own can take the write lock at once.
    bool writeLockFree(const std::string& path) {
        sqlitepp::SqliteConnection other;
        other.open(path);
        try {
            // BEGIN IMMEDIATE fails with QueryException when another connection already holds the
            // write lock.
            other.executeStatement("BEGIN IMMEDIATE TRANSACTION");
        } catch (const sqlitepp::QueryException&) {
            return false;
        }
        other.executeStatement("END TRANSACTION");
        return true;
    }

    testsupport::TempDir _dir;
    int _pauses = 0;
    Norvane::Platform::ScopedPauseFunction _pause;
};

// The expected sequence shows the check running twice: once outside any transaction, and again
// after BEGIN IMMEDIATE, when the second check decides whether CREATE runs.
TEST_F(DaoTest, FirstUseCreatesFileAndTableOnceInsideImmediateTransaction) {
    const std::string path = _dir / "notes.db";
    SqlRecorder recorder;
    {
        NotesDAO dao;
        dao.setDatabase(path);
        EXPECT_TRUE(fileExists(path));
        const std::vector<std::string> expected = {kTableCheck, "BEGIN IMMEDIATE TRANSACTION", kTableCheck,
                                                   NotesDAO::kCreateSql, "END TRANSACTION"};
        EXPECT_EQ(expected, recorder.take());
        EXPECT_FALSE(dao.isInTransaction());
    }
    // The table now exists, so the first check is all that runs.
    NotesDAO second;
    second.setDatabase(path);
    EXPECT_EQ(std::vector<std::string>{kTableCheck}, recorder.take());

    sqlitepp::SqliteConnection other;
    other.open(path);
    std::unique_ptr<sqlitepp::SqliteStatement> s =
        other.createStatement("SELECT sql FROM sqlite_master WHERE type='table' AND name='notes'");
    sqlitepp::SqliteCursor c(s.get());
    ASSERT_TRUE(c.next());
    // SQLite keeps the CREATE text as it was written, so it must match kCreateSql exactly.
    EXPECT_EQ(NotesDAO::kCreateSql, c.getString(0));
}

TEST_F(DaoTest, SetDatabaseSwitchesOnlyToAnotherFile) {
    const std::string first = _dir / "a.db";
    const std::string second = _dir / "b.db";
    NotesDAO dao;
    dao.setDatabase(first);
    sqlite3* handle = dao.getConnection().getHandle();

    // Only connections opened from here on are traced, so reopening the current file would show
    // its table check in the recording.
    SqlRecorder recorder;
    dao.setDatabase(first);
    // Both the same path and an empty path must leave the connection and the stored path as they
    // were.
    dao.setDatabase("");
    EXPECT_EQ(handle, dao.getConnection().getHandle());
    EXPECT_EQ(first, dao.getDatabasePath());
    EXPECT_TRUE(recorder.take().empty()) << "the current file was opened or checked again";

    Note note;
    note.body = "in b";
    // After the switch, the insert must land only in b.db.
    dao.setDatabase(second);
    dao.insert(note);
    EXPECT_EQ(second, dao.getDatabasePath());
    EXPECT_EQ(1, countFromOutside(second));
    EXPECT_EQ(0, countFromOutside(first));
}

TEST_F(DaoTest, FailedOpenLeavesConnectionClosedAndIsNotRepeated) {
    NotesDAO dao;
    // With no path set, getConnection throws instead of opening anything.
    EXPECT_THROW(dao.getConnection(), sqlitepp::ConnectionException) << "a DAO without a file must not open one";

    // The directory does not exist, so SQLite cannot create the file and the open fails.
    const std::string bad = _dir / "no/such/dir/x.db";
    try {
        dao.setDatabase(bad);
        FAIL() << "no exception";
    } catch (const sqlitepp::ConnectionException& e) {
        EXPECT_EQ(0, std::string(e.what()).find("SqliteConnection::open() : "));
    }
    // The next use tries the open again (once) and fails again, without a pause.
    EXPECT_THROW(dao.getConnection(), sqlitepp::ConnectionException);
    EXPECT_EQ(0, _pauses);

    // After the failures, a valid path gives a working DAO again.
    dao.setDatabase(_dir / "good.db");
    Note note;
    dao.insert(note);
    EXPECT_EQ(1, countFromOutside(_dir / "good.db"));
}

TEST_F(DaoTest, ExistsCountsMatchingRows) {
    NotesDAO dao;
    dao.setDatabase(_dir / "e.db");
    // Column n is NOT NULL with no default, so it has to be given.
    dao.execute("INSERT INTO notes(id,n) VALUES(5,0)");
    const struct {
        std::string condition;
        bool expected;
    } cases[] = {
        {sqlitepp::SqliteConnection::format("id=%d", 5), true},
        {sqlitepp::SqliteConnection::format("id=%d", 6), false},
        {sqlitepp::SqliteConnection::format("body=%Q", "x' OR '1'='1"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, dao.exists(c.condition, "notes")) << c.condition;
    }
    EXPECT_TRUE(dao.tableExists("notes"));
    EXPECT_FALSE(dao.tableExists("system"));
    EXPECT_EQ(0, _pauses);
}

TEST_F(DaoTest, LookupsAnswerEmptyRowsAndListsInsteadOfNull) {
    NotesDAO dao;
    dao.setDatabase(_dir / "f.db");
    // A missing row gives a Note with default fields, not a null pointer. An empty list is
    // likewise an empty container.
    boost::shared_ptr<Note> missing = dao.findById(3);
    ASSERT_TRUE(missing);
    EXPECT_EQ(0, missing->id);
    EXPECT_EQ("", missing->body);
    ASSERT_TRUE(dao.listByOwner(1));
    EXPECT_TRUE(dao.listByOwner(1)->empty());

    // The table starts empty, so the rows get ids 1, 2 and 3, with n of 10, 20 and 30.
    for (int i = 1; i <= 3; ++i) {
        Note note;
        note.owner = 1;
        note.n = i * 10;
        note.body = "note " + std::to_string(i);
        dao.insert(note);
    }
    boost::shared_ptr<Note> second = dao.findById(2);
    EXPECT_EQ(2, second->id);
    EXPECT_EQ(20, second->n);
    EXPECT_EQ("note 2", second->body);
    boost::shared_ptr<boost::ptr_vector<Note>> all = dao.listByOwner(1);
    ASSERT_EQ(3u, all->size());
    EXPECT_EQ(10, (*all)[0].n);
    EXPECT_EQ(30, (*all)[2].n);
}

TEST_F(DaoTest, FailureInsideTransactionRollsBackBeforeItGoesOn) {
    const std::string path = _dir / "t.db";
    NotesDAO dao;
    dao.setDatabase(path);
    Note note;
    note.body = "kept only with the rest";
    dao.begin();
    dao.insert(note);
    // NOT NULL violated: fails at once, and the insert above must not survive.
    EXPECT_THROW(dao.execute("INSERT INTO notes(n) VALUES(NULL)"), sqlitepp::QueryException);
    EXPECT_FALSE(dao.isInTransaction());
    EXPECT_TRUE(writeLockFree(path)) << "the failed transaction still holds the file";
    EXPECT_EQ(0, countFromOutside(path));
    EXPECT_EQ(0, _pauses);

    // A failure of the program's own, not of SQLite, inside a scoped transaction.
    try {
        // The destructor runs without commit() while the exception unwinds, and the insert is
        // rolled back.
        ScopedTransaction tx(dao);
        dao.insert(note);
        throw std::runtime_error("page failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(dao.isInTransaction());
    EXPECT_EQ(0, countFromOutside(path));

    {
        ScopedTransaction tx(dao);
        dao.insert(note);
        tx.commit();
    }
    EXPECT_EQ(1, countFromOutside(path));
}

TEST_F(DaoTest, TransactionLeftOpenIsRolledBackByTheNextBegin) {
    const std::string path = _dir / "l.db";
    NotesDAO dao;
    dao.setDatabase(path);
    Note abandoned;
    abandoned.body = "abandoned";
    dao.begin();
    dao.insert(abandoned);  // the caller forgot end() after a failure of its own

    Note kept;
    kept.body = "kept";
    // This second begin rolls back the abandoned insert. With the table empty again, "kept" gets
    // id 1, and the outside count is 1.
    dao.begin();
    dao.insert(kept);
    dao.end();
    EXPECT_EQ(0, _pauses);
    EXPECT_EQ(1, countFromOutside(path));
    EXPECT_EQ("kept", dao.findById(1)->body);
}

TEST_F(DaoTest, ReadInsideTransactionHoldsOffOtherWriters) {
    const std::string path = _dir / "r.db";
    NotesDAO dao;
    dao.setDatabase(path);
    dao.execute("INSERT INTO notes(id,n) VALUES(1,41)");

    // A read inside the transaction already holds the write lock, so another connection cannot
    // change n=41 before setN writes 42.
    ScopedTransaction tx(dao);
    const int n = dao.findById(1)->n;
    EXPECT_FALSE(writeLockFree(path)) << "another writer could change the row between read and write";
    dao.setN(1, n + 1);
    tx.commit();
    EXPECT_TRUE(writeLockFree(path));
    EXPECT_EQ(42, dao.findById(1)->n);
}

TEST(DBExceptions, BelongToTheWrapperFamilyAndCarryLocation) {
    try {
        // Catching it as sqlitepp::SqliteException shows that the DB exceptions derive from the
        // wrapper's base, and what() returns the given message.
        throw Norvane::DB::SelectException("ID IS NULL");
    } catch (const sqlitepp::SqliteException& e) {
        EXPECT_STREQ("ID IS NULL", e.what());
    }
    try {
        // BOOST_THROW_EXCEPTION attaches the throw line and function, which get_error_info must
        // find, even when the message is empty.
        BOOST_THROW_EXCEPTION(Norvane::DB::UpdateException(""));
    } catch (const Norvane::DB::UpdateException& e) {
        EXPECT_STREQ("", e.what());
        const int* line = boost::get_error_info<boost::throw_line>(e);
        ASSERT_NE(nullptr, line);
        EXPECT_GT(*line, 0);
        EXPECT_NE(nullptr, boost::get_error_info<boost::throw_function>(e));
    }
}

}  // namespace

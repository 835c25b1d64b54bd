// Repetition of database calls that another connection's lock makes fail: how many attempts,
// which failures are repeated, and what is never repeated.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/db/AbstractBaseDAO.h"
#include "foundation/platform/Pause.h"
#include "foundation/sqlitepp/SqliteConnection.h"
#include "tests/db/NotesDAO.h"
#include "tests/support/TempDir.h"

using dbtest::Note;
using dbtest::NotesDAO;
using Norvane::DB::AbstractBaseDAO;
using Norvane::Platform::ScopedPauseFunction;

namespace {

// A second connection on the same file that takes and gives up locks.
class Holder {
public:
    // This connection is separate from the DAO's, so the locks it takes conflict with the DAO the
    // way another process's locks would.
    explicit Holder(const std::string& path) { _db.open(path); }
    void run(const std::string& sql) { _db.executeStatement(sql); }
    // Keeps a read open (a shared lock) until release().
    void startReading() {
        // Stepping to the first row leaves the statement active, which keeps a shared lock on the
        // file. The ASSERT needs at least one row, and SetUp's insert supplies it.
        _reading = _db.createStatement("SELECT * FROM notes");
        _cursor.reset(new sqlitepp::SqliteCursor(_reading.get()));
        ASSERT_TRUE(_cursor->next());
    }
    // The cursor is dropped before the statement it steps, and that ends the open read.
    void release() {
        _cursor.reset();
        _reading.reset();
        // sqlite3_get_autocommit returns 0 only inside an explicit transaction. This keeps release
        // harmless when only a read was held.
        if (sqlite3_get_autocommit(_db.getHandle()) == 0) {
            run("END TRANSACTION");
        }
    }

private:
    sqlitepp::SqliteConnection _db;
    std::unique_ptr<sqlitepp::SqliteStatement> _reading;
    std::unique_ptr<sqlitepp::SqliteCursor> _cursor;
};

// SetUp creates the notes table through a DAO and adds one row with n 0, so rows with n 7 come
// only from the operation under test.
class RetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        _path = _dir / "notes.db";
        NotesDAO setup;
        setup.setDatabase(_path);
        setup.execute("INSERT INTO notes(id,n) VALUES(1,0)");
    }

    // Each count uses a new DAO on its own connection, so it sees only what has been committed to
    // the file.
    int count(const std::string& where) {
        NotesDAO reader;
        reader.setDatabase(_path);
        return reader.queryInt("SELECT count(*) FROM notes WHERE " + where);
    }

    testsupport::TempDir _dir;
    std::string _path;
};

// One lock scenario: which lock the holder takes and which DAO call must wait for it.
struct LockCase {
    const char* name;
    // Takes the lock on the holder before the operation.
    std::function<void(Holder&)> lock;
    // Prepares the DAO (already pointed at the file unless `fresh`) and runs the operation.
    std::function<void(NotesDAO&, const std::string& path)> operation;
    // When true, the DAO is not opened before the lock is taken, so its own setDatabase, including
    // the table check, meets the lock.
    bool fresh;
};

// Each case runs twice, with the lock released at pause 1 or at pause 3. The operation must then
// succeed after exactly that many pauses of kRetryPauseMilliseconds, leave no transaction open
// and, except for begin/end, add exactly one n=7 row, so a repeated step never writes twice.
TEST_F(RetryTest, OperationSucceedsOnceTheLockGoesAfterTheExpectedAttempts) {
    // IMMEDIATE takes the write (reserved) lock and still lets others read, while EXCLUSIVE also
    // shuts out readers, which stops even the schema read.
    auto reserved = [](Holder& h) { h.run("BEGIN IMMEDIATE TRANSACTION"); };
    auto exclusive = [](Holder& h) { h.run("BEGIN EXCLUSIVE TRANSACTION"); };
    Note note;
    note.n = 7;
    const LockCase cases[] = {
        {"begin against a writer", reserved, [](NotesDAO& d, const std::string&) { d.begin(); d.end(); }, false},
        {"execute against a writer", reserved,
         [](NotesDAO& d, const std::string&) { d.execute("INSERT INTO notes(n) VALUES(7)"); }, false},
        {"writing step against a writer", reserved, [&](NotesDAO& d, const std::string&) { d.insert(note); }, false},
        {"commit against a reader",
         [](Holder& h) { h.startReading(); },
         [&](NotesDAO& d, const std::string&) {
             // Against a reader, begin and insert can go ahead; it is the commit in end() that has
             // to wait until the reader's shared lock is gone.
             d.begin();
             d.insert(note);
             d.end();
         },
         false},
        // The first use reads the schema while preparing the table check.
        {"prepare on a file held exclusively", exclusive,
         [&](NotesDAO& d, const std::string& path) {
             d.setDatabase(path);
             d.insert(note);
         },
         true},
    };
    // Using two release points shows that the pause count follows the moment the lock goes, not a
    // fixed number.
    for (const LockCase& c : cases) {
        for (int releaseAt : {1, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", released at pause " + std::to_string(releaseAt));
            NotesDAO dao;
            if (!c.fresh) {
                dao.setDatabase(_path);
            }
            Holder holder(_path);
            c.lock(holder);
            int pauses = 0;
            ScopedPauseFunction pause([&](unsigned long ms) {
                EXPECT_EQ(AbstractBaseDAO::kRetryPauseMilliseconds, ms);
                if (++pauses == releaseAt) {
                    holder.release();
                }
            });
            const int before = count("n=7");
            ASSERT_NO_THROW(c.operation(dao, _path));
            EXPECT_EQ(releaseAt, pauses);
            EXPECT_FALSE(dao.isInTransaction());
            // begin followed by end writes nothing, so the row check is skipped for that case
            // only.
            if (std::string(c.name) != "begin against a writer") {
                EXPECT_EQ(before + 1, count("n=7")) << "written not exactly once";
            }
        }
    }
}

// The write lock is never released during the operation. Each of the three operations must throw
// SQLITE_BUSY after kMaxAttempts tries with one pause fewer, and must leave no transaction open.
TEST_F(RetryTest, LockNeverReleasedGivesUpAfter602Attempts) {
    const std::function<void(NotesDAO&)> operations[] = {
        [](NotesDAO& d) { d.begin(); },
        [](NotesDAO& d) { d.execute("INSERT INTO notes(n) VALUES(7)"); },
        [](NotesDAO& d) { d.insert(Note()); },
    };
    for (const auto& operation : operations) {
        NotesDAO dao;
        dao.setDatabase(_path);
        Holder holder(_path);
        holder.run("BEGIN IMMEDIATE TRANSACTION");
        int pauses = 0;
        ScopedPauseFunction pause([&](unsigned long) { ++pauses; });
        try {
            operation(dao);
            ADD_FAILURE() << "no exception";
        } catch (const sqlitepp::QueryException& e) {
            EXPECT_EQ(SQLITE_BUSY, e.getCode());
        }
        EXPECT_EQ(AbstractBaseDAO::kMaxAttempts - 1, pauses);  // 602 attempts, no pause after the last
        EXPECT_FALSE(dao.isInTransaction());
        // Releasing before the next case lets the next holder take the write lock. After the loop
        // the count proves that the execute case's insert never landed.
        holder.release();
    }
    EXPECT_EQ(0, count("n=7"));
}

// Failures that are not busy must reach the caller at once, with zero pauses and no open
// transaction. The code's low byte holds the primary SQLite code, which masks away extended codes
// such as the constraint subtypes.
TEST_F(RetryTest, OtherFailuresGoOnAtOnce) {
    const struct {
        const char* name;
        std::function<void(NotesDAO&)> operation;
        int code;
    } cases[] = {
        {"syntax error in execute", [](NotesDAO& d) { d.execute("INSERT INTO notes VALUES("); }, SQLITE_ERROR},
        {"syntax error in prepare", [](NotesDAO& d) { d.prepare("SELEKT 1"); }, SQLITE_ERROR},
        {"unknown table", [](NotesDAO& d) { d.prepare("SELECT * FROM nothing"); }, SQLITE_ERROR},
        {"constraint in a writing step", [](NotesDAO& d) { d.write("INSERT INTO notes(id,n) VALUES(1,1)"); },
         SQLITE_CONSTRAINT},
        {"not null in a transaction",
         [](NotesDAO& d) {
             // The write fails inside an open transaction, yet isInTransaction must be false
             // afterwards.
             d.begin();
             d.write("INSERT INTO notes(n) VALUES(NULL)");
         },
         SQLITE_CONSTRAINT},
        {"end without begin", [](NotesDAO& d) { d.end(); }, SQLITE_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotesDAO dao;
        dao.setDatabase(_path);
        int pauses = 0;
        ScopedPauseFunction pause([&](unsigned long) { ++pauses; });
        try {
            c.operation(dao);
            ADD_FAILURE() << "no exception";
        } catch (const sqlitepp::QueryException& e) {
            // The mask compares only the primary result code.
            EXPECT_EQ(c.code, e.getCode() & 0xff) << e.what();
        }
        EXPECT_EQ(0, pauses);
        EXPECT_FALSE(dao.isInTransaction());
    }
}

// Reads that meet a lock: tests/db/read_retry_test.cpp.

TEST(TableCreationRace, TableCreatedByAnotherProcessMeanwhileIsTakenAsItIs) {
    // At the first pause the other connection creates its own notes table, which has an extra
    // column, and commits. setDatabase must then take that table as it is, after exactly one
    // pause, instead of failing on a create of its own.
    testsupport::TempDir dir;
    const std::string path = dir / "race.db";
    // This must match the sql column of sqlite_master character for character, because SQLite
    // keeps the CREATE text as it was written.
    const char* theirs = "CREATE TABLE notes (  id INTEGER PRIMARY KEY, owner INTEGER NOT NULL DEFAULT 0, n INTEGER NOT NULL, body TEXT, extra TEXT)";
    // The other writer holds the write lock and creates the table while the DAO waits for it.
    Holder other(path);
    other.run("BEGIN IMMEDIATE TRANSACTION");
    int pauses = 0;
    ScopedPauseFunction pause([&](unsigned long) {
        if (++pauses == 1) {
            other.run(theirs);
            other.run("END TRANSACTION");
        }
    });
    NotesDAO dao;
    // The DAO checks for its table on its first use, and that check meets the other connection's
    // write lock.
    ASSERT_NO_THROW(dao.setDatabase(path));
    EXPECT_EQ(1, pauses);
    Note note;
    note.body = "after the race";
    dao.insert(note);
    // The selected columns put sqlite_master's sql text into the body field through
    // NotesDAO::read, which proves the kept statement is theirs.
    EXPECT_EQ(theirs, dao.findFirst<Note>("SELECT 0,0,0,sql FROM sqlite_master WHERE name='notes'",
                                          AbstractBaseDAO::Binder(), &NotesDAO::read)->body);
    EXPECT_EQ("after the race", dao.findById(1)->body);
}

}  // namespace

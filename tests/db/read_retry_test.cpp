// Reads that meet another process's lock: the first step (before any row was returned) is
// repeated like a write, so a page does not fail while the synchronisation service commits;
// rows already read are never read again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "foundation/db/AbstractBaseDAO.h"
#include "foundation/db/UsersDAO.h"
#include "foundation/platform/Pause.h"
#include "foundation/sqlitepp/SqliteConnection.h"
#include "tests/db/NotesDAO.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using dbtest::Note;
using dbtest::NotesDAO;
using Norvane::DB::AbstractBaseDAO;
using Norvane::Platform::ScopedPauseFunction;

// Another process's connection that holds the file exclusively (as a committing writer does).
class ExclusiveHolder {
public:
    explicit ExclusiveHolder(const std::string& path) {
        _db.open(path);
        _db.executeStatement("BEGIN EXCLUSIVE TRANSACTION");
        _holding = true;
    }
    void release() {
        if (_holding) {
            _db.executeStatement("END TRANSACTION");
            _holding = false;
        }
    }

private:
    sqlitepp::SqliteConnection _db;
    bool _holding = false;
};

class ReadRetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        _path = _dir / "notes.db";
        NotesDAO setup;
        setup.setDatabase(_path);
        setup.execute("INSERT INTO notes(id,n,body) VALUES(1,0,'one'),(2,0,'two')");
    }
    testsupport::TempDir _dir;
    std::string _path;
};

TEST_F(ReadRetryTest, FirstStepThatMeetsALockIsRepeatedUntilTheLockGoes) {
    NotesDAO dao;
    dao.setDatabase(_path);
    dao.findById(1);  // the schema is known: the next read fails at its first step, not at prepare
    ExclusiveHolder holder(_path);
    int pauses = 0;
    ScopedPauseFunction pause([&](unsigned long ms) {
        EXPECT_EQ(AbstractBaseDAO::kRetryPauseMilliseconds, ms);
        if (++pauses == 3) {
            holder.release();
        }
    });
    EXPECT_EQ("two", dao.findById(2)->body);
    EXPECT_EQ(3, pauses);
    EXPECT_EQ(2u, dao.listByOwner(0)->size());
}

TEST_F(ReadRetryTest, FirstStepGivesUpAfterTheLastAttempt) {
    NotesDAO dao;
    dao.setDatabase(_path);
    dao.findById(1);
    ExclusiveHolder holder(_path);
    int pauses = 0;
    ScopedPauseFunction pause([&](unsigned long) { ++pauses; });
    try {
        dao.listByOwner(0);
        FAIL() << "no exception";
    } catch (const sqlitepp::QueryException& e) {
        EXPECT_EQ(SQLITE_BUSY, e.getCode() & 0xff);
        EXPECT_EQ(0u, std::string(e.what()).find("SqliteCursor::checkResult() : ")) << e.what();
    }
    EXPECT_EQ(AbstractBaseDAO::kMaxAttempts - 1, pauses);
    holder.release();
    EXPECT_EQ(2u, dao.listByOwner(0)->size());
}

TEST_F(ReadRetryTest, TableCheckOfAFreshlyOpenedFileWaitsForTheLock) {
    // A DAO's first use reads the schema to look for its table while another process commits.
    ExclusiveHolder holder(_path);
    int pauses = 0;
    ScopedPauseFunction pause([&](unsigned long) {
        if (++pauses == 2) {
            holder.release();
        }
    });
    NotesDAO dao;
    ASSERT_NO_THROW(dao.setDatabase(_path));
    EXPECT_EQ(2, pauses);
    EXPECT_EQ("one", dao.findById(1)->body);
    EXPECT_EQ("1", storagetest::value(_path, "SELECT count(*) FROM sqlite_master WHERE name='notes'"));
}

TEST_F(ReadRetryTest, FailureAfterRowsWereReadIsNotRepeated) {
    NotesDAO dao;
    dao.setDatabase(_path);
    int pauses = 0;
    ScopedPauseFunction pause([&](unsigned long) { ++pauses; });
    int rowsSeen = 0;
    // A busy failure met while handling the first row must not start the read over.
    EXPECT_THROW(dao.query("SELECT * FROM notes ORDER BY id", AbstractBaseDAO::Binder(),
                           [&](sqlitepp::SqliteCursor&) -> bool {
                               ++rowsSeen;
                               throw sqlitepp::QueryException("busy while reading", SQLITE_BUSY);
                           }),
                 sqlitepp::QueryException);
    EXPECT_EQ(1, rowsSeen);
    EXPECT_EQ(0, pauses);
}

TEST_F(ReadRetryTest, BindingsSurviveTheRepeatedFirstStep) {
    Norvane::DB::UsersDAO users;
    const std::string path = _dir / "users";
    users.setDatabase(path);
    storagetest::exec(path,
                      "INSERT INTO users(id,status,vel_user_id,register_datetime,update_datetime) VALUES"
                      "(1,20,300,'a','a'),(2,20,400,'b','b')");
    users.findById(1);
    ExclusiveHolder holder(path);
    ScopedPauseFunction pause([&](unsigned long) { holder.release(); });
    EXPECT_EQ(2, users.findByVelUserId(400)->getId());
}

}  // namespace

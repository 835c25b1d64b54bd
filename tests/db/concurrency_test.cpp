// Several processes on one database file, each in its own transactions, arbitrated only by
// SQLite's file locks and the repetition of the DAO base (with a shortened pause).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "foundation/db/AbstractBaseDAO.h"
#include "foundation/platform/Pause.h"
#include "tests/db/NotesDAO.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/support/TempDir.h"

using dbtest::Note;
using dbtest::NotesDAO;
using Norvane::DB::ScopedTransaction;

namespace {

using storagetest::exitCode;
using storagetest::spawn;

TEST(Concurrency, ProcessesWritingTheSameFileLoseNothingAndWriteNothingTwice) {
    constexpr int kProcesses = 5;
    constexpr int kTransactions = 40;
    testsupport::TempDir dir;
    const std::string path = dir / "shared.db";
    {
        NotesDAO setup;
        setup.setDatabase(path);
        setup.execute("INSERT INTO notes(id,owner,n) VALUES(1,0,0)");  // the shared counter
    }

    int ready[2];
    int go[2];
    ASSERT_EQ(0, ::pipe(ready));
    ASSERT_EQ(0, ::pipe(go));
    std::vector<pid_t> children;
    const auto started = std::chrono::steady_clock::now();
    for (int owner = 1; owner <= kProcesses; ++owner) {
        children.push_back(spawn([&, owner] {
            ::close(ready[0]);
            ::close(go[1]);
            // 20 ms instead of a second: 602 attempts still outlast a writer that a loaded machine
            // keeps off the processor for several seconds.
            Norvane::Platform::ScopedPauseFunction pause([](unsigned long) { Norvane::Platform::sleepFor(20); });
            NotesDAO dao;
            dao.setDatabase(path);
            char byte = 'r';
            if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 0) {  // wait for EOF
                throw std::runtime_error("barrier");
            }
            for (int i = 0; i < kTransactions; ++i) {
                ScopedTransaction tx(dao);
                // Read-modify-write of the counter and one new row, as one unit.
                const int counter = dao.findById(1)->n;
                dao.setN(1, counter + 1);
                Note note;
                note.owner = owner;
                note.n = i;
                note.body = "from " + std::to_string(owner);
                dao.insert(note);
                tx.commit();
            }
        }));
    }
    ::close(ready[1]);
    ::close(go[0]);
    for (int i = 0; i < kProcesses; ++i) {
        char byte;
        ASSERT_EQ(1, ::read(ready[0], &byte, 1));
    }
    ::close(go[1]);  // all start at once
    ::close(ready[0]);
    for (pid_t child : children) {
        EXPECT_EQ(0, exitCode(child)) << "a writer failed (its error is on stderr)";
    }
    // With a 20 ms pause, giving up after 602 attempts would take twelve seconds per failure;
    // none happened, and the whole run is far from such waits.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));

    NotesDAO check;
    check.setDatabase(path);
    EXPECT_EQ(kProcesses * kTransactions, check.findById(1)->n) << "an update of the counter was lost";
    EXPECT_EQ(kProcesses * kTransactions, check.queryInt("SELECT count(*) FROM notes WHERE owner>0"));
    for (int owner = 1; owner <= kProcesses; ++owner) {
        SCOPED_TRACE(owner);
        const std::string mine = sqlitepp::SqliteConnection::format("owner=%d", owner);
        EXPECT_EQ(kTransactions, check.queryInt("SELECT count(DISTINCT n) FROM notes WHERE " + mine));
        EXPECT_EQ(kTransactions, check.queryInt("SELECT count(*) FROM notes WHERE " + mine));
    }
}

TEST(Concurrency, WriterWaitsOutAnotherProcessHoldingTheLock) {
    testsupport::TempDir dir;
    const std::string path = dir / "held.db";
    NotesDAO dao;
    dao.setDatabase(path);

    int locked[2];
    ASSERT_EQ(0, ::pipe(locked));
    const pid_t holder = spawn([&] {
        ::close(locked[0]);
        sqlitepp::SqliteConnection db;
        db.open(path);
        db.executeStatement("BEGIN IMMEDIATE TRANSACTION");
        db.executeStatement("INSERT INTO notes(owner,n) VALUES(9,9)");
        char byte = 'l';
        if (::write(locked[1], &byte, 1) != 1) {
            throw std::runtime_error("pipe");
        }
        Norvane::Platform::sleepFor(300);
        db.executeStatement("END TRANSACTION");
    });
    ::close(locked[1]);
    char byte;
    ASSERT_EQ(1, ::read(locked[0], &byte, 1));
    ::close(locked[0]);

    int pauses = 0;
    Norvane::Platform::ScopedPauseFunction pause([&](unsigned long) {
        ++pauses;
        Norvane::Platform::sleepFor(20);
    });
    Note note;
    note.owner = 1;
    {
        ScopedTransaction tx(dao);
        dao.insert(note);
        tx.commit();
    }
    EXPECT_EQ(0, exitCode(holder));
    // About 300 ms of lock at 20 ms a pause.
    EXPECT_GE(pauses, 5);
    EXPECT_LT(pauses, 100);
    EXPECT_EQ(2, dao.queryInt("SELECT count(*) FROM notes"));
}

}  // namespace

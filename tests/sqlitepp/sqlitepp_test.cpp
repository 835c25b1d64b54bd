// The SQLite wrapper: open, prepare, execute, cursor, bind and format, with their failures.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>

#include "foundation/sqlitepp/SqliteConnection.h"
#include "foundation/sqlitepp/SqliteCursor.h"
#include "foundation/sqlitepp/SqliteException.h"
#include "foundation/sqlitepp/SqliteStatement.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/TempDir.h"

using sqlitepp::ConnectionException;
using sqlitepp::QueryException;
using sqlitepp::SqliteConnection;
using sqlitepp::SqliteCursor;
using sqlitepp::SqliteException;
using sqlitepp::SqliteStatement;

namespace {

// When text is shorter than prefix, compare only covers the bytes that exist, so the result is
// false.
bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// Each test gets its own database file in a fresh directory, holding table t. Column n is NOT
// NULL, so binding NULL to it breaks a constraint.
class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The path is kept so that the sqlite3 program and second connections can open the same
        // file.
        _path = _dir / "test.db";
        _db.open(_path);
        _db.executeStatement("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER NOT NULL, s TEXT)");
    }

    // The only value that a query of one row and one column answers.
    std::string single(const std::string& sql) {
        std::unique_ptr<SqliteStatement> statement = _db.createStatement(sql);
        SqliteCursor cursor(statement.get());
        EXPECT_TRUE(cursor.next());
        return cursor.getString(0);
    }

    // Members are destroyed in reverse order of declaration, so _db is closed before _dir is
    // destroyed.
    testsupport::TempDir _dir;
    std::string _path;
    SqliteConnection _db;
};

TEST(SqliteConnectionOpen, CreatesMissingFileAndClosesOnFailure) {
    testsupport::TempDir dir;
    SqliteConnection db;
    // Opening a path that does not exist creates the file; the stat call checks that it is on
    // disk.
    db.open(dir / "new.db");
    db.executeStatement("CREATE TABLE x (id INTEGER PRIMARY KEY)");
    struct stat info;
    EXPECT_EQ(0, ::stat((dir / "new.db").c_str(), &info));

    try {
        // The parent directories do not exist, so open fails. The message is the method prefix
        // followed by SQLite's own text.
        db.open(dir / "missing/dir/x.db");
        FAIL() << "no exception";
    } catch (const ConnectionException& e) {
        EXPECT_TRUE(startsWith(e.what(), "SqliteConnection::open() : ")) << e.what();
        EXPECT_GT(std::string(e.what()).size(), std::string("SqliteConnection::open() : ").size());
    }
    // A failed open leaves no handle behind.
    EXPECT_FALSE(db.isOpen());
    // With no handle left, executing a statement is refused with QueryException.
    EXPECT_THROW(db.executeStatement("SELECT 1"), QueryException);
}

// Every case must throw QueryException. Its message must start with the throwing method's prefix
// and carry more text after it, and its code must match after masking.
TEST_F(SqliteTest, FailuresCarryPrefixAndResultCode) {
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* prefix;
        int code;
    };
    // Row 1 exists so that the "execute constraint" case collides on the primary key.
    _db.executeStatement("INSERT INTO t (id, n) VALUES (1, 1)");
    const Case cases[] = {
        {"prepare syntax", [&] { _db.createStatement("SELEKT * FROM t"); }, "SqliteConnection::createStatement() : ", SQLITE_ERROR},
        {"prepare unknown table", [&] { _db.createStatement("SELECT * FROM nothing"); }, "SqliteConnection::createStatement() : ", SQLITE_ERROR},
        {"execute syntax", [&] { _db.executeStatement("INSERT INTO"); }, "SqliteConnection::executeStatement() : ", SQLITE_ERROR},
        {"execute constraint", [&] { _db.executeStatement("INSERT INTO t (id, n) VALUES (1, 2)"); }, "SqliteConnection::executeStatement() : ", SQLITE_CONSTRAINT},
        {"bind out of range", [&] {
             std::unique_ptr<SqliteStatement> st = _db.createStatement("SELECT ?");
             // "SELECT ?" has one parameter, so index 2 is out of range.
             st->bindInt(2, 1);
         }, "SqliteStatement::checkResult() : ", SQLITE_RANGE},
        {"writing step constraint", [&] {
             std::unique_ptr<SqliteStatement> st = _db.createStatement("INSERT INTO t (id, n) VALUES (2, ?)");
             st->bindNull(1);
             // Step is called through the raw handle and its result is handed to checkResult;
             // storing NULL in n breaks NOT NULL.
             st->checkResult(sqlite3_step(st->getHandle()));
         }, "SqliteStatement::checkResult() : ", SQLITE_CONSTRAINT},
        {"reading step fails", [&] {
             // The smallest 64-bit integer has no positive absolute value. Prepare succeeds, and
             // the error only comes at step time, through the cursor.
             std::unique_ptr<SqliteStatement> st = _db.createStatement("SELECT abs(-9223372036854775807 - 1)");
             SqliteCursor cursor(st.get());
             cursor.next();
         }, "SqliteCursor::checkResult() : ", SQLITE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.run();
            ADD_FAILURE() << "no exception";
        } catch (const QueryException& e) {
            EXPECT_TRUE(startsWith(e.what(), c.prefix)) << e.what();
            EXPECT_GT(std::string(e.what()).size(), std::string(c.prefix).size()) << "SQLite's error text is missing";
            // Extended result codes keep the primary code in the low 8 bits. For example,
            // SQLITE_CONSTRAINT_PRIMARYKEY is 1555, and 1555 & 0xff is 19, which is
            // SQLITE_CONSTRAINT.
            EXPECT_EQ(c.code, e.getCode() & 0xff);
        }
    }
}

TEST_F(SqliteTest, CursorCountsRowsAndStopsAtEnd) {
    std::unique_ptr<SqliteStatement> empty = _db.createStatement("SELECT * FROM t");
    SqliteCursor none(empty.get());
    // The column count is known before any step.
    EXPECT_EQ(3, none.getColumnCount());
    EXPECT_FALSE(none.next());
    // isEnd turns true only once next has returned false.
    EXPECT_TRUE(none.isEnd());
    // getRowCount counts the rows that next delivered: 0 here, 2 below.
    EXPECT_EQ(0, none.getRowCount());

    _db.executeStatement("INSERT INTO t (n, s) VALUES (10, 'a'), (20, 'b')");
    std::unique_ptr<SqliteStatement> two = _db.createStatement("SELECT n, s FROM t ORDER BY id");
    SqliteCursor cursor(two.get());
    ASSERT_TRUE(cursor.next());
    EXPECT_EQ(10, cursor.getInt(0));
    EXPECT_EQ("a", cursor.getString(1));
    ASSERT_TRUE(cursor.next());
    EXPECT_EQ(20, cursor.getInt(0));
    EXPECT_FALSE(cursor.isEnd());
    EXPECT_FALSE(cursor.next());
    EXPECT_TRUE(cursor.isEnd());
    EXPECT_EQ(2, cursor.getRowCount());

    // A cursor without a statement reports no columns.
    SqliteCursor nothing(nullptr);
    EXPECT_EQ(0, nothing.getColumnCount());
}

// Indexes 1 and -1 lie outside a one-column result. The message is just the method name and the
// code 25 is SQLITE_RANGE; a valid read still works afterwards.
TEST_F(SqliteTest, ColumnIndexOutsideResultIsRefused) {
    std::unique_ptr<SqliteStatement> statement = _db.createStatement("SELECT 1");
    SqliteCursor cursor(statement.get());
    ASSERT_TRUE(cursor.next());
    struct Case {
        std::function<void()> read;
        const char* message;
    };
    const Case cases[] = {
        {[&] { cursor.getInt(1); }, "getInt"},
        {[&] { cursor.getInt(-1); }, "getInt"},
        {[&] { cursor.getString(1); }, "getString"},
        {[&] { cursor.getString(-1); }, "getString"},
    };
    for (const Case& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const QueryException& e) {
            EXPECT_STREQ(c.message, e.what());
            EXPECT_EQ(25, e.getCode());
        }
    }
    EXPECT_EQ(1, cursor.getInt(0));
}

// Each expression is read both as int and as text. NULL gives 0 and an empty text, and '42abc'
// gives its leading number 42. The blob gives 0 as an int, while its text keeps all four bytes.
TEST_F(SqliteTest, ColumnConversions) {
    struct Case {
        const char* expression;
        int asInt;
        std::string asText;
    };
    const Case cases[] = {
        {"NULL", 0, ""},
        {"'42abc'", 42, "42abc"},
        {"-7", -7, "-7"},
        {"''", 0, ""},
        {"x'41004200'", 0, std::string("A\0B\0", 4)},  // a column's bytes past a zero stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        std::unique_ptr<SqliteStatement> statement = _db.createStatement(std::string("SELECT ") + c.expression);
        SqliteCursor cursor(statement.get());
        ASSERT_TRUE(cursor.next());
        EXPECT_EQ(c.asInt, cursor.getInt(0));
        EXPECT_EQ(c.asText, cursor.getString(0));
    }
}

// A bound text is stored whole: a zero byte anywhere in it is a byte like any other. The
// stored bytes are read by the sqlite3 program, and read back through the cursor.
TEST_F(SqliteTest, BoundTextsAreStoredWhole) {
    // Shift-JIS characters whose second byte is a backslash, a single quote and a zero byte.
    const std::string sjis = "\x83\x5c\x95\x5c\x94\x5c\x8f\x5c";  // ソ表能十
    const struct {
        std::string bound;
        const char* hex;  // as sqlite3's hex() shows the stored text
    } cases[] = {
        {sjis, "835C955C945C8F5C"},
        {"it's", "69742773"},
        {std::string("ab\0cd", 5), "6162006364"},
        {std::string("\0", 1), "00"},
        {std::string("\0\0x", 3), "000078"},
        {std::string("ab\0", 3), "616200"},
        {sjis + std::string("\0", 1) + sjis, "835C955C945C8F5C00835C955C945C8F5C"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        // Cleared so that the table holds only this case's row.
        _db.executeStatement("DELETE FROM t");
        {
            std::unique_ptr<SqliteStatement> insert = _db.createStatement("INSERT INTO t (n, s) VALUES (?, ?)");
            insert->bindInt(1, 5);
            {
                std::string temporary = c.bound;  // SQLite keeps its own copy of the text
                insert->bindText(2, temporary);
            }
            // The step runs after temporary is destroyed, so a matching stored value shows the
            // text was copied at bind time.
            ASSERT_EQ(SQLITE_DONE, sqlite3_step(insert->getHandle()));
        }
        // The sqlite3 program prints "hex|length|type"; for "ab\0cd" that is "6162006364|5|text".
        // Casting to BLOB makes length count bytes, zero bytes included.
        EXPECT_EQ(std::string(c.hex) + "|" + std::to_string(c.bound.size()) + "|text\n",
                  testsupport::sqliteCli(_path, "SELECT hex(s), length(CAST(s AS BLOB)), typeof(s) FROM t"));
        EXPECT_EQ(c.bound, single("SELECT s FROM t"));
        // The bound text also compares whole.
        std::unique_ptr<SqliteStatement> find = _db.createStatement("SELECT count(*) FROM t WHERE s = ?");
        // Binding the same bytes as a parameter finds the row only if every byte matches, so the
        // count must be 1.
        find->bindText(1, c.bound);
        SqliteCursor cursor(find.get());
        ASSERT_TRUE(cursor.next());
        EXPECT_EQ(1, cursor.getInt(0));
    }
}

// A text with zero bytes that the sqlite3 program wrote is read whole, as text and not cut.
TEST_F(SqliteTest, TextsWrittenBySqliteWithZeroBytesAreReadWhole) {
    const struct {
        const char* literal;
        std::string text;
    } cases[] = {
        {"x'41004200'", std::string("A\0B\0", 4)},
        {"x'00'", std::string("\0", 1)},
        {"x'835C00955C'", std::string("\x83\x5c\0\x95\x5c", 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        testsupport::sqliteCli(_path,
                               std::string("DELETE FROM t; INSERT INTO t (n, s) VALUES (1, CAST(") + c.literal +
                                   " AS TEXT))",
                               true);
        // Confirms the value really is text, not a blob.
        EXPECT_EQ("text", single("SELECT typeof(s) FROM t"));
        EXPECT_EQ(c.text, single("SELECT s FROM t"));
    }
}

TEST(SqliteConnectionFormat, QuotesTexts) {
    // %q doubles single quotes, and %Q also wraps the text in quotes and prints NULL for a null
    // pointer. %% gives one percent sign, and a std::string argument is accepted like a char
    // pointer.
    EXPECT_EQ("id=7", SqliteConnection::format("id=%d", 7));
    EXPECT_EQ("ATTACH '/tmp/o''brien/log' AS as_1",
              SqliteConnection::format("ATTACH '%q' AS %q_%d", std::string("/tmp/o'brien/log"), "as", 1));
    EXPECT_EQ("'a''b' NULL", SqliteConnection::format("%Q %Q", "a'b", static_cast<const char*>(nullptr)));
    EXPECT_EQ("100%", SqliteConnection::format("100%%"));
}

// SQLite's printf reads a text up to its first zero byte: such a text is refused, not cut.
TEST(SqliteConnectionFormat, TextWithAZeroByteIsRefused) {
    // A zero byte in the middle, alone, or at the end is refused with the same message each time.
    for (const std::string& text : {std::string("a\0b", 3), std::string("\0", 1), std::string("ab\0", 3)}) {
        try {
            SqliteConnection::format("SELECT '%q'", text);
            FAIL() << "no exception for " << text.size() << " bytes";
        } catch (const SqliteException& e) {
            EXPECT_STREQ("SqliteConnection::format() : a text argument holds a zero byte", e.what());
        }
    }
    // The same call without a zero byte works.
    EXPECT_EQ("SELECT 'a''b'", SqliteConnection::format("SELECT '%q'", std::string("a'b")));
}

TEST_F(SqliteTest, FormattedTextCannotChangeTheStatement) {
    const std::string hostile = "x'); DROP TABLE t; --";
    _db.executeStatement(SqliteConnection::format("INSERT INTO t (n, s) VALUES (1, %Q)", hostile));
    _db.executeStatement(SqliteConnection::format("INSERT INTO t (n, s) VALUES (2, '%q')", hostile));
    // %Q and '%q' both keep the text inside one literal. The count of 2 shows that table t
    // survived and that both rows hold the text as written.
    EXPECT_EQ("2", single(SqliteConnection::format("SELECT count(*) FROM t WHERE s='%q'", hostile)));
}

// what() gives the message through a std::exception pointer for each of the three types, and the
// code is kept beside it.
TEST(SqliteExceptions, WhatIsTheMessage) {
    const SqliteException base("base text");
    const ConnectionException connection("connection text");
    const QueryException query("query text", 19);
    const std::exception* all[] = {&base, &connection, &query};
    const char* texts[] = {"base text", "connection text", "query text"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(texts[i], all[i]->what());
    }
    EXPECT_EQ(19, query.getCode());
    try {
        throw QueryException("q", 5);
    } catch (const SqliteException& e) {  // one handler catches the family
        EXPECT_STREQ("q", e.what());
    }
}

TEST_F(SqliteTest, LockedDatabaseAnswersBusyAtOnce) {
    SqliteConnection holder;
    holder.open(_path);
    // holder takes an exclusive lock on the same file, so any write through _db is refused.
    holder.executeStatement("BEGIN EXCLUSIVE TRANSACTION");

    const auto started = std::chrono::steady_clock::now();
    try {
        _db.executeStatement("INSERT INTO t (n) VALUES (1)");
        FAIL() << "no exception";
    } catch (const QueryException& e) {
        EXPECT_EQ(SQLITE_BUSY, e.getCode());
    }
    // No busy handler and no busy timeout: the failure comes without waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    // Once holder ends its transaction the same insert succeeds, which shows the failure came only
    // from the lock.
    holder.executeStatement("END TRANSACTION");
    _db.executeStatement("INSERT INTO t (n) VALUES (1)");
}

// The statement outlives the connection that made it; a bad bind index must still raise
// QueryException.
TEST(SqliteConnectionClose, StatementOutlivingItsConnectionStillReportsErrors) {
    testsupport::TempDir dir;
    std::unique_ptr<SqliteStatement> statement;
    {
        SqliteConnection db;
        db.open(dir / "a.db");
        statement = db.createStatement("SELECT ?");
    }
    EXPECT_THROW(statement->bindInt(3, 1), QueryException);
}

}  // namespace

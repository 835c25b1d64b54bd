/*
 * Gives the DAO tests a concrete table and a way to see the SQL that reaches SQLite. Note holds
 * one row of notes. NotesDAO gives the base the table's name and CREATE text, binds parameters
 * through lambdas passed to write, findFirst and findAll, and turns each result row into a Note
 * with read. SqlRecorder hooks each connection opened while it lives and collects statement texts
 * until take() hands them over.
 */
#pragma once
// A small DAO over a table "notes", built on the base the way the system's DAOs are, plus a
// recorder of the SQL that every SQLite connection of the process runs.
#include <sqlite3.h>

#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

#include "foundation/db/AbstractBaseDAO.h"
#include "foundation/db/AbstractBaseEntity.h"

namespace dbtest {

class Note : public Norvane::DB::AbstractBaseEntity {
public:
    int id = 0;
    int owner = 0;
    int n = 0;
    std::string body;
};

class NotesDAO : public Norvane::DB::AbstractBaseDAO {
public:
    // Public so tests can compare it with the statement the base runs and with the text SQLite
    // stores in sqlite_master.
    static constexpr const char* kCreateSql =
        "CREATE TABLE notes (  id INTEGER PRIMARY KEY, owner INTEGER NOT NULL DEFAULT 0, n INTEGER NOT NULL, body TEXT)";

    std::string createTableSql() const override { return kCreateSql; }
    std::string tableName() const override { return "notes"; }

    void insert(const Note& note) {
        write("INSERT INTO notes(owner,n,body) VALUES(?,?,?)", [&](sqlitepp::SqliteStatement& s) {
            s.bindInt(1, note.owner);
            s.bindInt(2, note.n);
            s.bindText(3, note.body);
        });
    }
    void setN(int id, int n) {
        write("UPDATE notes SET n=? WHERE id=?", [&](sqlitepp::SqliteStatement& s) {
            s.bindInt(1, n);
            s.bindInt(2, id);
        });
    }
    boost::shared_ptr<Note> findById(int id) {
        return findFirst<Note>("SELECT * FROM notes WHERE id=? ORDER BY id ASC",
                               [id](sqlitepp::SqliteStatement& s) { s.bindInt(1, id); }, &NotesDAO::read);
    }
    boost::shared_ptr<boost::ptr_vector<Note>> listByOwner(int owner) {
        return findAll<Note>("SELECT * FROM notes WHERE owner=? ORDER BY id ASC",
                             [owner](sqlitepp::SqliteStatement& s) { s.bindInt(1, owner); }, &NotesDAO::read);
    }

    // Reads by column position, so it relies on SELECT * returning the columns in CREATE order:
    // id, owner, n, body.
    static void read(sqlitepp::SqliteCursor& c, Note& note) {
        note.id = c.getInt(0);
        note.owner = c.getInt(1);
        note.n = c.getInt(2);
        note.body = c.getString(3);
    }
};

// Records the text of every statement that any connection opened while it lives runs
// (sqlite3_exec texts statement by statement).
class SqlRecorder {
public:
    SqlRecorder() {
        current() = this;
        // The cast is needed because sqlite3_auto_extension takes a void(void) pointer; SQLite
        // runs onOpen for each connection opened after this, not for those already open.
        sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(&SqlRecorder::onOpen));
    }
    ~SqlRecorder() {
        // Connections opened earlier keep their trace callback, but with current() null their
        // statements are dropped.
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)(void)>(&SqlRecorder::onOpen));
        current() = nullptr;
    }
    std::vector<std::string> take() {
        std::vector<std::string> all;
        all.swap(_statements);
        return all;
    }

private:
    // One slot for the whole process: the recorder constructed last receives statements, and any
    // recorder's destructor empties the slot.
    static SqlRecorder*& current() {
        static SqlRecorder* recorder = nullptr;
        return recorder;
    }
    static int onOpen(sqlite3* db, char**, const void*) {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &SqlRecorder::onStatement, nullptr);
        return SQLITE_OK;
    }
    static int onStatement(unsigned, void*, void*, void* text) {
        const char* sql = static_cast<const char*>(text);
        // The traced text is the statement as prepared, with ? placeholders unexpanded, so tests
        // can compare it with literal SQL.
        if (current() != nullptr && sql != nullptr && sql[0] != '-') {  // "--" marks a trigger
            current()->_statements.push_back(sql);
        }
        return 0;
    }
    std::vector<std::string> _statements;
};

}  // namespace dbtest

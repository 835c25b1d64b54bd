/*
 * Reads and writes rows of the system table by code. findByCode() underlies the other two
 * look-ups: getValue() takes its value, and setValue() uses its id to choose between update() and
 * insert(). update() checks that the row exists before writing, and findByCode() refuses a code
 * held by more than one row.
 */
#include "foundation/db/SystemDAO.h"

#include "foundation/StringUtil.h"

namespace Norvane {
namespace DB {

namespace {

// Shift-JIS, converted once on first use.
const std::string& moreThanOneRowMessage() {
    static const std::string message = utf8ToMs932("2つ以上のデータを取得しました");
    return message;
}

}  // namespace

const char* const SystemDAO::kCreateTableSql =
    "CREATE TABLE system(  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 1, code TEXT UNIQUE, value "
    "TEXT, version_no INTEGER);";
const char* const SystemDAO::kTableName = "system";

std::string SystemDAO::createTableSql() const { return kCreateTableSql; }

std::string SystemDAO::tableName() const { return kTableName; }

void SystemDAO::insert(const System& row) {
    write("INSERT INTO system (status,code,value) VALUES(?,?,?)", [&row](sqlitepp::SqliteStatement& s) {
        s.bindInt(1, row.status);
        s.bindText(2, row.code);
        s.bindText(3, row.value);
    });
}

void SystemDAO::update(const System& row) {
    // exists() takes a condition text, so the id is formatted into text here, and the same text
    // then serves as the UPDATE's WHERE clause.
    const std::string condition = sqlitepp::SqliteConnection::format("id=%d", row.id);
    if (row.id == 0 || !exists(condition, "system")) {
        BOOST_THROW_EXCEPTION(UpdateException(""));
    }
    write("UPDATE system SET status=?,code=?,value=? WHERE " + condition, [&row](sqlitepp::SqliteStatement& s) {
        s.bindInt(1, row.status);
        s.bindText(2, row.code);
        s.bindText(3, row.value);
    });
}

boost::shared_ptr<System> SystemDAO::findByCode(const std::string& code) {
    boost::shared_ptr<System> row(new System());
    bool found = false;
    query("SELECT * FROM system WHERE code=?", [&code](sqlitepp::SqliteStatement& s) { s.bindText(1, code); },
          [&](sqlitepp::SqliteCursor& cursor) {
              // If a second row reaches the callback, the code matches more than one row, so the
              // look-up stops with an error instead of returning either row.
              if (found) {
                  throw SelectException(moreThanOneRowMessage());
              }
              found = true;
              row->id = cursor.getInt(0);
              row->status = cursor.getInt(1);
              row->code = cursor.getString(2);
              row->value = cursor.getString(3);
              row->version_no = cursor.getInt(4);
              return true;
          });
    return row;
}

std::string SystemDAO::getValue(const std::string& code) { return findByCode(code)->value; }

void SystemDAO::setValue(const std::string& code, const std::string& value) {
    boost::shared_ptr<System> row = findByCode(code);
    row->code = code;
    row->value = value;
    // Id 0 means findByCode() found no row. The new row is inserted with status 0 from the empty
    // row object; the column default of 1 is not used because insert() binds status explicitly.
    if (row->id != 0) {
        update(*row);
    } else {
        insert(*row);
    }
}

}  // namespace DB
}  // namespace Norvane

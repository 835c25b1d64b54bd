/*
 * Stores login sessions in the session table, turning the contents map into a JSON object of
 * strings on write and back into a map on read. insert() and update() serialise the map before the
 * statement is built. Both finders share readSession(), so a row whose contents text does not
 * parse into an object makes the finder throw Norvane::Exception. Among several matches, the
 * finders return the row with the lowest id.
 */
#include "foundation/db/SessionDAO.h"

#include <picojson.h>

#include "foundation/Exception.h"

namespace Norvane {
namespace DB {

std::string SessionDAO::tableName() const { return "session"; }

std::string SessionDAO::createTableSql() const {
    return "CREATE TABLE " + tableName() +
           " (  id INTEGER PRIMARY KEY, users_id INTEGER NOT NULL DEFAULT 0, session_id TEXT NOT NULL, contents TEXT)";
}

std::string SessionDAO::contentsToJson(const Session::Contents& contents) {
    picojson::object object;
    // Each value is written as a JSON string, so contentsFromJson() keeps all of them on the way
    // back.
    for (const Session::Contents::value_type& entry : contents) {
        object[entry.first] = picojson::value(entry.second);
    }
    return picojson::value(object).serialize();
}

Session::Contents SessionDAO::contentsFromJson(const std::string& json) {
    picojson::value root;
    const std::string error = picojson::parse(root, json);
    if (!error.empty()) {
        throw Norvane::Exception(error);
    }
    if (!root.is<picojson::object>()) {
        throw Norvane::Exception("root is not object.");
    }
    Session::Contents contents;
    for (const picojson::object::value_type& member : root.get<picojson::object>()) {
        // Members that are numbers, booleans, nulls, arrays or objects are dropped without error;
        // for example {"a":"x","n":1} gives a map holding a=x only.
        if (member.second.is<std::string>()) {
            contents[member.first] = member.second.get<std::string>();
        }
    }
    return contents;
}

namespace {

void readSession(sqlitepp::SqliteCursor& cursor, Session& row) {
    row.id = cursor.getInt(0);
    row.users_id = cursor.getInt(1);
    row.session_id = cursor.getString(2);
    // A contents text that is not a JSON object throws here, so the whole finder fails instead of
    // returning an empty map.
    row.contents = SessionDAO::contentsFromJson(cursor.getString(3));
}

}  // namespace

void SessionDAO::insert(const Session& row) {
    // Serialised once before write(); the binding lambda captures this text by reference.
    const std::string json = contentsToJson(row.contents);
    write("INSERT INTO " + tableName() + "(users_id, session_id, contents) VALUES (?, ?, ?)",
          [&](sqlitepp::SqliteStatement& s) {
              s.bindInt(1, row.users_id);
              s.bindText(2, row.session_id);
              s.bindText(3, json);
          });
}

void SessionDAO::update(const Session& row) {
    const std::string json = contentsToJson(row.contents);
    write("UPDATE " + tableName() + " SET   users_id = ?, session_id = ?, contents = ? WHERE id = ?",
          [&](sqlitepp::SqliteStatement& s) {
              s.bindInt(1, row.users_id);
              s.bindText(2, row.session_id);
              s.bindText(3, json);
              s.bindInt(4, row.id);
          });
}

void SessionDAO::remove(int id) {
    // Ids below 1 are refused before any statement is built; 0 is the id of a row object that was
    // never read from the table.
    if (id < 1) {
        throw UpdateException("Remove Invalid argment [id is null]");
    }
    write("DELETE FROM " + tableName() + " WHERE id=?", [id](sqlitepp::SqliteStatement& s) { s.bindInt(1, id); });
}

boost::shared_ptr<Session> SessionDAO::findByUsersId(int usersId) {
    if (usersId < 1) {
        throw SelectException("users_id is NULL.");
    }
    return findFirst<Session>("SELECT * FROM " + tableName() + " WHERE users_id = ? ORDER BY id ASC",
                              [usersId](sqlitepp::SqliteStatement& s) { s.bindInt(1, usersId); }, &readSession);
}

boost::shared_ptr<Session> SessionDAO::findBySessionId(const std::string& sessionId) {
    if (sessionId.empty()) {
        throw SelectException("session_id is empty.");
    }
    return findFirst<Session>("SELECT * FROM " + tableName() + " WHERE session_id = ? ORDER BY id ASC",
                              [&sessionId](sqlitepp::SqliteStatement& s) { s.bindText(1, sessionId); },
                              &readSession);
}

}  // namespace DB
}  // namespace Norvane

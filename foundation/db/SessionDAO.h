#pragma once
// The DAO of the session table. Every statement is built from the table name that
// tableName() answers. The session service points it at P/data/users/session and supplies
// the transactions.
#include <boost/shared_ptr.hpp>
#include <string>

#include "foundation/db/AbstractBaseDAO.h"
#include "foundation/db/DBException.h"
#include "foundation/db/Session.h"

namespace Norvane {
namespace DB {

class SessionDAO : public AbstractBaseDAO {
public:
    std::string createTableSql() const override;
    std::string tableName() const override;

    // Inserts users_id, session_id and the contents as JSON text; the row object keeps id 0.
    void insert(const Session& row);
    // Writes users_id, session_id and contents of the row with row.id.
    void update(const Session& row);
    // Deletes the row with that id. Below 1: UpdateException
    // "Remove Invalid argment [id is null]" before any database work.
    void remove(int id);
    // The user's oldest session, or an empty row. Below 1: SelectException "users_id is NULL.".
    boost::shared_ptr<Session> findByUsersId(int usersId);
    // The first row with that session id, or an empty row. Empty id: SelectException
    // "session_id is empty.".
    boost::shared_ptr<Session> findBySessionId(const std::string& sessionId);

    // The contents as the compact JSON object that the column stores ("{}" when empty).
    static std::string contentsToJson(const Session::Contents& contents);
    // The contents read from the column's text: string members only, others dropped. A text
    // that does not parse throws Norvane::Exception with the parser's message; a value that
    // is not an object throws Norvane::Exception "root is not object.".
    static Session::Contents contentsFromJson(const std::string& json);
};

}  // namespace DB
}  // namespace Norvane

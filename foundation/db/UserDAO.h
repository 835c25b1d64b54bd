#pragma once
// The table "user" of one user's file P/data/users/(id)/user: the calendar target.
#include <boost/shared_ptr.hpp>
#include <string>

#include "foundation/db/AbstractBaseDAO.h"
#include "foundation/db/User.h"

namespace Norvane {
namespace DB {

class UserDAO : public AbstractBaseDAO {
public:
    static const char* const CREATE_TABLE_SQL;

    std::string createTableSql() const override;
    std::string tableName() const override;

    // Inserts the row (status, users_id, calendar id, password, address, auth type).
    void insert(const User& row);
    // Updates the row with the row object's id. Id 0 or no such row: UpdateException
    // "引数が不正です。" (with location).
    void update(const User& row);
    // The first row with status 10 in table order, or an empty row. The file belongs to one
    // user, so there is no users id argument.
    boost::shared_ptr<User> find();
};

}  // namespace DB
}  // namespace Norvane

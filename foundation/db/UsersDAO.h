#pragma once
// The DAO of the users table. The user service points it at P/data/users/users and supplies
// the transactions; reads and writes here are single statements.
#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

#include "foundation/db/AbstractBaseDAO.h"
#include "foundation/db/DBException.h"
#include "foundation/db/Users.h"

namespace Norvane {
namespace DB {

class UsersDAO : public AbstractBaseDAO {
public:
    static const char* const kCreateTableSql;
    static const char* const kTableName;

    std::string createTableSql() const override;
    std::string tableName() const override;

    // The row with that id, or an empty row (id 0). An id below 1 throws SelectException
    // "ID IS NULL" before any database work.
    boost::shared_ptr<Users> findById(int id);
    // The row with that groupware user id and the smallest id, or an empty row. Below 1:
    // SelectException "ID IS NULL".
    boost::shared_ptr<Users> findByVelUserId(int velUserId);
    // Inserts status and vel_user_id with the current local time as both times; trigger
    // takes its default 0. The row object keeps id 0.
    void insert(const Users& row);
    // Writes status and trigger (and the update time) of the row with row.id; the groupware
    // user id and the register time never change. An id without a row changes nothing.
    void update(const Users& row);
    // Every row whose status is `minimumStatus` or higher, in table order.
    boost::shared_ptr<boost::ptr_vector<Users>> listByStatus(int minimumStatus);

    // Every row, in ascending id.
    boost::shared_ptr<boost::ptr_vector<Users>> listAll();
    // Inserts the rows in order as insert() does, with one prepared statement; answers the id
    // that each row got, in the same order. The caller supplies the transaction.
    std::vector<int> insertAll(const std::vector<Users>& rows);

    // Fills `row` from the cursor's current row (columns by position).
    static void read(sqlitepp::SqliteCursor& cursor, Users& row);
};

}  // namespace DB
}  // namespace Norvane
